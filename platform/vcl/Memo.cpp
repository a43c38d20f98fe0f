#include "Memo.h"

#include <Qsci/qsciscintillabase.h>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>

#include "Busy.h"
#include "ListFile.h"
#include "ListSave.h"
#include "MemoAccessible.h"
#include "MemoBox.h"
#include "Person.h"
#include "QtText.h"
#include "Win32.h"
#include "Wording.h"

namespace {

// A line read from a multi-line box gives at most this many characters.
constexpr std::size_t kLineReadLimit = 4096;
// A save from this size on shows the busy cursor from its start: the file is flushed to
// the disk, whose speed is not known.
constexpr std::size_t kLongSave = std::size_t{16} << 20;

// The component lays out a line whole, every character measured, when it first draws it; as
// measured here that costs about 0.4 us a byte, far more than putting the line in.
constexpr double kLayoutNsPerByte = 400;
// Lines the box shows at most, and so lays out when it first draws them.
constexpr int kLinesShown = 100;

// Bytes of the lines at the top of `whole`, which the first drawing lays out.
std::size_t FirstLinesBytes(std::string_view whole) {
    std::size_t end = 0;
    for (int line = 0; line < kLinesShown && end < whole.size(); ++line) {
        const std::size_t next = whole.find('\n', end);
        end = next == std::string_view::npos ? whole.size() : next + 1;
    }
    return end;
}

// Whether putting `whole` into the component and drawing it takes long enough for the busy
// cursor: as measured here it costs about 3 ns a byte and 30 ns a line, and the layout of
// the lines shown, and past 150 ms, half of what shows as waiting, a slower machine may well
// pass a third of a second. The lines are counted in the first megabyte only, so the estimate
// itself costs nothing.
bool LongLoad(std::string_view whole) {
    constexpr std::size_t kSample = std::size_t{1} << 20;
    constexpr double kNoticeableNs = 150e6;
    const double layout = static_cast<double>(FirstLinesBytes(whole)) * kLayoutNsPerByte;
    if (static_cast<double>(whole.size()) * 18.0 + layout < kNoticeableNs) {
        return false;  // even a text of line breaks alone loads in time
    }
    const std::string_view head = whole.substr(0, kSample);
    const double lines = static_cast<double>(std::count(head.begin(), head.end(), '\n')) *
                         static_cast<double>(whole.size()) / static_cast<double>(head.size());
    return static_cast<double>(whole.size()) * 3.0 + lines * 30.0 + layout >= kNoticeableNs;
}

using Sci = QsciScintillaBase;

// "1 символ", "2 символа", "5 символов", with the verb that agrees.
Text ReplacedCharacters(std::size_t n) {
    const auto count = static_cast<long long>(n);
    return IntToStr(count) +
           PluralForm(count, " символ заменён"_w, " символа заменены"_w, " символов заменены"_w);
}

// What a load says of a file that held a zero byte: the box took the text before it.
Text ZeroByteNotice(std::size_t after) {
    if (after == 0) {
        return "Файл кончается нулевым байтом; он не загружен."_w;
    }
    const auto count = static_cast<long long>(after);
    return "В файле есть нулевой байт: текст загружен только до него.\nПосле него "_w +
           PluralForm(count, "не загружен "_w, "не загружены "_w, "не загружено "_w) +
           IntToStr(count) + PluralForm(count, " байт."_w, " байта."_w, " байт."_w);
}

// Warns of a drop that loads nothing, as the program's notices do.
void RefuseDrop(const Text& text) {
    MessageBoxA(nullptr, text.c_str(), "Внимание!"_w.c_str(), MB_OK | MB_ICONWARNING);
}

// A file dropped from a file manager loads as the box's load command loads the file chosen
// in its dialog; several files, a folder, or a name the code page cannot hold are refused
// with the reason.
void LoadDropped(TMemo& memo, const QList<QUrl>& urls) {
    if (memo.ReadOnly()) {
        return;
    }
    if (urls.size() != 1) {
        RefuseDrop("Загрузить можно только один файл за раз."_w);
        return;
    }
    const QString path = urls.first().toLocalFile();
    std::string name;
    if (!cp1251::FromUtf8(path.toStdString(), name)) {
        RefuseDrop("Файл "_w + Quoted(FromQString(path)) +
                   " нельзя загрузить: в его имени есть символы, которых нет в кодировке "
                   "Windows-1251."_w);
        return;
    }
    if (QFileInfo(path).isDir()) {
        RefuseDrop(Quoted(Text(name)) + " — это папка. Загрузить можно только файл."_w);
        return;
    }
    DispatchEvent([&](TObject*) { memo.Lines().LoadFromFile(Text(name)); }, &memo);
}

}  // namespace

