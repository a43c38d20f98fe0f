// The program entry: identity, title, main window, message loop. The program takes no
// arguments and ends with 0 in every case.
#include "Application.h"
#include "BrevoltaIdentity.h"
#include "Main.h"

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
