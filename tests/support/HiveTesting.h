// What the tests of the hive's text and its store share (TRegistry's too, RegistryHelpers.h):
// the names the program uses, values built from literals, and a fixture that gives each test
// its own XDG_CONFIG_HOME.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "Environment.h"
#include "HiveStore.h"
#include "HiveStoreTesting.h"
#include "HiveText.h"
#include "TestFiles.h"
#include "Text.h"

namespace reghive {

// The name of a kind of failure, for the messages of failed checks.
inline std::string_view NameOf(HiveFault kind) {
    switch (kind) {
        case HiveFault::kBadText:
            return "kBadText";
        case HiveFault::kUnwritable:
            return "kUnwritable";
        case HiveFault::kNoKey:
            return "kNoKey";
        case HiveFault::kNoConfigHome:
            return "kNoConfigHome";
        case HiveFault::kNoStoreFolder:
            return "kNoStoreFolder";
        case HiveFault::kNotAFolder:
            return "kNotAFolder";
        case HiveFault::kNotAFile:
            return "kNotAFile";
        case HiveFault::kForeignLink:
            return "kForeignLink";
        case HiveFault::kForeignFile:
            return "kForeignFile";
        case HiveFault::kReadOnly:
            return "kReadOnly";
        case HiveFault::kTooLarge:
            return "kTooLarge";
        case HiveFault::kLockedTooLong:
            return "kLockedTooLong";
        case HiveFault::kCannotMakeFolder:
            return "kCannotMakeFolder";
        case HiveFault::kCannotOpenFolder:
            return "kCannotOpenFolder";
        case HiveFault::kCannotWriteFolder:
            return "kCannotWriteFolder";
        case HiveFault::kCannotLock:
            return "kCannotLock";
        case HiveFault::kCannotRead:
            return "kCannotRead";
        case HiveFault::kCannotReplace:
            return "kCannotReplace";
    }
    return "(no kind)";
}

inline void PrintTo(HiveFault kind, std::ostream* out) {
    *out << NameOf(kind);
}

// Failures show a hive's failure by its kind, with the errno and the line.
inline std::ostream& operator<<(std::ostream& out, const HiveFailure& failure) {
    out << NameOf(failure.kind) << " (" << std::strerror(failure.error) << ")";
    if (failure.line != 0) {
        out << " at line " << failure.line;
    }
    return out;
}

// Failures show the hive as its text.
inline void PrintTo(const Hive& hive, std::ostream* out) {
    const auto text = WriteHive(hive, "ROOT");
    if (text) {
        *out << *text;
    } else {
        *out << "(cannot be written: " << text.Failure() << ")";
    }
}

inline void PrintTo(const Value& value, std::ostream* out) {
    PrintTo(Hive{{Key{"", {value}}}}, out);
}

}  // namespace reghive

namespace hivetesting {

namespace fs = std::filesystem;
using reghive::Hive;
using reghive::Key;
using reghive::Value;

inline constexpr std::string_view kMachine = "HKEY_LOCAL_MACHINE";
inline constexpr std::string_view kUser = "HKEY_CURRENT_USER";
inline const std::string kAppKey = "Software\\Velkor\\Applications";
inline const std::string kCounter = "Oxa Brevolta v1.0";

// Data with zero bytes inside, from a literal.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}

// String data as the program holds it, in Windows-1251; names in a hive are UTF-8.
inline std::string W(const Text& text) {
    return text.Bytes();
}

inline Value Dword(std::string name, std::uint32_t n) {
    return Value{std::move(name), REG_DWORD, reghive::DwordData(n)};
}

inline Value Sz(std::string name, std::string text) {
    return Value{std::move(name), REG_SZ, text + '\0'};
}

inline std::string Header() {
    return std::string(reghive::kHiveHeader) + "\n\n";
}

inline std::uint32_t DwordOf(const Value& value) {
    return reghive::DwordOf(value.data);
}

// Every file under `folder` with its bytes and permissions, to see that nothing changed. Lock
// files are left out: taking the lock may create one.
inline std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().string().ends_with(".reg.lock")) {
            continue;
        }
        const auto perms = std::to_string(static_cast<int>(it->symlink_status().permissions()));
        files[it->path().string()] =
            perms + (it->is_regular_file() ? ":" + ReadBytes(it->path()) : ":(not a file)");
    }
    return files;
}

// Every test gets a fresh XDG_CONFIG_HOME, so hives live in a temporary folder; HOME, which
// some tests change, is put back after each.
class HiveFolderTest : public testing::Test {
  protected:
    fs::path Folder() const { return base_ / "config" / "brevolta-registry"; }
    fs::path HivePath(std::string_view root = kMachine) const {
        return Folder() / (std::string(root) + ".reg");
    }

    // Puts `hive` in place as the store's file for `root`.
    void Store(const Hive& hive, std::string_view root = kMachine) {
        const auto text = reghive::WriteHive(hive, root);
        ASSERT_TRUE(text) << text.Failure();
        fs::create_directories(Folder());
        WriteBytes(HivePath(root), *text);
    }

    Hive Stored(std::string_view root = kMachine) {
        const auto hive = reghive::ReadHive(root);
        EXPECT_TRUE(hive) << hive.Failure();
        return hive ? *hive : Hive{};
    }

    TempDir temp_;
    fs::path base_ = temp_.Path();
    EnvOverride config_{"XDG_CONFIG_HOME", base_ / "config"};
    EnvOverride home_{"HOME"};
};

}  // namespace hivetesting
