// The main window's stored layout: places and sizes in pixels at 96 dpi, fonts, texts,
// tab order, pop-up menus and the handlers each event calls.
#include "Main.h"

namespace {

constexpr FontDesc kLabelFont{"Courier New", -13, true};
constexpr FontDesc kBoxFont{"Courier New", -13, false};
constexpr FontDesc kSpeedFont{"Small Fonts", -9, false};
constexpr FontDesc kButtonFont{"Small Fonts", -9, true};

// A sample address, so the input checks pass from the start.
constexpr const char* kSampleFrom = "Mail@Example.com";
constexpr const char* kSampleTo = "mail@example.com";

FormDesc MakeLayout() {
    using K = ControlKind;
    FormDesc f;
    f.caption = "Oxa Brevolta";
    f.clientWidth = 510;
    f.clientHeight = 325;
    f.font = {"MS Sans Serif", -11, false};
    f.popupMenu = "HelpMenu";
    f.onCreate = "FormCreate";
    // Creation order is paint order: a later graphic control is drawn over an earlier one.
    f.controls = {
        // Latin O and T: screen readers get the Russian word.
        {"tFrom", K::Label, 5, 8, 50, 16, "OT:", kLabelFont, -1, coTransparent, nullptr, nullptr,
         nullptr, "From", "От"_w},
        // Latin K, O, M and the Cyrillic U.
        {"tTo", K::Label, 280, 8, 50, 16, "KOM\u0423:"_w, kLabelFont, -1, coTransparent, nullptr,
         nullptr, nullptr, "Mails"},
        {"tSubject", K::Label, 5, 33, 50, 16, "ТЕМА:"_w, kLabelFont, -1, coTransparent, nullptr,
         nullptr, nullptr, "Subject"},
        {"bMessLoad", K::SpeedButton, 5, 80, 175, 16, "ЗАГРУЗИТЬ ТЕКСТ ИЗ ФАЙЛА"_w, kSpeedFont, -1,
         0, nullptr, "bMessLoadClick"},
        {"bMessSave", K::SpeedButton, 5, 95, 175, 16, "СОХРАНИТЬ ТЕКСТ В ФАЙЛ"_w, kSpeedFont, -1, 0,
         nullptr, "bMessSaveClick"},
        {"bMailLoad", K::SpeedButton, 330, 80, 175, 16, "ЗАГРУЗИТЬ АДРЕСА ИЗ ФАЙЛА"_w, kSpeedFont,
         -1, 0, nullptr, "bMailLoadClick"},
        {"bMailSave", K::SpeedButton, 330, 95, 175, 16, "СОХРАНИТЬ АДРЕСА В ФАЙЛ"_w, kSpeedFont, -1,
         0, nullptr, "bMailSaveClick"},
        {"tOxa",
         K::Label,
         230,
         72,
         51,
         16,
         "Oxa",
         {"Arial", -13, true},
         -1,
         coTransparent | coAlignCenter,
         nullptr,
         "tOxaClick"},
        {"tBrev",
         K::Label,
         220,
         80,
         68,
         26,
         " BREV",
         {"Arial Black", -19, true},
         -1,
         coTransparent | coAlignCenter,
         nullptr,
         "tOxaClick"},
        {"tOlta",
         K::Label,
         209,
         100,
         91,
         16,
         "OLTA",
         {"Fixedsys", -19, false},
         -1,
         coTransparent | coAlignCenter,
         nullptr,
         "tOxaClick"},
        {"Mails", K::Memo, 330, 5, 175, 71, kSampleTo, kBoxFont, 2, coScrollVertical, "pMail",
         nullptr, "MessageChange"},
        {"Subject", K::Edit, 55, 30, 210, 24, "Привет!"_w, kBoxFont, 1, 0, nullptr, nullptr,
         "MessageChange"},
        {"Message", K::Memo, 5, 115, 500, 175, "Текст сообщения."_w, kBoxFont, 3,
         coScrollVertical | coScrollHorizontal, "pMess", nullptr, "MessageChange", nullptr,
         "Текст сообщения"_w},
        // One space between letters, six between the words.
        {"mStart", K::Button, 5, 295, 225, 24, "С О З Д А Т Ь      П И С Ь М А"_w, kButtonFont, 4,
         0, nullptr, "mStartClick"},
        // Five spaces between the words; the Cyrillic soft sign is followed by a Latin I.
        {"mQuit", K::Button, 280, 295, 225, 24, "З А К Р \u042cI Т Ь     П Р О Г Р А М М У"_w,
         kButtonFont, 5, 0, nullptr, "mQuitClick"},
        {"From", K::Edit, 55, 5, 210, 24, kSampleFrom, kBoxFont, 0, 0, nullptr, nullptr,
         "MessageChange"},
        {"Progress", K::ProgressBar, 5, 60, 315, 11, "", FontDesc{}, 6, 0, nullptr, nullptr,
         nullptr, nullptr, "Создание писем"_w},
    };
    f.popupMenus = {"pMess", "pMail", "HelpMenu"};
    f.menuItems = {
        {"pMess", "msSelectAll", "Выделить всё"_w, 16449, "msSelectAllClick"},
        {"pMess", "msLoad", "Загрузить из файла"_w, 16460, "bMessLoadClick"},
        {"pMess", "msSave", "Сохранить в файл"_w, 16467, "bMessSaveClick"},
        {"pMail", "mmSelectAll", "Выделить всё"_w, 16449, "mmSelectAllClick"},
        {"pMail", "mmLoad", "Загрузить из файла"_w, 32844, "bMailLoadClick"},
        {"pMail", "mmSave", "Сохранить в файл"_w, 32851, "bMailSaveClick"},
        {"HelpMenu", "mHelp", "Помощь"_w, 112, "tOxaClick", false},
    };
    f.components = {
        {"BrowseDlg",
         [](TComponent* owner) {
             auto* dialog = new TBrowseDlg(owner);
             dialog->SetOptions(BrowseFlags{bdReturnOnlyFsDirs});
             dialog->SetRoot(brDesktop);
             dialog->SetTitle("Укажите каталог для создания набора писем..."_w);
             return dialog;
         }},
        {"OpenDialog",
         [](TComponent* owner) {
             auto* dialog = new TOpenDialog(owner);
             dialog->SetDefaultExt("txt");
             dialog->SetFileEditStyle(fsEdit);
             dialog->SetFilter("Текстовые файлы|*.tx*;*.dos;*.diz|Все файлы|*.*"_w);
             dialog->SetOptions({ofPathMustExist, ofFileMustExist});
             return dialog;
         }},
        {"SaveDialog",
         [](TComponent* owner) {
             auto* dialog = new TSaveDialog(owner);
             dialog->SetDefaultExt("txt");
             dialog->SetFileEditStyle(fsEdit);
             dialog->SetFilter("Текстовые файлы|*.txt|Все файлы|*.*"_w);
             dialog->SetOptions({ofOverwritePrompt, ofPathMustExist});
             return dialog;
         }},
    };
    return f;
}

}  // namespace

const FormDesc& MainFrameLayout() {
    static const FormDesc layout = MakeLayout();
    return layout;
}
