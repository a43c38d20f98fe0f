// Who the program is to the system (ProgramIdentity.h): the names the installed package and the
// desktop know it by (packaging/), its icon as compiled in from res/, and where its launch
// counter lives. In a folder of its own, so the test programs that stand in for it below the
// program's units hand the layers the same record.
#pragma once

#include <string_view>

#include "ProgramIdentity.h"

inline constexpr std::string_view kBrevoltaIconPictures[] = {
    ":/MAINICON/icon16.png", ":/MAINICON/icon32.png", ":/MAINICON/icon48.png",
    ":/MAINICON/icon128.png", ":/MAINICON/icon256.png"};

inline constexpr ProgramIdentity kBrevolta{
    .name = "brevolta",
    .displayName = "Oxa Brevolta",
    .desktopEntry = "org.example.brevolta",
    .iconPictures = kBrevoltaIconPictures,
    .storeFolder = "brevolta-registry",
};
