// The main window's stored layout: places and sizes in pixels at 96 dpi, fonts, texts,
// tab order, pop-up menus and the handlers each event calls, each row naming the member it
// fills and the handlers by pointer, so the compiler checks the wiring.
#include "Main.h"

#include "LayoutReader.h"

namespace {

constexpr FontDesc kLabelFont{"Courier New", -13, true};
constexpr FontDesc kBoxFont{"Courier New", -13, false};
constexpr FontDesc kSpeedFont{"Small Fonts", -9, false};
constexpr FontDesc kButtonFont{"Small Fonts", -9, true};

// A sample address, so the input checks pass from the start.
constexpr const char* kSampleFrom = "Mail@Example.com";
constexpr const char* kSampleTo = "mail@example.com";

constexpr FontDesc kOxaFont{"Arial", -13, true};
constexpr FontDesc kBrevFont{"Arial Black", -19, true};
constexpr FontDesc kOltaFont{"Fixedsys", -19, false};
constexpr unsigned kLogo = coTransparent | coAlignCenter;

// Each row names its member once; the member's type in Main.h is the control's kind.
#define MEMBER(name) LAYOUT_MEMBER(TMainFrame, name)

FormDesc MakeLayout() {
    using F = TMainFrame;
    FormDesc f;
    f.caption = "Oxa Brevolta";
    f.clientWidth = 510;
    f.clientHeight = 325;
    f.font = {"MS Sans Serif", -11, false};
    f.popupMenu = MEMBER(HelpMenu);
    f.onCreate = &F::FormCreate;
    // Creation order is paint order: a later graphic control is drawn over an earlier one.
    // Member, left, top, width, height, text, font, tab order, options, pop-up menu, OnClick,
    // OnChange, focus control, name for screen readers.
    f.controls = {
        // Latin O and T: screen readers get the Russian word.
        {MEMBER(tFrom), 5, 8, 50, 16, "OT:", kLabelFont, -1, coTransparent, nullptr, nullptr,
         nullptr, MEMBER(From), "От"_w},
        // Latin K, O, M and the Cyrillic U.
        {MEMBER(tTo), 280, 8, 50, 16, "KOM\u0423:"_w, kLabelFont, -1, coTransparent, nullptr,
         nullptr, nullptr, MEMBER(Mails)},
        {MEMBER(tSubject), 5, 33, 50, 16, "ТЕМА:"_w, kLabelFont, -1, coTransparent, nullptr,
         nullptr, nullptr, MEMBER(Subject)},
        {MEMBER(bMessLoad), 5, 80, 175, 16, "ЗАГРУЗИТЬ ТЕКСТ ИЗ ФАЙЛА"_w, kSpeedFont, -1, 0,
         nullptr, &F::bMessLoadClick},
        {MEMBER(bMessSave), 5, 95, 175, 16, "СОХРАНИТЬ ТЕКСТ В ФАЙЛ"_w, kSpeedFont, -1, 0, nullptr,
         &F::bMessSaveClick},
        {MEMBER(bMailLoad), 330, 80, 175, 16, "ЗАГРУЗИТЬ АДРЕСА ИЗ ФАЙЛА"_w, kSpeedFont, -1, 0,
         nullptr, &F::bMailLoadClick},
        {MEMBER(bMailSave), 330, 95, 175, 16, "СОХРАНИТЬ АДРЕСА В ФАЙЛ"_w, kSpeedFont, -1, 0,
         nullptr, &F::bMailSaveClick},
        {MEMBER(tOxa), 230, 72, 51, 16, "Oxa", kOxaFont, -1, kLogo, nullptr, &F::tOxaClick},
        {MEMBER(tBrev), 220, 80, 68, 26, " BREV", kBrevFont, -1, kLogo, nullptr, &F::tOxaClick},
        {MEMBER(tOlta), 209, 100, 91, 16, "OLTA", kOltaFont, -1, kLogo, nullptr, &F::tOxaClick},
        {MEMBER(Mails), 330, 5, 175, 71, kSampleTo, kBoxFont, 2, coScrollVertical, MEMBER(pMail),
         nullptr, &F::MessageChange},
        {MEMBER(Subject), 55, 30, 210, 24, "Привет!"_w, kBoxFont, 1, 0, nullptr, nullptr,
         &F::MessageChange},
        {MEMBER(Message), 5, 115, 500, 175, "Текст сообщения."_w, kBoxFont, 3,
         coScrollVertical | coScrollHorizontal, MEMBER(pMess), nullptr, &F::MessageChange, nullptr,
         "Текст сообщения"_w},
        // One space between letters, six between the words.
        {MEMBER(mStart), 5, 295, 225, 24, "С О З Д А Т Ь      П И С Ь М А"_w, kButtonFont, 4, 0,
         nullptr, &F::mStartClick},
        // Five spaces between the words; the Cyrillic soft sign is followed by a Latin I.
        {MEMBER(mQuit), 280, 295, 225, 24, "З А К Р \u042cI Т Ь     П Р О Г Р А М М У"_w,
         kButtonFont, 5, 0, nullptr, &F::mQuitClick},
        {MEMBER(From), 55, 5, 210, 24, kSampleFrom, kBoxFont, 0, 0, nullptr, nullptr,
         &F::MessageChange},
        {MEMBER(Progress), 5, 60, 315, 11, "", FontDesc{}, 6, 0, nullptr, nullptr, nullptr, nullptr,
         "Создание писем"_w},
    };
    f.popupMenus = {MEMBER(pMess), MEMBER(pMail), MEMBER(HelpMenu)};
    f.menuItems = {
        {MEMBER(pMess), MEMBER(msSelectAll), "Выделить всё"_w, ShortCut('A', ssCtrl),
         &F::msSelectAllClick},
        {MEMBER(pMess), MEMBER(msLoad), "Загрузить из файла"_w, ShortCut('L', ssCtrl),
         &F::bMessLoadClick},
        {MEMBER(pMess), MEMBER(msSave), "Сохранить в файл"_w, ShortCut('S', ssCtrl),
         &F::bMessSaveClick},
        {MEMBER(pMail), MEMBER(mmSelectAll), "Выделить всё"_w, ShortCut('A', ssCtrl),
         &F::mmSelectAllClick},
        {MEMBER(pMail), MEMBER(mmLoad), "Загрузить из файла"_w, ShortCut('L', ssAlt),
         &F::bMailLoadClick},
        {MEMBER(pMail), MEMBER(mmSave), "Сохранить в файл"_w, ShortCut('S', ssAlt),
         &F::bMailSaveClick},
        {MEMBER(HelpMenu), MEMBER(mHelp), "Помощь"_w, ShortCut(VK_F1), &F::tOxaClick, false},
    };
    f.components = {
        Component(MEMBER(BrowseDlg),
                  [](TBrowseDlg& dialog) {
                      dialog.SetOptions(BrowseFlags{bdReturnOnlyFsDirs});
                      dialog.SetRoot(brDesktop);
                      dialog.SetTitle("Укажите каталог для создания набора писем..."_w);
                  }),
        Component(MEMBER(OpenDialog),
                  [](TOpenDialog& dialog) {
                      dialog.SetDefaultExt("txt");
                      dialog.SetFileEditStyle(fsEdit);
                      dialog.SetFilter("Текстовые файлы|*.tx*;*.dos;*.diz|Все файлы|*.*"_w);
                      dialog.SetOptions({ofPathMustExist, ofFileMustExist});
                  }),
        Component(MEMBER(SaveDialog),
                  [](TSaveDialog& dialog) {
                      dialog.SetDefaultExt("txt");
                      dialog.SetFileEditStyle(fsEdit);
                      dialog.SetFilter("Текстовые файлы|*.txt|Все файлы|*.*"_w);
                      dialog.SetOptions({ofOverwritePrompt, ofPathMustExist});
                  }),
    };
    return f;
}

#undef MEMBER

}  // namespace

const FormDesc& MainFrameLayout() {
    static const FormDesc layout = MakeLayout();
    return layout;
}
