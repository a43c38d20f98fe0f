/*
 * Hands event failures to the one handler installed last.
 */
#include "EventFailure.h"

namespace {
EventFailureHandler installed = nullptr;
}

void SetEventFailureHandler(EventFailureHandler handler) {
    installed = handler;
}

// Called inside a catch block; with null installed, the failure is dropped.
void HandleEventFailure(TObject* sender) {
    if (installed) {
        installed(sender);
    }
}
