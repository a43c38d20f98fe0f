#include "Accessibility.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QValidator>
#include <algorithm>
#include <climits>
#include <vector>

#include "Controls.h"
#include "Menus.h"
#include "QtText.h"
#include "TextBoxAccessible.h"

namespace {

constexpr const char* kSharedAction = "vclSharedAction";
constexpr const char* kSharedKeys = "vclSharedKeys";

// A form: a frame whose controls come in tab order, then the others as they were created.
// The widgets' own order is their painting order, which must stay as laid out.
class FormAccessible : public QAccessibleWidget {
  public:
    explicit FormAccessible(QWidget* form) : QAccessibleWidget(form, QAccessible::Window) {}

    int childCount() const override { return static_cast<int>(Ordered().size()); }

    QAccessibleInterface* child(int index) const override {
        const std::vector<QAccessibleInterface*> children = Ordered();
        return index >= 0 && index < static_cast<int>(children.size()) ? children[index] : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const std::vector<QAccessibleInterface*> children = Ordered();
        const auto at = std::find(children.begin(), children.end(), child);
        return at == children.end() ? -1 : static_cast<int>(at - children.begin());
    }

  private:
    std::vector<QAccessibleInterface*> Ordered() const {
        std::vector<QAccessibleInterface*> children;
        const int count = QAccessibleWidget::childCount();
        for (int i = 0; i < count; ++i) {
            if (QAccessibleInterface* child = QAccessibleWidget::child(i)) {
                children.push_back(child);
            }
        }
        std::stable_sort(children.begin(), children.end(),
                         [](const QAccessibleInterface* a, const QAccessibleInterface* b) {
                             return TabPlace(a) < TabPlace(b);
                         });
        return children;
    }

    static int TabPlace(const QAccessibleInterface* child) {
        const auto* widget = qobject_cast<const QWidget*>(child->object());
        const TControl* control = widget ? TControl::FromWidget(widget) : nullptr;
        if (!control || control->Widget() != widget || control->TabOrder() < 0) {
            return INT_MAX;
        }
        return control->TabOrder();
    }
};

// A one-line box: the class library's and every line edit of Qt's own in the dialogs. Qt's own
// description calls a read-only line edit editable too, and lets an assistive tool change its
// text all the same; a locked box must be neither. Its pieces by word never end for some texts.
class EditAccessible : public TextBoxAccessible {
  public:
    explicit EditAccessible(QLineEdit* line) : TextBoxAccessible(line) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) {
            return Shown();
        }
        QString text = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Description && text.isEmpty()) {
            text = Line()->placeholderText();
        }
        return text;
    }

    void setText(QAccessible::Text kind, const QString& text) override {
        if (kind != QAccessible::Value) {
            QAccessibleWidget::setText(kind, text);
        } else if (!Line()->isReadOnly()) {
            Line()->setText(text);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (Line()->isReadOnly()) {
            state.readOnly = true;
        } else {
            state.editable = true;
        }
        state.passwordEdit = Line()->echoMode() != QLineEdit::Normal;
        state.selectableText = true;
        return state;
    }

    // The text interface, in characters of the box's text.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index == 0 && Line()->hasSelectedText()) {
            *start = Line()->selectionStart();
            *end = *start + Line()->selectionLength();
        }
    }
    int selectionCount() const override { return Line()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index == 0) {
            Line()->deselect();
        }
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0) {
            Line()->setSelection(start, end - start);
        }
    }
    int cursorPosition() const override { return Line()->cursorPosition(); }
    void setCursorPosition(int position) override { Line()->setCursorPosition(position); }
    QString text(int start, int end) const override {
        if (end < 0) {
            end = characterCount();
        }
        return start < 0 || start > end ? QString() : Shown().mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(Line()->text().size()); }

    // Measured from the caret, the one place whose position the box tells.
    QRect characterRect(int offset) const override {
        const QLineEdit* line = Line();
        const QString text = line->text();
        if (offset < 0 || offset > text.size()) {
            return {};
        }
        const QRect caret = line->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const QFontMetrics metrics(line->font());
        const int x = caret.x() + metrics.horizontalAdvance(text.left(offset)) -
                      metrics.horizontalAdvance(text.left(line->cursorPosition()));
        const int width = offset < text.size() ? metrics.horizontalAdvance(text.at(offset)) : 0;
        return {line->mapToGlobal(QPoint(x, caret.y())), QSize(width, caret.height())};
    }
    int offsetAtPoint(const QPoint& point) const override {
        return Line()->cursorPositionAt(Line()->mapFromGlobal(point));
    }
    void scrollToSubstring(int start, int end) override {
        Line()->setCursorPosition(end);
        Line()->setCursorPosition(start);
    }

    // Editing goes through the box's own text, so its code-page rule and its change
    // notification apply; a read-only box refuses it.
    void deleteText(int start, int end) override {
        Edit([&](QString& text) { text.remove(start, end - start); });
    }
    void insertText(int offset, const QString& inserted) override {
        Edit([&](QString& text) { text.insert(offset, inserted); });
    }
    void replaceText(int start, int end, const QString& replacement) override {
        Edit([&](QString& text) { text.replace(start, end - start, replacement); });
    }

  private:
    QLineEdit* Line() const { return static_cast<QLineEdit*>(widget()); }
    // What the box shows: a password box tells its length, never its text.
    QString Shown() const {
        return Line()->echoMode() == QLineEdit::Normal ? Line()->text() : Line()->displayText();
    }

    template <class Change>
    void Edit(Change change) {
        if (Line()->isReadOnly()) {
            return;
        }
        QString text = Line()->text();
        change(text);
        Line()->setText(text);
    }
};

