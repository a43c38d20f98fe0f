// Loading and saving large lists in the multi-line boxes, and keys beside and inside them,
// each timed against what Qt, the editing component or the system needs for the same work in
// the same run:
//   QT_QPA_PLATFORM=offscreen build/bench/list_bench
// Load: the load commands against Qt's plain text box (QPlainTextEdit::setPlainText) of the
// box's size, with the memory the load adds. Line breaks: the largest file of bare line
// breaks within the capacity, with the peak memory of the process. Long lines: clicks and
// keys in a box holding one line of 1 MiB or 4 MiB, and the load of a line of 20 MiB, against
// the bare component holding the same line. Save: the save command against one write() of
// the same bytes into a file in the same folder, flushed to the disk with fdatasync() as the
// save flushes. UTF-8: a list of Cyrillic addresses as the desktop's own programs write it,
// loaded (decoded) and saved (encoded again) against the same references. Keystroke: the input
// check that a key in Subject runs. The same long lines through the real window under X:
// window_bench.
#include <Qsci/qsciscintillabase.h>
#include <fcntl.h>
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Application.h"
#include "BrevoltaIdentity.h"
#include "Busy.h"
#include "ListFile.h"
#include "Main.h"
#include "QtText.h"
#include "ScriptedPerson.h"
#include "TestFiles.h"

namespace {

// Runs of each timing: large loads take seconds each; the quick ones are noisier.
constexpr int kLargeRuns = 3;
constexpr int kQuickRuns = 9;

std::string RecipientList(int lines) {
    std::string text;
    text.reserve(static_cast<std::size_t>(lines) * 25);
    char line[32];
    for (int i = 0; i < lines; ++i) {
        // 23 characters and CR LF: 25 bytes a line.
        std::snprintf(line, sizeof line, "m%07d@example.org.ru\r\n", i);
        text += line;
    }
    return text;
}

// The same kind of list with Cyrillic addresses, in UTF-8: 43 bytes a line, 25 in the box.
std::string UnicodeList(int lines) {
    std::string text;
    text.reserve(static_cast<std::size_t>(lines) * 43);
    char line[64];
    for (int i = 0; i < lines; ++i) {
        std::snprintf(line, sizeof line, "кузнецов%07d@пример.рф\r\n", i);
        text += line;
    }
    return text;
}

double Seconds(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

double MedianOf(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Pair {
    double ours, reference;
};

// Medians of `runs` timings of each side, taken in turns so that both see the same machine;
// `prepare` runs untimed before every timing.
Pair Compare(int runs, const std::function<void()>& prepare, const std::function<void()>& ours,
             const std::function<void()>& reference) {
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        prepare();
        a.push_back(Seconds(ours));
        prepare();
        b.push_back(Seconds(reference));
    }
    return {MedianOf(a), MedianOf(b)};
}

// The reference save: one write() over the old file; with `sync`, also flushed to the disk,
// as the save command flushes its file before putting it in place.
void PlainWrite(const std::string& path, const std::string& bytes, bool sync = false) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        (sync && ::fdatasync(fd) != 0)) {
        std::fprintf(stderr, "reference write failed\n");
        std::exit(1);
    }
    ::close(fd);
}

// The box's list saved with the Save button against the same bytes written plainly, each over
// a file of its own that already holds them.
Pair CompareSave(ScriptedPerson& person, const std::string& savedFile,
                 const std::string& referenceFile, const std::string& list) {
    PlainWrite(savedFile, list);
    PlainWrite(referenceFile, list);
    return Compare(
        kQuickRuns, [] {},
        [&] {
            person.fileAnswers.push_back({true, Text(savedFile), 1});
            MainFrame->bMailSaveClick(MainFrame->bMailSave);
        },
        [&] { PlainWrite(referenceFile, list, true); });
}

// The largest ratio of the load and the save against their plain references, and of the
// long lines against the bare component.
double worstRatio = 0;
double worstKey = 0;

double Report(const char* what, int lines, std::size_t bytes, double seconds, const char* reference,
              double referenceSeconds) {
    std::printf("%-4s %7d lines (%4.1f MB): %7.3f s   %-22s %7.3f s   ratio %.2f\n", what, lines,
                static_cast<double>(bytes) / 1e6, seconds, reference, referenceSeconds,
                seconds / referenceSeconds);
    std::fflush(stdout);
    return seconds / referenceSeconds;
}

