// Loading and saving a large recipient list, and a keystroke beside it, each timed against
// what Qt or the system needs for the same work in the same run:
//   QT_QPA_PLATFORM=offscreen build/bench/list_bench
// Load: the recipient load command against Qt's own setPlainText of the same text into the
// same box. Save: the save command against one plain write() of the same bytes into a file
// in the same folder. Keystroke: the input check that a key in Subject runs.
#include <fcntl.h>
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Application.h"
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

// The reference save: one write() over the old file; with `sync`, also flushed to the disk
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

// The largest ratio of the load and the save against their plain references.
double worstRatio = 0;

double Report(const char* what, int lines, std::size_t bytes, double seconds, const char* reference,
              double referenceSeconds) {
    std::printf("%-4s %7d lines (%4.1f MB): %7.3f s   %-22s %7.3f s   ratio %.2f\n", what, lines,
                static_cast<double>(bytes) / 1e6, seconds, reference, referenceSeconds,
                seconds / referenceSeconds);
    std::fflush(stdout);
    return seconds / referenceSeconds;
}

}  // namespace

int main() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TempDir config;
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    TempDir files;
    TApplication application;
    ScriptedPerson person;  // answers the dialogs and a first launch's greeting
    Application->SetTitle("Oxa Brevolta");
    Application->CreateForm(MainFrame);
    MainFrame->Show();
    QApplication::processEvents();

    TMemo* mails = MainFrame->Mails;
    auto* box = static_cast<QPlainTextEdit*>(mails->Widget());
    const Text sample = mails->Lines().GetText();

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
            QApplication::processEvents();
        };

        const Pair load = Compare(
            loadRuns, emptyBox,
            [&] {
                person.fileAnswers.push_back({true, Text(listFile), 1});
                MainFrame->bMailLoadClick(MainFrame->bMailLoad);
                QApplication::processEvents();
            },
            [&] {
                box->setPlainText(asQt);
                QApplication::processEvents();
            });
        emptyBox();
        person.fileAnswers.push_back({true, Text(listFile), 1});
        MainFrame->bMailLoadClick(MainFrame->bMailLoad);
        if (mails->Lines().GetText().Bytes() != list) {
            std::fprintf(stderr, "the load gave another text\n");
            return 1;
        }
        worstRatio = std::max(worstRatio, Report("load", lines, list.size(), load.ours,
                                                 "reference setPlainText", load.reference));

        // The box holds the loaded list; saving writes it back.
        const std::string savedFile = files / "saved.txt";
        const std::string referenceFile = files / "reference.txt";
        PlainWrite(savedFile, list);
        PlainWrite(referenceFile, list);
        const Pair save = Compare(
            kQuickRuns, [] {},
            [&] {
                person.fileAnswers.push_back({true, Text(savedFile), 1});
                MainFrame->bMailSaveClick(MainFrame->bMailSave);
            },
            [&] { PlainWrite(referenceFile, list); });
        if (ReadBytes(savedFile) != list) {
            std::fprintf(stderr, "the save wrote another text\n");
            return 1;
        }
        worstRatio = std::max(worstRatio, Report("save", lines, list.size(), save.ours,
                                                 "reference write()", save.reference));
        const Pair synced = Compare(
            kQuickRuns, [] {},
            [&] {
                person.fileAnswers.push_back({true, Text(savedFile), 1});
                MainFrame->bMailSaveClick(MainFrame->bMailSave);
            },
            [&] { PlainWrite(referenceFile, list, true); });
        Report("save", lines, list.size(), synced.ours, "write() + fdatasync()", synced.reference);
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
            [&] { PlainWrite(referenceFile, list); });
        Report("save", lines, list.size(), edited.ours, "(after an edit) write()",
               edited.reference);
        if (ReadBytes(savedFile) != list) {
            std::fprintf(stderr, "the save after an edit wrote another text\n");
            return 1;
        }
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
    std::printf("ratio %.2f (the largest of load and save against setPlainText and write())\n",
                worstRatio);
    return 0;
}
