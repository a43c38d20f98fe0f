// The line translation of message files: every LF that reaches the file becomes CR LF and no
// other byte changes, so taking out the CR before each LF gives back exactly what was written,
// whatever the lines hold. The file is reused, so emptying it on creation is checked too.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "FuzzFiles.h"
#include "TextFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A letter is never opened through a link, so not through /proc/self/fd either: a real
    // file on tmpfs.
    static ScratchFolder folder;
    static const std::string path = folder.Path() + "/MailMsg_0.msg";
    FuzzedDataProvider input(data, size);
    TextModeFile out;
    Check(out.Create(Text(path)));
    std::string sent;  // every line as given, each closed by LF
    while (input.remaining_bytes() > 0) {
        const std::string head = input.ConsumeRandomLengthString(256);
        const std::string tail = input.ConsumeBool() ? input.ConsumeRandomLengthString(256) : "";
        out.WriteLine(head, tail);
        sent += head + tail + '\n';
    }
    Check(out.Close());

    std::ifstream in(path, std::ios::binary);
    const std::string stored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string restored;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] == '\r' && i + 1 < stored.size() && stored[i + 1] == '\n') {
            restored += '\n';
            ++i;
        } else {
            Check(stored[i] != '\n');  // an LF without its CR
            restored += stored[i];
        }
    }
    Check(restored == sent);
    return 0;
}
