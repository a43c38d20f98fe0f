#include "BatchReport.h"

#include <cerrno>
#include <utility>

#include "PosixFile.h"
#include "Wording.h"

// The reasons a batch meets when it creates its letters, in the program's own words. ELOOP,
// EISDIR, ENXIO and EMLINK are what the letter's open reports for a link, a folder, a pipe or
// device, or a file with a second hard link that a sticky folder keeps; EACCES for a
// read-only file, kOthersFileInSharedFolder for another user's file in a shared sticky
// folder, and kNoFilesOnFileSystem for a folder of the kernel's own file systems.
Text FailureReason(int error) {
    static const std::pair<int, Text> reasons[] = {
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
        {posixfile::kNoFilesOnFileSystem, "В этой папке нельзя создавать файлы"_w},
        {ETXTBSY, "Файл занят"_w},
        {ENOMEM, "Не хватает памяти"_w},
    };
    for (const auto& [number, words] : reasons) {
        if (number == error) {
            return words;
        }
    }
    return SystemErrorWords(error);
}

Text BatchFailureReport(int failed, int total, const Text& first, const Text& reason) {
    return "Не удалось создать "_w + IntToStr(failed) + " из "_w + IntToStr(total) + " " +
           PluralForm(total, "файла"_w, "файлов"_w, "файлов"_w) + ".\nПервый: "_w + first + " (" +
           reason + ")";
}
