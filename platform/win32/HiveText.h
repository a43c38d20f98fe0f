// HiveText: a registry hive in memory (keys, values, how their names compare) and its
// registry-export text both ways. Pure: strings in and out, no file, environment or Qt, so the
// fuzz target exercises it alone; files, locks and size limits are the store's (HiveStore.h),
// the program's Windows-1251 names the registry object's (Registry.h).
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\Software\Velkor\Applications]
//   "Oxa Brevolta v1.0"=dword:00000003
//   @="default value, with \"quotes\" and \\ escaped"
//   "Raw"=hex:01,02,03
//   "Wide"=hex(b):2a,00,00,00,00,00,00,00
//
// - Names are held in UTF-8, as the registry holds them in Unicode; TRegistry converts the
//   program's Windows-1251 names at its boundary, so a name Windows-1251 cannot hold (a hand
//   edit can make one) matches no name of the program and is kept as it is. Names compare
//   without regard to case, as on Windows, and keep the case they were stored with.
// - String data is held as the Windows-1251 bytes the ANSI registry calls give a program; the
//   text holds the same characters in UTF-8. REG_SZ data in memory is the text's bytes plus one
//   terminating zero (as a query returns it) and appears in the text as "text".
// - Every value survives a write unchanged: REG_SZ data that is not exactly that (no
//   terminator, an inner zero, a control character), REG_DWORD data that is not 4 bytes and
//   every other type are written as hex bytes.
// - The parser reads what the writer writes, and what an ordinary edit by hand makes of it: a
//   UTF-8 byte-order mark, CR LF line ends, ';' comment lines (kept above the key or value that
//   follows them, or above the header line), a ';' comment after a key or value on its line
//   (kept there), lines of only blanks and tabs, blanks at the end of a key or value line and
//   before it, a missing final line break, a dword of fewer or more than 8 hex digits as long
//   as it fits 32 bits, and no text at all (an empty hive).
// - A text in UTF-16LE with its byte-order mark, as the system's registry editor exports it,
//   is read as the same text in UTF-8 and written back in UTF-16LE, with CR LF line ends.
// - It refuses a text with a line it does not know, a bad escape or hex byte, a duplicate key
//   or value, a value before any key, text that is not UTF-8, or string data outside
//   Windows-1251.
// - A key exists when it has a section of its own or a subkey has one, as a partial export
//   implies its parents. Not offered: deleting keys or values, volatile keys, security.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "WinReg.h"

namespace reghive {

// The comment lines of a text (";" and what follows) stay with the key section or value line
// they stand above, or with the hive when nothing follows them, so a write puts them back there.
using Comments = std::vector<std::string>;

struct Value {
    std::string name;  // UTF-8; empty for the key's default value
    DWORD type = REG_NONE;
    std::string data;
    Comments comments = {};
    // A comment after the value on its line, from its ';'; empty for none.
    std::string remark = {};
    friend bool operator==(const Value&, const Value&) = default;
};

struct Key {
    std::string path;  // UTF-8, below the root, parts joined by '\'; empty for the root itself
    std::vector<Value> values;
    Comments comments = {};
    // A comment after the key's section line, from its ';'; empty for none.
    std::string remark = {};
    friend bool operator==(const Key&, const Key&) = default;

    Value* FindValue(std::string_view name);
    const Value* FindValue(std::string_view name) const;
    // Replaces the data and type of the value of that name in place, or appends the value.
    void SetValue(Value value);
};

// The keys of one root in the order of their sections.
struct Hive {
    std::vector<Key> keys;
    Comments comments = {};  // after the last value
    Comments leading = {};   // above the header line
    // The text came in UTF-16LE with its byte-order mark, and goes back so.
    bool utf16 = false;
    friend bool operator==(const Hive&, const Hive&) = default;

    // The key's own section, or null.
    Key* FindKey(std::string_view path);
    const Key* FindKey(std::string_view path) const;
    bool KeyExists(std::string_view path) const;
    // The key's section, appended at the end when it has none yet.
    Key& AddKey(std::string_view path);
};

// Whether two UTF-8 names are the same key or value name: the letters of Windows-1251 match
// either case, every other character only itself.
bool SameName(std::string_view a, std::string_view b);

// REG_DWORD data both ways: a 32-bit number as the four bytes the registry holds, least
// significant first, and back from at most four such bytes (fewer hold its low bytes).
std::string DwordData(std::uint32_t n);
std::uint32_t DwordOf(std::string_view data);

// Why an operation on a hive failed. A failure is a value that the caller acts on; nothing
// shows it to a person, so no text is made of it.
enum class HiveFault {
    // The text and the hive in memory.
    kBadText,     // the text does not parse (EBADMSG); the failure's line says where
    kUnwritable,  // the hive holds what the text cannot carry (EINVAL)
    kNoKey,       // an edit did not find the key it works on (ENOENT)
    // What the store refuses (HiveStore.h).
    kNoConfigHome,   // neither XDG_CONFIG_HOME nor HOME is an absolute path (ENOENT)
    kNoStoreFolder,  // the program has named no store folder (ENOENT)
    kNotAFolder,     // a part of the folder's path is no folder (ENOTDIR)
    kNotAFile,       // the hive is not a regular file (EINVAL)
    kForeignLink,    // the hive is a link that another user made (EACCES)
    kForeignFile,    // the hive belongs to another user (EACCES)
    kReadOnly,       // the hive has no write permission bits (EACCES)
    kTooLarge,       // the hive is, or a change would make it, larger than the limit (EFBIG)
    kLockedTooLong,  // another process held the hive's lock past the wait (EWOULDBLOCK)
    // What the system refused while the store did one of these; the errno says why.
    kCannotMakeFolder,
    kCannotOpenFolder,
    kCannotWriteFolder,
    kCannotLock,
    kCannotRead,
    kCannotReplace,
};

struct HiveFailure {
    HiveFault kind;
    int error = 0;         // the errno value it amounts to: the system's own where it gave one
    std::size_t line = 0;  // for kBadText, the line of the text that does not parse, from 1
    friend bool operator==(const HiveFailure&, const HiveFailure&) = default;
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

// Reads a hive's text for root `root` (its name, for instance "HKEY_LOCAL_MACHINE"); a text
// it refuses fails with kBadText.
HiveResult<Hive> ParseHive(std::string_view text, std::string_view root);
// The text of a hive. Fails with kUnwritable for what the format cannot carry: an empty part in a
// key path, a name that is not UTF-8 or holds a control character, two keys or values of the
// same name, or a comment or remark that is not one line starting with ';' as the parser keeps
// it.
HiveResult<std::string> WriteHive(const Hive& hive, std::string_view root);

}  // namespace reghive
