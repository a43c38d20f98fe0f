// TRegistry over the hive store. Every test gets a fresh XDG_CONFIG_HOME, so hives live in a
// temporary folder.
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Registry.h"
#include "RegistryHelpers.h"
#include "RegistryTesting.h"

namespace {

using namespace hivetesting;

// Drives TRegistry against hive files on disk and checks what ends up in them. A test seeds a hive
// with Store or raw bytes, opens a key, reads or writes through the registry object, then compares
// the parsed hive from Stored, or the raw bytes where untouched text matters. Reads and writes
// need an open key first, so setup steps use ASSERT and stop the test when they fail. Failures of
// ReadInteger and WriteInteger are compared as message text caught by RaisedBy. Tables of rows
// share one body, with SCOPED_TRACE naming the failing row.
class RegistryTest : public HiveFolderTest {};

TEST_F(RegistryTest, WriteKeepsEverythingElse) {
    const Hive machine{{
        Key{"", {Sz("Root value", "r")}},
        Key{kAppKey,
            {Sz("Before", "b"), Sz(kCounter, "not a number"),
             Value{"After", REG_QWORD, Bytes("\1\2\3\4\5\6\7\x08")}}},
        Key{"Software\\Other", {Dword(kCounter, 99), Value{"", REG_BINARY, "\xff"}}},
    }};
    // The same value name sits in another key of this hive, and the same key and name sit in the
    // user hive, so a write that lands in the wrong key or root shows up in the comparisons below.
    Store(machine);
    Store(Hive{{Key{kAppKey, {Dword(kCounter, 5)}}}}, kUser);
    const std::string userText = ReadBytes(HivePath(kUser));

    TRegistry registry = Machine();
    ASSERT_TRUE(registry.OpenKey(Text(kAppKey), true))
        << std::strerror(RegistryTesting::LastError(registry));
    registry.WriteInteger(Text(kCounter), 7);
    registry.WriteInteger("New", -1);

    Hive expected = machine;
    // Index 1 is the counter, between Before and After: an existing value is replaced where it
    // stands, even though it was a string, while a name not yet present goes to the end. The -1 is
    // stored as its unsigned bit pattern, 0xFFFFFFFF.
    expected.keys[1].values[1] = Dword(kCounter, 7);
    expected.keys[1].values.push_back(Dword("New", 0xFFFFFFFF));
    EXPECT_EQ(Stored(), expected);
    // Comparing raw text rather than parsed hives also catches a rewrite of the user hive that
    // keeps its values but changes its bytes.
    EXPECT_EQ(ReadBytes(HivePath(kUser)), userText);
}

TEST_F(RegistryTest, WriteIntegerReplacesAValueOfAnyType) {
    // The old data may be longer than four bytes, shorter, or empty, and may even be a dword of
    // the wrong length. After the write the type must be dword and the data exactly four bytes,
    // with nothing left over.
    const Value replaced[] = {
        Sz(kCounter, "41"),
        Value{kCounter, REG_BINARY, Bytes("\1\2\3\4\5\6\7\x08")},
        Value{kCounter, REG_QWORD, Bytes("\1\0\0\0\0\0\0\0")},
        Value{kCounter, REG_DWORD, "\x01\x02"},
        Value{kCounter, REG_NONE, ""},
    };
    for (const Value& value : replaced) {
        SCOPED_TRACE(value.type);
        Store(Hive{{Key{kAppKey, {Sz("First", "1"), value, Sz("Last", "2")}}}});
        TRegistry registry = Machine();
        ASSERT_TRUE(registry.OpenKey(Text(kAppKey), false))
            << std::strerror(RegistryTesting::LastError(registry));
        registry.WriteInteger(Text(kCounter), 3);
        EXPECT_EQ(Stored(),
                  (Hive{{Key{kAppKey, {Sz("First", "1"), Dword(kCounter, 3), Sz("Last", "2")}}}}));
        EXPECT_EQ(registry.ReadInteger(Text(kCounter)), 3);
    }
}

TEST_F(RegistryTest, IntegersAreLittleEndianDwords) {
    const struct {
        int value;
        // Lowest byte first: 41 is 0x29 and gives 29 00 00 00, and INT_MIN gives 00 00 00 80. Rows
        // containing zero bytes go through Bytes, because a std::string built from a plain literal
        // would stop at the first zero.
        std::string bytes;
    } rows[] = {
        {0, Bytes("\0\0\0\0")},   {41, Bytes("\x29\0\0\0")},     {0x01020304, "\x04\x03\x02\x01"},
        {-1, "\xff\xff\xff\xff"}, {INT_MAX, "\xff\xff\xff\x7f"}, {INT_MIN, Bytes("\0\0\0\x80")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        // The hive is not cleared between rows, so from the second row on the write replaces the
        // previous number. Expecting a list of exactly one value therefore also rules out
        // duplicates.
        TRegistry writer = Machine();
        ASSERT_TRUE(writer.OpenKey(Text(kAppKey), true))
            << std::strerror(RegistryTesting::LastError(writer));
        writer.WriteInteger(Text(kCounter), row.value);
        EXPECT_EQ(Stored().FindKey(kAppKey)->values,
                  (std::vector<Value>{Value{kCounter, REG_DWORD, row.bytes}}));
        // A second object reads the number back, so the result has to come from the hive and not
        // from anything the writer remembers.
        TRegistry reader = Machine();
        ASSERT_TRUE(reader.OpenKey(Text(kAppKey), false));
        EXPECT_EQ(reader.ReadInteger(Text(kCounter)), row.value);
    }
}

// Data longer than four bytes raises the get message whatever its type, even for a dword. Data
// that fits but is not a dword raises the type message. A string's terminating zero counts: "ab"
// takes 3 bytes and fits, "abcd" takes 5 and does not. A short dword is accepted, so bytes 01 02
// read as 0x0201, which is 513.
TEST_F(RegistryTest, ReadIntegerJudgesSizeBeforeType) {
    const struct {
        const char* why;
        std::optional<Value> stored;
        std::string raised;  // empty when a number is read
        int number;
    } rows[] = {
        {"binary of 2 bytes", Value{kCounter, REG_BINARY, "\x01\x02"}, TypeMessage(kCounter), 0},
        {"binary of 8 bytes", Value{kCounter, REG_BINARY, Bytes("\1\0\0\0\0\0\0\0")},
         GetMessage(kCounter), 0},
        {"binary of 4 bytes", Value{kCounter, REG_BINARY, Bytes("\1\0\0\0")}, TypeMessage(kCounter),
         0},
        {"empty binary", Value{kCounter, REG_BINARY, ""}, TypeMessage(kCounter), 0},
        {"string of 3 bytes", Sz(kCounter, "ab"), TypeMessage(kCounter), 0},
        {"string of 5 bytes", Sz(kCounter, "abcd"), GetMessage(kCounter), 0},
        {"big-endian dword", Value{kCounter, REG_DWORD_BIG_ENDIAN, Bytes("\0\0\0\1")},
         TypeMessage(kCounter), 0},
        {"qword", Value{kCounter, REG_QWORD, Bytes("\1\0\0\0\0\0\0\0")}, GetMessage(kCounter), 0},
        {"dword of 8 bytes", Value{kCounter, REG_DWORD, Bytes("\1\0\0\0\0\0\0\0")},
         GetMessage(kCounter), 0},
        {"dword of 2 bytes reads as if padded with zeros", Value{kCounter, REG_DWORD, "\x01\x02"},
         "", 0x0201},
        {"no such value", std::nullopt, GetMessage(kCounter), 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        Hive hive{{Key{kAppKey, {Sz("Other", "o")}}}};
        // The row without a stored value still has the key and another value in it, so the read
        // fails on the missing name and not on a missing key.
        if (row.stored) {
            hive.keys[0].values.push_back(*row.stored);
        }
        Store(hive);
        const std::string before = ReadBytes(HivePath());

        TRegistry registry = Machine();
        ASSERT_TRUE(registry.OpenKey(Text(kAppKey), false))
            << std::strerror(RegistryTesting::LastError(registry));
        // Existence ignores type and size: it is true even for the values that ReadInteger refuses
        // just below.
        EXPECT_EQ(registry.ValueExists(Text(kCounter)), row.stored.has_value());
        if (row.raised.empty()) {
            EXPECT_EQ(registry.ReadInteger(Text(kCounter)), row.number);
        } else {
            EXPECT_EQ(RaisedBy([&] { registry.ReadInteger(Text(kCounter)); }), row.raised);
        }
        // Reading, whether it succeeds or raises, must leave the file byte for byte as it was.
        EXPECT_EQ(ReadBytes(HivePath()), before);
    }
}

TEST_F(RegistryTest, OpenKeyResolvesPaths) {
    const struct {
        const char* why;
        std::optional<std::string> openFirst;
        std::string path;
        std::string opened;
    } rows[] = {
        {"from the root", std::nullopt, kAppKey, kAppKey},
        {"below the open key", "Software", "Velkor\\Applications", kAppKey},
        {"leading backslash goes from the root", "Software", "\\Other", "Other"},
        {"empty path is the open key", "Software", "", "Software"},
        {"empty path with no key open is the root", std::nullopt, "", ""},
        {"a lone backslash is the root", "Software", "\\", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // Both opens below may create keys, so a hive left by the previous row could hide a path
        // resolved wrongly.
        fs::remove_all(Folder());
        TRegistry registry = Machine();
        if (row.openFirst) {
            ASSERT_TRUE(registry.OpenKey(Text(*row.openFirst), true));
        }
        ASSERT_TRUE(registry.OpenKey(Text(row.path), true))
            << std::strerror(RegistryTesting::LastError(registry));
        // The reported path is relative to the root and has no leading backslash, so opening
        // "\Other" while Software is open reports "Other".
        EXPECT_EQ(registry.CurrentPath().Bytes(), row.opened);
        // A marker value shows where writes really go; CurrentPath alone could report the right
        // path while another key is open. For the root rows the marker must be found under the
        // empty path.
        registry.WriteInteger("Here", 1);
        const Hive hive = Stored();
        const Key* key = hive.FindKey(row.opened);
        ASSERT_NE(key, nullptr);
        EXPECT_NE(key->FindValue("Here"), nullptr);
    }
}

TEST_F(RegistryTest, OpenKeyCreatesOnlyAMissingKey) {
    const Hive withKey{{Key{kAppKey, {Dword(kCounter, 4)}}}};
    // Only the deeper key is stored. Its parent must open without permission to create, and the
    // hive must not gain an entry for that parent.
    const Hive withSubkey{{Key{kAppKey + "\\Sub", {}}}};
    const struct {
        const char* why;
        std::optional<Hive> stored;
        bool canCreate;
        bool opens;
        std::optional<Hive> after;  // none: no hive file
    } rows[] = {
        {"missing, created", std::nullopt, true, true, Hive{{Key{kAppKey, {}}}}},
        {"missing, not created", std::nullopt, false, false, std::nullopt},
        {"present", withKey, false, true, withKey},
        {"present, nothing to create", withKey, true, true, withKey},
        {"implied by its subkey", withSubkey, false, true, withSubkey},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        fs::remove_all(Folder());
        if (row.stored) {
            Store(*row.stored);
        }
        TRegistry registry = Machine();
        EXPECT_EQ(registry.OpenKey(Text(kAppKey), row.canCreate), row.opens);
        // A refused open must not leave an empty hive file behind. In the rows where the key is
        // already there, the comparison below shows that opening with creation allowed neither
        // clears nor duplicates it.
        EXPECT_EQ(fs::exists(HivePath()), row.after.has_value());
        if (row.after) {
            EXPECT_EQ(Stored(), *row.after);
        }
    }
}

TEST_F(RegistryTest, NamesMatchInAnyCase) {
    // Names in the hive are UTF-8; the program's are Windows-1251.
    const std::string path = "Software\\Velkor\\Программы";
    // Most Cyrillic letters in Windows-1251 have their two cases 0x20 apart, but Ё and Ґ lie
    // outside that block (A8/B8 and A5/B4). Case folding by a fixed offset would miss them.
    const std::string name = "Счёт Ґ";
    Store(Hive{{Key{path, {Dword(name, 5)}}}});

    TRegistry registry = Machine();
    // Creation is allowed on purpose: if matching depended on case, this would add a second key
    // and the final comparison would fail. That comparison also shows that the stored spelling of
    // key and value survives a write made in another case.
    ASSERT_TRUE(registry.OpenKey("SOFTWARE\\velkor\\ПРОГРАММЫ"_w, true))
        << std::strerror(RegistryTesting::LastError(registry));
    EXPECT_TRUE(registry.ValueExists("сЧЁТ ґ"_w));
    EXPECT_EQ(registry.ReadInteger("СЧЁТ ґ"_w), 5);
    registry.WriteInteger("счёт ґ"_w, 6);
    EXPECT_EQ(Stored(), (Hive{{Key{path, {Dword(name, 6)}}}}));
}

TEST_F(RegistryTest, WithoutAnOpenKeyNothingIsReadOrWritten) {
    Store(Hive{{Key{kAppKey, {Dword(kCounter, 5)}}}});
    const std::map<std::string, std::string> before = Snapshot(base_);
    const struct {
        const char* why;
        // An ASSERT inside these functions returns from the lambda only, so the checks in the loop
        // still run after a failed setup step.
        std::function<void(TRegistry&)> leaveNoKey;
    } rows[] = {
        {"new object", [](TRegistry&) {}},
        {"key closed",
         [](TRegistry& r) {
             r.SetRootKey(HKEY_LOCAL_MACHINE);
             ASSERT_TRUE(r.OpenKey(Text(kAppKey), false));
             r.CloseKey();
         }},
        {"root set again",
         [](TRegistry& r) {
             r.SetRootKey(HKEY_LOCAL_MACHINE);
             ASSERT_TRUE(r.OpenKey(Text(kAppKey), false));
             // Setting a root closes the open key even when the root is the same one as before.
             r.SetRootKey(HKEY_LOCAL_MACHINE);
         }},
        {"open key failed",
         [](TRegistry& r) {
             r.SetRootKey(HKEY_LOCAL_MACHINE);
             ASSERT_TRUE(r.OpenKey(Text(kAppKey), false));
             // A failed open does not fall back to the key that was open before; the object is
             // left with none.
             ASSERT_FALSE(r.OpenKey("Missing", false));
         }},
        {"open key failed on an empty part",
         [](TRegistry& r) {
             r.SetRootKey(HKEY_LOCAL_MACHINE);
             ASSERT_TRUE(r.OpenKey("Software", false));
             // Two backslashes in a row make an empty path part, which is refused even with
             // creation allowed. The snapshot check also proves that no part of the path was
             // created on the way.
             ASSERT_FALSE(r.OpenKey("Velkor\\\\Applications", true));
         }},
        {"open key failed on a trailing backslash",
         [](TRegistry& r) {
             r.SetRootKey(HKEY_LOCAL_MACHINE);
             ASSERT_FALSE(r.OpenKey(Text(kAppKey + "\\"), true));
         }},
        {"root that is not a predefined root",
         [](TRegistry& r) {
             r.SetRootKey(0x80000004);
             ASSERT_FALSE(r.OpenKey(Text(kAppKey), true));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        TRegistry registry;
        row.leaveNoKey(registry);
        // An empty path is also what an open root key reports, so this check alone is not enough.
        // The raised messages below tell the two apart, since a write into an open root would
        // succeed.
        EXPECT_EQ(registry.CurrentPath().Bytes(), "");
        EXPECT_FALSE(registry.ValueExists(Text(kCounter)));
        EXPECT_EQ(RaisedBy([&] { registry.ReadInteger(Text(kCounter)); }), GetMessage(kCounter));
        EXPECT_EQ(RaisedBy([&] { registry.WriteInteger(Text(kCounter), 1); }),
                  SetMessage(kCounter));
        EXPECT_EQ(
            RaisedBy([&] { RegistryTesting::WriteBinaryData(registry, Text(kCounter), "x", 1); }),
            SetMessage(kCounter));
        // The snapshot covers the base folder and not just one hive, so a file created for another
        // root would be noticed too.
        EXPECT_EQ(Snapshot(base_), before);
    }
    EXPECT_EQ(TRegistry().RootKey(), HKEY_CURRENT_USER);
}

TEST_F(RegistryTest, EachRootIsItsOwnHive) {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(Text(kAppKey), true))
        << std::strerror(RegistryTesting::LastError(registry));
    registry.WriteInteger(Text(kCounter), 1);
    // The key open under the user root does not carry over, so the same path has to be opened
    // again before the second write.
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(registry.RootKey(), HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(Text(kAppKey), true));
    registry.WriteInteger(Text(kCounter), 2);

    EXPECT_EQ(Stored(kUser), (Hive{{Key{kAppKey, {Dword(kCounter, 1)}}}}));
    EXPECT_EQ(Stored(kMachine), (Hive{{Key{kAppKey, {Dword(kCounter, 2)}}}}));
    EXPECT_TRUE(ReadBytes(HivePath(kUser)).find("[HKEY_CURRENT_USER\\Software") !=
                std::string::npos);
}

// With a key open, another process changes the hive: reads see the change, and a write never
// replaces what it cannot read or may not write.
TEST_F(RegistryTest, OpenKeyFollowsTheHiveOnDisk) {
    const Hive start{{Key{kAppKey, {Dword(kCounter, 5)}}}};
    const struct {
        const char* why;
        std::function<void()> change;
        std::string readRaises;  // empty when the read gives `number`
        int number;
        bool writes;
    } rows[] = {
        {"another writer",
         [] {
             // A separate object plays the other process; the first one keeps its key open and is
             // not told about the change.
             TRegistry other = Machine();
             ASSERT_TRUE(other.OpenKey(Text(kAppKey), false));
             other.WriteInteger(Text(kCounter), 9);
         },
         "", 9, true},
        {"edited by hand",
         [this] {
             // Hex 0000000b is 11, the number this row expects to read.
             WriteBytes(HivePath(), Header() + "[HKEY_LOCAL_MACHINE\\" + kAppKey + "]\n\"" +
                                        kCounter + "\"=dword:0000000b\n");
         },
         "", 11, true},
        {"made read-only", [this] { fs::permissions(HivePath(), fs::perms(0444)); }, "", 5, false},
        {"broken", [this] { WriteBytes(HivePath(), "junk\n"); }, GetMessage(kCounter), 0, false},
        {"key removed",
         [this] {
             // The replacement hive lacks the open key. A later write must raise and not bring the
             // key back.
             Store(Hive{{Key{"Software\\Other", {}}}});
         },
         GetMessage(kCounter), 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // This also discards a file the previous row made read-only or broken, so that Store
        // begins from nothing.
        fs::remove_all(Folder());
        Store(start);
        TRegistry registry = Machine();
        ASSERT_TRUE(registry.OpenKey(Text(kAppKey), false))
            << std::strerror(RegistryTesting::LastError(registry));
        row.change();
        // Taken after the change, so a refused write is held to the state the other party left,
        // not to the starting hive.
        const std::map<std::string, std::string> changed = Snapshot(base_);

        if (row.readRaises.empty()) {
            EXPECT_EQ(registry.ReadInteger(Text(kCounter)), row.number);
        } else {
            // When the hive cannot be read or the key is gone, ValueExists answers false where
            // ReadInteger raises.
            EXPECT_FALSE(registry.ValueExists(Text(kCounter)));
            EXPECT_EQ(RaisedBy([&] { registry.ReadInteger(Text(kCounter)); }), row.readRaises);
        }
        const std::string raised = RaisedBy([&] { registry.WriteInteger(Text(kCounter), 12); });
        if (row.writes) {
            EXPECT_EQ(raised, kNothingRaised);
            EXPECT_EQ(registry.ReadInteger(Text(kCounter)), 12);
        } else {
            EXPECT_EQ(raised, SetMessage(kCounter));
            EXPECT_EQ(Snapshot(base_), changed);
        }
    }
}

// A hive a person edited keeps counting; what belongs to others and the person's comments come
// back as they were, in the canonical form.
TEST_F(RegistryTest, AHandEditedHiveCountsOnAndKeepsTheRest) {
    // No Store has run in this test, so the folder must be made before the raw bytes can be
    // written.
    fs::create_directories(Folder());
    WriteBytes(HivePath(),
               "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
               "; edited by hand\r\n"
               "[HKEY_LOCAL_MACHINE\\Software\\Velkor\\Applications]\r\n"
               "\"Oxa Brevolta v1.0\"=dword:00000029\r\n"
               "\"Ōsaka\"=dword:00000001\r\n"
               "\r\n"
               "[HKEY_LOCAL_MACHINE\\Software\\Ünïcode ✓]\r\n"
               "\"Jürgen 😀\"=\"Привет\"\r\n"
               "@=hex(7):61,00,\\\r\n"
               "  00\r\n");

    TRegistry registry = Machine();
    ASSERT_TRUE(registry.OpenKey(Text(kAppKey), true))
        << std::strerror(RegistryTesting::LastError(registry));
    // The program cannot spell a name outside its code page; the nearest it can is no match.
    EXPECT_FALSE(registry.ValueExists("?saka"));
    // The file holds 0x29, which is 41, so the value written back is 42, or 0000002a.
    registry.WriteInteger(Text(kCounter), registry.ReadInteger(Text(kCounter)) + 1);
    // The canonical form drops the byte order mark, uses bare line feeds, puts a blank line after
    // the header and after a key's values, and joins the continued hex data onto one line. The
    // comment stays above its key, and names outside the program's code page come back unchanged,
    // because a write must not pass them through that code page.
    EXPECT_EQ(ReadBytes(HivePath()),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "; edited by hand\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Velkor\\Applications]\n"
              "\"Oxa Brevolta v1.0\"=dword:0000002a\n"
              "\"Ōsaka\"=dword:00000001\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Ünïcode ✓]\n"
              "\"Jürgen 😀\"=\"Привет\"\n"
              "@=hex(7):61,00,00\n"
              "\n");
}

}  // namespace
