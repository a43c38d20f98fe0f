// The class library's base classes: objects, owned components and line lists; its failures
// (Exceptions.h) come with them.
#pragma once

#include <concepts>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "Exceptions.h"
#include "ListSave.h"
#include "Text.h"

// The class library's set of an enumeration's members: bit n stands for the member of
// ordinal n, in `Storage`, which the members must fit.
template <typename Enum, std::unsigned_integral Storage = unsigned>
class TSet {
  public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<Enum> members) {
        for (Enum member : members) {
            Include(member);
        }
    }

    constexpr bool Contains(Enum member) const { return (bits_ & Bit(member)) != 0; }
    constexpr TSet& Include(Enum member) {
        bits_ = static_cast<Storage>(bits_ | Bit(member));
        return *this;
    }
    constexpr bool Empty() const { return bits_ == 0; }
    friend constexpr bool operator==(TSet, TSet) = default;

  private:
    static constexpr Storage Bit(Enum member) {
        return static_cast<Storage>(Storage{1} << static_cast<unsigned>(member));
    }
    Storage bits_ = 0;
};

class TObject {
  public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// A component belongs to its owner and is destroyed with it.
class TComponent : public TObject {
  public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const Text& Name() const { return name_; }
    void SetName(const Text& name) { name_ = name; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const { return components_[index]; }
    TComponent* FindComponent(const Text& name) const;

  protected:
    // Destroys the owned components now, before the owner's own teardown needs them gone.
    void DestroyComponents();

  private:
    TComponent* owner_;
    Text name_;
    std::vector<TComponent*> components_;
};

// A file's name as the file dialogs give it. One that the person confirmed in the save dialog
// carries what stood under it then, so that a line list's save to it writes over that and
// nothing else.
class TFileName : public Text {
  public:
    TFileName() = default;
    explicit TFileName(const Text& name) : Text(name) {}
    // `name` as the person has just confirmed it in the save dialog.
    static TFileName Confirmed(const Text& name) {
        TFileName confirmed(name);
        confirmed.target_.emplace(name);
        return confirmed;
    }
    // What stood under the name at the confirmation; null for a name not confirmed for saving.
    const ConfirmedListTarget* Target() const { return target_ ? &*target_ : nullptr; }

  private:
    std::optional<ConfirmedListTarget> target_;
};

// A line list: the lines of a text without their line breaks. Count leaves out one final
// empty line (the one after a closing line break) and keeps the empty lines before it.
class TStrings : public TObject {
  public:
    virtual int Count() const = 0;
    // Line `index`; the line at Count() is an empty Text.
    virtual Text Strings(int index) const = 0;
    // The whole text.
    virtual Text GetText() const = 0;
    // Replaces the content with the lines of `text`, broken at CR LF, a lone LF or a lone CR.
    virtual void SetText(const Text& text) = 0;
    virtual void Clear() = 0;
    virtual void Add(const Text& line) = 0;
    // Copies the lines of `source` as its Strings() gives them.
    void Assign(const TStrings& source);
    // Replaces the content with the text of a list file (ListFile.h).
    virtual void LoadFromFile(const Text& fileName);
    // Writes the whole text into a list file, nothing added.
    void SaveToFile(const Text& fileName) const { SaveTo(fileName, nullptr); }
    // The same, over no more than what stood under the name when the person confirmed it.
    void SaveToFile(const TFileName& fileName) const { SaveTo(fileName, fileName.Target()); }

  protected:
    // SaveToFile, with the save dialog's confirmation where there is one (WriteListFile).
    virtual void SaveTo(const Text& fileName, const ConfirmedListTarget* confirmed) const;
};

class TStringList : public TStrings {
  public:
    int Count() const override { return static_cast<int>(lines_.size()); }
    Text Strings(int index) const override;
    const Text& Line(int index) const { return lines_[index]; }
    // Every line followed by CR LF, as the class library's string list joins them.
    Text GetText() const override;
    void SetText(const Text& text) override;
    void Clear() override { lines_.clear(); }
    void Add(const Text& line) override { lines_.push_back(line); }

  private:
    std::vector<Text> lines_;
};

// Calls `visit(begin, end)` for each line of `text` by the line-list rules; a line ends at
// CR LF, a lone LF or a lone CR, and one final empty line is not visited.
void ForEachLine(std::string_view text, const std::function<void(std::size_t, std::size_t)>& visit);