// A button or a label that runs the same handler as a menu item: a button offers its press
// with the item's shortcut, a label the item's caption as its action, which runs what a
// click runs.
class SharedActionAccessible : public QAccessibleWidget {
  public:
    SharedActionAccessible(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Accelerator) {
            return Keys();
        }
        QString text = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && text.isEmpty()) {
            if (const auto* label = qobject_cast<const QLabel*>(widget())) {
                text = label->text();
            }
        }
        return text;
    }

    QStringList actionNames() const override {
        return QStringList{Action()} + QAccessibleWidget::actionNames();
    }

    QString localizedActionName(const QString& name) const override {
        return name == Action() && !IsButton() ? name
                                               : QAccessibleWidget::localizedActionName(name);
    }

    QString localizedActionDescription(const QString& name) const override {
        return name == Action() && !IsButton()
                   ? name
                   : QAccessibleWidget::localizedActionDescription(name);
    }

    // Runs after the request returns, as a click would come: the handler may open a box and
    // wait for the person, while the tool that asked waits for its answer.
    void doAction(const QString& name) override {
        if (name != Action()) {
            return QAccessibleWidget::doAction(name);
        }
        if (!widget()->isEnabled()) {
            return;
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget())) {
            return button->animateClick();
        }
        QWidget* const target = widget();
        QMetaObject::invokeMethod(
            target,
            [target] {
                if (TControl* control = TControl::FromWidget(target)) {
                    DispatchEvent(control->OnClick, control);
                }
            },
            Qt::QueuedConnection);
    }

    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == Action()) {
            return Keys().isEmpty() ? QStringList() : QStringList{Keys()};
        }
        return QAccessibleWidget::keyBindingsForAction(name);
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        auto related = QAccessibleWidget::relations(match);
        const auto* label = qobject_cast<const QLabel*>(widget());
        if (label && label->buddy() && (match & QAccessible::Labelled)) {
            related.append(
                {QAccessible::queryAccessibleInterface(label->buddy()), QAccessible::Labelled});
        }
        return related;
    }

  private:
    bool IsButton() const { return qobject_cast<const QAbstractButton*>(widget()) != nullptr; }
    QString Action() const {
        return IsButton() ? pressAction() : widget()->property(kSharedAction).toString();
    }
    QString Keys() const { return widget()->property(kSharedKeys).toString(); }
};

