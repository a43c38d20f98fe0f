// The registry hive's text, its store on disk, and TRegistry over it. Every test gets a fresh
// XDG_CONFIG_HOME, so hives live in a temporary folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Registry.h"
#include "RegistryHive.h"

namespace fs = std::filesystem;
using reghive::Hive;
using reghive::Key;
using reghive::Value;

namespace {

constexpr std::string_view kMachine = "HKEY_LOCAL_MACHINE";
constexpr std::string_view kUser = "HKEY_CURRENT_USER";
const std::string kAppKey = "Software\\Velkor\\Applications";
const std::string kCounter = "Oxa Brevolta v1.0";

// Data with zero bytes inside, from a literal.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}

// String data as the program holds it, in Windows-1251; names in a hive are UTF-8.
std::string W(const Text& text) {
    return text.Bytes();
}

Value Dword(std::string name, std::uint32_t n) {
    std::string data(4, '\0');
    for (int i = 0; i < 4; ++i) {
        data[i] = static_cast<char>(n >> (8 * i));
    }
    return Value{std::move(name), REG_DWORD, data};
}

Value Sz(std::string name, std::string text) {
    return Value{std::move(name), REG_SZ, text + '\0'};
}

std::string Header() {
    return std::string(reghive::kHiveHeader) + "\n\n";
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::uint32_t DwordOf(const Value& value) {
    std::uint32_t n = 0;
    for (std::size_t i = value.data.size(); i-- > 0;) {
        n = n << 8 | static_cast<unsigned char>(value.data[i]);
    }
    return n;
}

std::string SetMessage(const std::string& name) {
    return "Failed to set data for '" + name + "'";
}
std::string GetMessage(const std::string& name) {
    return "Failed to get data for '" + name + "'";
}
std::string TypeMessage(const std::string& name) {
    return "Invalid data type for '" + name + "'";
}
const std::string kNothingRaised = "(nothing raised)";

// The message of the ERegistryException that `call` raises.
std::string RaisedBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const ERegistryException& e) {
        return e.Message().Bytes();
    }
    return kNothingRaised;
}

// Every file under `folder` with its bytes and permissions, to see that nothing changed. Lock
// files are left out: taking the lock may create one.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().string().ends_with(".reg.lock")) {
            continue;
        }
        const auto perms = std::to_string(static_cast<int>(it->symlink_status().permissions()));
        files[it->path().string()] =
            perms + (it->is_regular_file() ? ":" + ReadFile(it->path()) : ":(not a file)");
    }
    return files;
}

}  // namespace

namespace reghive {

// Failures show the hive as its text.
void PrintTo(const Hive& hive, std::ostream* out) {
    const auto text = WriteHive(hive, "ROOT");
    *out << (text ? *text : "(cannot be written: " + text.Failure().reason + ")");
}

void PrintTo(const Value& value, std::ostream* out) {
    PrintTo(Hive{{Key{"", {value}}}}, out);
}

}  // namespace reghive

