// The list-file reader and writer fed any bytes. The reader gives every byte up to the first
// zero with each line break made CR LF (the whole read keeps the rest too), or refuses a file
// or text over the capacity; what it gives, the box's lines join back to, and the writer
// stores and the reader returns unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Classes.h"
#include "FuzzFiles.h"
#include "ListFile.h"

namespace {

// Each break as CR LF, worked out apart from the code under test.
std::string Expected(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\0'));
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes.substr(i, 2) == "\r\n") {
            out += "\r\n";
            ++i;
        } else if (bytes[i] == '\r' || bytes[i] == '\n') {
            out += "\r\n";
        } else {
            out += bytes[i];
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile file;
    static ScratchFolder folder;
    FuzzedDataProvider input(data, size);
    // A small capacity now and then, so both refusals (file size, text length) are reached.
    const std::size_t capacity =
        input.ConsumeBool() ? input.ConsumeIntegralInRange<std::size_t>(0, 256) : kMemoCapacity;
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    const std::string expected = Expected(bytes);
    Check(CrLfLength(bytes) == ToCrLf(bytes).size());

    file.Fill(bytes);
    std::string text;
    try {
        text = ReadListFile(Text(file.Path()), capacity);
    } catch (const EInvalidOperation&) {
        Check(bytes.size() > capacity || expected.size() > capacity);
        return 0;
    }
    Check(bytes.size() <= capacity && text == expected);
    // The whole read keeps what follows a zero byte, breaks made CR LF; a box takes the rest.
    const std::string whole = ReadWholeListFile(Text(file.Path()), capacity);
    Check(ListText(whole) == text && whole.size() == CrLfLength(bytes));

    TStringList lines;
    lines.SetText(Text(text));
    const bool closed = text.empty() || text.ends_with("\r\n");
    Check(lines.GetText().Bytes() == (closed ? text : text + "\r\n"));

    const std::string saved = folder.Path() + "/list.txt";
    WriteListFile(Text(saved), text);
    Check(ReadListFile(Text(saved)) == text);
    return 0;
}