// A menu item: the item's action shows its caption and its shortcut's text apart by a tab
// (Menus.h); a listener hears the caption as the name and the shortcut as its key.
class MenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    MenuItemAccessible(QAction* action, QMenu* menu) : action_(action), menu_(menu) {}

    bool isValid() const override { return action_ && menu_; }
    QObject* object() const override { return action_; }
    QWindow* window() const override { return menu_ ? menu_->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(menu_);
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
            case QAccessible::Name:
                return Shown().section(QLatin1Char('\t'), 0, 0);
            case QAccessible::Accelerator:
                return Keys();
            default:
                return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        return menu_->actionGeometry(action_).translated(menu_->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::Role role() const override {
        return action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !menu_->isVisible() || !action_->isVisible();
        state.focusable = true;
        state.focused = menu_->activeAction() == action_;
        state.selected = state.focused;
        state.disabled = !action_->isEnabled();
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && action_->isEnabled()) {
            action_->trigger();
        }
    }
    // In the toolkit's form "mnemonic;key sequence;shortcut": a screen reader reads the
    // shortcut of a menu item from the third part alone.
    QStringList keyBindingsForAction(const QString& name) const override {
        return name == pressAction() && !Keys().isEmpty()
                   ? QStringList{QStringLiteral(";;") + Keys()}
                   : QStringList();
    }

  private:
    QString Shown() const { return action_ ? action_->text() : QString(); }
    QString Keys() const { return Shown().section(QLatin1Char('\t'), 1); }

    QPointer<QAction> action_;
    QPointer<QMenu> menu_;
};

QAccessibleInterface* Describe(const QString&, QObject* object) {
    if (auto* action = qobject_cast<QAction*>(object)) {
        if (!TMenuItem::FromAction(action)) {
            return nullptr;
        }
        for (QObject* owner : action->associatedObjects()) {
            if (auto* menu = qobject_cast<QMenu*>(owner)) {
                return new MenuItemAccessible(action, menu);
            }
        }
        return nullptr;
    }
    // Every line edit, Qt's own in the file dialogs included.
    if (auto* line = qobject_cast<QLineEdit*>(object)) {
        return new EditAccessible(line);
    }
    auto* widget = qobject_cast<QWidget*>(object);
    TControl* control = widget ? TControl::FromWidget(widget) : nullptr;
    if (!control || control->Widget() != widget) {
        return nullptr;
    }
    if (control->IsForm()) {
        return new FormAccessible(widget);
    }
    if (widget->property(kSharedAction).isValid()) {
        return new SharedActionAccessible(widget, dynamic_cast<TButtonControl*>(control)
                                                      ? QAccessible::Button
                                                      : QAccessible::StaticText);
    }
    return nullptr;
}

// What Qt tells assistive tools, less what would have a screen reader say too much:
// - a bar's value held back (Controls.h);
// - the selection and the caret of a line edit that has just taken the focus, before the
//   focus itself is told, and of one that has lost it: Qt selects the text of a box entered by
//   Tab first, and a screen reader read that selection, then the box with it, and the box left
//   unselected too. The focus tells the box whole, its selection included.
QAccessible::UpdateHandler toldBefore = nullptr;
QPointer<QObject> focusTold;

bool Untold(const QAccessibleEvent* event) {
    QObject* object = event->object();
    switch (event->type()) {
        case QAccessible::Focus:
            focusTold = object;
            return false;
        case QAccessible::ValueChanged:
            return object && object->property(kUntoldValue).toBool();
        case QAccessible::TextSelectionChanged:
        case QAccessible::TextCaretMoved: {
            const auto* line = qobject_cast<const QLineEdit*>(object);
            return line && (!line->hasFocus() || focusTold != object);
        }
        default:
            return false;
    }
}

void Tell(QAccessibleEvent* event) {
    if (Untold(event)) {
        return;
    }
    if (toldBefore) {
        toldBefore(event);
        return;
    }
    // Qt hands an event to its bridge only while no handler is installed.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(Tell);
}

}  // namespace

void InstallAccessibility() {
    static bool installed = false;
    if (!installed) {
        QAccessible::installFactory(Describe);
        installed = true;
    }
    // After any handler installed before, which it then hands what it tells.
    const QAccessible::UpdateHandler before = QAccessible::installUpdateHandler(Tell);
    if (before != Tell) {
        toldBefore = before;
    }
}

void SetSharedAction(QWidget* widget, const Text& name, const Text& keys) {
    widget->setProperty(kSharedAction, ToQString(name));
    widget->setProperty(kSharedKeys, ToQString(keys));
    // A description made before knew nothing of the action: the next query makes it anew.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
    if (made && !dynamic_cast<SharedActionAccessible*>(made)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}
