// List files in the encodings of this desktop: UTF-8 from its own programs, Windows-1251 from
// Windows, ASCII from both. Each file goes through a load, a save and a letter under the
// locales a desktop here has; the letters stay Windows-1251 whatever the file was.
#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "Environment.h"
#include "ListFile.h"
#include "ListFileRows.h"
#include "MainWindowFixture.h"

namespace {

const char* const kLocales[] = {"C.UTF-8", "ru_RU.UTF-8", "C"};

bool Utf8Locale(const std::string& locale) {
    return locale != "C";
}

class ListEncodingWindow : public MainWindowFixture {
  protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(CreateShownWindow());
        frame->Message->OnChange = [this, handler = frame->Message->OnChange](TObject* sender) {
            ++changes;
            handler(sender);
        };
    }
    void Load(const std::string& path) {
        person.fileAnswers.push_back({true, Text(path), 1});
        QTest::mouseClick(frame->bMessLoad->Widget(), Qt::LeftButton);
    }
    void Save(const std::string& path) {
        person.fileAnswers.push_back({true, Text(path), 1});
        QTest::mouseClick(frame->bMessSave->Widget(), Qt::LeftButton);
    }
    // One letter to one recipient with the message text; its bytes.
    std::string Letter() {
        frame->From->SetTextQuietly("me@host.org");
        frame->Subject->SetTextQuietly("Subj");
        frame->Mails->SetTextQuietly("a@b.cd");
        frame->CheckInputs();
        person.ConfirmFolder(out.Path());
        QTest::mouseClick(frame->mStart->Widget(), Qt::LeftButton);
        person.boxes.clear();
        return ReadBytes(out / "MailMsg_0.msg");
    }
    std::string TextOfMessage() { return frame->Message->Lines().GetText().Bytes(); }

    TempDir files;
    TempDir out;
    int changes = 0;
};

class ListFileThroughTheWindow
    : public ListEncodingWindow,
      public testing::WithParamInterface<std::tuple<const char*, FileRow>> {};

TEST_P(ListFileThroughTheWindow, LoadSaveAndLetter) {
    const auto& [locale, row] = GetParam();
    if (!UnderLocale(locale, [&, &row = row] {
            const std::string path = files / "list.txt";
            WriteBytes(path, row.file);
            Load(path);
            EXPECT_EQ(TextOfMessage(), row.text.Bytes());
            EXPECT_EQ(frame->Message->GetTextLen(), row.text.Length());
            EXPECT_EQ(changes, 1);
            // Told once, and only where characters were replaced or a zero byte ended the text.
            const bool zero = row.file.find('\0') != std::string::npos;
            EXPECT_EQ(person.boxes.size(), row.replaced || zero ? 1u : 0u);
            person.boxes.clear();

            // The same file again is the same text after decoding: nothing changes (but for
            // a file with a zero byte, whose whole never equals the box's text).
            frame->Message->SetSelStart(3);
            Load(path);
            EXPECT_EQ(changes, zero ? 2 : 1);
            if (!zero) {
                EXPECT_EQ(frame->Message->SelStart(), 3);
            }
            person.boxes.clear();
            changes = 1;

            // Saved elsewhere in the encoding it came in, and read back as the same text.
            Save(files / "saved.txt");
            EXPECT_EQ(ReadBytes(files / "saved.txt"), row.saved);
            Load(files / "saved.txt");
            EXPECT_EQ(TextOfMessage(), row.text.Bytes());
            EXPECT_EQ(changes, 1);
            // Byte for byte where nothing was replaced and the breaks were CR LF already.
            if (row.replaced == 0 && !zero && CrLfLength(row.file) == row.file.size()) {
                EXPECT_EQ(row.saved, row.file);
            }
            EXPECT_TRUE(person.boxes.empty());

            // The letter declares Windows-1251 and holds the text so.
            const std::string letter = Letter();
            EXPECT_NE(letter.find(row.text.Bytes()), std::string::npos) << letter;
        })) {
        GTEST_SKIP() << "no " << locale << " locale here";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ListFileThroughTheWindow,
                         testing::Combine(testing::ValuesIn(kLocales), testing::ValuesIn(Files())),
                         [](const testing::TestParamInfo<std::tuple<const char*, FileRow>>& info) {
                             std::string locale = std::get<0>(info.param);
                             std::erase_if(locale,
                                           [](char c) { return c == '.' || c == '-' || c == '_'; });
                             return locale + "_" + std::get<1>(info.param).name;
                         });

class TypedTextThroughTheWindow : public ListEncodingWindow,
                                  public testing::WithParamInterface<const char*> {};

// Text that came from no file is saved in the desktop's encoding: UTF-8 where the locale's is,
// else Windows-1251 as before. The save remembers what it wrote.
TEST_P(TypedTextThroughTheWindow, SavedInTheDesktopsEncoding) {
    const std::string locale = GetParam();
    if (!UnderLocale(GetParam(), [&] {
            frame->Message->SetTextQuietly(kLetter);
            Save(files / "typed.txt");
            const std::string expected = Utf8Locale(locale) ? U(kLetter) : kLetter.Bytes();
            EXPECT_EQ(ReadBytes(files / "typed.txt"), expected);
            Load(files / "typed.txt");
            EXPECT_EQ(TextOfMessage(), kLetter.Bytes());
            EXPECT_EQ(changes, 0);
            // A Windows-1251 file then keeps its encoding after the person's edit.
            WriteBytes(files / "old.txt", kLetter.Bytes());
            Load(files / "old.txt");
            frame->Message->SetSelStart(0);
            QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral(u"Ж"));
            QApplication::sendEvent(frame->Message->Widget(), &typed);
            Save(files / "edited.txt");
            EXPECT_EQ(ReadBytes(files / "edited.txt"), "Ж"_w.Bytes() + kLetter.Bytes());
            EXPECT_TRUE(person.boxes.empty());
        })) {
        GTEST_SKIP() << "no " << locale << " locale here";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TypedTextThroughTheWindow, testing::ValuesIn(kLocales),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string locale = info.param;
                             std::erase_if(locale,
                                           [](char c) { return c == '.' || c == '-' || c == '_'; });
                             return locale;
                         });

