// Widget tests run under the offscreen platform unless told otherwise, as the program: the
// layers serve the program's identity even where a test makes no application object.
#include <QApplication>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "ProgramUnderTest.h"
#include "QtApplication.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    SetRunningProgram(kProgramUnderTest);
    int qtArgc = 1;
    char name[] = "brevolta_tests";
    char* qtArgv[] = {name, nullptr};
    // The layer's own, so a failure inside Qt's handling of an event is reported as it is in
    // the program.
    const std::unique_ptr<QApplication> app(NewQtApplication(qtArgc, qtArgv));
    return RUN_ALL_TESTS();
}