class TMemo::MemoLines : public TStrings {
  public:
    explicit MemoLines(TMemo& memo) : memo_(memo) {}

    int Count() const override {
        const MemoBox& box = memo_.box();
        const long lines = box.Send(Sci::SCI_GETLINECOUNT);
        return static_cast<int>(box.Send(Sci::SCI_LINELENGTH, lines - 1) == 0 ? lines - 1 : lines);
    }

    Text Strings(int index) const override {
        Text out;
        const MemoBox& box = memo_.box();
        // The empty line after a last line break reads as empty, as a line past the end does.
        if (index >= 0 && index < box.Send(Sci::SCI_GETLINECOUNT)) {
            const long start = box.Send(Sci::SCI_POSITIONFROMLINE, index);
            const long end = box.Send(Sci::SCI_GETLINEENDPOSITION, index);
            // No character of the code page takes more than three bytes.
            const long read = std::min<long>(end, start + 3 * static_cast<long>(kLineReadLimit));
            cp1251::AppendFromUtf8(box.Range(start, read), out.Bytes());
            if (out.Bytes().size() > kLineReadLimit) {
                out.Bytes().resize(kLineReadLimit);
            }
        }
        return out;
    }

    Text GetText() const override { return Text(known_ ? whole_ : ReadWholeText()); }

    void SetText(const Text& text) override { memo_.SetWholeText(text); }
    void Clear() override { memo_.Clear(); }

    void Add(const Text& line) override {
        const Text whole = GetText();
        const bool endsWithBreak = whole.IsEmpty() || whole.View().ends_with("\r\n");
        memo_.SetWholeText(whole + (endsWithBreak ? "" : "\r\n") + line + "\r\n");
    }

    void LoadFromFile(const Text& fileName) override {
        // The whole file is compared, what follows a zero byte included; only then does the
        // box take the text before that byte, and it counts as a change even where the box
        // held that text already.
        ListFileText file = ReadListFileText(fileName);
        const std::size_t replaced = file.replaced;
        if (Holds(file.whole)) {
            origin_.Took(file);
        } else {
            std::string whole = std::move(file.whole);
            whole.resize(ListText(whole).size());
            Replace(std::move(whole), file.utf8);
            origin_.Took(file);
            memo_.Change();
        }
        // One notice says all that the box did not take as the file has it.
        Text text;
        if (replaced > 0) {
            text = "В файле есть символы, которых нет в кодировке Windows-1251.\nВ тексте "_w +
                   ReplacedCharacters(replaced) + " знаком "_w + Quoted("?") +
                   ".\nЕсли сохранить текст в этот же файл, эти символы в нём будут потеряны."_w;
        }
        if (file.zeroByte) {
            text = text + (text.IsEmpty() ? ""_w : "\n\n"_w) + ZeroByteNotice(file.afterZeroByte);
        }
        if (!text.IsEmpty()) {
            MessageBoxA(nullptr, text.c_str(), "Внимание!"_w.c_str(), MB_OK | MB_ICONWARNING);
        }
    }

    void SaveTo(const Text& fileName, const ConfirmedListTarget* confirmed) const override {
        if (origin_.WouldLoseReplaced(fileName) && !MayReplaceTheSource(fileName)) {
            return;
        }
        if (static_cast<std::size_t>(memo_.GetTextLen()) >= kLongSave) {
            ShowBusyNow();
        }
        // The component holds the text in UTF-8; the kept copy is the code page's.
        origin_.Save(fileName,
                     {memo_.box().Contents(), memo_.box().Characters(), known_ ? &whole_ : nullptr},
                     confirmed);
    }

    // Puts `whole` (line breaks already CR LF) into the box without a notification, unless
    // the box holds that text already; true if it did not. `utf8`, when given, is the same
    // text in UTF-8.
    bool Replace(std::string whole, std::string_view utf8 = {}) {
        const bool slow = LongLoad(whole);
        if (slow) {
            ShowBusyNow();
        }
        if (Holds(whole)) {
            return false;
        }
        memo_.box().Replace(whole, utf8);
        if (slow) {
            memo_.box().LayOutCaretLine();
        }
        whole_ = std::move(whole);
        known_ = true;
        return true;
    }

    // The text came from no file: a save writes the desktop's encoding, and asks nothing.
    void ForgetTheFile() { origin_.Forget(); }

