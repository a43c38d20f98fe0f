// A fixture that builds the real main window as start-up does, with a scripted person and a
// registry of its own, and tears it down after each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Application.h"
#include "Main.h"
#include "ScriptedPerson.h"
#include "TestFiles.h"

class MainWindowFixture : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Builds the window; tests that prepare the registry first call it themselves.
    void CreateWindow();
    // Builds the window, takes the first launch's greeting as answered, shows the window and
    // waits until it is on the screen.
    void CreateShownWindow();

    // Sets a field's text as the layer would for a load, without a change notification.
    void SetFields(const Text& from, const Text& subject, const Text& mails, const Text& message);

    TempDir config;
    ScriptedPerson person;
    std::unique_ptr<TApplication> app;
    TMainFrame* frame = nullptr;
};