class SaveOverAFile : public ListEncodingWindow, public testing::WithParamInterface<const char*> {};

// A save over an existing file keeps that file's encoding: Windows-1251, UTF-8 with or
// without the mark; a file of ASCII alone, and a new file, get the text's own (here, typed,
// the desktop's). A character typed that Windows-1251 lacks is "?" in the box already, so
// every text fits both encodings, and no question is asked. A loaded file saved over itself
// stays byte for byte.
TEST_P(SaveOverAFile, KeepsThatFilesEncoding) {
    const std::string locale = GetParam();
    if (!UnderLocale(GetParam(), [&] {
            const Text fits = "Привет, мир!\r\nВ\u00A0лесу\r\n"_w;
            const std::string desktop = Utf8Locale(locale) ? "utf-8" : "cp1251";
            const struct {
                const char* name;
                std::string old;  // null: no file
                bool exists;
                std::string encoding;  // "cp1251", "utf-8", "mark", or the desktop's
            } targets[] = {
                {"missing", "", false, desktop},
                {"utf-8", U("Старый текст"_w), true, "utf-8"},
                {"utf-8 with mark", kMark + "old", true, "mark"},
                {"windows-1251", "Старый текст"_w.Bytes(), true, "cp1251"},
                {"ascii", "old@list.org\r\n", true, desktop},
                // Past the part first read, a character across its end.
                {"large utf-8", "x" + U(Text(std::string(70000, "ж"_w.Bytes()[0]))), true, "utf-8"},
                {"large windows-1251", std::string(70000, 'x') + "ж"_w.Bytes(), true, "cp1251"},
            };
            for (const bool pasted : {false, true}) {
                frame->Message->SetTextQuietly(fits);
                if (pasted) {
                    // A character Windows-1251 lacks, typed at the end.
                    frame->Message->SetSelStart(frame->Message->GetTextLen());
                    QInputMethodEvent typed;
                    typed.setCommitString(QStringLiteral(u"\U0001F600"));
                    QApplication::sendEvent(frame->Message->Widget(), &typed);
                }
                const Text text = pasted ? fits + "?" : fits;
                ASSERT_EQ(TextOfMessage(), text.Bytes());
                for (const auto& t : targets) {
                    SCOPED_TRACE(std::string(t.name) + (pasted ? ", pasted" : ""));
                    const std::string path = files / "target.txt";
                    std::filesystem::remove(path);
                    if (t.exists) {
                        WriteBytes(path, t.old);
                    }
                    Save(path);
                    const std::string expected = t.encoding == "cp1251" ? text.Bytes()
                                                 : t.encoding == "mark" ? kMark + U(text)
                                                                        : U(text);
                    EXPECT_EQ(ReadBytes(path), expected);
                    EXPECT_TRUE(person.boxes.empty());
                    person.boxes.clear();
                    // Typed text again for the next target: the save remembers its encoding.
                    frame->Message->SetTextQuietly(text);
                }
            }
            // Loaded files saved over themselves, and over each other.
            const std::string utf8 = files / "utf8.txt";
            const std::string cp1251 = files / "cp1251.txt";
            WriteBytes(utf8, U(fits));
            WriteBytes(cp1251, fits.Bytes());
            Load(utf8);
            Save(utf8);
            EXPECT_EQ(ReadBytes(utf8), U(fits));
            Save(cp1251);
            EXPECT_EQ(ReadBytes(cp1251), fits.Bytes());
            Load(cp1251);
            Save(utf8);
            EXPECT_EQ(ReadBytes(utf8), U(fits));
            EXPECT_TRUE(person.boxes.empty());
        })) {
        GTEST_SKIP() << "no " << locale << " locale here";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SaveOverAFile, testing::Values("C.UTF-8", "C"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string locale = info.param;
                             std::erase_if(locale,
                                           [](char c) { return c == '.' || c == '-' || c == '_'; });
                             return locale;
                         });

// A UTF-8 file with characters the box cannot hold: the person is told how many, and a save
// over that file, by whatever name, asks first (no, unless the person says yes).
TEST_F(ListEncodingWindow, ReplacedCharactersAreToldAndASaveOverTheirFileAsks) {
    const struct {
        int emoji;
        Text count;
    } counts[] = {
        {1, "1 символ заменён"_w},      {3, "3 символа заменены"_w}, {5, "5 символов заменены"_w},
        {12, "12 символов заменены"_w}, {21, "21 символ заменён"_w}, {22, "22 символа заменены"_w},
    };
    for (const auto& c : counts) {
        std::string file;
        for (int i = 0; i < c.emoji; ++i) {
            file += "ж😀";
        }
        WriteBytes(files / "emoji.txt", file);
        Load(files / "emoji.txt");
        ASSERT_EQ(person.boxes.size(), 1u);
        const MessageBoxRequest& notice = person.boxes[0];
        EXPECT_EQ(notice.text,
                  "В файле есть символы, которых нет в кодировке Windows-1251.\nВ тексте "_w +
                      c.count +
                      " знаком \"?\".\nЕсли сохранить текст в этот же файл, эти "
                      "символы в нём будут потеряны."_w);
        EXPECT_EQ(notice.caption, "Внимание!"_w);
        EXPECT_EQ(notice.flags, MB_OK | MB_ICONWARNING);
        person.boxes.clear();
    }

    const std::string source = files / "emoji.txt";
    const std::string original = ReadBytes(source);
    std::filesystem::create_symlink(source, files / "link.txt");
    const Text question = "В файле «"_w + Text(source) +
                          "» есть символы, которых нет в кодировке Windows-1251;\nв тексте они "
                          "заменены знаком \"?\".\nЕсли сохранить текст в этот файл, эти символы "
                          "в нём будут потеряны.\nВсё равно сохранить?"_w;
    // Enter (the default, no), then an explicit no through another name of the file.
    Save(source);
    person.boxAnswers.push_back(IDNO);
    Save(files / "link.txt");
    ASSERT_EQ(person.boxes.size(), 2u);
    EXPECT_EQ(person.boxes[0].text, question);
    EXPECT_EQ(person.boxes[0].caption, "Внимание!"_w);
    EXPECT_EQ(person.boxes[0].flags, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    EXPECT_TRUE(person.boxes[0].applicationModal);
    EXPECT_EQ(ReadBytes(source), original);
    person.boxes.clear();

    // Another file takes the text without a question.
    Save(files / "other.txt");
    EXPECT_TRUE(person.boxes.empty());
    EXPECT_EQ(ReadBytes(files / "other.txt"), U(Text(frame->Message->Lines().GetText())));

    // Yes writes it, and the next save over it has nothing more to lose.
    person.boxAnswers.push_back(IDYES);
    Save(source);
    EXPECT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(ReadBytes(source), U(Text(frame->Message->Lines().GetText())));
    Save(source);
    EXPECT_EQ(person.boxes.size(), 1u);
}

}  // namespace
