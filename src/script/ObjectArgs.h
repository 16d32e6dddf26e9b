// The arguments of one object command, read the way every kind reads them: item i (counted from 1
// after the command word) is evaluated as an expression just before use; a missing or blank item
// evaluates as the empty expression (0, empty text). Answers go to the result variables.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "script/KelValueLib.h"
#include "script/ObjectManager.h"

namespace suzuri {

class TKelScript;

// The raw text inside the outer braces of a text that begins with "{" (to its end when the braces
// are not closed).
std::string BraceText(std::string_view text);

class TObjectArgs {
  public:
    // ResultInt, ResultStr and ResultObj have this many elements; longer answers are cut.
    static constexpr size_t kResultSlots = 16;

    TObjectArgs(TKelScript& script, const std::vector<std::string>& items)
        : script_(script), items_(items) {}
    explicit TObjectArgs(const TObjectCall& call) : TObjectArgs(call.script, call.items) {}

    // Item i is present and not blank.
    bool Has(size_t i) const;
    TReturnValue Value(size_t i) const;
    int32_t Int(size_t i) const { return Has(i) ? Value(i).integer : 0; }
    // The integer, or `omitted` when the item is missing or blank.
    int32_t IntOr(size_t i, int32_t omitted) const { return Has(i) ? Value(i).integer : omitted; }
    std::string Text(size_t i) const { return Has(i) ? Value(i).text : std::string(); }
    // A text through the text expander: an item beginning with "{" is the raw text inside its
    // outer braces, anything else is evaluated.
    std::string Expanded(size_t i) const;
    // A colour 0xAARRGGBB (written "$AARRGGBB" in scripts).
    uint32_t Colour(size_t i) const { return static_cast<uint32_t>(Int(i)); }
    // A file name resolved through the interpreter's path table when the file is found there,
    // else as written.
    std::string Resolve(const std::string& name) const;

    // Answers: the results are emptied first, then element 0 onwards receive the values.
    void Answer(int32_t value) const { AnswerInts({value}); }
    void AnswerInts(std::span<const int32_t> values) const;
    void AnswerInts(std::initializer_list<int32_t> values) const {
        AnswerInts(std::span<const int32_t>(values.begin(), values.size()));
    }

    // A text answer in ResultStr(0).
    void AnswerText(const std::string& text) const;

    TKelScript& Script() const { return script_; }

  private:
    TKelScript& script_;
    const std::vector<std::string>& items_;
};

}  // namespace suzuri
