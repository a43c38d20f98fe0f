/*
 * Holds the one process-wide record; references already returned see later sets.
 */
#include "ProgramIdentity.h"

namespace {
ProgramIdentity running;
}

const ProgramIdentity& RunningProgram() {
    return running;
}

void SetRunningProgram(const ProgramIdentity& identity) {
    running = identity;
}
