// The words of the Create command's report of files it could not write: the count with its
// noun, the reasons in the program's own Russian, and the system's text for anything else,
// converted from the locale's encoding and never read as if it were the code page.
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "BatchReport.h"
#include "Environment.h"
#include "PosixFile.h"
#include "SysError.h"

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

// Any other reason keeps to Russian too: outside a Russian locale it is the number alone.
TEST(BatchReport, OtherReasonsOutsideRussianAreTheNumber) {
    for (const char* locale : {"C", "POSIX", "C.UTF-8"}) {
        ASSERT_TRUE(UnderLocale(locale, [&] {
            EXPECT_EQ(FailureReason(EINVAL), "системная ошибка 22"_w) << locale;
            EXPECT_EQ(FailureReason(ECONNREFUSED), "системная ошибка "_w + IntToStr(ECONNREFUSED))
                << locale;
            EXPECT_EQ(FailureReason(9999), "системная ошибка 9999"_w) << locale;
            EXPECT_TRUE(RussianSysErrorMessage(EINVAL).IsEmpty()) << locale;
        })) << locale;
    }
}

// A Russian system text reaches the box in the code page, not as its UTF-8 bytes.
TEST(BatchReport, RussianSystemTextsReachTheCodePage) {
    if (!UnderLocale("ru_RU.UTF-8", [] {
            EXPECT_EQ(SysErrorMessage(EACCES), "Отказано в доступе"_w);
            EXPECT_EQ(FailureReason(ECONNREFUSED),
                      "В соединении отказано, код ошибки "_w + IntToStr(ECONNREFUSED));
        })) {
        GTEST_SKIP() << "no ru_RU.UTF-8 locale here";
    }
}

TEST(BatchReport, LocaleTextsConvertToTheCodePage) {
    const struct {
        const char* name;
        std::string raw;
        const char* codeset;
        Text expected;
    } rows[] = {
        {"Russian in UTF-8", "Отказано в доступе", "UTF-8", "Отказано в доступе"_w},
        {"Russian in KOI8-R", "\xef\xd4\xcb\xc1\xda\xc1\xce\xcf", "KOI8-R", "Отказано"_w},
        {"ASCII", "Permission denied", "ANSI_X3.4-1968", "Permission denied"},
        {"outside the code page", "Zugriff verweigert: Straße", "UTF-8",
         "Zugriff verweigert: Stra?e"},
        {"no Latin or Cyrillic", "权限不够", "UTF-8", "????"},
        {"beyond 16 bits, one character", "a\xF0\x9F\x93\x81z", "UTF-8", "a?z"},
        {"invalid byte",
         "ab\xFF"
         "cd",
         "UTF-8", "ab?cd"},
        {"cut-off sequence", "ab\xD0", "UTF-8", "ab?"},
        {"unknown codeset keeps ASCII", "Отказ: no", "NO-SUCH-CODESET", "??????????: no"},
        {"empty", "", "UTF-8", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(LocaleTextToAnsi(row.raw, row.codeset), row.expected) << row.name;
    }
}

}  // namespace
