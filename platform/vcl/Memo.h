// The class library's multi-line text box: its Line list, its whole text and the change
// notification, over one Qt widget.
#pragma once

#include <memory>

#include "Controls.h"

class TMemo : public TCustomEdit {
  public:
    explicit TMemo(TComponent* owner);
    ~TMemo() override;
    TStrings& Lines() { return *lines_; }
    const TStrings& Lines() const { return *lines_; }
    int GetTextLen() const override;
    bool ReadOnly() const override;
    void SetReadOnly(bool readOnly) override;
    // Empties the text without a change notification.
    void Clear();
    void SelectAll();
    void SetScrollBars(TScrollStyle style);
    void SetWordWrap(bool wrap);
    // Replaces the whole text; raises one change notification when it differs.
    void SetWholeText(const Text& text);
    void SetTextQuietly(const Text& text);

  private:
    class MemoLines;
    friend class MemoLines;
    std::unique_ptr<TStrings> lines_;
};
