// The main window's stored layout: places and sizes in pixels at 96 dpi, fonts, texts,
// tab order, pop-up menus and the handlers each event calls, each row naming its fields, the
// member it fills and the handlers by pointer, so the compiler checks the wiring.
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

// One row a line where it fits, the settings in the order the rows declare them.
// clang-format off
FormDesc<TMainFrame> MakeLayout() {
    using F = TMainFrame;
    return {
        .caption = "Oxa Brevolta",
        .clientWidth = 510, .clientHeight = 325,
        .font = {"MS Sans Serif", -11, false},
        .popupMenu = MEMBER(HelpMenu),
        .onCreate = &F::FormCreate,
        .controls = {
            // Latin O and T: screen readers get the Russian word.
            {.member = MEMBER(tFrom), .left = 5, .top = 8, .width = 50, .height = 16,
             .text = "OT:", .font = kLabelFont, .options = coTransparent,
             .focusControl = MEMBER(From), .accessibleName = "От"_w},
            // Latin K, O, M and the Cyrillic U.
            {.member = MEMBER(tTo), .left = 280, .top = 8, .width = 50, .height = 16,
             .text = "KOM\u0423:"_w, .font = kLabelFont, .options = coTransparent,
             .focusControl = MEMBER(Mails)},
            {.member = MEMBER(tSubject), .left = 5, .top = 33, .width = 50, .height = 16,
             .text = "ТЕМА:"_w, .font = kLabelFont, .options = coTransparent,
             .focusControl = MEMBER(Subject)},
            {.member = MEMBER(bMessLoad), .left = 5, .top = 80, .width = 175, .height = 16,
             .text = "ЗАГРУЗИТЬ ТЕКСТ ИЗ ФАЙЛА"_w, .font = kSpeedFont,
             .onClick = &F::bMessLoadClick},
            {.member = MEMBER(bMessSave), .left = 5, .top = 95, .width = 175, .height = 16,
             .text = "СОХРАНИТЬ ТЕКСТ В ФАЙЛ"_w, .font = kSpeedFont,
             .onClick = &F::bMessSaveClick},
            {.member = MEMBER(bMailLoad), .left = 330, .top = 80, .width = 175, .height = 16,
             .text = "ЗАГРУЗИТЬ АДРЕСА ИЗ ФАЙЛА"_w, .font = kSpeedFont,
             .onClick = &F::bMailLoadClick},
            {.member = MEMBER(bMailSave), .left = 330, .top = 95, .width = 175, .height = 16,
             .text = "СОХРАНИТЬ АДРЕСА В ФАЙЛ"_w, .font = kSpeedFont,
             .onClick = &F::bMailSaveClick},
            {.member = MEMBER(tOxa), .left = 230, .top = 72, .width = 51, .height = 16,
             .text = "Oxa", .font = kOxaFont, .options = kLogo, .onClick = &F::tOxaClick},
            {.member = MEMBER(tBrev), .left = 220, .top = 80, .width = 68, .height = 26,
             .text = " BREV", .font = kBrevFont, .options = kLogo, .onClick = &F::tOxaClick},
            {.member = MEMBER(tOlta), .left = 209, .top = 100, .width = 91, .height = 16,
             .text = "OLTA", .font = kOltaFont, .options = kLogo, .onClick = &F::tOxaClick},
            {.member = MEMBER(Mails), .left = 330, .top = 5, .width = 175, .height = 71,
             .text = kSampleTo, .font = kBoxFont, .tabOrder = 2, .options = coScrollVertical,
             .popupMenu = MEMBER(pMail), .onChange = &F::MessageChange},
            {.member = MEMBER(Subject), .left = 55, .top = 30, .width = 210, .height = 24,
             .text = "Привет!"_w, .font = kBoxFont, .tabOrder = 1,
             .onChange = &F::MessageChange},
            {.member = MEMBER(Message), .left = 5, .top = 115, .width = 500, .height = 175,
             .text = "Текст сообщения."_w, .font = kBoxFont, .tabOrder = 3,
             .options = coScrollVertical | coScrollHorizontal, .popupMenu = MEMBER(pMess),
             .onChange = &F::MessageChange, .accessibleName = "Текст сообщения"_w},
            // One space between letters, six between the words.
            {.member = MEMBER(mStart), .left = 5, .top = 295, .width = 225, .height = 24,
             .text = "С О З Д А Т Ь      П И С Ь М А"_w, .font = kButtonFont, .tabOrder = 4,
             .onClick = &F::mStartClick},
            // Five spaces between the words; the Cyrillic soft sign is followed by a Latin I.
            {.member = MEMBER(mQuit), .left = 280, .top = 295, .width = 225, .height = 24,
             .text = "З А К Р \u042cI Т Ь     П Р О Г Р А М М У"_w, .font = kButtonFont,
             .tabOrder = 5, .onClick = &F::mQuitClick},
            {.member = MEMBER(From), .left = 55, .top = 5, .width = 210, .height = 24,
             .text = kSampleFrom, .font = kBoxFont, .tabOrder = 0,
             .onChange = &F::MessageChange},
            {.member = MEMBER(Progress), .left = 5, .top = 60, .width = 315, .height = 11,
             .tabOrder = 6, .accessibleName = "Создание писем"_w},
        },
        // Each pop-up menu is built from the items that name it.
        .menuItems = {
            {.menu = MEMBER(pMess), .member = MEMBER(msSelectAll), .caption = "Выделить всё"_w,
             .shortCut = ShortCut('A', ssCtrl), .onClick = &F::msSelectAllClick},
            {.menu = MEMBER(pMess), .member = MEMBER(msLoad), .caption = "Загрузить из файла"_w,
             .shortCut = ShortCut('L', ssCtrl), .onClick = &F::bMessLoadClick},
            {.menu = MEMBER(pMess), .member = MEMBER(msSave), .caption = "Сохранить в файл"_w,
             .shortCut = ShortCut('S', ssCtrl), .onClick = &F::bMessSaveClick},
            {.menu = MEMBER(pMail), .member = MEMBER(mmSelectAll), .caption = "Выделить всё"_w,
             .shortCut = ShortCut('A', ssCtrl), .onClick = &F::mmSelectAllClick},
            {.menu = MEMBER(pMail), .member = MEMBER(mmLoad), .caption = "Загрузить из файла"_w,
             .shortCut = ShortCut('L', ssAlt), .onClick = &F::bMailLoadClick},
            {.menu = MEMBER(pMail), .member = MEMBER(mmSave), .caption = "Сохранить в файл"_w,
             .shortCut = ShortCut('S', ssAlt), .onClick = &F::bMailSaveClick},
            {.menu = MEMBER(HelpMenu), .member = MEMBER(mHelp), .caption = "Помощь"_w,
             .shortCut = ShortCut(VK_F1), .onClick = &F::tOxaClick, .visible = false},
        },
        .components = {
            Component(MEMBER(BrowseDlg), [](TBrowseDlg& dialog) {
                dialog.SetOptions(BrowseFlags{bdReturnOnlyFsDirs});
                dialog.SetRoot(brDesktop);
                dialog.SetTitle("Укажите каталог для создания набора писем..."_w);
            }),
            Component(MEMBER(OpenDialog), [](TOpenDialog& dialog) {
                dialog.SetDefaultExt("txt");
                dialog.SetFileEditStyle(fsEdit);
                dialog.SetFilter("Текстовые файлы|*.tx*;*.dos;*.diz|Все файлы|*.*"_w);
                dialog.SetOptions({ofPathMustExist, ofFileMustExist});
            }),
            Component(MEMBER(SaveDialog), [](TSaveDialog& dialog) {
                dialog.SetDefaultExt("txt");
                dialog.SetFileEditStyle(fsEdit);
                dialog.SetFilter("Текстовые файлы|*.txt|Все файлы|*.*"_w);
                dialog.SetOptions({ofOverwritePrompt, ofPathMustExist});
            }),
        },
    };
}
// clang-format on

#undef MEMBER

}  // namespace

const FormDesc<TMainFrame>& MainFrameLayout() {
    static const FormDesc<TMainFrame> layout = MakeLayout();
    return layout;
}
