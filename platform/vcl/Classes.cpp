/*
 * Keeps a tree of owned components and lists of text lines. A component joins its owner's list
 * when constructed and leaves it when destroyed, so deleting an owner deletes everything below it.
 * Text set on a list, from a file or directly, is split by one line scanner and joined again with
 * CR LF.
 */
#include "Classes.h"

#include <algorithm>

#include "ListFile.h"

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_) {
        owner_->components_.push_back(this);
    }
}

TComponent::~TComponent() {
    DestroyComponents();
    if (owner_) {
        auto& siblings = owner_->components_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void TComponent::DestroyComponents() {
    // Last created goes first, so a component never outlives one created before it.
    while (!components_.empty()) {
        // The loop ends because the deleted component's destructor takes it out of this list.
        delete components_.back();
    }
}

TComponent* TComponent::FindComponent(const Text& name) const {
    for (TComponent* c : components_) {
        if (c->Name() == name) {
            return c;
        }
    }
    return nullptr;
}

void TStrings::Assign(const TStrings& source) {
    Clear();
    const int count = source.Count();
    for (int i = 0; i < count; ++i) {
        Add(source.Strings(i));
    }
}

void TStrings::LoadFromFile(const Text& fileName) {
    SetText(Text(ReadListFile(fileName)));
}

void TStrings::SaveTo(const Text& fileName, const ConfirmedListTarget* confirmed) const {
    WriteListFile(fileName, GetText().View(), confirmed);
}

Text TStringList::Strings(int index) const {
    if (index < 0 || index >= Count()) {
        return Text();
    }
    return lines_[index];
}

Text TStringList::GetText() const {
    Text out;
    // The last line gets a break too, so "a\nb" set as text comes back as "a\r\nb\r\n".
    for (const Text& line : lines_) {
        out += line;
        out += "\r\n";
    }
    return out;
}

void TStringList::SetText(const Text& text) {
    lines_.clear();
    const std::string_view all = text.View();
    ForEachLine(all, [&](std::size_t begin, std::size_t end) {
        lines_.emplace_back(all.substr(begin, end - begin));
    });
}

void ForEachLine(std::string_view text,
                 const std::function<void(std::size_t, std::size_t)>& visit) {
    std::size_t begin = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            visit(begin, i);
            // CR LF counts as one break: "a\r\nb\n" gives the ranges (0,1) and (3,4), ends
            // exclusive.
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            begin = i;
        } else {
            ++i;
        }
    }
    // Reports a last line that has no break; after a closing break nothing is left, so no empty
    // line is added.
    if (begin < text.size()) {
        visit(begin, text.size());
    }
}
