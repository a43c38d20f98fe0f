// The class library's form: a top-level window of fixed client size that owns its controls,
// is built from a stored layout (LayoutReader.h) while it is constructed and then runs its
// OnCreate. Closing the main form by its frame ends the application. The application object
// and its message loop are in Application.h; which menu a key reaches is MenuRouter's.
#pragma once

#include <memory>

#include "Controls.h"
#include "Win32.h"

template <class Form>
struct FormDesc;

class TForm : public TControl {
  public:
    ~TForm() override;

    Text Caption() const;
    void SetCaption(const Text& caption);
    HWND Handle() const;
    bool IsForm() const override { return true; }
    // Shows the form centred on the screen.
    void Show();

    TNotifyEvent OnCreate;

    // Runs OnCreate once construction is complete; a failure it raises is reported and
    // construction goes on, as the class library does.
    void AfterConstruction();

  protected:
    explicit TForm(TComponent* owner);

  private:
    // A form's layout is read through ReadLayout (LayoutReader.h), which fixes the client size
    // here and routes shortcut keys to the form's menus first.
    template <class Form>
    friend void ReadLayout(Form& form, const FormDesc<Form>& layout);
    void PrepareLayout(int clientWidth, int clientHeight);

    class FormHandle;
    std::unique_ptr<FormHandle> handle_;
};
