// The folder browser's box that makes a new folder, and the ways of saying a refusal that the
// browser shares with it: a line under the input that was refused, which assistive tools hear
// as a notification when it shows and which describes the input until it is taken back.
#pragma once

#include <QString>

#include "Text.h"
#include "Win32.h"

class QDialog;
class QLabel;
class QWidget;

// Asks for the name of a folder to make inside `parent` and makes it; the folder made, or an
// empty text when the person cancelled. A refused name or a failed attempt is explained under
// the name box (object name "name", its refusal "problem"), and the person may try another
// name. With BIF_RETURNONLYFSDIRS in `flags` it refuses a folder that could not be chosen.
QString AskForNewFolder(const QString& parent, UINT flags, QWidget* owner);

// `text` in the quotation marks the program's messages use.
Text Quoted(const QString& text);

// Why nothing can be written into `folder`; `error` is what the system said.
Text WriteRefusal(int error, const QString& folder);

// The line under an input where a refusal is said, hidden until there is one.
QLabel* NewProblemLine(QWidget* parent);

// Makes `box` as tall as its texts need at its width, after a refusal line has appeared.
void GrowToText(QDialog* box);

// Says a refusal under `field` on `line`, and takes it back.
void ShowRefusal(QLabel* line, QWidget* field, const Text& text);
void TakeBackRefusal(QLabel* line, QWidget* field);
