// When the Create button is offered, and what runs the check.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "MainWindowFixture.h"

namespace {

class InputChecks : public MainWindowFixture {
  protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        CreateWindow();
        person.boxes.clear();
    }

    void ShowWindow() {
        frame->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame->Widget()));
        QApplication::setActiveWindow(frame->Widget());
    }

    // Counts the notifications of each field and still runs its handler.
    void CountChanges() {
        for (TCustomEdit* field : Fields()) {
            field->OnChange = [this, field, handler = field->OnChange](TObject* sender) {
                ++changes[field];
                handler(sender);
            };
        }
    }
    std::vector<TCustomEdit*> Fields() const {
        return {frame->From, frame->Subject, frame->Mails, frame->Message};
    }
    int AllChanges() const {
        int n = 0;
        for (const auto& [field, count] : changes) {
            n += count;
        }
        return n;
    }

    std::map<TCustomEdit*, int> changes;
};

struct CheckRow {
    const char* name;
    Text from, subject, mails, message;
    bool enabled;
};

TEST_F(InputChecks, MinimumsOfTheFourInputs) {
    const Text sender = "me@x.y";  // 6: the least that passes
    const std::vector<CheckRow> rows = {
        {"AllAtTheirMinimums", sender, "S", "a@b.cd", "M", true},
        {"SenderOfFive", "m@x.y", "S", "a@b.cd", "M", false},
        {"SixSpacesAreASender", "      ", "S", "a@b.cd", "M", true},
        {"EmptySubject", sender, "", "a@b.cd", "M", false},
        {"ATabIsASubject", sender, "\t", "a@b.cd", "M", true},
        {"RecipientOfFive", sender, "S", "a@b.c", "M", false},
        {"RecipientOfFiveAndABreak", sender, "S", "a@b.c\r\n", "M", true},
        {"TwoShortLines", sender, "S", "a\r\nb", "M", false},
        {"TwoShortLinesAndABreak", sender, "S", "a\r\nb\r\n", "M", true},
        {"ALoneLfCountsAsCrLf", sender, "S", "ab\ncd", "M", true},
        {"ThreeEmptyLines", sender, "S", "\r\n\r\n\r\n", "M", true},
        {"MessageOfABreakOnly", sender, "S", "a@b.cd", "\r\n", true},
        {"EmptyMessage", sender, "S", "a@b.cd", "", false},
        {"TwoInputsShort", "abc", "", "a@b.cd", "M", false},
        {"AllEmpty", "", "", "", "", false},
    };
    for (const CheckRow& row : rows) {
        // From the other state, so the button has to move.
        frame->mStart->SetEnabled(!row.enabled);
        SetFields(row.from, row.subject, row.mails, row.message);
        frame->MessageChange(frame->From);
        EXPECT_EQ(frame->mStart->Enabled(), row.enabled) << row.name;
    }
}

TEST_F(InputChecks, AfterABatchNothingEnablesTheButton) {
    LettersCreated = 1;
    frame->mStart->SetEnabled(false);
    SetFields("me@x.y", "S", "a@b.cd", "M");
    frame->MessageChange(frame->Subject);
    EXPECT_FALSE(frame->mStart->Enabled());
    // The button is left as it is when the inputs pass, and still disabled when they fail.
    frame->mStart->SetEnabled(true);
    frame->MessageChange(frame->Subject);
    EXPECT_TRUE(frame->mStart->Enabled());
    SetFields("me@x.y", "", "a@b.cd", "M");
    frame->MessageChange(frame->Subject);
    EXPECT_FALSE(frame->mStart->Enabled());
}

// Correcting one of two short inputs is not enough; the button follows each keystroke.
TEST_F(InputChecks, TypingCorrectsOneInputAtATime) {
    ShowWindow();
    SetFields("abc", "", "a@b.cd", "M");
    frame->MessageChange(frame->From);
    ASSERT_FALSE(frame->mStart->Enabled());
    QTest::keyClicks(frame->Subject->Widget(), "x");
    EXPECT_FALSE(frame->mStart->Enabled());
    QTest::keyClicks(frame->From->Widget(), "de");
    EXPECT_FALSE(frame->mStart->Enabled());
    QTest::keyClicks(frame->From->Widget(), "f");
    EXPECT_TRUE(frame->mStart->Enabled());

    // A recipient of five characters passes once Enter adds its line break.
    SetFields("abcdef", "x", "", "M");
    QTest::keyClicks(frame->Mails->Widget(), "a@b.c");
    EXPECT_FALSE(frame->mStart->Enabled());
    QTest::keyClick(frame->Mails->Widget(), Qt::Key_Return);
    EXPECT_TRUE(frame->mStart->Enabled());
    EXPECT_EQ(frame->Mails->Lines().GetText(), Text("a@b.c\r\n"));
}

struct EditStep {
    const char* what;
    std::function<void(QWidget*)> act;
    int notifications;
    bool enabled;  // the Create button afterwards
};

void SelectAll(QWidget* widget) {
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        line->selectAll();
    } else {
        dynamic_cast<TMemo*>(TControl::FromWidget(widget))->SelectAll();
    }
}

// Home or End of the whole text: a one-line box takes the plain key, a memo Ctrl with it.
void PressToward(QWidget* widget, Qt::Key key) {
    QTest::keyClick(widget, key,
                    qobject_cast<QLineEdit*>(widget) ? Qt::NoModifier : Qt::ControlModifier);
}

