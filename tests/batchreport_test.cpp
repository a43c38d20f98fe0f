// The words of the Create command's report of files it could not write: the count with its
// noun, the reasons in the program's own Russian, and the system's words for anything else.
#include <cerrno>

#include <gtest/gtest.h>

#include "BatchReport.h"
#include "Environment.h"
#include "PosixFile.h"
#include "Wording.h"

namespace {

TEST(BatchReport, TheNounAgreesWithTheTotal) {
    const struct {
        int failed, total;
        Text expected;
    } rows[] = {
        {1, 1, "Не удалось создать 1 из 1 файла.\nПервый: /f/MailMsg_0.msg (Нет доступа)"_w},
        {2, 2, "Не удалось создать 2 из 2 файлов.\nПервый: /f/MailMsg_0.msg (Нет доступа)"_w},
        {1, 5, "Не удалось создать 1 из 5 файлов.\nПервый: /f/MailMsg_0.msg (Нет доступа)"_w},
        {11, 11, "Не удалось создать 11 из 11 файлов.\nПервый: /f/MailMsg_0.msg (Нет доступа)"_w},
        {3, 21, "Не удалось создать 3 из 21 файла.\nПервый: /f/MailMsg_0.msg (Нет доступа)"_w},
        {101, 101,
         "Не удалось создать 101 из 101 файла.\nПервый: /f/MailMsg_0.msg (Нет доступа)"_w},
        {21, 111, "Не удалось создать 21 из 111 файлов.\nПервый: /f/MailMsg_0.msg (Нет доступа)"_w},
        {1, 1000, "Не удалось создать 1 из 1000 файлов.\nПервый: /f/MailMsg_0.msg (Нет доступа)"_w},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(BatchFailureReport(row.failed, row.total, "/f/MailMsg_0.msg", "Нет доступа"_w),
                  row.expected)
            << row.failed << " of " << row.total;
    }
}

// Whatever the locale, what a batch meets reads in the program's own words.
TEST(BatchReport, ReasonsABatchMeetsInTheProgramsWords) {
    const struct {
        int error;
        Text words;
    } rows[] = {
        {ENOENT, "Папка не найдена"_w},
        {ENOTDIR, "Часть пути не папка"_w},
        {EACCES, "Нет доступа"_w},
        {EPERM, "Действие запрещено"_w},
        {EROFS, "Диск только для чтения"_w},
        {ENOSPC, "Нет места на диске"_w},
        {EDQUOT, "Превышена дисковая квота"_w},
        {EFBIG, "Файл слишком велик"_w},
        {ENAMETOOLONG, "Слишком длинное имя"_w},
        {EMFILE, "Слишком много открытых файлов"_w},
        {ENFILE, "Слишком много открытых файлов"_w},
        {EIO, "Ошибка ввода-вывода"_w},
        {ELOOP, "На месте файла символическая ссылка"_w},
        {EISDIR, "На месте файла папка"_w},
        {ENXIO, "На месте файла канал или устройство"_w},
        {EMLINK, "У файла есть другие жёсткие ссылки"_w},
        {posixfile::kOthersFileInSharedFolder, "Файл принадлежит другому пользователю"_w},
        {ETXTBSY, "Файл занят"_w},
        {ENOMEM, "Не хватает памяти"_w},
    };
    for (const char* locale : {"C.UTF-8", "ru_RU.UTF-8"}) {
        UnderLocale(locale, [&] {
            for (const auto& row : rows) {
                EXPECT_EQ(FailureReason(row.error), row.words) << locale << " errno " << row.error;
            }
        });
    }
}

// Any other reason is the system's, in the words every message gives it (Wording.h), whatever
// the locale.
TEST(BatchReport, OtherReasonsAreTheSystemsWords) {
    for (const char* locale : {"C", "ru_RU.UTF-8"}) {
        UnderLocale(locale, [&] {
            for (const int error : {EINVAL, ECONNREFUSED, 9999}) {
                EXPECT_EQ(FailureReason(error), SystemErrorWords(error))
                    << locale << " errno " << error;
            }
        });
    }
}

}  // namespace
