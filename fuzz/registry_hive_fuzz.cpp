// The hive text both ways. Any text the parser accepts, the writer writes and the parser reads
// back equal, and writing that again gives the same text; any hive the writer accepts, the
// parser reads back equal. The first byte picks the way.
#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzFiles.h"
#include "HiveText.h"
#include "Text.h"

namespace {

using reghive::Hive;

void FromText(std::string_view text, std::string_view root) {
    const auto parsed = reghive::ParseHive(text, root);
    if (!parsed) {
        Check(parsed.Failure().kind == reghive::HiveFault::kBadText);
        return;
    }
    const auto written = reghive::WriteHive(*parsed, root);
    Check(static_cast<bool>(written));
    const auto again = reghive::ParseHive(*written, root);
    Check(again && *again == *parsed);
    const auto rewritten = reghive::WriteHive(*again, root);
    Check(rewritten && *rewritten == *written);
}

DWORD AnyType(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange(0, 4)) {
        case 0:
            return REG_SZ;
        case 1:
            return REG_DWORD;
        case 2:
            return REG_BINARY;
        case 3:
            return REG_NONE;
        default:
            return input.ConsumeIntegral<DWORD>();
    }
}

// Names are UTF-8: mostly a program's Windows-1251 name as the registry object passes it on,
// sometimes raw bytes, which the writer must refuse unless they are UTF-8.
std::string AnyName(FuzzedDataProvider& input, std::size_t length) {
    const bool raw = input.ConsumeBool();
    const std::string name = input.ConsumeRandomLengthString(length);
    return raw ? name : cp1251::ToUtf8(name);
}

void FromHive(FuzzedDataProvider& input, std::string_view root) {
    Hive hive;
    for (int keys = input.ConsumeIntegralInRange(0, 4); keys > 0; --keys) {
        reghive::Key key{AnyName(input, 24), {}};
        for (int values = input.ConsumeIntegralInRange(0, 4); values > 0; --values) {
            reghive::Value value;
            value.name = AnyName(input, 16);
            value.type = AnyType(input);
            value.data = input.ConsumeRandomLengthString(96);
            // Terminated strings are what a program stores; they take the quoted form.
            if (value.type == REG_SZ && input.ConsumeBool()) {
                value.data += '\0';
            }
            key.values.push_back(std::move(value));
        }
        hive.keys.push_back(std::move(key));
    }
    // Comments and remarks as a person writes them, most of them ones the writer takes; and
    // the text in UTF-16, as the system's editor exports it.
    if (!hive.keys.empty() && input.ConsumeBool()) {
        hive.keys.front().remark = input.ConsumeRandomLengthString(16);
        hive.leading.push_back(input.ConsumeRandomLengthString(16));
        if (!hive.keys.front().values.empty()) {
            hive.keys.front().values.front().remark = input.ConsumeRandomLengthString(16);
        }
    }
    hive.utf16 = input.ConsumeBool();
    const auto written = reghive::WriteHive(hive, root);
    if (!written) {
        Check(written.Failure().kind == reghive::HiveFault::kUnwritable);
        return;
    }
    const auto parsed = reghive::ParseHive(*written, root);
    Check(parsed && *parsed == hive);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view root = (data[0] & 2) ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
    if (data[0] & 1) {
        FromText(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), root);
    } else {
        FuzzedDataProvider input(data + 1, size - 1);
        FromHive(input, root);
    }
    return 0;
}