// Every kind of edit a person makes in any of the four fields raises one notification per
// edit, and the check runs with it.
TEST_F(InputChecks, EveryEditNotifiesOnce) {
    ShowWindow();
    const std::vector<EditStep> steps = {
        {"cut everything",
         [](QWidget* w) {
             SelectAll(w);
             QTest::keyClick(w, Qt::Key_X, Qt::ControlModifier);
         },
         1, false},
        {"undo", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier); }, 1, true},
        {"type two characters",
         [](QWidget* w) {
             PressToward(w, Qt::Key_End);
             QTest::keyClicks(w, "ab");
         },
         2, true},
        {"backspace", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Backspace); }, 1, true},
        {"delete",
         [](QWidget* w) {
             PressToward(w, Qt::Key_Home);
             QTest::keyClick(w, Qt::Key_Delete);
         },
         1, true},
        {"paste", [](QWidget* w) { QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier); }, 1, true},
    };
    CountChanges();
    for (TCustomEdit* field : Fields()) {
        field->Widget()->setFocus();
        for (const EditStep& step : steps) {
            changes.clear();
            step.act(field->Widget());
            EXPECT_EQ(changes[field], step.notifications)
                << field->Name().Bytes() << ": " << step.what;
            EXPECT_EQ(AllChanges(), step.notifications) << field->Name().Bytes();
            EXPECT_EQ(frame->mStart->Enabled(), step.enabled)
                << field->Name().Bytes() << ": " << step.what;
        }
    }
    changes.clear();
    QTest::keyClick(frame->Message->Widget(), Qt::Key_Return);
    EXPECT_EQ(AllChanges(), 1);
}

// A paste into a one-line box, by either key, goes in whole as one undo step of its own, apart
// from the typing before and after it, as Qt's own paste does, and notifies once.
TEST_F(InputChecks, APasteIntoAOneLineBoxIsAnUndoStepOfItsOwn) {
    ShowWindow();
    CountChanges();
    QApplication::clipboard()->setText(QStringLiteral(u"XЖ"));
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } pastes[] = {{"Ctrl+V", Qt::Key_V, Qt::ControlModifier},
                  {"Shift+Insert", Qt::Key_Insert, Qt::ShiftModifier}};
    for (TEdit* field : {frame->From, frame->Subject}) {
        auto* box = static_cast<QLineEdit*>(field->Widget());
        box->setFocus();
        for (const auto& paste : pastes) {
            SCOPED_TRACE(std::string(field->Name().Bytes()) + ", " + paste.name);
            field->SetTextQuietly(Text());
            QTest::keyClicks(box, "ab");
            changes.clear();
            QTest::keyClick(box, paste.key, paste.modifiers);
            EXPECT_EQ(changes[field], 1);
            QTest::keyClicks(box, "c");
            EXPECT_EQ(box->text(), QStringLiteral(u"abXЖc"));
            const QString undone[] = {QStringLiteral(u"abXЖ"), QStringLiteral("ab"), QString()};
            for (const QString& text : undone) {
                QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
                EXPECT_EQ(box->text(), text);
            }
            // Over a selection, the selected text and the paste go back together.
            QTest::keyClicks(box, "ab");
            QTest::keyClick(box, Qt::Key_Left, Qt::ShiftModifier);
            QTest::keyClick(box, paste.key, paste.modifiers);
            EXPECT_EQ(box->text(), QStringLiteral(u"aXЖ"));
            QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(box->text(), QStringLiteral("ab"));
        }
    }
}

// Locking the inputs for a batch greys and freezes them without a notification.
TEST_F(InputChecks, LockingRaisesNothing) {
    TempDir out;
    CountChanges();
    person.ConfirmFolder(out.Path());
    QTest::mouseClick(frame->mStart->Widget(), Qt::LeftButton);
    ASSERT_TRUE(frame->Mails->ReadOnly());
    QApplication::processEvents();
    EXPECT_EQ(AllChanges(), 0);
    // Nothing can be typed into the frozen fields either.
    for (TCustomEdit* field : Fields()) {
        QTest::keyClicks(field->Widget(), "x");
    }
    EXPECT_EQ(AllChanges(), 0);
    EXPECT_FALSE(frame->mStart->Enabled());
}

// Relative luminance of a pixel, as the contrast rule of WCAG defines it.
double Luminance(QRgb pixel) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) +
           0.0722 * channel(qBlue(pixel));
}

// A locked box's text stays readable: its darkest pixel, the core of a letter, stands at
// least 4.5:1 against the box's commonest one, its ground.
TEST_F(InputChecks, LockedTextIsReadable) {
    TempDir out;
    person.ConfirmFolder(out.Path());
    QTest::mouseClick(frame->mStart->Widget(), Qt::LeftButton);
    ASSERT_TRUE(frame->Mails->ReadOnly());
    QApplication::processEvents();
    for (TCustomEdit* field : Fields()) {
        const QImage image = field->Widget()->grab().toImage();
        std::map<QRgb, int> counts;
        // The first line's band, clear of the frame and of any scroll bar.
        for (int y = 3; y < std::min(image.height() - 3, 20); ++y) {
            for (int x = 3; x < image.width() * 3 / 5; ++x) {
                ++counts[image.pixel(x, y)];
            }
        }
        ASSERT_GT(counts.size(), 1u) << field->Name().c_str() << " shows no text";
        const QRgb ground = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                                return a.second < b.second;
                            })->first;
        double darkest = Luminance(ground);
        for (const auto& [pixel, count] : counts) {
            darkest = std::min(darkest, Luminance(pixel));
        }
        const double contrast = (Luminance(ground) + 0.05) / (darkest + 0.05);
        EXPECT_GE(contrast, 4.5) << field->Name().c_str();
    }
}

}  // namespace
