// The Qt application that the class library runs on.
#pragma once

class QApplication;

// Makes the Qt application; the application object makes it when none exists yet, and test
// programs make theirs with it. A failure that leaves the handling of any event, Qt's own
// code included (a paste that runs out of memory), goes to the failure report and the loop
// goes on, as the class library catches around every message it dispatches.
QApplication* NewQtApplication(int& argc, char** argv);
