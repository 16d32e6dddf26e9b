// The "list" object (kind 27): a list of text lines a script builds, searches, sorts, reads from a
// game file and writes to a file in the save folder. A viewer or editor of the lines (a dialog)
// finds them with ListLinesOf. The "file" object shares the reading of a line's number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/TextLines.h"
#include "script/ObjectManager.h"

namespace suzuri {

class TObjectArgs;

class TListObject : public TKelObjectDataCustom {
  public:
    using TKelObjectDataCustom::TKelObjectDataCustom;

    TTextLines& Lines() { return lines_; }
    const TTextLines& Lines() const { return lines_; }

    void Initialize() override;
    std::string GetStateText() const override;
    // The lines' save form (TTextLines): i32 count, each line as a u16 length and the bytes.
    bool SaveToStream(TMemoryStream& stream) override;
    bool LoadFromStream(TMemoryStream& stream) override;
    bool SwapContents(TKelObjectDataCustom& other) override;

  private:
    TTextLines lines_;
};

// The lines of a list object; null for an object of any other kind.
TTextLines* ListLinesOf(TKelObjectDataCustom& object);

// A line's number: the line without blanks at its ends, read as a decimal integer with an
// optional sign; 0 when it is not one or lies outside 32 bits.
int32_t LineInteger(std::string_view line);

// Clears the results, then ResultStr(0) := text and ResultInt(0) := its number.
void AnswerLine(const TObjectArgs& args, const std::string& text);

}  // namespace suzuri