namespace {

class RegistryTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "registry-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            savedEnvironment_.emplace_back(
                name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("XDG_CONFIG_HOME", (base_ / "config").c_str(), 1);
    }

    void TearDown() override {
        for (const auto& [name, value] : savedEnvironment_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    fs::path Folder() const { return base_ / "config" / "brevolta-registry"; }
    fs::path HivePath(std::string_view root = kMachine) const {
        return Folder() / (std::string(root) + ".reg");
    }

    // Puts `hive` in place as the store's file for `root`.
    void Store(const Hive& hive, std::string_view root = kMachine) {
        const auto text = reghive::WriteHive(hive, root);
        ASSERT_TRUE(text) << text.Failure().reason;
        fs::create_directories(Folder());
        WriteFile(HivePath(root), *text);
    }

    Hive Stored(std::string_view root = kMachine) {
        const auto hive = reghive::ReadHive(root);
        EXPECT_TRUE(hive) << hive.Failure().reason;
        return hive ? *hive : Hive{};
    }

    static TRegistry Machine() {
        TRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        return registry;
    }

    fs::path base_;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment_;
};

// ---------------------------------------------------------------------------------------------
// The hive's text

struct ValueForm {
    const char* why;
    Value value;
    std::string text;  // as the file spells the value
};

const std::vector<ValueForm>& ValueForms() {
    static const std::vector<ValueForm> forms = {
        {"plain string", Sz("Plain", "Hello"), "\"Plain\"=\"Hello\""},
        {"quotes, backslashes and Cyrillic, in UTF-8", Sz(W("Qu\"o\\te"_w), W("C:\\Путь \"x\""_w)),
         "\"Qu\\\"o\\\\te\"=\"C:\\\\Путь \\\"x\\\"\""},
        {"empty string", Sz("Empty", ""), "\"Empty\"=\"\""},
        {"bytes 0x98 and 0xA0 of the code page", Sz("Odd", "\x98\xA0"),
         "\"Odd\"=\"\xC2\x98\xC2\xA0\""},
        {"string without its terminating zero", Value{"Unterminated", REG_SZ, "ab"},
         "\"Unterminated\"=hex(1):61,62"},
        {"string with a zero inside", Value{"Inner", REG_SZ, Bytes("a\0b\0")},
         "\"Inner\"=hex(1):61,00,62,00"},
        {"string with a line break", Sz("Break", "a\nb"), "\"Break\"=hex(1):61,0a,62,00"},
        {"string with two terminating zeros", Value{"Twice", REG_SZ, Bytes("a\0\0")},
         "\"Twice\"=hex(1):61,00,00"},
        {"dword", Dword(kCounter, 42), "\"Oxa Brevolta v1.0\"=dword:0000002a"},
        {"largest dword", Dword("Max", 0xFFFFFFFF), "\"Max\"=dword:ffffffff"},
        {"dword of 2 bytes", Value{"Short", REG_DWORD, "\x01\x02"}, "\"Short\"=hex(4):01,02"},
        {"dword of 8 bytes", Value{"Long", REG_DWORD, Bytes("\1\0\0\0\0\0\0\0")},
         "\"Long\"=hex(4):01,00,00,00,00,00,00,00"},
        {"empty binary", Value{"Nothing", REG_BINARY, ""}, "\"Nothing\"=hex:"},
        {"binary", Value{"Blob", REG_BINARY, Bytes("\0\x7f\xff")}, "\"Blob\"=hex:00,7f,ff"},
        {"big-endian dword", Value{"Big", REG_DWORD_BIG_ENDIAN, Bytes("\0\0\0\1")},
         "\"Big\"=hex(5):00,00,00,01"},
        {"expandable string", Value{"Expand", REG_EXPAND_SZ, Bytes("%A%\0")},
         "\"Expand\"=hex(2):25,41,25,00"},
        {"string list", Value{"Multi", REG_MULTI_SZ, Bytes("a\0b\0\0")},
         "\"Multi\"=hex(7):61,00,62,00,00"},
        {"qword", Value{"Quad", REG_QWORD, Bytes("\x2a\0\0\0\0\0\0\0")},
         "\"Quad\"=hex(b):2a,00,00,00,00,00,00,00"},
        {"no type", Value{"None", REG_NONE, ""}, "\"None\"=hex(0):"},
        {"largest type number", Value{"Odd type", 0xFFFFFFFF, "\x01"},
         "\"Odd type\"=hex(ffffffff):01"},
        {"default value", Sz("", "default"), "@=\"default\""},
    };
    return forms;
}

TEST(HiveText, SpellsEveryValueTypeAndReadsItBack) {
    for (const ValueForm& form : ValueForms()) {
        SCOPED_TRACE(form.why);
        const Hive hive{{Key{"K", {form.value}}}};
        const auto text = reghive::WriteHive(hive, kMachine);
        ASSERT_TRUE(text) << text.Failure().reason;
        EXPECT_EQ(*text, Header() + "[HKEY_LOCAL_MACHINE\\K]\n" + form.text + "\n\n");
        const auto parsed = reghive::ParseHive(*text, kMachine);
        ASSERT_TRUE(parsed) << parsed.Failure().reason;
        EXPECT_EQ(*parsed, hive);
    }
}

TEST(HiveText, KeepsKeysAndValuesInTheirOrder) {
    Hive hive;
    Key& app = hive.keys.emplace_back(Key{kAppKey, {}});
    for (const ValueForm& form : ValueForms()) {
        app.values.push_back(form.value);
    }
    hive.keys.push_back(Key{"", {Sz("At the root", "r")}});
    hive.keys.push_back(Key{"Software\\Кириллица [1]", {Sz("Имя", W("Значение"_w))}});
    hive.keys.push_back(Key{"Software", {}});
    hive.keys.push_back(Key{"Software\\Long", {Value{"Data", REG_BINARY, std::string(300, 'x')}}});

    const auto text = reghive::WriteHive(hive, kUser);
    ASSERT_TRUE(text) << text.Failure().reason;
    const auto parsed = reghive::ParseHive(*text, kUser);
    ASSERT_TRUE(parsed) << parsed.Failure().reason;
    EXPECT_EQ(*parsed, hive);
}

TEST(HiveText, WritesTheExportLayout) {
    const Hive hive{{
        Key{kAppKey, {Dword(kCounter, 3), Sz("", W("Привет"_w))}},
        Key{"", {}},
        Key{"Software\\Data", {Value{"Long", REG_BINARY, std::string(30, '\xab')}}},
    }};
    const auto text = reghive::WriteHive(hive, kMachine);
    ASSERT_TRUE(text) << text.Failure().reason;
    EXPECT_EQ(*text,
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Velkor\\Applications]\n"
              "\"Oxa Brevolta v1.0\"=dword:00000003\n"
              "@=\"Привет\"\n"
              "\n"
              "[HKEY_LOCAL_MACHINE]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Data]\n"
              "\"Long\"=hex:ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,\\\n"
              "  ab,ab,ab,ab,ab,ab,ab,ab\n"
              "\n");
}

