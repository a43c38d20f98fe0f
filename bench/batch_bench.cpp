// The letter batch: 100,000 recipients with a 1 KB body into an empty folder, through the
// Create command itself, against a C writer that issues the same system calls.
//   QT_QPA_PLATFORM=offscreen build/bench/batch_bench [recipients]
#include <QAbstractButton>
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Application.h"
#include "BrevoltaIdentity.h"
#include "Main.h"
#include "Registry.h"
#include "ScriptedPerson.h"
#include "TestFiles.h"
#include "reference_writer.h"

namespace {

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TempDir work;
    setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);

    std::vector<std::string> recipients;
    std::string mails;
    for (int i = 0; i < count; ++i) {
        recipients.push_back("recipient" + std::to_string(i) + "@example.com");
        mails += recipients.back() + "\r\n";
    }
    // 1 KB of body: 16 lines of 62 characters and their line ends.
    std::vector<std::string> bodyLines;
    std::string body;
    for (int j = 0; j < 16; ++j) {
        bodyLines.push_back(std::string(62, static_cast<char>('a' + j)));
        body += bodyLines.back() + "\r\n";
    }
    std::vector<const char*> recipientPtrs, bodyPtrs;
    for (const std::string& r : recipients) {
        recipientPtrs.push_back(r.c_str());
    }
    for (const std::string& b : bodyLines) {
        bodyPtrs.push_back(b.c_str());
    }

    TApplication application(kBrevolta);
    ScriptedPerson person;
    Application->CreateForm(MainFrame);
    MainFrame->From->SetTextQuietly("sender@example.com");
    MainFrame->Subject->SetTextQuietly("Subject of the letter");
    MainFrame->Mails->SetTextQuietly(Text(mails));
    MainFrame->Message->SetTextQuietly(Text(body));
    MainFrame->Show();
    QApplication::processEvents();

    // Alternate the two writers so that neither gets a warmer disk; keep the best of each.
    double best = 1e9, bestReference = 1e9;
    for (int round = 0; round < 3; ++round) {
        const std::string refDir = work / ("ref" + std::to_string(round));
        const std::string ourDir = work / ("ours" + std::to_string(round));
        std::filesystem::create_directory(refDir);
        std::filesystem::create_directory(ourDir);

        auto start = std::chrono::steady_clock::now();
        if (reference_write_batch(refDir.c_str(), "sender@example.com", "Subject of the letter",
                                  recipientPtrs.data(), count, bodyPtrs.data(),
                                  static_cast<int>(bodyPtrs.size())) != 0) {
            std::fprintf(stderr, "reference writer failed\n");
            return 1;
        }
        bestReference = std::min(bestReference, Seconds(std::chrono::steady_clock::now() - start));

        // Each run is a fresh launch's single batch.
        LettersCreated = 0;
        for (TControl* c : std::initializer_list<TControl*>{MainFrame->From, MainFrame->Subject,
                                                            MainFrame->Mails, MainFrame->Message}) {
            static_cast<TCustomEdit*>(c)->SetReadOnly(false);
        }
        MainFrame->mStart->SetEnabled(true);
        person.ConfirmFolder(ourDir);
        start = std::chrono::steady_clock::now();
        // Through the button, as a person starts it, so the window is kept alive meanwhile.
        qobject_cast<QAbstractButton*>(MainFrame->mStart->Widget())->click();
        best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));

        if (person.boxes.empty() || person.boxes.back().caption != "Готово!"_w) {
            std::fprintf(stderr, "the batch did not complete\n");
            return 1;
        }
        if (ReadBytes(ourDir + "/MailMsg_7.msg") != ReadBytes(refDir + "/MailMsg_7.msg")) {
            std::fprintf(stderr, "the two writers disagree\n");
            return 1;
        }
        std::filesystem::remove_all(refDir);
        std::filesystem::remove_all(ourDir);
    }
    std::printf("letter batch, %d recipients, 1 KB body\n", count);
    std::printf("create command: %.3f s\n", best);
    std::printf("reference C writer: %.3f s\n", bestReference);
    std::printf("ratio %.3f\n", best / bestReference);
    return 0;
}
