#include "Memo.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextBlock>

#include "ListFile.h"
#include "QtText.h"

namespace {

// A line read from a multi-line box gives at most this many characters.
constexpr qsizetype kLineReadLimit = 4096;

class MemoWidget : public QPlainTextEdit {
  protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Shift+Enter would put a line separator inside the block, which no text of the box
        // can express; a memo knows one line break only.
        if (event->matches(QKeySequence::InsertLineSeparator)) {
            QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier,
                            event->text(), event->isAutoRepeat(),
                            static_cast<quint16>(event->count()));
            QPlainTextEdit::keyPressEvent(&plain);
            return;
        }
        QString typed = event->text();
        if (!typed.isEmpty() && MakeRepresentable(typed)) {
            QKeyEvent replaced(event->type(), event->key(), event->modifiers(), typed,
                               event->isAutoRepeat(), static_cast<quint16>(event->count()));
            QPlainTextEdit::keyPressEvent(&replaced);
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
    void insertFromMimeData(const QMimeData* source) override {
        if (!source->hasText()) {
            return;
        }
        QString text = source->text();
        MakeRepresentable(text);
        insertPlainText(text);
    }
    void inputMethodEvent(QInputMethodEvent* event) override {
        QString commit = event->commitString();
        if (MakeRepresentable(commit)) {
            QInputMethodEvent replaced(event->preeditString(), event->attributes());
            replaced.setCommitString(commit, event->replacementStart(), event->replacementLength());
            QPlainTextEdit::inputMethodEvent(&replaced);
            return;
        }
        QPlainTextEdit::inputMethodEvent(event);
    }
};

// The text of a Text for a multi-line box: each of CR LF, LF and CR is one line break.
QString MemoTextOf(std::string_view bytes) {
    QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* data = out.data();
    qsizetype n = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r') {
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                ++i;
            }
            data[n++] = QLatin1Char('\n');
        } else {
            data[n++] = QChar(cp1251::ToUnicode(c));
        }
    }
    out.truncate(n);
    return out;
}

}  // namespace

class TMemo::MemoLines : public TStrings {
  public:
    explicit MemoLines(TMemo& memo) : memo_(memo) {}

    QTextDocument* Document() const {
        return static_cast<QPlainTextEdit*>(memo_.Widget())->document();
    }

    int Count() const override {
        const QTextDocument* doc = Document();
        const int blocks = doc->blockCount();
        return doc->lastBlock().length() <= 1 ? blocks - 1 : blocks;
    }

    Text Strings(int index) const override {
        Text out;
        if (index >= 0 && index < Count()) {
            AppendFromQString(out.Bytes(), Document()->findBlockByNumber(index).text(),
                              kLineReadLimit);
        }
        return out;
    }

    Text GetText() const override { return Text(known_ ? whole_ : ReadWholeText()); }

    void SetText(const Text& text) override { memo_.SetWholeText(text); }
    void Clear() override { memo_.Clear(); }

    void Add(const Text& line) override {
        const Text whole = GetText();
        const bool endsWithBreak = whole.IsEmpty() || Document()->lastBlock().length() <= 1;
        memo_.SetWholeText(whole + (endsWithBreak ? "" : "\r\n") + line + "\r\n");
    }

    void LoadFromFile(const Text& fileName) override {
        // The whole file is compared, what follows a zero byte included; only then does the
        // box take the text before that byte, and it counts as a change even where the box
        // held that text already.
        std::string whole = ReadWholeListFile(fileName);
        if (!Holds(whole)) {
            whole.resize(ListText(whole).size());
            Replace(std::move(whole));
            memo_.Change();
        }
    }

    void SaveToFile(const Text& fileName) const override {
        if (known_) {
            WriteListFile(fileName, whole_);
        } else {
            WriteListFile(fileName, ReadWholeText());
        }
    }

    // Puts `whole` (line breaks already CR LF) into the box without a notification, unless
    // the box holds that text already; true if it did not.
    bool Replace(std::string whole) {
        if (Holds(whole)) {
            return false;
        }
        memo_.quiet_ = true;
        static_cast<QPlainTextEdit*>(memo_.Widget())->setPlainText(MemoTextOf(whole));
        memo_.quiet_ = false;
        whole_ = std::move(whole);
        known_ = true;
        return true;
    }

    // Any change of the document makes the kept text stale.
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

    // The raw text keeps every character as it is (toPlainText would turn non-breaking
    // spaces into spaces) and separates blocks by U+2029, which stands for CR LF.
    std::string ReadWholeText() const {
        const QString raw = Document()->toRawText();
        std::string out;
        out.reserve(static_cast<std::size_t>(memo_.GetTextLen()));
        for (const QChar c : raw) {
            if (c == QChar::ParagraphSeparator) {
                out += "\r\n";
            } else {
                const int byte = cp1251::ByteOf(c.unicode());
                out += static_cast<char>(byte < 0 ? '?' : byte);
            }
        }
        return out;
    }

    TMemo& memo_;
    // The whole text as bytes while the document holds exactly it: set by the layer's own
    // replacements, dropped by the first edit. Saving a loaded list then needs no pass over
    // the document, whose text is slow to gather.
    std::string whole_;
    bool known_ = false;
};

TMemo::TMemo(TComponent* owner)
    : TCustomEdit(owner, new MemoWidget), lines_(std::make_unique<MemoLines>(*this)) {
    auto* edit = static_cast<QPlainTextEdit*>(Widget());
    edit->setTabChangesFocus(true);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    QObject::connect(edit, &QPlainTextEdit::textChanged, [this] {
        if (!quiet_) {
            Change();
        }
    });
    QObject::connect(edit->document(), &QTextDocument::contentsChange,
                     [this] { static_cast<MemoLines&>(*lines_).Forget(); });
}

TMemo::~TMemo() = default;

int TMemo::GetTextLen() const {
    // Each block separator stands for CR LF, and the document counts one extra at its end.
    const QTextDocument* doc = static_cast<QPlainTextEdit*>(Widget())->document();
    return doc->characterCount() + doc->blockCount() - 2;
}

void TMemo::Clear() {
    SetTextQuietly(Text());
}

void TMemo::SelectAll() {
    static_cast<QPlainTextEdit*>(Widget())->selectAll();
}

void TMemo::SetScrollBars(TScrollStyle style) {
    auto* edit = static_cast<QPlainTextEdit*>(Widget());
    edit->setHorizontalScrollBarPolicy(
        style == ssHorizontal || style == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    edit->setVerticalScrollBarPolicy(
        style == ssVertical || style == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TMemo::SetWordWrap(bool wrap) {
    static_cast<QPlainTextEdit*>(Widget())->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth
                                                                 : QPlainTextEdit::NoWrap);
}

void TMemo::SetWholeText(const Text& text) {
    if (static_cast<MemoLines&>(*lines_).Replace(ToCrLf(text.View()))) {
        Change();
    }
}

void TMemo::SetTextQuietly(const Text& text) {
    static_cast<MemoLines&>(*lines_).Replace(ToCrLf(text.View()));
}

bool TMemo::ReadOnly() const {
    return static_cast<QPlainTextEdit*>(Widget())->isReadOnly();
}

void TMemo::SetReadOnly(bool readOnly) {
    static_cast<QPlainTextEdit*>(Widget())->setReadOnly(readOnly);
}