    // Any change of the text makes the kept copy stale.
    void Forget() {
        if (known_) {
            known_ = false;
            whole_ = std::string();
        }
    }

  private:
    bool Holds(std::string_view whole) const {
        if (known_) {
            return whole_ == whole;
        }
        return static_cast<std::size_t>(memo_.GetTextLen()) == whole.size() &&
               ReadWholeText() == whole;
    }

    std::string ReadWholeText() const {
        std::string out;
        cp1251::AppendFromUtf8(memo_.box().Contents(), out);
        return out;
    }

    // Asks before characters of the file that the box could not hold are lost in it: the
    // answer a person gives without reading is no.
    static bool MayReplaceTheSource(const Text& fileName) {
        MessageBoxRequest question;
        question.text = "В файле "_w + Quoted(fileName) +
                        " есть символы, которых нет в кодировке Windows-1251;\nв тексте они "
                        "заменены знаком "_w +
                        Quoted("?") +
                        ".\nЕсли сохранить текст в этот файл, эти символы в нём будут потеряны."
                        "\nВсё равно сохранить?"_w;
        question.caption = "Внимание!"_w;
        question.flags = MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2;
        // The save waits for the answer, so nothing else may change the box meanwhile.
        question.applicationModal = true;
        return EndBusyAndGetPerson().ShowMessageBox(question) == IDYES;
    }

    TMemo& memo_;
    // The whole text as bytes while the box holds exactly it: set by the layer's own
    // replacements, dropped by the first edit. Saving a loaded list then needs no pass over
    // the component's text.
    std::string whole_;
    bool known_ = false;
    // What the text came from and in: a save changes it, as the box's text is the file's then.
    mutable ListFileOrigin origin_;
};

TMemo::TMemo(TComponent* owner)
    : TCustomEdit(owner,
                  new MemoBox([this] { TextEdited(); }, [this] { Change(); },
                              [this](const QList<QUrl>& urls) { LoadDropped(*this, urls); })),
      lines_(std::make_unique<MemoLines>(*this)) {
    box().Setup();
    InstallMemoAccessibility();
}

TMemo::~TMemo() = default;

MemoBox& TMemo::box() const {
    return *static_cast<MemoBox*>(Widget());
}

void TMemo::TextEdited() {
    static_cast<MemoLines&>(*lines_).Forget();
}

int TMemo::GetTextLen() const {
    return static_cast<int>(box().Characters());
}

void TMemo::Clear() {
    SetTextQuietly(Text());
}

void TMemo::SelectAll() {
    box().Send(Sci::SCI_SELECTALL);
}

int TMemo::SelStart() const {
    return box().CharactersBefore(box().Send(Sci::SCI_GETSELECTIONSTART));
}

int TMemo::SelLength() const {
    return box().CharactersBefore(box().Send(Sci::SCI_GETSELECTIONEND)) - SelStart();
}

void TMemo::SetSelStart(int position) {
    const long bytes = box().Send(Sci::SCI_POSITIONRELATIVE, 0, position);
    box().Send(Sci::SCI_GOTOPOS,
               position > 0 && bytes == 0 ? box().Send(Sci::SCI_GETLENGTH) : bytes);
}

void TMemo::SetScrollBars(TScrollStyle style) {
    scrollBars_ = style;
    box().setHorizontalScrollBarPolicy(
        style == ssHorizontal || style == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    box().setVerticalScrollBarPolicy(
        style == ssVertical || style == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TMemo::SetWordWrap(bool wrap) {
    box().Send(Sci::SCI_SETWRAPMODE, wrap ? Sci::SC_WRAP_WORD : Sci::SC_WRAP_NONE);
    // The component sets its own scroll bars with the wrap mode.
    SetScrollBars(scrollBars_);
}

void TMemo::SetWholeText(const Text& text) {
    MemoLines& lines = static_cast<MemoLines&>(*lines_);
    const bool changed = lines.Replace(ToCrLf(text.View()));
    lines.ForgetTheFile();
    if (changed) {
        Change();
    }
}

void TMemo::SetTextQuietly(const Text& text) {
    MemoLines& lines = static_cast<MemoLines&>(*lines_);
    lines.Replace(ToCrLf(text.View()));
    lines.ForgetTheFile();
}

bool TMemo::ReadOnly() const {
    return box().Send(Sci::SCI_GETREADONLY) != 0;
}

void TMemo::SetReadOnly(bool readOnly) {
    box().EnsureDocument();
    box().Send(Sci::SCI_SETREADONLY, readOnly);
    box().ApplyLook();
}
