// How the folder browser and its new-folder box refuse an input: the reasons they share, and a
// line under the refused input that assistive tools hear as a notification when it shows and
// that describes the input until it is taken back.
#pragma once

#include <QString>

#include "Text.h"

class QDialog;
class QLabel;
class QWidget;

// Why nothing can be written into `folder`; `error` is what the system said.
Text WriteRefusal(int error, const QString& folder);

// Why a folder at `path` could not be handed to the program with BIF_RETURNONLYFSDIRS (as
// Windows-1251 text in a MAX_PATH buffer), followed by `advice`, or by `adviceIfTooLong` when
// the path is too long; empty when it can.
Text PathProblem(const QString& path, const Text& advice, const Text& adviceIfTooLong);

// The line under an input where a refusal is said, hidden until there is one.
QLabel* NewProblemLine(QWidget* parent);

// Makes `box` as tall as its texts need at its width, after a refusal line has appeared.
void GrowToText(QDialog* box);

// Says a refusal under `field` on `line`, and takes it back.
void ShowRefusal(QLabel* line, QWidget* field, const Text& text);
void TakeBackRefusal(QLabel* line, QWidget* field);
