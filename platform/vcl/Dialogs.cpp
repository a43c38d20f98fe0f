#include "Dialogs.h"

#include "Heap.h"
#include "Person.h"

namespace {

// What the system's dialog takes to show a folder of some twenty thousand names, as measured
// here (about 1.4 KB a name), with a little to spare.
constexpr std::size_t kFileDialogRoom = std::size_t{32} << 20;

// The options the system's dialog checks for itself; the others change nothing there.
unsigned SystemFlagsOf(TOpenOptions options) {
    unsigned flags = 0;
    if (options.Contains(ofOverwritePrompt)) {
        flags |= OFN_OVERWRITEPROMPT;
    }
    if (options.Contains(ofPathMustExist)) {
        flags |= OFN_PATHMUSTEXIST;
    }
    if (options.Contains(ofFileMustExist)) {
        flags |= OFN_FILEMUSTEXIST;
    }
    return flags;
}

}  // namespace

bool TOpenDialog::Execute() {
    FileDialogRequest request;
    request.save = ForSaving();
    request.title = title_;
    request.filter = filter_;
    request.filterIndex = filterIndex_;
    request.fileName = fileName_;
    request.defaultExt = defaultExt_;
    request.flags = SystemFlagsOf(options_);
    // The dialog reads the folder in a thread of its own, where a failed allocation ends the
    // program and the texts in it: it opens only with room to work in, else the failure
    // report says so and nothing is lost.
    const TOnReserve room(kFileDialogRoom);
    const FileDialogAnswer answer = EndBusyAndGetPerson().AskForFile(request);
    if (!answer.confirmed) {
        return false;
    }
    fileName_ = request.save ? TFileName::Confirmed(answer.fileName) : TFileName(answer.fileName);
    if (answer.filterIndex >= 1) {
        filterIndex_ = answer.filterIndex;
    }
    return true;
}
