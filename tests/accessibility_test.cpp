// What a screen reader announces for the main window's fields and buttons.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QWidget>

#include "MainWindowFixture.h"

namespace {

class Accessibility : public MainWindowFixture {
  protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        CreateWindow();
    }

    QWidget* WidgetOf(const char* name) {
        auto* control = dynamic_cast<TControl*>(frame->FindComponent(Text(name)));
        return control ? control->Widget() : nullptr;
    }

    QAccessibleInterface* Interface(const char* name) {
        QWidget* widget = WidgetOf(name);
        return widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    }
};

// The captions are drawn for the eye: letter-spaced, with Latin look-alikes and colons. The
// names are the words a listener should hear.
TEST_F(Accessibility, FieldsAndButtonsAreNamedByTheirLabelsAndCaptions) {
    const struct {
        const char* control;
        const char* name;
    } rows[] = {
        {"From", "От"},
        {"Subject", "Тема"},
        {"Mails", "Кому"},
        {"Message", "Текст сообщения"},
        {"Progress", "Создание писем"},
        {"mStart", "Создать письма"},
        {"mQuit", "Закрыть программу"},
        {"bMessLoad", "Загрузить текст из файла"},
        {"bMessSave", "Сохранить текст в файл"},
        {"bMailLoad", "Загрузить адреса из файла"},
        {"bMailSave", "Сохранить адреса в файл"},
    };
    for (const auto& row : rows) {
        QAccessibleInterface* accessible = Interface(row.control);
        ASSERT_NE(accessible, nullptr) << row.control;
        const std::string name = accessible->text(QAccessible::Name).toStdString();
        EXPECT_TRUE(name == row.name)
            << row.control << " is announced as \"" << name << "\", not \"" << row.name << "\"";
    }
}

// Assistive tools also reach a field's label through the label relation.
TEST_F(Accessibility, FieldsAreLabelledByTheirLabels) {
    const std::pair<const char*, const char*> links[] = {
        {"From", "tFrom"}, {"Subject", "tSubject"}, {"Mails", "tTo"}};
    for (const auto& [field, label] : links) {
        QAccessibleInterface* accessible = Interface(field);
        ASSERT_NE(accessible, nullptr) << field;
        bool found = false;
        for (const auto& [other, relation] : accessible->relations(QAccessible::Label)) {
            found = found || other->object() == WidgetOf(label);
        }
        EXPECT_TRUE(found) << field << " is not labelled by " << label;
    }
}

// The names are for listeners only: what the window shows stays as laid out, and a text
// box's content never becomes its name.
TEST_F(Accessibility, CaptionsAndContentStayAsShown) {
    EXPECT_EQ(frame->mStart->Caption(), "С О З Д А Т Ь      П И С Ь М А"_w);
    auto* label = dynamic_cast<TLabel*>(frame->FindComponent(Text("tFrom")));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Caption(), Text("OT:"));
    EXPECT_EQ(Interface("Subject")->text(QAccessible::Value).toStdString(), "Привет!");
}

}  // namespace
