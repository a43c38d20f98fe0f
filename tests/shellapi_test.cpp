// Where the shell stand-in finds the special folders on this platform.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "Environment.h"
#include "ShellApi.h"
#include "ShellTesting.h"
#include "TestFiles.h"

namespace {

// The path of a special folder, or nullopt when the call fails; gives the list back.
std::optional<std::string> SpecialFolder(int folder) {
    IMalloc* allocator = nullptr;
    EXPECT_EQ(SHGetMalloc(&allocator), S_OK);
    LPITEMIDLIST list = nullptr;
    std::optional<std::string> path;
    if (SHGetSpecialFolderLocation(nullptr, folder, &list) == S_OK) {
        char buffer[MAX_PATH];
        EXPECT_TRUE(SHGetPathFromIDListA(list, buffer));
        path = buffer;
    } else {
        EXPECT_EQ(list, nullptr);
    }
    allocator->Free(list);
    allocator->Release();
    return path;
}

TEST(SpecialFolders, MapToTheXdgFoldersOrFail) {
    TempDir home;
    const EnvOverride homeVar("HOME", home.Path());
    const EnvOverride config("XDG_CONFIG_HOME", home / "config");
    const EnvOverride data("XDG_DATA_HOME", home / "data");
    // The user's own names for the XDG folders win over the defaults.
    std::filesystem::create_directories(home / "config");
    WriteBytes(home / "config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");

    struct Row {
        int folder;
        std::string created;  // relative to the home; empty for none
    };
    const Row rows[] = {
        {CSIDL_PERSONAL, "Docs"},
        {CSIDL_DESKTOPDIRECTORY, "Desktop"},
        {CSIDL_TEMPLATES, "Templates"},
        {CSIDL_FONTS, "data/fonts"},
        {CSIDL_PROGRAMS, "data/applications"},
        {CSIDL_STARTUP, "config/autostart"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder);
        // A folder that does not exist yet offers nothing to browse.
        EXPECT_EQ(SpecialFolder(row.folder), std::nullopt);
        std::filesystem::create_directories(home / row.created);
        EXPECT_EQ(SpecialFolder(row.folder), home / row.created);
    }

    EXPECT_EQ(SpecialFolder(CSIDL_DESKTOP), "/");
    for (const int folder :
         {CSIDL_BITBUCKET, CSIDL_CONTROLS, CSIDL_DRIVES, CSIDL_NETHOOD, CSIDL_NETWORK,
          CSIDL_PRINTERS, CSIDL_RECENT, CSIDL_SENDTO, CSIDL_STARTMENU}) {
        EXPECT_EQ(SpecialFolder(folder), std::nullopt) << folder;
    }
    EXPECT_EQ(shell_testing::LiveIdLists(), 0);
    EXPECT_EQ(shell_testing::LiveAllocatorReferences(), 0);
}

}  // namespace
