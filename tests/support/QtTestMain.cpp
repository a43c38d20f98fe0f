// The main of the tests below the class library: a plain Qt application under the offscreen
// platform unless told otherwise, for the layer's own windows, and the program's identity for
// what the layer keeps under the program's name.
#include <QApplication>
#include <cstdlib>

#include <gtest/gtest.h>

#include "ProgramUnderTest.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    SetRunningProgram(kProgramUnderTest);
    int qtArgc = 1;
    char name[] = "brevolta_tests";
    char* qtArgv[] = {name, nullptr};
    const QApplication app(qtArgc, qtArgv);
    return RUN_ALL_TESTS();
}