// A figure of this process from /proc/self/status, in MB: VmRSS now, VmHWM the peak.
double StatusMb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::atof(line.c_str() + std::strlen(field) + 1) / 1024.0;
        }
    }
    return 0;
}

// The peak starts again from the present memory.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A bare component as it comes, with the text in UTF-8 and the box's font: what the layer's
// box costs without the layer.
QsciScintillaBase* BareComponent(QWidget* like) {
    auto* bare = new QsciScintillaBase;
    bare->SendScintilla(QsciScintillaBase::SCI_SETCODEPAGE, QsciScintillaBase::SC_CP_UTF8);
    const QByteArray family = like->font().family().toUtf8();
    bare->SendScintilla(QsciScintillaBase::SCI_STYLESETFONT, QsciScintillaBase::STYLE_DEFAULT,
                        family.constData());
    bare->SendScintilla(QsciScintillaBase::SCI_STYLESETSIZEFRACTIONAL,
                        QsciScintillaBase::STYLE_DEFAULT,
                        std::lround(like->font().pixelSize() * 7200.0 / like->logicalDpiY()));
    bare->SendScintilla(QsciScintillaBase::SCI_STYLECLEARALL);
    bare->resize(like->size());
    bare->show();
    return bare;
}

}  // namespace

int main(int argc, char** argv) {
    // `list_bench lists` times only the loads and saves of the lists: enough to set two builds
    // side by side without the minutes of the long lines.
    const bool all = argc < 2 || std::strcmp(argv[1], "lists") != 0;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TempDir config;
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    TempDir files;
    TApplication application(kBrevolta);
    ScriptedPerson person;  // answers the dialogs and a first launch's greeting
    Application->SetTitle("Oxa Brevolta");
    Application->CreateForm(MainFrame);
    MainFrame->Show();
    QApplication::processEvents();

    TMemo* mails = MainFrame->Mails;
    TMemo* message = MainFrame->Message;
    QWidget* box = mails->Widget();
    const Text sample = mails->Lines().GetText();
    const Text messageSample = message->Lines().GetText();

    if (all) {
        // What a load of 1,000,000 lines adds to the process, before any other large text has
        // passed through it: the load into each box in turn, the other one still full.
        const std::string list = RecipientList(1000000);
        const std::string listFile = files / "memory.txt";
        WriteBytes(listFile, list);
        for (TMemo* memo : {mails, message}) {
            QApplication::processEvents();
            const double before = StatusMb("VmRSS:");
            person.fileAnswers.push_back({true, Text(listFile), 1});
            if (memo == mails) {
                MainFrame->bMailLoadClick(MainFrame->bMailLoad);
            } else {
                MainFrame->bMessLoadClick(MainFrame->bMessLoad);
            }
            QApplication::processEvents();
            const double added = StatusMb("VmRSS:") - before;
            std::printf(
                "load 1000000 lines (%4.1f MB) into %s adds %.1f MiB: %.2f times the file; "
                "target at most 4\n",
                static_cast<double>(list.size()) / 1e6, memo->Name().c_str(), added,
                added / (static_cast<double>(list.size()) / 1048576.0));
            std::fflush(stdout);
        }
        // The same list in UTF-8 in place of the one in Mails: the peak that the load adds,
        // the old text still in the box until the new one is complete.
        const std::string unicode = UnicodeList(1000000);
        const std::string unicodeFile = files / "memory-unicode.txt";
        WriteBytes(unicodeFile, unicode);
        QApplication::processEvents();
        const double before = StatusMb("VmRSS:");
        ResetPeak();
        person.fileAnswers.push_back({true, Text(unicodeFile), 1});
        MainFrame->bMailLoadClick(MainFrame->bMailLoad);
        QApplication::processEvents();
        const double peak = StatusMb("VmHWM:") - before;
        std::printf(
            "load 1000000 UTF-8 lines (%4.1f MB) into Mails over the list it holds: peak %.1f "
            "MiB above the memory before, %.2f times the file\n",
            static_cast<double>(unicode.size()) / 1e6, peak,
            peak / (static_cast<double>(unicode.size()) / 1048576.0));
        std::fflush(stdout);
        mails->SetTextQuietly(sample);
        message->SetTextQuietly(messageSample);
        QApplication::processEvents();
    }

    if (all) {
        // The most lines a file within the capacity gives: bare line breaks, each made CR LF.
        const std::string breaks(kMemoCapacity / 2, '\n');
        const std::string path = files / "breaks.txt";
        WriteBytes(path, breaks);
        QApplication::processEvents();
        const double before = StatusMb("VmRSS:");
        ResetPeak();
        person.fileAnswers.push_back({true, Text(path), 1});
        const double seconds = Seconds([&] {
            MainFrame->bMessLoadClick(MainFrame->bMessLoad);
            QApplication::processEvents();
        });
        const double peak = StatusMb("VmHWM:");
        std::printf(
            "load %.1f MB of bare line breaks (%d lines) into Message: %.3f s, process peak %.0f "
            "MiB (%.0f MiB before); target under 1024 MiB\n",
            static_cast<double>(breaks.size()) / 1e6, message->Lines().Count(), seconds, peak,
            before);
        std::fflush(stdout);
        if (message->Lines().Count() != static_cast<int>(breaks.size())) {
            std::fprintf(stderr, "the load gave another text\n");
            return 1;
        }
        message->SetTextQuietly(messageSample);
        QApplication::processEvents();
    }

    // Lines of 1 MiB and 4 MiB, as a list pasted with commas: a click, a key, the key that
    // takes it back and End, with the caret at the line's start and at its end, in the box
    // against the bare component with the same line; the per-key cost of each grows with the
    // line, the ratio should not.
    auto LongLine = [](std::size_t bytes) {
        std::string line;
        while (line.size() < bytes) {
            line += "m1234567@example.org.ru, ";
        }
        line.resize(bytes);
        return line;
    };
    auto inside = [](QWidget* widget) {
        return static_cast<QAbstractScrollArea*>(widget)->viewport();
    };
    const std::vector<std::size_t> longLines =
        all ? std::vector<std::size_t>{1, 4} : std::vector<std::size_t>{};
    for (const std::size_t mib : longLines) {
        const std::string line = LongLine(mib << 20);
        message->SetTextQuietly(Text(line));
        QsciScintillaBase* bare = BareComponent(message->Widget());
        bare->SendScintilla(QsciScintillaBase::SCI_SETTEXT, line.c_str());
        QApplication::processEvents();
        QWidget* ours = message->Widget();
        auto act = [&](QWidget* widget, const std::function<void(QWidget*)>& action) {
            return Seconds([&] {
                action(widget);
                QApplication::processEvents();
            });
        };
        auto click = [&](QWidget* w) {
            QTest::mouseClick(inside(w), Qt::LeftButton, {}, QPoint(40, 8));
        };
        auto keyX = [](QWidget* w) { QTest::keyClick(w, Qt::Key_X); };
        auto erase = [](QWidget* w) { QTest::keyClick(w, Qt::Key_Backspace); };
        auto end = [](QWidget* w) { QTest::keyClick(w, Qt::Key_End); };
        auto home = [](QWidget* w) { QTest::keyClick(w, Qt::Key_Home); };
        struct Case {
            const char* what;
            std::function<void(QWidget*)> before, action;
        };
        const Case cases[] = {
            {"click, caret at the start", home, click},
            {"key, caret at the start", [&](QWidget* w) { home(w); }, keyX},
            {"erase, caret at the start", [&](QWidget* w) { home(w), keyX(w); }, erase},
            {"End from the start", home, end},
            {"click, caret at the end", end, click},
            {"key, caret at the end", end, keyX},
            {"erase, caret at the end", [&](QWidget* w) { end(w), keyX(w); }, erase},
            {"End at the end", end, end},
        };
        for (const Case& c : cases) {
            std::vector<double> a, b;
            for (int i = 0; i < (mib > 1 ? 3 : 5); ++i) {
                for (QWidget* w : {ours, static_cast<QWidget*>(bare)}) {
                    act(w, c.before);
                    (w == ours ? a : b).push_back(act(w, c.action));
                    // What the case typed is taken back, untimed.
                    if (c.action.target<decltype(keyX)>()) {
                        act(w, erase);
                    }
                }
            }
            const double o = MedianOf(a), r = MedianOf(b);
            std::printf("%zu MiB line, %-26s box %.4f s   bare component %.4f s   ratio %.2f\n",
                        mib, c.what, o, r, o / r);
            std::fflush(stdout);
            worstKey = std::max(worstKey, o / r);
        }
        if (message->Lines().GetText().Bytes().size() != line.size()) {
            std::fprintf(stderr, "the keys left another text\n");
            return 1;
        }
        delete bare;
        message->SetTextQuietly(messageSample);
        QApplication::processEvents();
    }

    if (all) {
        // A line of 20 MiB loaded: the load command and the drawing after it against the bare
        // component taking the same line and drawing it, and the time the box works after the
        // busy cursor has gone.
        const std::string line = LongLine(std::size_t{20} << 20);
        const std::string path = files / "line.txt";
        WriteBytes(path, line);
        QsciScintillaBase* bare = BareComponent(message->Widget());
        QApplication::processEvents();
        bool busyShown = false;
        double afterBusy = 0;
        const double ours = Seconds([&] {
            {
                const BusyScope busy;
                person.fileAnswers.push_back({true, Text(path), 1});
                MainFrame->bMessLoadClick(MainFrame->bMessLoad);
                busyShown = QGuiApplication::overrideCursor() != nullptr;
            }
            afterBusy = Seconds([] { QApplication::processEvents(); });
        });
        const double reference = Seconds([&] {
            bare->SendScintilla(QsciScintillaBase::SCI_SETTEXT, line.c_str());
            QApplication::processEvents();
        });
        std::printf(
            "20 MiB line, load and draw:          box %.3f s   bare component %.3f s   ratio "
            "%.2f; busy cursor %s, work after it %.3f s\n",
            ours, reference, ours / reference, busyShown ? "shown" : "not shown", afterBusy);
        std::fflush(stdout);
        worstKey = std::max(worstKey, ours / reference);
        delete bare;
        message->SetTextQuietly(messageSample);
        QApplication::processEvents();
    }

    // Qt's plain text box of the recipient box's size and font, for the reference loads.
    QPlainTextEdit plain;
    plain.setFont(box->font());
    plain.resize(box->size());
    plain.setLineWrapMode(QPlainTextEdit::NoWrap);
    plain.show();

    for (const int lines : {100000, 1000000}) {
        const int loadRuns = lines > 100000 ? kLargeRuns : kQuickRuns;
        const std::string list = RecipientList(lines);
        const std::string listFile = files / "list.txt";
        WriteBytes(listFile, list);
        // The reference gets the text as Qt takes it, made before its clock starts.
        const QString asQt =
            ToQString(std::string_view(list)).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        auto emptyBox = [&] {
            mails->SetTextQuietly(sample);
            message->SetTextQuietly(messageSample);
            plain.setPlainText(QString());
            QApplication::processEvents();
        };
        auto referenceLoad = [&] {
            plain.setPlainText(asQt);
            QApplication::processEvents();
        };

        if (lines == 1000000) {
            emptyBox();
            const Pair messageLoad = Compare(
                loadRuns, emptyBox,
                [&] {
                    person.fileAnswers.push_back({true, Text(listFile), 1});
                    MainFrame->bMessLoadClick(MainFrame->bMessLoad);
                    QApplication::processEvents();
                },
                referenceLoad);
            std::printf(
                "load %7d lines (%4.1f MB) into Message: %7.3f s   reference setPlainText "
                "%7.3f s   ratio %.2f; target at most 0.25\n",
                lines, static_cast<double>(list.size()) / 1e6, messageLoad.ours,
                messageLoad.reference, messageLoad.ours / messageLoad.reference);
            std::fflush(stdout);
        }

        const Pair load = Compare(
            loadRuns, emptyBox,
            [&] {
                person.fileAnswers.push_back({true, Text(listFile), 1});
                MainFrame->bMailLoadClick(MainFrame->bMailLoad);
                QApplication::processEvents();
            },
            referenceLoad);
        emptyBox();
        person.fileAnswers.push_back({true, Text(listFile), 1});
        MainFrame->bMailLoadClick(MainFrame->bMailLoad);
        if (mails->Lines().GetText().Bytes() != list) {
            std::fprintf(stderr, "the load gave another text\n");
            return 1;
        }
        worstRatio = std::max(worstRatio, Report("load", lines, list.size(), load.ours,
                                                 "reference setPlainText", load.reference));
        plain.setPlainText(QString());

        // The box holds the loaded list; saving writes it back.
        const std::string savedFile = files / "saved.txt";
        const std::string referenceFile = files / "reference.txt";
        const Pair save = CompareSave(person, savedFile, referenceFile, list);
        if (ReadBytes(savedFile) != list) {
            std::fprintf(stderr, "the save wrote another text\n");
            return 1;
        }
        worstRatio = std::max(worstRatio, Report("save", lines, list.size(), save.ours,
                                                 "write() + fdatasync()", save.reference));
        // After an edit the text has to be gathered from the box.
        const Pair edited = Compare(
            loadRuns,
            [&] {
                QTest::keyClick(box, Qt::Key_X);
                QTest::keyClick(box, Qt::Key_Backspace);
            },
            [&] {
                person.fileAnswers.push_back({true, Text(savedFile), 1});
                MainFrame->bMailSaveClick(MainFrame->bMailSave);
            },
            [&] { PlainWrite(referenceFile, list, true); });
        worstRatio = std::max(worstRatio, Report("save", lines, list.size(), edited.ours,
                                                 "(edited) write()+fdatasync()", edited.reference));
        if (ReadBytes(savedFile) != list) {
            std::fprintf(stderr, "the save after an edit wrote another text\n");
            return 1;
        }
    }

    {
        // 1,000,000 lines in UTF-8: the load decodes, the save encodes again.
        const int lines = 1000000;
        const std::string list = UnicodeList(lines);
        const std::string listFile = files / "unicode.txt";
        WriteBytes(listFile, list);
        const QString asQt = QString::fromUtf8(list.data(), static_cast<qsizetype>(list.size()))
                                 .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        auto emptyBox = [&] {
            mails->SetTextQuietly(sample);
            plain.setPlainText(QString());
            QApplication::processEvents();
        };
        auto load = [&] {
            person.fileAnswers.push_back({true, Text(listFile), 1});
            MainFrame->bMailLoadClick(MainFrame->bMailLoad);
            QApplication::processEvents();
        };
        const Pair loaded = Compare(kLargeRuns, emptyBox, load, [&] {
            plain.setPlainText(asQt);
            QApplication::processEvents();
        });
        emptyBox();
        load();
        std::string expected;
        if (!cp1251::FromUtf8(list, expected) || mails->Lines().GetText().Bytes() != expected) {
            std::fprintf(stderr, "the UTF-8 load gave another text\n");
            return 1;
        }
        worstRatio = std::max(worstRatio, Report("load", lines, list.size(), loaded.ours,
                                                 "(UTF-8) setPlainText", loaded.reference));
        plain.setPlainText(QString());
        const std::string savedFile = files / "saved-unicode.txt";
        const std::string referenceFile = files / "reference-unicode.txt";
        const Pair saved = CompareSave(person, savedFile, referenceFile, list);
        if (ReadBytes(savedFile) != list) {
            std::fprintf(stderr, "the UTF-8 save wrote another text\n");
            return 1;
        }
        worstRatio = std::max(worstRatio, Report("save", lines, list.size(), saved.ours,
                                                 "(UTF-8) write()+fdatasync()", saved.reference));
    }

    // The large list is in the box; each key in Subject runs the input check.
    QWidget* subject = MainFrame->Subject->Widget();
    std::vector<double> checks, keys;
    const TNotifyEvent check = MainFrame->Subject->OnChange;
    MainFrame->Subject->OnChange = [&](TObject* sender) {
        QElapsedTimer timer;
        timer.start();
        check(sender);
        checks.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    };
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(subject, i % 2 ? Qt::Key_Backspace : Qt::Key_A);
        keys.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(checks.begin(), checks.end());
    std::sort(keys.begin(), keys.end());
    std::printf(
        "keystroke in Subject beside %d recipients: input check %.4f ms (slowest %.4f "
        "ms), whole key %.4f ms; target under 1 ms\n",
        mails->Lines().Count(), checks[checks.size() / 2], checks.back(), keys[keys.size() / 2]);
    std::printf(
        "ratio %.2f (the largest of load and save against setPlainText and write() + "
        "fdatasync(), and of the long lines against the bare component: %.2f)\n",
        std::max(worstRatio, worstKey), worstKey);
    return 0;
}
