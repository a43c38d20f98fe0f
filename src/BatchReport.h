// The report of the files a batch could not write.
#pragma once

#include "Text.h"

// Why a letter could not be written, for the person: the program's own words for what a
// batch meets; for anything else SystemErrorWords.
Text FailureReason(int error);

// "Не удалось создать K из N файлов.\nПервый: <first> (<reason>)", the noun agreeing with N.
Text BatchFailureReport(int failed, int total, const Text& first, const Text& reason);
