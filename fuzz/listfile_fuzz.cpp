// The list-file reader and writer fed any bytes. The reader gives every byte up to the first
// zero with each line break made CR LF (the whole read keeps the rest too), decoded where the
// bytes before the zero are UTF-8 with a non-ASCII character (and not plainly the code page's
// text that happens to form UTF-8) or start with the byte-order mark, or refuses a file or
// text over the capacity; what it gives, the box's lines join back to, and a box's save stores
// in the encoding the reader found and the reader returns unchanged.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Classes.h"
#include "FuzzFiles.h"
#include "ListFile.h"

namespace {

// Whether valid UTF-8 `bytes` read rather as the code page: their UTF-8 reading holds a C1
// control or a letter from Armenian to NKo, which no text here holds.
bool PlainlyNotText(std::string_view bytes) {
    std::u32string codes;
    DecodeUtf8(bytes, &codes);
    return std::any_of(codes.begin(), codes.end(), [](char32_t c) {
        return (c >= 0x80 && c <= 0x9F) || (c >= 0x530 && c <= 0x7FF);
    });
}

// Whether the reader decodes `bytes`, worked out apart from it.
bool Decoded(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\0'));
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return true;
    }
    bool nonAscii = false;
    for (const char c : bytes) {
        nonAscii |= static_cast<unsigned char>(c) >= 0x80;
    }
    return nonAscii && DecodeUtf8(bytes) && !PlainlyNotText(bytes);
}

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
    const bool decoded = Decoded(bytes);
    ListFileText read;
    try {
        read = ReadListFileText(Text(file.Path()), capacity);
    } catch (const EInvalidOperation&) {
        // Decoding never lengthens the text, so a refusal needs a file over the capacity.
        Check(bytes.size() > capacity || expected.size() > capacity);
        return 0;
    }
    const std::string text(ListText(read.whole));
    Check(decoded ==
          (read.encoding == ListEncoding::kUtf8 || read.encoding == ListEncoding::kUtf8WithMark));
    if (!decoded) {
        Check(bytes.size() <= capacity && text == expected);
        // The whole read keeps what follows a zero byte, breaks made CR LF; a box takes the
        // rest.
        Check(read.whole.size() == CrLfLength(bytes));
    } else {
        Check(text.size() <= expected.size() && text.find('\0') == std::string::npos);
    }
    Check(ListText(read.whole) == ReadListFile(Text(file.Path()), capacity));

    TStringList lines;
    lines.SetText(Text(text));
    const bool closed = text.empty() || text.ends_with("\r\n");
    Check(lines.GetText().Bytes() == (closed ? text : text + "\r\n"));

    // Saved as a box saves it into a new file, it goes in the encoding it came in (ASCII alone
    // in the desktop's) and reads back the same; saved again over that file, from the box's
    // UTF-8 alone, it keeps that encoding.
    const std::string saved = folder.Path() + "/list.txt";
    ::unlink(saved.c_str());
    const std::string utf8 = cp1251::ToUtf8(text);
    ListFileOrigin origin;
    origin.Took(read);
    for (const std::string* codePage : {&text, static_cast<const std::string*>(nullptr)}) {
        origin.Save(Text(saved), {utf8, text.size(), codePage});
        Check(ReadListFile(Text(saved)) == text);
    }
    return 0;
}