TEST(HiveText, ReadsOtherSpellingsOfTheSameData) {
    const struct {
        const char* why;
        std::string line;
        Value value;
    } rows[] = {
        {"upper-case hex digits", "\"D\"=dword:0000ABCD", Dword("D", 0xABCD)},
        {"binary as hex(3)", "\"B\"=hex(3):0A,0b", Value{"B", REG_BINARY, "\n\x0b"}},
        {"type with leading zeros", "\"T\"=hex(0004):01", Value{"T", REG_DWORD, "\x01"}},
        {"continuation with other indentation", "\"C\"=hex:01,\\\n02,\\\n      03",
         Value{"C", REG_BINARY, "\x01\x02\x03"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto parsed =
            reghive::ParseHive(Header() + "[HKEY_LOCAL_MACHINE\\K]\n" + row.line + "\n", kMachine);
        ASSERT_TRUE(parsed) << parsed.Failure().reason;
        EXPECT_EQ(*parsed, (Hive{{Key{"K", {row.value}}}}));
    }
}

// What a person's editor makes of a hive: each row is read as the hive below and written back
// in the canonical form, names the code page cannot hold included.
TEST(HiveText, ReadsWhatAnEditByHandMakes) {
    const std::string app = "[HKEY_LOCAL_MACHINE\\Software\\Velkor\\Applications]";
    const std::string other = "[HKEY_LOCAL_MACHINE\\Software\\Łódź Ω]";
    const std::string counter = "\"Oxa Brevolta v1.0\"=dword:00000029";
    const std::string foreign = "\"Jürgen 😀\"=\"Привет\"";
    const std::string blob = "\"Blob\"=hex:01,02";
    const std::string canonical =
        Header() + app + "\n" + counter + "\n\n" + other + "\n" + foreign + "\n" + blob + "\n\n";
    const Hive hive{{
        Key{kAppKey, {Dword(kCounter, 41)}},
        Key{"Software\\Łódź Ω",
            {Sz("Jürgen 😀", W("Привет"_w)), Value{"Blob", REG_BINARY, "\x01\x02"}}},
    }};
    auto crlf = [](std::string text) {
        for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) {
            text.insert(at, "\r");
        }
        return text;
    };
    const struct {
        const char* why;
        std::string text;
    } rows[] = {
        {"as written", canonical},
        {"byte-order mark", "\xEF\xBB\xBF" + canonical},
        {"CR LF line ends", crlf(canonical)},
        {"comments", "Windows Registry Editor Version 5.00\n; counted by the program\n\n" + app +
                         "\n;\n" + counter + "\n\n;" + other + "\n" + other + "\n; ;\n" + foreign +
                         "\n" + blob + "\n; the end\n"},
        {"all at once, as a Windows editor saves it",
         "\xEF\xBB\xBF" + crlf(Header() + "; by hand\n" + app + "\n" + counter + "\n" + other +
                               "\n" + foreign + "\n\"Blob\"=hex:01,\\\n  02\n")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto parsed = reghive::ParseHive(row.text, kMachine);
        ASSERT_TRUE(parsed) << parsed.Failure().reason;
        EXPECT_EQ(*parsed, hive);
        const auto written = reghive::WriteHive(*parsed, kMachine);
        ASSERT_TRUE(written) << written.Failure().reason;
        EXPECT_EQ(*written, canonical);
    }
    // A name outside the code page is no spelling of a name of the program's.
    EXPECT_FALSE(reghive::SameName("J?rgen", "Jürgen"));
    EXPECT_TRUE(reghive::SameName("ŁÓDŹ ЁЛКА", "ŁÓDŹ ёлка"));
    EXPECT_FALSE(reghive::SameName("Łódź", "ŁÓDŹ"));
}

TEST(HiveText, WriterRefusesWhatTheFormatCannotCarry) {
    const struct {
        const char* why;
        Hive hive;
    } rows[] = {
        {"empty part in a key path", Hive{{Key{"A\\\\B", {}}}}},
        {"key path ending in a backslash", Hive{{Key{"A\\", {}}}}},
        {"control character in a key name", Hive{{Key{"A\tB", {}}}}},
        {"line break in a value name", Hive{{Key{"A", {Sz("x\ny", "")}}}}},
        {"two values differing in case", Hive{{Key{"A", {Sz("name", ""), Sz("NAME", "")}}}}},
        {"two keys differing in case", Hive{{Key{"Ключ", {}}, Key{"КЛЮЧ", {}}}}},
        {"key name that is not UTF-8", Hive{{Key{"\xCA\xEB\xFE\xF7", {}}}}},
        {"value name that is not UTF-8", Hive{{Key{"A", {Sz("\xD1\xF7\xB8\xF2", "")}}}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto text = reghive::WriteHive(row.hive, kMachine);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.Failure().error, EINVAL);
    }
}

// Texts the parser must refuse. Each is also put in place as a hive: the key cannot be opened
// and the file stays exactly as it was.
TEST_F(RegistryTest, RefusesWhatItDoesNotUnderstandAndLeavesItAlone) {
    const std::string key = "[HKEY_LOCAL_MACHINE\\Software\\Velkor\\Applications]\n";
    const struct {
        const char* why;
        std::string text;
    } rows[] = {
        {"empty file", ""},
        {"no final line break", Header() + key + "\"x\"=dword:00000001"},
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
        {"dword of 7 digits", Header() + key + "\"x\"=dword:0000001\n"},
        {"dword of 9 digits", Header() + key + "\"x\"=dword:000000001\n"},
        {"dword that is not hex", Header() + key + "\"x\"=dword:0000000g\n"},
        {"byte of one digit", Header() + key + "\"x\"=hex:1\n"},
        {"space between bytes", Header() + key + "\"x\"=hex:01, 02\n"},
        {"comma at the end", Header() + key + "\"x\"=hex:01,\n"},
        {"continuation at the end of the text", Header() + key + "\"x\"=hex:01,\\\n"},
        {"continuation onto a blank line", Header() + key + "\"x\"=hex:01,\\\n\n"},
        {"type that is not hex", Header() + key + "\"x\"=hex(z):01\n"},
        {"type of 9 digits", Header() + key + "\"x\"=hex(100000000):01\n"},
        {"empty type", Header() + key + "\"x\"=hex():01\n"},
        {"line of spaces", Header() + key + "   \n"},
        {"indented value", Header() + key + "  \"x\"=dword:00000001\n"},
        {"not UTF-8", Header() + key + "\"x\"=\"\xff\"\n"},
        {"name that is not UTF-8", Header() + key + "\"\xC5\"=dword:00000001\n"},
        {"overlong UTF-8", Header() + key + "\"\xC0\xAF\"=dword:00000001\n"},
        {"comment after a value", Header() + key + "\"x\"=dword:00000001 ; a note\n"},
        {"indented comment", Header() + "  ; a note\n" + key},
        {"string outside Windows-1251", Header() + key + "\"x\"=\"ł\"\n"},
        {"string outside the Basic Multilingual Plane", Header() + key + "\"x\"=\"😀\"\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto parsed = reghive::ParseHive(row.text, kMachine);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.Failure().error, EBADMSG);

        fs::create_directories(Folder());
        WriteFile(HivePath(), row.text);
        TRegistry registry = Machine();
        EXPECT_FALSE(registry.OpenKey(Text(kAppKey), true));
        EXPECT_EQ(registry.LastError(), EBADMSG) << registry.LastErrorMsg();
        EXPECT_EQ(RaisedBy([&] { registry.WriteInteger(Text(kCounter), 0); }),
                  SetMessage(kCounter));
        EXPECT_EQ(ReadFile(HivePath()), row.text);
    }
}

// ---------------------------------------------------------------------------------------------
// TRegistry

TEST_F(RegistryTest, WriteKeepsEverythingElse) {
    const Hive machine{{
        Key{"", {Sz("Root value", "r")}},
        Key{kAppKey,
            {Sz("Before", "b"), Sz(kCounter, "not a number"),
             Value{"After", REG_QWORD, Bytes("\1\2\3\4\5\6\7\x08")}}},
        Key{"Software\\Other", {Dword(kCounter, 99), Value{"", REG_BINARY, "\xff"}}},
    }};
    Store(machine);
    Store(Hive{{Key{kAppKey, {Dword(kCounter, 5)}}}}, kUser);
    const std::string userText = ReadFile(HivePath(kUser));

    TRegistry registry = Machine();
    ASSERT_TRUE(registry.OpenKey(Text(kAppKey), true)) << registry.LastErrorMsg();
    registry.WriteInteger(Text(kCounter), 7);
    registry.WriteInteger("New", -1);

    Hive expected = machine;
    expected.keys[1].values[1] = Dword(kCounter, 7);
    expected.keys[1].values.push_back(Dword("New", 0xFFFFFFFF));
    EXPECT_EQ(Stored(), expected);
    EXPECT_EQ(ReadFile(HivePath(kUser)), userText);
}

TEST_F(RegistryTest, WriteIntegerReplacesAValueOfAnyType) {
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
        ASSERT_TRUE(registry.OpenKey(Text(kAppKey), false)) << registry.LastErrorMsg();
        registry.WriteInteger(Text(kCounter), 3);
        EXPECT_EQ(Stored(),
                  (Hive{{Key{kAppKey, {Sz("First", "1"), Dword(kCounter, 3), Sz("Last", "2")}}}}));
        EXPECT_EQ(registry.ReadInteger(Text(kCounter)), 3);
    }
}

TEST_F(RegistryTest, IntegersAreLittleEndianDwords) {
    const struct {
        int value;
        std::string bytes;
    } rows[] = {
        {0, Bytes("\0\0\0\0")},   {41, Bytes("\x29\0\0\0")},     {0x01020304, "\x04\x03\x02\x01"},
        {-1, "\xff\xff\xff\xff"}, {INT_MAX, "\xff\xff\xff\x7f"}, {INT_MIN, Bytes("\0\0\0\x80")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        TRegistry writer = Machine();
        ASSERT_TRUE(writer.OpenKey(Text(kAppKey), true)) << writer.LastErrorMsg();
        writer.WriteInteger(Text(kCounter), row.value);
        EXPECT_EQ(Stored().FindKey(kAppKey)->values,
                  (std::vector<Value>{Value{kCounter, REG_DWORD, row.bytes}}));
        TRegistry reader = Machine();
        ASSERT_TRUE(reader.OpenKey(Text(kAppKey), false));
        EXPECT_EQ(reader.ReadInteger(Text(kCounter)), row.value);
    }
}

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
        if (row.stored) {
            hive.keys[0].values.push_back(*row.stored);
        }
        Store(hive);
        const std::string before = ReadFile(HivePath());

        TRegistry registry = Machine();
        ASSERT_TRUE(registry.OpenKey(Text(kAppKey), false)) << registry.LastErrorMsg();
        EXPECT_EQ(registry.ValueExists(Text(kCounter)), row.stored.has_value());
        if (row.raised.empty()) {
            EXPECT_EQ(registry.ReadInteger(Text(kCounter)), row.number);
        } else {
            EXPECT_EQ(RaisedBy([&] { registry.ReadInteger(Text(kCounter)); }), row.raised);
        }
        EXPECT_EQ(ReadFile(HivePath()), before);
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
        fs::remove_all(Folder());
        TRegistry registry = Machine();
        if (row.openFirst) {
            ASSERT_TRUE(registry.OpenKey(Text(*row.openFirst), true));
        }
        ASSERT_TRUE(registry.OpenKey(Text(row.path), true)) << registry.LastErrorMsg();
        EXPECT_EQ(registry.CurrentPath().Bytes(), row.opened);
        registry.WriteInteger("Here", 1);
        const Hive hive = Stored();
        const Key* key = hive.FindKey(row.opened);
        ASSERT_NE(key, nullptr);
        EXPECT_NE(key->FindValue("Here"), nullptr);
    }
}

TEST_F(RegistryTest, OpenKeyCreatesOnlyAMissingKey) {
    const Hive withKey{{Key{kAppKey, {Dword(kCounter, 4)}}}};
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
        EXPECT_EQ(fs::exists(HivePath()), row.after.has_value());
        if (row.after) {
            EXPECT_EQ(Stored(), *row.after);
        }
    }
}

TEST_F(RegistryTest, NamesMatchInAnyCase) {
    // Names in the hive are UTF-8; the program's are Windows-1251.
    const std::string path = "Software\\Velkor\\Программы";
    const std::string name = "Счёт Ґ";
    Store(Hive{{Key{path, {Dword(name, 5)}}}});

    TRegistry registry = Machine();
    ASSERT_TRUE(registry.OpenKey("SOFTWARE\\velkor\\ПРОГРАММЫ"_w, true)) << registry.LastErrorMsg();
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
             r.SetRootKey(HKEY_LOCAL_MACHINE);
         }},
        {"open key failed",
         [](TRegistry& r) {
             r.SetRootKey(HKEY_LOCAL_MACHINE);
             ASSERT_TRUE(r.OpenKey(Text(kAppKey), false));
             ASSERT_FALSE(r.OpenKey("Missing", false));
         }},
        {"open key failed on an empty part",
         [](TRegistry& r) {
             r.SetRootKey(HKEY_LOCAL_MACHINE);
             ASSERT_TRUE(r.OpenKey("Software", false));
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
        EXPECT_EQ(registry.CurrentPath().Bytes(), "");
        EXPECT_FALSE(registry.ValueExists(Text(kCounter)));
        EXPECT_EQ(RaisedBy([&] { registry.ReadInteger(Text(kCounter)); }), GetMessage(kCounter));
        EXPECT_EQ(RaisedBy([&] { registry.WriteInteger(Text(kCounter), 1); }),
                  SetMessage(kCounter));
        EXPECT_EQ(RaisedBy([&] { registry.WriteBinaryData(Text(kCounter), "x", 1); }),
                  SetMessage(kCounter));
        EXPECT_EQ(Snapshot(base_), before);
    }
    EXPECT_EQ(TRegistry().RootKey(), HKEY_CURRENT_USER);
}

