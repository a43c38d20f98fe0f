/*
 * Gives each test its own application object and main window, although both are reached through
 * globals. SetUp points XDG_CONFIG_HOME at the temporary folder and resets the globals before the
 * application is built. TearDown destroys the application first, then clears both window pointers,
 * and only then checks for unscripted dialogs.
 */
#include "MainWindowFixture.h"

#include <QTest>
#include <cstdlib>

#include "BrevoltaIdentity.h"

void MainWindowFixture::SetUp() {
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    LettersCreated = 0;
    MainFrame = nullptr;
    app = std::make_unique<TApplication>(kBrevolta);
    app->SetTitle("Oxa Brevolta");
}

void MainWindowFixture::CreateWindow() {
    Application->CreateForm(MainFrame);
    frame = MainFrame;
}

void MainWindowFixture::CreateShownWindow() {
    CreateWindow();
    person.boxes.clear();
    frame->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame->Widget()));
}

void MainWindowFixture::TearDown() {
    app.reset();
    MainFrame = nullptr;
    frame = nullptr;
    // front() is evaluated only when the check fails, so never on an empty list.
    EXPECT_TRUE(person.unexpected.empty()) << person.unexpected.front();
    unsetenv("XDG_CONFIG_HOME");
}

void MainWindowFixture::SetFields(const Text& from, const Text& subject, const Text& mails,
                                  const Text& message) {
    frame->From->SetTextQuietly(from);
    frame->Subject->SetTextQuietly(subject);
    frame->Mails->SetTextQuietly(mails);
    frame->Message->SetTextQuietly(message);
}
