// The main of every test executable: the tests run in a Qt application, under the offscreen
// platform unless told otherwise, and the layers serve the program's identity even where a
// test makes no application object. Below the class library the application is plain Qt's;
// from the class library up (BREVOLTA_TEST_CLASS_LIBRARY) it is the layer's own, so a failure
// inside Qt's handling of an event is reported as it is in the program.
#include <QApplication>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "BrevoltaIdentity.h"
#ifdef BREVOLTA_TEST_CLASS_LIBRARY
#include "QtApplication.h"
#endif

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    SetRunningProgram(kBrevolta);
    int qtArgc = 1;
    char name[] = "brevolta_tests";
    char* qtArgv[] = {name, nullptr};
#ifdef BREVOLTA_TEST_CLASS_LIBRARY
    const std::unique_ptr<QApplication> app(NewQtApplication(qtArgc, qtArgv));
#else
    const auto app = std::make_unique<QApplication>(qtArgc, qtArgv);
#endif
    return RUN_ALL_TESTS();
}
