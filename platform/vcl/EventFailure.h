// Where a failure that leaves an event handler goes. The application object (Application.h)
// installs its failure report here while it exists, so the controls that run handlers
// (DispatchEvent in Controls.h) need not know it. With none installed the failure goes no
// further; the message loop carries on either way.
#pragma once

class TObject;

// Runs inside a catch, with the failure being handled; it must not throw.
using EventFailureHandler = void (*)(TObject* sender);

// Installs `handler`; null drops the failures from then on.
void SetEventFailureHandler(EventFailureHandler handler);
// Hands the failure being handled to the installed handler (call inside a catch).
void HandleEventFailure(TObject* sender);
