// An editable list of text lines: the lines of a script's "list" and "file" objects, and what a
// viewer or editor of such lines works on. Lines may repeat; searches ignore ASCII case. A line of
// the form name=value has a name (before its first "=") and a value (after it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/Stream.h"

namespace suzuri {

class TTextLines {
  public:
    // A line is kept in a 16-bit length in save data: longer text is cut (on a character
    // boundary) when it goes in. The line count is bounded so that a script's mistake cannot
    // exhaust memory.
    static constexpr size_t kMaxLineBytes = 0xFFFF;
    static constexpr size_t kMaxLines = size_t{1} << 20;

    size_t Count() const { return lines_.size(); }
    bool Empty() const { return lines_.empty(); }
    // i < Count().
    const std::string& operator[](size_t i) const { return lines_[i]; }
    const std::vector<std::string>& Lines() const { return lines_; }
    bool Valid(int64_t i) const { return i >= 0 && static_cast<uint64_t>(i) < lines_.size(); }

    // False (nothing changed) when the list is full.
    bool Append(std::string_view line);
    // Inserts before line i (i == Count() appends); false when i is outside 0..Count() or the
    // list is full.
    bool Insert(int64_t i, std::string_view line);
    // False when i is outside the list.
    bool Set(int64_t i, std::string_view line);
    // Exactly n lines: empty lines appended, or lines deleted from the end; n below 0 empties.
    // False (nothing changed) when n exceeds kMaxLines.
    bool Resize(int64_t n);
    // Deletes the last line (nothing on an empty list).
    void DeleteLast();
    // Deletes line i; false when i is outside the list.
    bool Delete(int64_t i);
    // Exchanges two lines; false when either is outside the list.
    bool Exchange(int64_t a, int64_t b);
    void Clear() { lines_.clear(); }
    // Sorts ignoring ASCII case; lines that compare equal keep their order.
    void Sort();
    // Takes all lines of another list.
    void Assign(const TTextLines& other) { lines_ = other.lines_; }
    void Swap(TTextLines& other) noexcept { lines_.swap(other.lines_); }

    // Index of the first line equal to the text (ignoring case), or -1.
    int64_t IndexOf(std::string_view text) const;
    // Index of the first line that starts with the name followed by "=" (ignoring case), or -1.
    int64_t IndexOfName(std::string_view name) const;
    // The part of line i before its first "=" (empty for a line without one); i must be valid.
    std::string Name(size_t i) const;
    // The part after "name=" of the first line with that name, or "".
    std::string Value(std::string_view name) const;
    // Sets the value of the first line with that name, or appends "name=value". False when the
    // list is full.
    bool SetValue(std::string_view name, std::string_view value);

    // The lines joined; the separator goes before a line only once the joined text is not empty.
    std::string Joined(std::string_view separator) const;
    // The lines of a text file: lines end at CR LF, LF or CR; a final line break adds no empty
    // line. False (nothing changed) when the text has more than kMaxLines lines.
    bool SetText(std::string_view text);
    // The text of a file: each line followed by CR LF.
    std::string FileText() const;

    // Save form: i32 line count, then each line as a u16 byte count and the bytes.
    void SaveToStream(TMemoryStream& stream) const;
    // Reads everything first: a damaged form raises EReadError and leaves the list untouched.
    void LoadFromStream(TMemoryStream& stream);

  private:
    std::vector<std::string> lines_;
};

}  // namespace suzuri
