// The hive store on disk, driven as the program drives it, through TRegistry: refused hives left
// alone, unwritable places, the lock and its wait, the size limit, private folders, and writers
// that run at once or die midway.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "HiveStore.h"
#include "ProgramIdentity.h"
#include "Registry.h"
#include "RegistryTesting.h"

namespace {

using namespace hivetesting;

class HiveStoreTest : public HiveFolderTest {};

// Texts the parser must refuse. Each is also put in place as a hive: the key cannot be opened
// and the file stays exactly as it was.
TEST_F(HiveStoreTest, RefusesWhatItDoesNotUnderstandAndLeavesItAlone) {
    const std::string key = "[HKEY_LOCAL_MACHINE\\Software\\Velkor\\Applications]\n";
    const struct {
        const char* why;
        std::string text;
    } rows[] = {
        {"other header", "REGEDIT4\n\n" + key},
        {"value before any key", Header() + "\"x\"=dword:00000001\n" + key},
        {"key of another root", Header() + "[HKEY_CURRENT_USER\\Software]\n"},
        {"root name as a prefix", Header() + "[HKEY_LOCAL_MACHINEX\\Software]\n"},
        {"key deletion", Header() + "[-HKEY_LOCAL_MACHINE\\Software]\n"},
        {"empty part in a key path", Header() + "[HKEY_LOCAL_MACHINE\\A\\\\B]\n"},
        {"key path ending in a backslash", Header() + "[HKEY_LOCAL_MACHINE\\A\\]\n"},
        {"unclosed key line", Header() + "[HKEY_LOCAL_MACHINE\\A\n"},
        {"second section of a key, other case",
         Header() + key + "\n" + "[hkey_local_machine\\SOFTWARE\\velkor\\applications]\n"},
        {"second value of a name, other case",
         Header() + key + "\"Name\"=dword:00000001\n\"NAME\"=dword:00000002\n"},
        {"second Cyrillic value name, other case",
         Header() + key + "\"Счёт\"=dword:00000001\n\"сЧЁТ\"=dword:00000002\n"},
        {"value deletion", Header() + key + "\"x\"=-\n"},
        {"unknown data form", Header() + key + "\"x\"=qword:0000000000000001\n"},
        {"form in upper case", Header() + key + "\"x\"=DWORD:00000001\n"},
        {"unknown escape", Header() + key + "\"x\"=\"a\\nb\"\n"},
        {"backslash at the end of a string", Header() + key + "\"x\"=\"a\\\"\n"},
        {"unclosed string", Header() + key + "\"x\"=\"abc\n"},
        {"text after a string", Header() + key + "\"x\"=\"abc\" junk\n"},
        {"tab inside a string", Header() + key + "\"x\"=\"a\tb\"\n"},
        {"no '=' after the name", Header() + key + "\"x\" dword:00000001\n"},
        {"default value spelled as an empty name", Header() + key + "\"\"=dword:00000001\n"},
        {"dword of no digits", Header() + key + "\"x\"=dword:\n"},
        {"dword past 32 bits", Header() + key + "\"x\"=dword:100000000\n"},
        {"dword that is not hex", Header() + key + "\"x\"=dword:0000000g\n"},
        {"byte of one digit", Header() + key + "\"x\"=hex:1\n"},
        {"space between bytes", Header() + key + "\"x\"=hex:01, 02\n"},
        {"comma at the end", Header() + key + "\"x\"=hex:01,\n"},
        {"continuation at the end of the text", Header() + key + "\"x\"=hex:01,\\\n"},
        {"continuation onto a blank line", Header() + key + "\"x\"=hex:01,\\\n\n"},
        {"type that is not hex", Header() + key + "\"x\"=hex(z):01\n"},
        {"type past 32 bits", Header() + key + "\"x\"=hex(100000000):01\n"},
        {"empty type", Header() + key + "\"x\"=hex():01\n"},
        {"blank inside a dword", Header() + key + "\"x\"=dword: 29\n"},
        {"not UTF-8", Header() + key + "\"x\"=\"\xff\"\n"},
        {"name that is not UTF-8", Header() + key + "\"\xC5\"=dword:00000001\n"},
        {"overlong UTF-8", Header() + key + "\"\xC0\xAF\"=dword:00000001\n"},
        {"string outside Windows-1251", Header() + key + "\"x\"=\"ł\"\n"},
        {"string outside the Basic Multilingual Plane", Header() + key + "\"x\"=\"😀\"\n"},
        // A comment after the data is read; what the data says is judged as before.
        {"dword past 32 bits before a comment",
         Header() + key + "\"x\"=dword:100000000 ; a note\n"},
        {"text between a string and its comment", Header() + key + "\"x\"=\"abc\" junk ; a\n"},
        {"comment before a continued line", Header() + key + "\"x\"=hex:01,\\ ; a\n  02\n"},
        {"comment before a continuation", Header() + key + "\"x\"=hex:01, ; a\\\n  02\n"},
        {"line before the header that is no comment", "# notes\n" + Header() + key},
        // A hive in UTF-16LE that is not whole UTF-16.
        {"UTF-16 with an odd byte", std::string("\xFF\xFEW\0i\0n", 7)},
        {"UTF-16 with a lone surrogate", std::string("\xFF\xFEW\0\x00\xD8i\0", 8)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto parsed = reghive::ParseHive(row.text, kMachine);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.Failure().kind, reghive::HiveFault::kBadText);

        fs::create_directories(Folder());
        WriteBytes(HivePath(), row.text);
        TRegistry registry = Machine();
        EXPECT_FALSE(registry.OpenKey(Text(kAppKey), true));
        EXPECT_EQ(registry.LastError(), EBADMSG) << std::strerror(registry.LastError());
        EXPECT_EQ(RaisedBy([&] { registry.WriteInteger(Text(kCounter), 0); }),
                  SetMessage(kCounter));
        EXPECT_EQ(ReadBytes(HivePath()), row.text);
    }
}

// Hives as people write them by hand keep counting, and the count is written back in the
// canonical form: blank lines, blanks around lines, dwords of other widths.
TEST_F(HiveStoreTest, AHiveEditedByHandKeepsCounting) {
    const std::string key = "[HKEY_LOCAL_MACHINE\\Software\\Velkor\\Applications]\n";
    const std::string counter = "\"Oxa Brevolta v1.0\"=";
    const struct {
        const char* why;
        std::string text;
    } rows[] = {
        {"value line ending with a blank", Header() + key + counter + "dword:00000029 \n"},
        {"value line ending with a tab, CR LF", Header() + key + counter + "dword:00000029\t\r\n"},
        {"key line ending with blanks",
         Header() + key.substr(0, key.size() - 1) + "  \n" + counter + "dword:00000029\n"},
        {"no final line break", Header() + key + counter + "dword:00000029"},
        {"dword of two digits", Header() + key + counter + "dword:29\n"},
        {"dword of 9 digits", Header() + key + counter + "dword:000000029\n"},
        {"dword of 16 digits", Header() + key + counter + "dword:0000000000000029\n"},
        {"line of blanks and tabs",
         Header() + " \t \n" + key + "\t\n" + counter + "dword:00000029\n"},
        {"line of blanks last, CR LF", Header() + key + counter + "dword:00000029\r\n  \r\n\t\r\n"},
        {"line of blanks last, no final line break",
         Header() + key + counter + "dword:00000029\n  "},
        {"value line indented with blanks", Header() + key + "    " + counter + "dword:00000029\n"},
        {"value line indented with a tab", Header() + key + "\t" + counter + "dword:00000029\n"},
        {"all at once", Header() + key + counter + "dword:29  "},
        {"all at once, and more",
         Header() + "\t\n" + key + " \t " + counter + "dword:000000000029 \n \t"},
        {"indented key line", Header() + "  " + key + counter + "dword:00000029\n"},
    };
    const std::string canonical = Header() + key + counter + "dword:0000002a\n\n";
    // Comments stay where the person put them, the count written beside its own.
    const std::string keyLine = key.substr(0, key.size() - 1);
    const struct {
        const char* why;
        std::string text;
        std::string written;
    } commented[] = {
        {"a comment above the header line",
         "; launches\n" + Header() + key + counter + "dword:29\n", "; launches\n" + canonical},
        {"comments after the key and the value",
         Header() + "\t" + keyLine + "  ; the program's\n" + counter + "dword:29\t; launches\n",
         Header() + keyLine + " ; the program's\n" + counter + "dword:0000002a ; launches\n\n"},
        {"an indented comment line", Header() + "  ; note\n" + key + counter + "dword:29\n",
         Header() + "; note\n" + canonical.substr(Header().size())},
    };
    std::vector<std::pair<std::string, std::string>> cases;
    for (const auto& row : rows) {
        cases.emplace_back(row.text, canonical);
    }
    for (const auto& row : commented) {
        cases.emplace_back(row.text, row.written);
    }
    for (const auto& [text, written] : cases) {
        SCOPED_TRACE(text);
        fs::create_directories(Folder());
        WriteBytes(HivePath(), text);
        TRegistry registry = Machine();
        ASSERT_TRUE(registry.OpenKey(Text(kAppKey), true)) << std::strerror(registry.LastError());
        EXPECT_EQ(RaisedBy([&] { EXPECT_EQ(registry.ReadInteger(Text(kCounter)), 41); }),
                  kNothingRaised);
        EXPECT_EQ(RaisedBy([&] { registry.WriteInteger(Text(kCounter), 42); }), kNothingRaised);
        EXPECT_EQ(ReadBytes(HivePath()), written);
    }
}

// A hive exported by the system's registry editor is UTF-16LE with a byte-order mark and
// CR LF line ends: it counts on, and stays so, comments and all.
TEST_F(HiveStoreTest, AHiveInUtf16KeepsCountingInUtf16) {
    const auto utf16 = [](std::string_view ascii) {
        std::string out = "\xFF\xFE";
        for (const char c : ascii) {
            if (c == '\n') {
                out.append("\r\0", 2);
            }
            out += c;
            out += '\0';
        }
        return out;
    };
    const std::string key = "[HKEY_LOCAL_MACHINE\\Software\\Velkor\\Applications]\n";
    const std::string counter = "\"Oxa Brevolta v1.0\"=";
    fs::create_directories(Folder());
    WriteBytes(HivePath(), utf16(Header() + "; exported\n" + key + counter + "dword:00000029\n"));
    for (const int count : {42, 43}) {
        TRegistry registry = Machine();
        ASSERT_TRUE(registry.OpenKey(Text(kAppKey), true)) << std::strerror(registry.LastError());
        EXPECT_EQ(RaisedBy([&] { EXPECT_EQ(registry.ReadInteger(Text(kCounter)), count - 1); }),
                  kNothingRaised);
        EXPECT_EQ(RaisedBy([&] { registry.WriteInteger(Text(kCounter), count); }), kNothingRaised);
        char dword[16];
        std::snprintf(dword, sizeof dword, "dword:%08x", count);
        EXPECT_EQ(ReadBytes(HivePath()),
                  utf16(Header() + "; exported\n" + key + counter + dword + "\n\n"));
    }
}

// Places where the hive cannot be written, for root too. The key is refused even where it and
// the value exist, and nothing on disk changes.
TEST_F(HiveStoreTest, UnwritableLocationRefusesTheKey) {
    const struct {
        const char* why;
        std::function<void()> arrange;
    } rows[] = {
        {"configuration folder below a regular file",
         [this] {
             WriteBytes(base_ / "file", "x");
             setenv("XDG_CONFIG_HOME", (base_ / "file" / "config").c_str(), 1);
         }},
        {"regular file in place of the hive folder",
         [this] {
             fs::create_directories(Folder().parent_path());
             WriteBytes(Folder(), "x");
         }},
        {"read-only hive",
         [this] {
             Store(Hive{{Key{kAppKey, {Dword(kCounter, 5)}}}});
             fs::permissions(HivePath(), fs::perms(0444));
         }},
        {"folder in place of the hive", [this] { fs::create_directories(HivePath()); }},
        {"folder in place of the lock file",
         [this] {
             Store(Hive{{Key{kAppKey, {Dword(kCounter, 5)}}}});
             fs::create_directories(Folder() / "HKEY_LOCAL_MACHINE.reg.lock");
         }},
        {"no absolute configuration or home folder",
         [] {
             setenv("XDG_CONFIG_HOME", "relative", 1);
             unsetenv("HOME");
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        std::error_code ignored;
        fs::remove_all(base_, ignored);
        fs::create_directories(base_);
        setenv("XDG_CONFIG_HOME", (base_ / "config").c_str(), 1);
        row.arrange();
        const std::map<std::string, std::string> before = Snapshot(base_);

        TRegistry registry = Machine();
        EXPECT_FALSE(registry.OpenKey(Text(kAppKey), true));
        EXPECT_NE(registry.LastError(), 0);
        EXPECT_FALSE(registry.ValueExists(Text(kCounter)));
        EXPECT_EQ(RaisedBy([&] { registry.WriteInteger(Text(kCounter), 0); }),
                  SetMessage(kCounter));
        EXPECT_EQ(Snapshot(base_), before);
    }
}

// A read of a value holds the lock until the next write, so that a count read and written back
// is one change; no lock outlives any other call, nor the key's close.
TEST_F(HiveStoreTest, NoLockOutlivesACall) {
    // The rows run in order on one hive.
    const struct {
        const char* why;
        std::function<void(TRegistry&)> call;
        bool heldUntilClosed = false;
    } rows[] = {
        {"key created", [](TRegistry& r) { ASSERT_TRUE(r.OpenKey(Text(kAppKey), true)); }},
        {"key opened", [](TRegistry& r) { ASSERT_TRUE(r.OpenKey(Text(kAppKey), false)); }},
        {"key not found", [](TRegistry& r) { ASSERT_FALSE(r.OpenKey("Missing", false)); }},
        {"value written",
         [](TRegistry& r) {
             ASSERT_TRUE(r.OpenKey(Text(kAppKey), false));
             r.WriteInteger(Text(kCounter), 1);
         }},
        {"value read",
         [](TRegistry& r) {
             ASSERT_TRUE(r.OpenKey(Text(kAppKey), false));
             ASSERT_EQ(r.ReadInteger(Text(kCounter)), 1);
         },
         true},
        {"value missing",
         [](TRegistry& r) {
             ASSERT_TRUE(r.OpenKey(Text(kAppKey), false));
             ASSERT_FALSE(r.ValueExists("Missing"));
         },
         true},
        {"value read and written back",
         [](TRegistry& r) {
             ASSERT_TRUE(r.OpenKey(Text(kAppKey), false));
             r.WriteInteger(Text(kCounter), r.ReadInteger(Text(kCounter)) + 1);
         }},
        {"value of another type read",
         [](TRegistry& r) {
             ASSERT_TRUE(r.OpenKey(Text(kAppKey), false));
             r.WriteBinaryData("Raw", "\1\2", 2);
             EXPECT_ANY_THROW(r.ReadInteger("Raw"));
         },
         true},
        {"write refused by a broken hive",
         [this](TRegistry& r) {
             ASSERT_TRUE(r.OpenKey(Text(kAppKey), false));
             const std::string text = ReadBytes(HivePath());
             WriteBytes(HivePath(), "junk\n");
             EXPECT_ANY_THROW(r.WriteInteger(Text(kCounter), 2));
             WriteBytes(HivePath(), text);
         }},
    };
    const auto lockFree = [this] {
        const int fd = open((Folder() / "HKEY_LOCAL_MACHINE.reg.lock").c_str(), O_RDWR | O_CLOEXEC);
        const bool locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
        close(fd);
        return locked;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        TRegistry registry = Machine();
        row.call(registry);
        EXPECT_EQ(lockFree(), !row.heldUntilClosed);
        registry.CloseKey();
        EXPECT_TRUE(lockFree()) << "the lock is still held";
    }
}

// Another process holds the hive's lock (as `flock -x` in a shell would) for `milliseconds`, or
// until the returned pipe's end is closed when that is negative. Returns the process and the
// pipe's end; the lock is held when this returns.
std::pair<pid_t, int> HoldLock(const fs::path& lockFile, int milliseconds) {
    int release[2], ready[2];
    if (pipe(release) != 0 || pipe(ready) != 0) {
        return {-1, -1};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(release[1]);
        close(ready[0]);
        const int fd = open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(ready[1], "r", 1) != 1) {
            _exit(2);
        }
        if (milliseconds >= 0) {
            usleep(useconds_t(milliseconds) * 1000);
        } else {
            char c;
            while (read(release[0], &c, 1) < 0 && errno == EINTR) {
            }
        }
        _exit(0);
    }
    close(release[0]);
    close(ready[1]);
    char c;
    const bool held = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    return {held ? pid : -1, release[1]};
}

// A change waits a little for another holder of the lock, and gives up when it holds on, as
// where the hive cannot be written: the program starts either way.
TEST_F(HiveStoreTest, ALockHeldByAnotherProcessIsWaitedForBriefly) {
    const struct {
        const char* why;
        int heldFor;  // milliseconds; negative: throughout
        bool opens;
    } rows[] = {
        {"released within the wait", 300, true},
        {"held throughout", -1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        fs::remove_all(Folder());
        Store(Hive{{Key{kAppKey, {Dword(kCounter, 5)}}}});
        const std::map<std::string, std::string> before = Snapshot(base_);
        const auto [holder, release] =
            HoldLock(Folder() / "HKEY_LOCAL_MACHINE.reg.lock", row.heldFor);
        ASSERT_GT(holder, 0);

        TRegistry registry = Machine();
        EXPECT_EQ(registry.OpenKey(Text(kAppKey), true), row.opens)
            << std::strerror(registry.LastError());
        if (row.opens) {
            registry.WriteInteger(Text(kCounter), 6);
            EXPECT_EQ(Stored(), (Hive{{Key{kAppKey, {Dword(kCounter, 6)}}}}));
        } else {
            EXPECT_EQ(registry.LastError(), EWOULDBLOCK);
            EXPECT_EQ(RaisedBy([&] { registry.WriteInteger(Text(kCounter), 6); }),
                      SetMessage(kCounter));
            EXPECT_EQ(Snapshot(base_), before);
        }
        close(release);
        int status;
        ASSERT_EQ(waitpid(holder, &status, 0), holder);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

// Launches at once take the lock in turn, each briefly: a change waits them out, past the wait
// for one holder.
TEST_F(HiveStoreTest, ProcessesTakingTheLockInTurnAreWaitedOut) {
    Store(Hive{{Key{kAppKey, {Dword(kCounter, 5)}}}});
    constexpr int kTurns = 5;
    constexpr int kTurnMilliseconds = 600;
    static_assert(kTurns * kTurnMilliseconds > reghive::kLockWaitMilliseconds);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(ready[0]);
        for (int turn = 0; turn < kTurns; ++turn) {
            const auto lock = reghive::HiveLock::Take(kMachine);
            if (!lock || (turn == 0 && write(ready[1], "r", 1) != 1)) {
                _exit(2);
            }
            usleep(kTurnMilliseconds * 1000);
        }
        _exit(0);
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);

    TRegistry registry = Machine();
    EXPECT_TRUE(registry.OpenKey(Text(kAppKey), true)) << std::strerror(registry.LastError());
    int status;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The size decides, before a byte is read. The hive would read well otherwise: a line of blanks
// fills it up.
TEST_F(HiveStoreTest, AHiveOverTheSizeLimitIsNeitherReadNorReplaced) {
    const struct {
        const char* why;
        long long size;
        bool opens;
    } rows[] = {
        {"at the limit", reghive::kMaxHiveSize, true},
        {"one byte over", reghive::kMaxHiveSize + 1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        fs::remove_all(Folder());
        fs::create_directories(Folder());
        const std::string text = Header() + "[HKEY_LOCAL_MACHINE\\" + kAppKey + "]\n\"" + kCounter +
                                 "\"=dword:00000005\n";
        WriteBytes(HivePath(),
                   text + std::string(std::size_t(row.size) - text.size() - 1, ' ') + "\n");
        ASSERT_EQ(fs::file_size(HivePath()), std::uintmax_t(row.size));
        const auto before = fs::last_write_time(HivePath());

        TRegistry registry = Machine();
        EXPECT_EQ(registry.OpenKey(Text(kAppKey), true), row.opens)
            << std::strerror(registry.LastError());
        EXPECT_EQ(registry.LastError(), row.opens ? 0 : EFBIG);
        EXPECT_EQ(registry.ValueExists(Text(kCounter)), row.opens);
        if (row.opens) {
            registry.WriteInteger(Text(kCounter), 6);
            EXPECT_EQ(Stored(), (Hive{{Key{kAppKey, {Dword(kCounter, 6)}}}}));
        } else {
            EXPECT_EQ(RaisedBy([&] { registry.WriteInteger(Text(kCounter), 6); }),
                      SetMessage(kCounter));
            const auto read = reghive::ReadHive(kMachine);
            ASSERT_FALSE(read);
            EXPECT_EQ(read.Failure().kind, reghive::HiveFault::kTooLarge);
            EXPECT_EQ(fs::file_size(HivePath()), std::uintmax_t(row.size));
            EXPECT_EQ(fs::last_write_time(HivePath()), before);
        }
    }
}

// A hive just under the limit that the program's key would push past it is not written: it
// could not be read again.
TEST_F(HiveStoreTest, AChangeThatWouldPassTheSizeLimitIsRefused) {
    const auto sizeWith = [](std::size_t filler) {
        const auto text = reghive::WriteHive(
            Hive{{Key{"Software\\Other", {Sz("Filler", std::string(filler, 'f'))}}}}, kMachine);
        return text ? text->size() : 0;
    };
    const std::size_t base = sizeWith(0);
    const std::size_t filler = reghive::kMaxHiveSize - base - 8;
    ASSERT_EQ(sizeWith(filler), std::size_t(reghive::kMaxHiveSize - 8));
    const Hive full{{Key{"Software\\Other", {Sz("Filler", std::string(filler, 'f'))}}}};
    Store(full);
    const std::map<std::string, std::string> before = Snapshot(base_);

    TRegistry registry = Machine();
    EXPECT_FALSE(registry.OpenKey(Text(kAppKey), true));
    EXPECT_EQ(registry.LastError(), EFBIG) << std::strerror(registry.LastError());
    EXPECT_EQ(RaisedBy([&] { registry.WriteInteger(Text(kCounter), 0); }), SetMessage(kCounter));
    EXPECT_EQ(Snapshot(base_), before);
    EXPECT_EQ(Stored(), full);
}

// Another user's values are neither read as the user's nor copied into the user's hive: a
// hive that is their file, or a link they made, is refused and left as it is. A link of the
// user's own to a file of the user's own is followed.
TEST_F(HiveStoreTest, AnotherUsersHiveOrLinkIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give files another owner";
    }
    constexpr uid_t kOther = 54322;
    const fs::path theirs = base_ / "theirs.reg";
    const struct {
        const char* why;
        std::function<void()> arrange;
        std::optional<reghive::HiveFault> refusal;  // none: the key opens
    } rows[] = {
        {"link of another user's to their hive",
         [&] {
             fs::create_symlink(theirs, HivePath());
             ::lchown(HivePath().c_str(), kOther, kOther);
             ::chown(theirs.c_str(), kOther, kOther);
         },
         reghive::HiveFault::kForeignLink},
        {"the user's link to another user's hive",
         [&] {
             fs::create_symlink(theirs, HivePath());
             ::chown(theirs.c_str(), kOther, kOther);
         },
         reghive::HiveFault::kForeignFile},
        {"another user's link to the user's own file",
         [&] {
             fs::create_symlink(theirs, HivePath());
             ::lchown(HivePath().c_str(), kOther, kOther);
         },
         reghive::HiveFault::kForeignLink},
        {"another user's file in the hive's place",
         [&] {
             fs::rename(theirs, HivePath());
             ::chown(HivePath().c_str(), kOther, kOther);
         },
         reghive::HiveFault::kForeignFile},
        {"the user's link to another user's link to the user's own file",
         [&] {
             fs::create_symlink(theirs, base_ / "their link");
             ::lchown((base_ / "their link").c_str(), kOther, kOther);
             fs::create_symlink(base_ / "their link", HivePath());
         },
         reghive::HiveFault::kForeignLink},
        {"the user's link to the user's own file", [&] { fs::create_symlink(theirs, HivePath()); },
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        fs::remove_all(Folder());
        fs::remove(base_ / "their link");
        fs::create_directories(Folder());
        WriteBytes(theirs,
                   *reghive::WriteHive(Hive{{Key{kAppKey, {Dword(kCounter, 7)}}}}, kMachine));
        ::chmod(theirs.c_str(), 0666);
        row.arrange();
        const std::map<std::string, std::string> before = Snapshot(base_);

        const bool opens = !row.refusal;
        TRegistry registry = Machine();
        EXPECT_EQ(registry.OpenKey(Text(kAppKey), true), opens)
            << std::strerror(registry.LastError());
        EXPECT_EQ(registry.LastError(), opens ? 0 : EACCES);
        EXPECT_EQ(registry.ValueExists(Text(kCounter)), opens);
        if (opens) {
            EXPECT_EQ(registry.ReadInteger(Text(kCounter)), 7);
            continue;
        }
        EXPECT_EQ(RaisedBy([&] { registry.WriteInteger(Text(kCounter), 0); }),
                  SetMessage(kCounter));
        const auto read = reghive::ReadHive(kMachine);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.Failure().kind, *row.refusal);
        EXPECT_EQ(Snapshot(base_), before);
    }
}

// A person who keeps the hive elsewhere and links it in keeps it there: the change goes where
// the user's own links lead, and the links stay.
TEST_F(HiveStoreTest, AHiveThatIsALinkOfTheUsersOwnStaysOne) {
    const fs::path elsewhere = base_ / "synced";
    const fs::path kept = elsewhere / "machine.reg";
    const struct {
        const char* why;
        std::function<void()> arrange;
    } rows[] = {
        {"absolute link", [&] { fs::create_symlink(kept, HivePath()); }},
        {"relative link", [&] { fs::create_symlink("../../synced/machine.reg", HivePath()); }},
        {"chain of two links",
         [&] {
             fs::create_symlink(kept, base_ / "middle.reg");
             fs::create_symlink(base_ / "middle.reg", HivePath());
         }},
        {"link to a file not made yet",
         [&] {
             fs::remove(kept);
             fs::create_symlink(kept, HivePath());
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        fs::remove_all(Folder());
        fs::remove_all(elsewhere);
        fs::remove(base_ / "middle.reg");
        fs::create_directories(Folder());
        fs::create_directories(elsewhere);
        WriteBytes(kept, *reghive::WriteHive(Hive{{Key{kAppKey, {Dword(kCounter, 7)}}}}, kMachine));
        fs::permissions(kept, fs::perms(0640));
        row.arrange();
        const bool existed = fs::exists(kept);
        const fs::path link = fs::read_symlink(HivePath());

        TRegistry registry = Machine();
        ASSERT_TRUE(registry.OpenKey(Text(kAppKey), true)) << std::strerror(registry.LastError());
        const int count =
            registry.ValueExists(Text(kCounter)) ? registry.ReadInteger(Text(kCounter)) : 0;
        registry.WriteInteger(Text(kCounter), count + 1);

        EXPECT_EQ(fs::read_symlink(HivePath()), link);
        EXPECT_EQ(ReadBytes(kept),
                  *reghive::WriteHive(Hive{{Key{kAppKey, {Dword(kCounter, existed ? 8 : 1)}}}},
                                      kMachine));
        EXPECT_EQ(fs::status(kept).permissions(), existed ? fs::perms(0640) : fs::perms(0600));
        EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1)
            << "a file left aside";
    }
}

TEST_F(HiveStoreTest, FoldersAndHiveArePrivate) {
    setenv("XDG_CONFIG_HOME", (base_ / "new" / "config").c_str(), 1);
    const fs::path folder = base_ / "new" / "config" / "brevolta-registry";
    const auto mode = [](const fs::path& path) {
        return fs::status(path).permissions() & fs::perms::all;
    };

    TRegistry registry = Machine();
    ASSERT_TRUE(registry.OpenKey(Text(kAppKey), true)) << std::strerror(registry.LastError());
    for (const fs::path& made : {base_ / "new", base_ / "new" / "config", folder}) {
        EXPECT_EQ(mode(made), fs::perms::owner_all) << made;
    }
    const fs::path hive = folder / "HKEY_LOCAL_MACHINE.reg";
    EXPECT_EQ(mode(hive), fs::perms::owner_read | fs::perms::owner_write);

    // A mode the owner chose survives the replacement of the file.
    fs::permissions(hive, fs::perms(0640));
    registry.WriteInteger(Text(kCounter), 1);
    EXPECT_EQ(mode(hive), fs::perms(0640));
}

// A umask that takes every bit leaves the store's folders, the hive and its lock file still
// their owner's, so the next launch reads, locks and counts again.
TEST_F(HiveStoreTest, AUmaskOfAllBitsLeavesTheStoreItsOwners) {
    setenv("XDG_CONFIG_HOME", (base_ / "new" / "config").c_str(), 1);
    const fs::path folder = base_ / "new" / "config" / "brevolta-registry";
    const mode_t mask = ::umask(0777);
    for (int launch = 1; launch <= 2; ++launch) {
        TRegistry registry = Machine();
        ASSERT_TRUE(registry.OpenKey(Text(kAppKey), true)) << std::strerror(registry.LastError());
        registry.WriteInteger(Text(kCounter), launch);
    }
    ::umask(mask);
    const auto mode = [](const fs::path& path) {
        return fs::status(path).permissions() & fs::perms::all;
    };
    for (const fs::path& made : {base_ / "new", base_ / "new" / "config", folder}) {
        EXPECT_EQ(mode(made), fs::perms::owner_all) << made;
    }
    for (const char* name : {"HKEY_LOCAL_MACHINE.reg", "HKEY_LOCAL_MACHINE.reg.lock"}) {
        EXPECT_EQ(mode(folder / name), fs::perms::owner_read | fs::perms::owner_write) << name;
    }
}

TEST_F(HiveStoreTest, HiveFolderFollowsTheEnvironment) {
    const struct {
        const char* config;  // null: unset
        const char* home;
        const char* folder;  // null: no folder
    } rows[] = {
        {"/x/config", "/home/u", "/x/config/brevolta-registry"},
        {"/x/config/", "/home/u", "/x/config/brevolta-registry"},
        {nullptr, "/home/u", "/home/u/.config/brevolta-registry"},
        {"", "/home/u", "/home/u/.config/brevolta-registry"},
        {"relative/config", "/home/u", "/home/u/.config/brevolta-registry"},
        {nullptr, nullptr, nullptr},
        {nullptr, "relative/home", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.config ? row.config : "(unset)") + " " +
                     (row.home ? row.home : "(unset)"));
        row.config ? setenv("XDG_CONFIG_HOME", row.config, 1) : unsetenv("XDG_CONFIG_HOME");
        row.home ? setenv("HOME", row.home, 1) : unsetenv("HOME");
        const auto folder = reghive::HiveFolder();
        ASSERT_EQ(bool(folder), row.folder != nullptr);
        if (folder) {
            EXPECT_EQ(*folder, row.folder);
        }
    }
}

// The folder is the running program's: another program's hives go to a folder of its own, and
// one that named none has no store, rather than hives loose in the configuration folder.
TEST_F(HiveStoreTest, HiveFolderIsTheRunningPrograms) {
    struct Restore {
        ProgramIdentity saved = RunningProgram();
        ~Restore() { SetRunningProgram(saved); }
    } restore;
    const struct {
        std::string_view storeFolder;
        const char* folder;  // null: no folder
    } rows[] = {
        {"other-registry", "/x/config/other-registry"},
        {"", nullptr},
    };
    setenv("XDG_CONFIG_HOME", "/x/config", 1);
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.storeFolder));
        ProgramIdentity identity = restore.saved;
        identity.storeFolder = row.storeFolder;
        SetRunningProgram(identity);
        const auto folder = reghive::HiveFolder();
        ASSERT_EQ(bool(folder), row.folder != nullptr);
        if (folder) {
            EXPECT_EQ(*folder, row.folder);
        }
    }
}

// A writer that was killed between naming the new file and renaming it over the hive leaves a
// hidden file. The next writer removes it, and never writes through it to somewhere else.
TEST_F(HiveStoreTest, LeftoverTemporaryFileIsReplaced) {
    const fs::path hidden = Folder() / ".HKEY_LOCAL_MACHINE.reg.x7Kq2Z.tmp";
    const fs::path elsewhere = base_ / "elsewhere";
    const struct {
        const char* why;
        const fs::path& temporary;
        std::function<void()> leave;
    } rows[] = {
        {"hidden whole file", hidden, [&] { WriteBytes(hidden, Header()); }},
        {"hidden link to another file", hidden, [&] { fs::create_symlink(elsewhere, hidden); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        fs::remove_all(Folder());
        Store(Hive{{Key{kAppKey, {Dword(kCounter, 1)}}}});
        WriteBytes(elsewhere, "keep");
        row.leave();

        TRegistry registry = Machine();
        ASSERT_TRUE(registry.OpenKey(Text(kAppKey), false));
        registry.WriteInteger(Text(kCounter), 2);
        EXPECT_EQ(Stored(), (Hive{{Key{kAppKey, {Dword(kCounter, 2)}}}}));
        EXPECT_FALSE(fs::exists(fs::symlink_status(row.temporary)));
        EXPECT_EQ(ReadBytes(elsewhere), "keep");
    }
}

// A change made while flushes are deferred: until its flush the hive it replaced stays kept.
// A crash before the flush leaves the new hive on disk as far as the file system wrote it, and
// costs that one change at most: an empty or zero-filled hive is read as the kept one, and the
// next change counts on from there, flushed at once.
TEST_F(HiveStoreTest, ACrashBeforeADeferredFlushLosesThatChangeOnly) {
    const Hive before{{Key{kAppKey, {Sz("Keep", "kept"), Dword(kCounter, 5)}}}};
    const Hive after{{Key{kAppKey, {Sz("Keep", "kept"), Dword(kCounter, 6)}}}};
    const fs::path kept = Folder() / "HKEY_LOCAL_MACHINE.reg.kept";
    Store(before);
    const std::string flushed = ReadBytes(HivePath());
    const auto count = [&] {
        TRegistry registry = Machine();
        EXPECT_TRUE(registry.OpenKey(Text(kAppKey), false));
        registry.WriteInteger(Text(kCounter), registry.ReadInteger(Text(kCounter)) + 1);
    };
    {
        const reghive::DeferredFlushes deferred(true);
        count();
    }
    EXPECT_TRUE(reghive::FlushesOwed());
    EXPECT_EQ(Stored(), after);
    EXPECT_EQ(ReadBytes(kept), flushed);
    const std::string unflushed = ReadBytes(HivePath());

    const struct {
        const char* disk;
        std::string text;
        std::uint32_t read;
    } rows[] = {
        {"nothing of the new hive", "", 5},
        {"its room, zero-filled", std::string(unflushed.size(), '\0'), 5},
        {"all of it", unflushed, 6},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.disk);
        WriteBytes(HivePath(), row.text);
        WriteBytes(kept, flushed);
        Hive read = before;
        read.keys[0].values[1] = Dword(kCounter, row.read);
        EXPECT_EQ(Stored(), read);
        {
            const reghive::DeferredFlushes deferred(true);
            count();
        }
        read.keys[0].values[1] = Dword(kCounter, row.read + 1);
        EXPECT_EQ(Stored(), read);
        EXPECT_FALSE(fs::exists(kept));
    }

    // Without a kept copy, a hive that does not parse is refused as ever.
    WriteBytes(HivePath(), std::string(unflushed.size(), '\0'));
    const auto refused = reghive::ReadHive(kMachine);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.Failure().kind, reghive::HiveFault::kBadText);
    reghive::SettleDeferredFlushes();
}

// The owed flush puts the new hive on disk and drops the kept copy; one owed for a hive that
// a later change already flushed finds nothing left to do.
TEST_F(HiveStoreTest, SettlingADeferredFlushDropsTheKeptCopy) {
    const fs::path kept = Folder() / "HKEY_LOCAL_MACHINE.reg.kept";
    Store(Hive{{Key{kAppKey, {Dword(kCounter, 1)}}}});
    const auto write = [&](std::uint32_t n) {
        TRegistry registry = Machine();
        ASSERT_TRUE(registry.OpenKey(Text(kAppKey), false));
        const reghive::DeferredFlushes deferred(true);
        registry.WriteInteger(Text(kCounter), static_cast<int>(n));
    };
    write(2);
    EXPECT_TRUE(fs::exists(kept));
    reghive::SettleDeferredFlushes();
    EXPECT_FALSE(reghive::FlushesOwed());
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_EQ(Stored(), (Hive{{Key{kAppKey, {Dword(kCounter, 2)}}}}));

    write(3);
    write(4);  // finds the copy kept for 3, so it is flushed at once and drops it
    EXPECT_FALSE(fs::exists(kept));
    reghive::SettleDeferredFlushes();
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_EQ(Stored(), (Hive{{Key{kAppKey, {Dword(kCounter, 4)}}}}));
}

// ---------------------------------------------------------------------------------------------
// Several processes

// The work of one writer process: its own value, then a launch count read and written back.
// Runs in a forked child, so it reports by exit code only.
int WriteOwnValueAndCount(int index, int rounds) {
    try {
        TRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        if (!registry.OpenKey(Text(kAppKey), true)) {
            return 2;
        }
        const Text own = "Writer " + IntToStr(index);
        for (int round = 1; round <= rounds; ++round) {
            registry.WriteInteger(own, round);
            const int count = registry.ValueExists("Count") ? registry.ReadInteger("Count") : 0;
            registry.WriteInteger("Count", count + 1);
        }
        return 0;
    } catch (...) {
        return 3;
    }
}

TEST_F(HiveStoreTest, ConcurrentWritersLoseNoValue) {
    constexpr int kWriters = 20;
    constexpr int kRounds = 3;
    const Hive start{{Key{kAppKey, {Sz("Keep", "kept")}}, Key{"Software\\Other", {}}}};
    Store(start);

    // Every writer waits on the gate; closing it starts them all at once.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::map<pid_t, int> writers;
    for (int i = 0; i < kWriters; ++i) {
        const pid_t pid = fork();
        if (pid < 0) {
            ADD_FAILURE() << "fork failed for writer " << i;
            break;
        }
        if (pid == 0) {
            close(gate[1]);
            char c;
            while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
            }
            _exit(WriteOwnValueAndCount(i, kRounds));
        }
        writers[pid] = i;
    }
    close(gate[0]);
    close(gate[1]);

    int readings = 0;
    std::vector<reghive::HiveFailure> unreadable;
    std::map<int, int> exitStatus;
    while (exitStatus.size() < writers.size()) {
        const auto hive = reghive::ReadHive(kMachine);
        ++readings;
        if (!hive) {
            unreadable.push_back(hive.Failure());
        }
        for (const auto& [pid, index] : writers) {
            int status;
            if (!exitStatus.contains(index) && waitpid(pid, &status, WNOHANG) == pid) {
                exitStatus[index] = status;
            }
        }
    }

    ASSERT_EQ(writers.size(), std::size_t(kWriters));
    EXPECT_GT(readings, 0);
    EXPECT_EQ(unreadable, std::vector<reghive::HiveFailure>{});
    for (const auto& [index, status] : exitStatus) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "writer " << index << " ended with status " << status;
    }
    const Hive hive = Stored();
    const Key* key = hive.FindKey(kAppKey);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(*key->FindValue("Keep"), Sz("Keep", "kept"));
    EXPECT_EQ(*hive.FindKey("Software\\Other"), start.keys[1]);
    for (int i = 0; i < kWriters; ++i) {
        const std::string name = "Writer " + std::to_string(i);
        const Value* own = key->FindValue(name);
        ASSERT_NE(own, nullptr) << name;
        EXPECT_EQ(*own, Dword(name, kRounds));
    }
    // The count is read and written back under one lock, so none is written over.
    const Value* count = key->FindValue("Count");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(*count, Dword("Count", kWriters * kRounds));
}

