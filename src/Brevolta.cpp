// The program entry: identity, title, main window, message loop. The program takes no
// arguments and ends with 0 in every case.
#include <string_view>

#include "Application.h"
#include "Main.h"

namespace {

// The names the installed package and the desktop know the program by (packaging/), its icon
// as compiled in from res/, and where its launch counter lives.
constexpr std::string_view kIconPictures[] = {":/MAINICON/icon16.png", ":/MAINICON/icon32.png",
                                              ":/MAINICON/icon48.png", ":/MAINICON/icon128.png",
                                              ":/MAINICON/icon256.png"};
constexpr ProgramIdentity kBrevolta{
    .name = "brevolta",
    .displayName = "Oxa Brevolta",
    .desktopEntry = "org.example.brevolta",
    .iconPictures = kIconPictures,
    .storeFolder = "brevolta-registry",
};

}  // namespace

int main() {
    TApplication application(kBrevolta);
    try {
        Application->Initialize();
        Application->SetTitle("Oxa Brevolta");
        Application->CreateForm(MainFrame);
        Application->Run();
    } catch (const Exception& failure) {
        Application->ShowException(failure);
    }
    return 0;
}
