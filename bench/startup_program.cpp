// The program's own start-up, step for step as its entry runs it, up to the shown window.
#include "Application.h"
#include "BrevoltaIdentity.h"
#include "Main.h"
#include "startup_probe.h"

int main() {
    TApplication application(kBrevolta);
    Application->Initialize();
    Application->SetTitle("Oxa Brevolta");
    Application->CreateForm(MainFrame);
    MainFrame->Show();
    ReportWhenShown(MainFrame->Widget());
    return 0;
}
