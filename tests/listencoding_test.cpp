// List files in the encodings of this desktop: UTF-8 from its own programs, Windows-1251 from
// Windows, ASCII from both. Each file goes through a load, a save and a letter under the
// locales a desktop here has; the letters stay Windows-1251 whatever the file was.
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "Environment.h"
#include "ListFile.h"
#include "MainWindowFixture.h"

namespace {

// UTF-8 of code-page text.
std::string U(const Text& text) {
    return cp1251::ToUtf8(text.View());
}

const std::string kMark = "\xEF\xBB\xBF";
const Text kLetter = "Уважаемые коллеги!\r\nкузнецов@пример.рф\r\n"_w;
const Text kLetterLf = "Уважаемые коллеги!\nкузнецов@пример.рф\n"_w;

struct FileRow {
    const char* name;
    std::string file;
    Text text;  // as the box holds it
    ListEncoding encoding;
    std::size_t replaced;
    std::string saved;  // what a save of the loaded text writes
};

// Names the row in test output in place of its bytes.
void PrintTo(const FileRow& row, std::ostream* out) {
    *out << row.name;
}

const std::vector<FileRow>& Files() {
    static const std::vector<FileRow> rows = [] {
        const std::string mixed = U("Привет, "_w) + "мир"_w.Bytes() + "\r\n";
        const std::string invalid = U("Привет"_w) + "\xC3\x28\r\n";
        const std::string zero = U("Привет"_w) + std::string(1, '\0') + U("хвост"_w);
        return std::vector<FileRow>{
            {"Utf8WithMarkCrLf", kMark + U(kLetter), kLetter, ListEncoding::kUtf8WithMark, 0,
             kMark + U(kLetter)},
            {"Utf8WithMarkLf", kMark + U(kLetterLf), kLetter, ListEncoding::kUtf8WithMark, 0,
             kMark + U(kLetter)},
            {"Utf8CrLf", U(kLetter), kLetter, ListEncoding::kUtf8, 0, U(kLetter)},
            {"Utf8Lf", U(kLetterLf), kLetter, ListEncoding::kUtf8, 0, U(kLetter)},
            {"Windows1251", kLetter.Bytes(), kLetter, ListEncoding::kCodePage, 0, kLetter.Bytes()},
            {"Windows1251Lf", kLetterLf.Bytes(), kLetter, ListEncoding::kCodePage, 0,
             kLetter.Bytes()},
            {"MixedIsReadByteForByte", mixed, Text(mixed), ListEncoding::kCodePage, 0, mixed},
            {"Emoji", "Привет 😀, мир 👋\r\n", "Привет ?, мир ?\r\n"_w, ListEncoding::kUtf8, 2,
             U("Привет ?, мир ?\r\n"_w)},
            {"InvalidUtf8", invalid, Text(invalid), ListEncoding::kCodePage, 0, invalid},
            {"AsciiOnly", "a@b.cd\r\ne@f.gh", "a@b.cd\r\ne@f.gh", ListEncoding::kNone, 0,
             "a@b.cd\r\ne@f.gh"},
            {"ZeroByte", zero, "Привет"_w, ListEncoding::kUtf8, 0, U("Привет"_w)},
        };
    }();
    return rows;
}

// The decision and the decoding alone, and the bytes a box's save writes back into a new
// file, from its kept copy in the code page and from its UTF-8 alone.
TEST(ListEncoding, EachFileDecodesAndEncodesBack) {
    const TempDir folder;
    for (const FileRow& row : Files()) {
        SCOPED_TRACE(row.name);
        const ListFileText file = DecodeListFile(row.file);
        EXPECT_EQ(Text(ListText(file.whole)), row.text);
        EXPECT_EQ(file.encoding, row.encoding);
        EXPECT_EQ(file.replaced, row.replaced);
        if (!file.utf8.empty()) {
            EXPECT_EQ(file.utf8, U(row.text));
        }
        const std::string utf8 = U(row.text);
        for (const bool kept : {true, false}) {
            const std::string saved = folder / (std::string(row.name) + (kept ? ".kept" : ".utf8"));
            ListFileOrigin origin;
            origin.Took(file);
            origin.Save(Text(saved),
                        {utf8, row.text.Bytes().size(), kept ? &row.text.Bytes() : nullptr});
            EXPECT_EQ(ReadBytes(saved), row.saved) << (kept ? "kept copy" : "UTF-8 alone");
        }
    }
}

// Ordinary Russian text in Windows-1251 is no valid UTF-8: its letters are bytes from 0xC0
// up, each a UTF-8 lead byte that wants a continuation byte (0x80..0xBF) after it, and a
// letter, a blank or a punctuation mark never is one. Only a capital from В to Я before Ё or ё
// (0xA8, 0xB8) is; it reads in the code page too, but where its UTF-8 is a Cyrillic letter
// (Р, С, Т, У before them: Ш, и and their like).
TEST(ListEncoding, Windows1251RussianIsNotUtf8) {
    const Text texts[] = {
        "Уважаемые коллеги!"_w,
        "кузнецов@пример.рф"_w,
        "Ёлка, ёж и щётка — всё «в кавычках» №5."_w,
        "В И С К Я"_w,
        "ВСЕ ЗАГЛАВНЫЕ БУКВЫ"_w,
        "Съешь же ещё этих мягких французских булок, да выпей чаю."_w,
        "СЪЕШЬ ЖЕ ЕЩЁ ЭТИХ МЯГКИХ ФРАНЦУЗСКИХ БУЛОК, ДА ВЫПЕЙ ЧАЮ."_w,
        "a@b.cd — Иванов И.И., тел. +7 (495) 123-45-67"_w,
    };
    for (const Text& text : texts) {
        EXPECT_EQ(DecodeListFile(text.Bytes()).encoding, ListEncoding::kCodePage) << text;
    }
    // Every pair of Russian letters, each case.
    std::string letters = "Ёё"_w.Bytes();
    for (int b = 0xC0; b <= 0xFF; ++b) {
        letters += static_cast<char>(b);
    }
    int utf8 = 0;
    for (const char first : letters) {
        for (const char second : letters) {
            const std::string pair{first, second};
            const bool valid = DecodeListFile(pair).encoding != ListEncoding::kCodePage;
            const unsigned char a = static_cast<unsigned char>(first);
            const unsigned char b = static_cast<unsigned char>(second);
            EXPECT_EQ(valid, a >= 0xD0 && a <= 0xD3 && (b == 0xA8 || b == 0xB8)) << Text(pair);
            utf8 += valid;
        }
    }
    EXPECT_EQ(utf8, 4 * 2);
}

// Windows-1251 text that forms valid UTF-8 by chance, with no Cyrillic letter in its UTF-8
// reading, is read in the code page; real Russian text is read right in both encodings, and
// UTF-8 that is not Russian stays UTF-8.
TEST(ListEncoding, TextThatIsBothIsReadAsWhatItMostLikelyIs) {
    const Text russian[] = {
        "Съешь же ещё этих мягких французских булок, да выпей чаю.\r\nВ\u00A0лесу родилась ёлочка."_w,
        "Иванов Иван Иванович\r\nПётр Ёлкин\r\nСЕМЁНОВА А. Ю.\r\n"_w,
        "г. Москва, ул. Льва Толстого, д. 16, кв. 5\r\n«ООО „Вектор“» — офис №\u00A012\r\n"_w,
        "кузнецов@пример.рф\r\nа@б.рф\r\n"_w,
    };
    for (const Text& text : russian) {
        EXPECT_EQ(DecodeListFile(text.Bytes()).encoding, ListEncoding::kCodePage) << text;
        const ListFileText utf8 = DecodeListFile(U(text));
        EXPECT_EQ(utf8.encoding, ListEncoding::kUtf8) << text;
        EXPECT_EQ(ListText(utf8.whole), text.Bytes());
    }
    const struct {
        const char* name;
        std::string file;
        ListEncoding encoding;
    } rows[] = {
        // In the code page: "В" and a no-break space; "Пё"; a capital before quotes.
        {"CapitalAndNoBreakSpace", "a@b.cd\r\nВ\u00A0e@f.gh\r\n"_w.Bytes(),
         ListEncoding::kCodePage},
        {"CapitalAndSmallYo", "Пё"_w.Bytes(), ListEncoding::kCodePage},
        {"CapitalsBeforeQuotes", "x «Я» Ж»"_w.Bytes(), ListEncoding::kCodePage},
        // UTF-8 without Cyrillic: a no-break space or quote inside or after words, accents,
        // dashes, the number sign, emoji.
        {"NoBreakSpaceAfterAWord", "John\u00A0Smith <js@b.cd>\r\n10\u00A0kg", ListEncoding::kUtf8},
        {"QuotesAroundAWord", "\u00ABquoted\u00BB", ListEncoding::kUtf8},
        {"Accents", "na\u00EFve caf\u00E9, Gr\u00F6\u00DFe, \u00C0 bient\u00F4t",
         ListEncoding::kUtf8},
        {"DashAndNumberSign", "a \u2014 b, \u2116 5", ListEncoding::kUtf8},
        {"Emoji", "\U0001F600", ListEncoding::kUtf8},
        // UTF-8 whose reading holds a Cyrillic letter stays UTF-8.
        {"CyrillicInUtf8", "\u0448", ListEncoding::kUtf8},
    };
    for (const auto& row : rows) {
        const ListFileText file = DecodeListFile(row.file);
        EXPECT_EQ(file.encoding, row.encoding) << row.name;
        if (row.encoding == ListEncoding::kCodePage) {
            // Byte for byte: every letter is there, and nothing was replaced.
            EXPECT_EQ(file.whole, row.file) << row.name;
            EXPECT_EQ(file.replaced, 0u) << row.name;
        }
    }
}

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

// ---- The capacity, for every edit a person makes

TEST_F(ListEncodingWindow, AnEditPastTheCapacityIsRefusedAndLeavesTheBox) {
    // Lines, not one line, so that the box lays the text out quickly.
    std::string full;
    full.reserve(kMemoCapacity);
    const std::string line = std::string(63, 'x') + "\r\n";
    while (full.size() + line.size() <= kMemoCapacity - 1) {
        full += line;
    }
    full.append(kMemoCapacity - 1 - full.size(), 'y');
    TMemo* memo = frame->Message;
    memo->SetTextQuietly(Text(full));
    QWidget* box = memo->Widget();
    auto key = [&](Qt::Key k, const QString& text, Qt::KeyboardModifiers modifiers = {}) {
        QKeyEvent press(QEvent::KeyPress, k, modifiers, text);
        QApplication::sendEvent(box, &press);
    };
    const int size = static_cast<int>(kMemoCapacity);
    const struct {
        const char* what;
        std::function<void()> edit;
        int length;  // afterwards
        bool refused;
    } edits[] = {
        {"a letter at the end fills it",
         [&] {
             key(Qt::Key_End, {}, Qt::ControlModifier);
             key(Qt::Key_A, QStringLiteral("a"));
         },
         size, false},
        {"a second letter", [&] { key(Qt::Key_B, QStringLiteral("b")); }, size, true},
        {"a letter over a selected one fits",
         [&] {
             key(Qt::Key_End, {}, Qt::ControlModifier);
             key(Qt::Key_Left, {}, Qt::ShiftModifier);
             key(Qt::Key_C, QStringLiteral("c"));
         },
         size, false},
        {"Backspace makes room", [&] { key(Qt::Key_Backspace, QStringLiteral("\b")); }, size - 1,
         false},
        {"Enter, two characters", [&] { key(Qt::Key_Return, QStringLiteral("\r")); }, size - 1,
         true},
        {"a paste of two",
         [&] {
             QApplication::clipboard()->setText(QStringLiteral("de"));
             key(Qt::Key_V, {}, Qt::ControlModifier);
         },
         size - 1, true},
        {"the same paste over a selected character fits",
         [&] {
             key(Qt::Key_Left, {}, Qt::ShiftModifier);
             key(Qt::Key_V, {}, Qt::ControlModifier);
         },
         size, false},
        {"undo", [&] { key(Qt::Key_Z, {}, Qt::ControlModifier); }, size - 1, false},
        {"an input method's two characters",
         [&] {
             QInputMethodEvent typed;
             typed.setCommitString(QStringLiteral(u"ёж"));
             QApplication::sendEvent(box, &typed);
         },
         size - 1, true},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.what);
        // The end of the text, where every edit here is made.
        auto end = [&] { return memo->Lines().Strings(memo->Lines().Count() - 1); };
        const Text before = end();
        person.boxes.clear();
        e.edit();
        EXPECT_EQ(memo->GetTextLen(), e.length);
        if (e.refused) {
            EXPECT_EQ(end(), before);
            ASSERT_EQ(person.boxes.size(), 1u);
            EXPECT_EQ(person.boxes[0].text, Text("Text exceeds memo capacity."));
            EXPECT_EQ(person.boxes[0].flags, MB_OK | MB_ICONERROR);
        } else {
            EXPECT_TRUE(person.boxes.empty());
        }
    }
    // What a save writes at the capacity loads back.
    UnderLocale("C", [&] {
        key(Qt::Key_End, {}, Qt::ControlModifier);
        key(Qt::Key_A, QStringLiteral("a"));
        ASSERT_EQ(memo->GetTextLen(), size);
        memo->Lines().SaveToFile(Text(files / "full.txt"));
        EXPECT_EQ(ReadListFile(Text(files / "full.txt")).size(), kMemoCapacity);
    });
}

}  // namespace