TEST_F(RegistryTest, EachRootIsItsOwnHive) {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(Text(kAppKey), true)) << registry.LastErrorMsg();
    registry.WriteInteger(Text(kCounter), 1);
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(registry.RootKey(), HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(Text(kAppKey), true));
    registry.WriteInteger(Text(kCounter), 2);

    EXPECT_EQ(Stored(kUser), (Hive{{Key{kAppKey, {Dword(kCounter, 1)}}}}));
    EXPECT_EQ(Stored(kMachine), (Hive{{Key{kAppKey, {Dword(kCounter, 2)}}}}));
    EXPECT_TRUE(ReadFile(HivePath(kUser)).find("[HKEY_CURRENT_USER\\Software") !=
                std::string::npos);
}

// Places where the hive cannot be written, for root too. The key is refused even where it and
// the value exist, and nothing on disk changes.
TEST_F(RegistryTest, UnwritableLocationRefusesTheKey) {
    const struct {
        const char* why;
        std::function<void()> arrange;
    } rows[] = {
        {"configuration folder below a regular file",
         [this] {
             WriteFile(base_ / "file", "x");
             setenv("XDG_CONFIG_HOME", (base_ / "file" / "config").c_str(), 1);
         }},
        {"regular file in place of the hive folder",
         [this] {
             fs::create_directories(Folder().parent_path());
             WriteFile(Folder(), "x");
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
             TRegistry other = Machine();
             ASSERT_TRUE(other.OpenKey(Text(kAppKey), false));
             other.WriteInteger(Text(kCounter), 9);
         },
         "", 9, true},
        {"edited by hand",
         [this] {
             WriteFile(HivePath(), Header() + "[HKEY_LOCAL_MACHINE\\" + kAppKey + "]\n\"" +
                                       kCounter + "\"=dword:0000000b\n");
         },
         "", 11, true},
        {"made read-only", [this] { fs::permissions(HivePath(), fs::perms(0444)); }, "", 5, false},
        {"broken", [this] { WriteFile(HivePath(), "junk\n"); }, GetMessage(kCounter), 0, false},
        {"key removed",
         [this] {
             Store(Hive{{Key{"Software\\Other", {}}}});
         },
         GetMessage(kCounter), 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        fs::remove_all(Folder());
        Store(start);
        TRegistry registry = Machine();
        ASSERT_TRUE(registry.OpenKey(Text(kAppKey), false)) << registry.LastErrorMsg();
        row.change();
        const std::map<std::string, std::string> changed = Snapshot(base_);

        if (row.readRaises.empty()) {
            EXPECT_EQ(registry.ReadInteger(Text(kCounter)), row.number);
        } else {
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

TEST_F(RegistryTest, NoLockOutlivesACall) {
    // The rows run in order on one hive.
    const struct {
        const char* why;
        std::function<void(TRegistry&)> call;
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
         }},
        {"write refused by a broken hive",
         [this](TRegistry& r) {
             ASSERT_TRUE(r.OpenKey(Text(kAppKey), false));
             const std::string text = ReadFile(HivePath());
             WriteFile(HivePath(), "junk\n");
             EXPECT_ANY_THROW(r.WriteInteger(Text(kCounter), 2));
             WriteFile(HivePath(), text);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        TRegistry registry = Machine();
        row.call(registry);
        const int fd = open((Folder() / "HKEY_LOCAL_MACHINE.reg.lock").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "the lock is still held";
        close(fd);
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
TEST_F(RegistryTest, ALockHeldByAnotherProcessIsWaitedForBriefly) {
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
        EXPECT_EQ(registry.OpenKey(Text(kAppKey), true), row.opens) << registry.LastErrorMsg();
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

// Sparse files: the size decides, before a byte is read. The hive would read well otherwise: a
// comment fills it up.
TEST_F(RegistryTest, AHiveOverTheSizeLimitIsNeitherReadNorReplaced) {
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
        WriteFile(HivePath(), Header() + "[HKEY_LOCAL_MACHINE\\" + kAppKey + "]\n\"" + kCounter +
                                  "\"=dword:00000005\n; ");
        fs::resize_file(HivePath(), std::uintmax_t(row.size - 1));
        std::ofstream(HivePath(), std::ios::binary | std::ios::app) << '\n';
        ASSERT_EQ(fs::file_size(HivePath()), std::uintmax_t(row.size));
        const auto before = fs::last_write_time(HivePath());

        TRegistry registry = Machine();
        EXPECT_EQ(registry.OpenKey(Text(kAppKey), true), row.opens) << registry.LastErrorMsg();
        EXPECT_EQ(registry.LastError(), row.opens ? 0 : EFBIG);
        EXPECT_EQ(registry.ValueExists(Text(kCounter)), row.opens);
        if (row.opens) {
            registry.WriteInteger(Text(kCounter), 6);
            EXPECT_EQ(Stored(), (Hive{{Key{kAppKey, {Dword(kCounter, 6)}}}}));
        } else {
            EXPECT_EQ(RaisedBy([&] { registry.WriteInteger(Text(kCounter), 6); }),
                      SetMessage(kCounter));
            EXPECT_FALSE(reghive::ReadHive(kMachine));
            EXPECT_EQ(fs::file_size(HivePath()), std::uintmax_t(row.size));
            EXPECT_EQ(fs::last_write_time(HivePath()), before);
        }
    }
}

// A hive a person edited keeps counting; what belongs to others comes back as it was, in the
// canonical form.
TEST_F(RegistryTest, AHandEditedHiveCountsOnAndKeepsTheRest) {
    fs::create_directories(Folder());
    WriteFile(HivePath(),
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
    ASSERT_TRUE(registry.OpenKey(Text(kAppKey), true)) << registry.LastErrorMsg();
    // The program cannot spell a name outside its code page; the nearest it can is no match.
    EXPECT_FALSE(registry.ValueExists("?saka"));
    registry.WriteInteger(Text(kCounter), registry.ReadInteger(Text(kCounter)) + 1);
    EXPECT_EQ(ReadFile(HivePath()),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Velkor\\Applications]\n"
              "\"Oxa Brevolta v1.0\"=dword:0000002a\n"
              "\"Ōsaka\"=dword:00000001\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Ünïcode ✓]\n"
              "\"Jürgen 😀\"=\"Привет\"\n"
              "@=hex(7):61,00,00\n"
              "\n");
}

TEST_F(RegistryTest, FoldersAndHiveArePrivate) {
    setenv("XDG_CONFIG_HOME", (base_ / "new" / "config").c_str(), 1);
    const fs::path folder = base_ / "new" / "config" / "brevolta-registry";
    const auto mode = [](const fs::path& path) {
        return fs::status(path).permissions() & fs::perms::all;
    };

    TRegistry registry = Machine();
    ASSERT_TRUE(registry.OpenKey(Text(kAppKey), true)) << registry.LastErrorMsg();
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

TEST_F(RegistryTest, HiveFolderFollowsTheEnvironment) {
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

// A writer that died leaves its temporary file; the next writer replaces it, and never writes
// through it to somewhere else.
TEST_F(RegistryTest, LeftoverTemporaryFileIsReplaced) {
    const fs::path temporary = Folder() / "HKEY_LOCAL_MACHINE.reg.tmp";
    const fs::path elsewhere = base_ / "elsewhere";
    const struct {
        const char* why;
        std::function<void()> leave;
    } rows[] = {
        {"half-written file", [&] { WriteFile(temporary, "Windows Registry Editor Ver"); }},
        {"link to another file", [&] { fs::create_symlink(elsewhere, temporary); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        fs::remove_all(Folder());
        Store(Hive{{Key{kAppKey, {Dword(kCounter, 1)}}}});
        WriteFile(elsewhere, "keep");
        row.leave();

        TRegistry registry = Machine();
        ASSERT_TRUE(registry.OpenKey(Text(kAppKey), false));
        registry.WriteInteger(Text(kCounter), 2);
        EXPECT_EQ(Stored(), (Hive{{Key{kAppKey, {Dword(kCounter, 2)}}}}));
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
        EXPECT_EQ(ReadFile(elsewhere), "keep");
    }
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

TEST_F(RegistryTest, ConcurrentWritersLoseNoValue) {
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
    std::vector<std::string> unreadable;
    std::map<int, int> exitStatus;
    while (exitStatus.size() < writers.size()) {
        const auto hive = reghive::ReadHive(kMachine);
        ++readings;
        if (!hive) {
            unreadable.push_back(hive.Failure().reason);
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
    EXPECT_EQ(unreadable, std::vector<std::string>{});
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
    // Counting is a read and then a write, so launches at the same instant may count once.
    const Value* count = key->FindValue("Count");
    ASSERT_NE(count, nullptr);
    ASSERT_EQ(count->type, REG_DWORD);
    EXPECT_GE(DwordOf(*count), 1u);
    EXPECT_LE(DwordOf(*count), std::uint32_t(kWriters * kRounds));
}

// A payload that tells its own generation, so a mix of two writes shows.
Value Payload(std::uint32_t generation) {
    std::string data = Dword("", generation).data;
    for (std::size_t i = data.size(); i < 48 * 1024; ++i) {
        data += static_cast<char>((generation * 31 + i) & 0xFF);
    }
    return Value{"Payload", REG_BINARY, data};
}

TEST_F(RegistryTest, KilledWriterNeverLeavesATornHive) {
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
        ASSERT_TRUE(hive) << hive.Failure().reason;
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
    ASSERT_TRUE(registry.OpenKey(Text(kAppKey), false)) << registry.LastErrorMsg();
    registry.WriteInteger(Text(kCounter), 1);
    EXPECT_EQ(registry.ReadInteger(Text(kCounter)), 1);
}

}  // namespace