// A payload that tells its own generation, so a mix of two writes shows.
Value Payload(std::uint32_t generation) {
    std::string data = Dword("", generation).data;
    for (std::size_t i = data.size(); i < 48 * 1024; ++i) {
        data += static_cast<char>((generation * 31 + i) & 0xFF);
    }
    return Value{"Payload", REG_BINARY, data};
}

TEST_F(HiveStoreTest, KilledWriterNeverLeavesATornHive) {
    const Hive start{{Key{kAppKey, {Sz("Keep", "kept"), Payload(0)}},
                      Key{"Software\\Other", {Value{"Blob", REG_BINARY, std::string(5000, 'b')}}}}};
    Store(start);
    std::mt19937 random(20240515);
    std::uint32_t last = 0;
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[0]);
            try {
                TRegistry registry;
                registry.SetRootKey(HKEY_LOCAL_MACHINE);
                if (!registry.OpenKey(Text(kAppKey), false)) {
                    _exit(2);
                }
                for (std::uint32_t generation = last + 1;; ++generation) {
                    const Value payload = Payload(generation);
                    registry.WriteBinaryData("Payload", payload.data.data(),
                                             static_cast<int>(payload.data.size()));
                    if (generation == last + 1 && write(ready[1], "r", 1) != 1) {
                        _exit(4);
                    }
                }
            } catch (...) {
                _exit(3);
            }
        }
        close(ready[1]);
        char c;
        const bool started = read(ready[0], &c, 1) == 1;
        close(ready[0]);
        // Somewhere inside one of the next writes.
        usleep(std::uniform_int_distribution<useconds_t>(0, 4000)(random));
        kill(pid, SIGKILL);
        int status;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(started && WIFSIGNALED(status)) << "the writer failed, status " << status;

        const auto hive = reghive::ReadHive(kMachine);
        ASSERT_TRUE(hive) << hive.Failure();
        const Value* payload = hive->FindKey(kAppKey)->FindValue("Payload");
        ASSERT_NE(payload, nullptr);
        const std::uint32_t generation = DwordOf(Value{"", REG_BINARY, payload->data.substr(0, 4)});
        ASSERT_GT(generation, last);
        Hive expected = start;
        expected.keys[0].values[1] = Payload(generation);
        ASSERT_EQ(*hive, expected);
        last = generation;
    }

    // The lock and temporary file that the killed writers left do not stand in the way.
    TRegistry registry = Machine();
    ASSERT_TRUE(registry.OpenKey(Text(kAppKey), false)) << std::strerror(registry.LastError());
    registry.WriteInteger(Text(kCounter), 1);
    EXPECT_EQ(registry.ReadInteger(Text(kCounter)), 1);
}

}  // namespace
