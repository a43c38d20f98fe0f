// The registry hive store: each root key is one text file in the registry-export format,
// $XDG_CONFIG_HOME/brevolta-registry/<ROOT>.reg (XDG_CONFIG_HOME defaults to $HOME/.config).
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\Software\Velkor\Applications]
//   "Oxa Brevolta v1.0"=dword:00000003
//   @="default value, with \"quotes\" and \\ escaped"
//   "Raw"=hex:01,02,03
//   "Wide"=hex(b):2a,00,00,00,00,00,00,00
//
// Names and string data are held in memory as the Windows-1251 bytes that the ANSI registry
// calls give a program; the file holds the same characters in UTF-8. REG_SZ data in memory is
// the text's bytes plus one terminating zero (as a query returns it) and appears in the file as
// "text". REG_SZ data that is not exactly that (no terminator, an inner zero, a control
// character), REG_DWORD data that is not 4 bytes and every other type are written as hex bytes,
// so every value survives a write unchanged. Key and value names compare without regard to
// case, as on Windows, and keep the case they were stored with.
//
// The parser reads what the writer writes and nothing more: it refuses a file with a line it
// does not know (comments included), a bad escape or hex byte, a duplicate key or value, a
// value before any key, a character outside Windows-1251, or a missing final line break.
// A hive that is refused is never overwritten; the operation fails instead.
//
// A key exists when it has a section of its own or a subkey has one, as a partial export
// implies its parents. Not offered: deleting keys or values, volatile keys, security.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "WinReg.h"

namespace reghive {

struct Value {
    std::string name;  // Windows-1251; empty for the key's default value
    DWORD type = REG_NONE;
    std::string data;
    friend bool operator==(const Value&, const Value&) = default;
};

struct Key {
    std::string path;  // below the root, parts joined by '\'; empty for the root itself
    std::vector<Value> values;
    friend bool operator==(const Key&, const Key&) = default;

    Value* FindValue(std::string_view name);
    const Value* FindValue(std::string_view name) const;
    // Replaces the data and type of the value of that name in place, or appends the value.
    void SetValue(Value value);
};

// The keys of one root in the order of their sections.
struct Hive {
    std::vector<Key> keys;
    friend bool operator==(const Hive&, const Hive&) = default;

    // The key's own section, or null.
    Key* FindKey(std::string_view path);
    const Key* FindKey(std::string_view path) const;
    bool KeyExists(std::string_view path) const;
    // The key's section, appended at the end when it has none yet.
    Key& AddKey(std::string_view path);
};

// Whether two names are the same key or value name: Windows-1251 letters match either case.
bool SameName(std::string_view a, std::string_view b);

struct HiveFailure {
    int error = 0;       // an errno value; EBADMSG for a hive text that does not parse
    std::string reason;  // what failed and where, in UTF-8, for a person
};

// A value or the failure that prevented it.
template <typename T>
class HiveResult {
  public:
    // Success, for a result that carries no value.
    HiveResult() requires std::is_same_v<T, std::monostate> {}
    HiveResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    HiveResult(HiveFailure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    explicit operator bool() const { return state_.index() == 0; }
    T& operator*() { return std::get<0>(state_); }
    const T& operator*() const { return std::get<0>(state_); }
    T* operator->() { return &std::get<0>(state_); }
    const T* operator->() const { return &std::get<0>(state_); }
    const HiveFailure& Failure() const { return std::get<1>(state_); }

  private:
    std::variant<T, HiveFailure> state_;
};

using HiveStatus = HiveResult<std::monostate>;

inline constexpr std::string_view kHiveHeader = "Windows Registry Editor Version 5.00";

// Reads a hive's text for root `root` (its name, for instance "HKEY_LOCAL_MACHINE").
HiveResult<Hive> ParseHive(std::string_view text, std::string_view root);
// The text of a hive. Fails with EINVAL for what the format cannot carry: an empty part in a
// key path, a control character in a name, or two keys or values of the same name.
HiveResult<std::string> WriteHive(const Hive& hive, std::string_view root);

// The folder that holds the hive files, from the environment of this moment. A relative
// XDG_CONFIG_HOME is ignored, as the XDG rules say.
HiveResult<std::string> HiveFolder();

// The hive of `root` as it is now; a missing file is an empty hive. Takes no lock: writers
// replace the file by renaming, so a reader always sees one whole version.
HiveResult<Hive> ReadHive(std::string_view root);

// Changes the hive; returns true when it changed and must be written, false to leave it.
using HiveEdit = std::function<HiveResult<bool>(Hive& hive)>;

// One read-modify-write of the hive of `root` under an exclusive lock on <ROOT>.reg.lock,
// creating the folder (mode 0700) when missing. The edit runs only when the hive could be read
// and parsed and its location can be written: a hive file without write permission bits counts
// as read-only, for root too. A changed hive goes to a temporary file, is flushed to disk and
// renamed over the hive, and the folder is flushed. The lock is released before returning,
// whatever the outcome.
HiveStatus UpdateHive(std::string_view root, const HiveEdit& edit);

}  // namespace reghive
