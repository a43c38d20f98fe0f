// The system's open and save dialogs, shown for the real person.
#pragma once

#include "Person.h"

FileDialogAnswer RunFileDialog(const FileDialogRequest& request);
