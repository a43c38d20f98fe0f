// The reference of window_bench: the editing component as it comes, in a window of the
// message box's size, holding its text in UTF-8 with the box's face, and no layer around it.
// F5 puts the file named on the command line into it, as the program's load command does; F6
// shows the text's length, the caret's place and a report number in the window's title, so that the
// bench can see that its keys and clicks took effect without paying for that in the keys it
// measures.
#include <Qsci/qsciscintillabase.h>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>

namespace {

class BareWindow : public QsciScintillaBase {
  public:
    explicit BareWindow(QString path) : path_(std::move(path)) {}

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_F5) {
            QFile file(path_);
            if (!file.open(QIODevice::ReadOnly)) {
                qFatal("cannot read %s", qPrintable(path_));
            }
            const QByteArray bytes = file.readAll();
            SendScintilla(SCI_SETTEXT, bytes.constData());
            return;
        }
        if (e->key() == Qt::Key_F6) {
            // The number of the report tells a new one from the last.
            setWindowTitle(QStringLiteral("bare component: %1 %2 #%3")
                               .arg(SendScintilla(SCI_GETLENGTH))
                               .arg(SendScintilla(SCI_GETCURRENTPOS))
                               .arg(++reports_));
            return;
        }
        QsciScintillaBase::keyPressEvent(e);
    }

  private:
    QString path_;
    int reports_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        qFatal("usage: bare_window FILE");
    }
    BareWindow bare(QString::fromLocal8Bit(argv[1]));
    bare.SendScintilla(QsciScintillaBase::SCI_SETCODEPAGE, QsciScintillaBase::SC_CP_UTF8);
    // Lines end with CR LF, as in the box: Enter and a paste give them so.
    bare.SendScintilla(QsciScintillaBase::SCI_SETEOLMODE, QsciScintillaBase::SC_EOL_CRLF);
    bare.SendScintilla(QsciScintillaBase::SCI_STYLESETFONT, QsciScintillaBase::STYLE_DEFAULT,
                       "Liberation Mono");
    // 13 pixels at 96 dpi, in hundredths of a point.
    bare.SendScintilla(QsciScintillaBase::SCI_STYLESETSIZEFRACTIONAL,
                       QsciScintillaBase::STYLE_DEFAULT, 975);
    bare.SendScintilla(QsciScintillaBase::SCI_STYLECLEARALL);
    bare.setWindowTitle(QStringLiteral("bare component"));
    bare.resize(500, 175);
    bare.show();
    return application.exec();
}
