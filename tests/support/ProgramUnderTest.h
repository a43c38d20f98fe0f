// The identity the program's entry hands the application object (src/Brevolta.cpp), for test
// programs that build the window or use the layers as the program does. The start-up tests run
// the real program next to it, and see the same folders and names.
#pragma once

#include <string_view>

#include "ProgramIdentity.h"

inline constexpr std::string_view kProgramIconPictures[] = {
    ":/MAINICON/icon16.png", ":/MAINICON/icon32.png", ":/MAINICON/icon48.png",
    ":/MAINICON/icon128.png", ":/MAINICON/icon256.png"};

inline constexpr ProgramIdentity kProgramUnderTest{
    .name = "brevolta",
    .displayName = "Oxa Brevolta",
    .desktopEntry = "org.example.brevolta",
    .iconPictures = kProgramIconPictures,
    .storeFolder = "brevolta-registry",
};
