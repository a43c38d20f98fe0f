// Who the program is to the system: the names under which the desktop, the window system and
// the configuration folder know it, and its icon. The platform layers keep no name of their
// own: the program's entry fills in one record and hands it to the application object
// (Application.h), which makes it the running program's for every layer; a test program hands
// the same record. The record points at the program's constants and copies nothing.
#pragma once

#include <span>
#include <string_view>

struct ProgramIdentity {
    // The program's file name, which the window system takes as the class of its windows.
    std::string_view name;
    // The name people know it by, in UTF-8, for the few words written where no window shows.
    std::string_view displayName;
    // The desktop entry, without ".desktop", that matches its windows to their menu entry.
    std::string_view desktopEntry;
    // The window icon's pictures as Qt resource paths, PNG files, each size once.
    std::span<const std::string_view> iconPictures;
    // The folder under the user's configuration folder that holds its registry hives.
    std::string_view storeFolder;
};

// The identity of the program this process runs, as it was last handed over; every name is
// empty before that.
const ProgramIdentity& RunningProgram();
void SetRunningProgram(const ProgramIdentity& identity);
