/*
 * Keeps an ordered list of text lines, each cut to at most kMaxLineBytes without splitting a CP932
 * character, with the list held to at most kMaxLines. Index-based edits return false instead of
 * throwing when an index or the size limit is out of range. The name=value helpers look lines up
 * by a name before "=", ignoring case. Text is split on CR, LF or CR LF and written back with CR
 * LF after every line. The stream form stores a 32-bit count followed by lines with 16-bit length
 * prefixes.
 */
#include "base/TextLines.h"

#include <algorithm>

#include "base/Error.h"
#include "base/Sjis.h"

namespace suzuri {
namespace {

std::string LineOf(std::string_view text) {
    return std::string(SjisPrefix(text, TTextLines::kMaxLineBytes));
}

// Whether the line starts with the name followed by "=", ignoring case. "=" is never a trail
// byte, so the comparison cannot end inside a two-byte character.
bool HasName(std::string_view line, std::string_view name) {
    // A line must be longer than the name, so "name=" with an empty value matches but "name" alone
    // does not.
    return line.size() > name.size() && line[name.size()] == '=' &&
           SameText(line.substr(0, name.size()), name);
}

}  // namespace

bool TTextLines::Append(std::string_view line) {
    if (lines_.size() >= kMaxLines) return false;
    lines_.push_back(LineOf(line));
    return true;
}

bool TTextLines::Insert(int64_t i, std::string_view line) {
    // An index equal to the size inserts at the end.
    if (i < 0 || static_cast<uint64_t>(i) > lines_.size() || lines_.size() >= kMaxLines) {
        return false;
    }
    lines_.insert(lines_.begin() + static_cast<ptrdiff_t>(i), LineOf(line));
    return true;
}

bool TTextLines::Set(int64_t i, std::string_view line) {
    if (!Valid(i)) return false;
    lines_[static_cast<size_t>(i)] = LineOf(line);
    return true;
}

bool TTextLines::Resize(int64_t n) {
    if (n > static_cast<int64_t>(kMaxLines)) return false;
    // A negative count empties the list; growing it adds empty lines.
    lines_.resize(static_cast<size_t>(std::max<int64_t>(n, 0)));
    return true;
}

void TTextLines::DeleteLast() {
    if (!lines_.empty()) lines_.pop_back();
}

bool TTextLines::Delete(int64_t i) {
    if (!Valid(i)) return false;
    lines_.erase(lines_.begin() + static_cast<ptrdiff_t>(i));
    return true;
}

bool TTextLines::Exchange(int64_t a, int64_t b) {
    if (!Valid(a) || !Valid(b)) return false;
    std::swap(lines_[static_cast<size_t>(a)], lines_[static_cast<size_t>(b)]);
    return true;
}

void TTextLines::Sort() {
    // The sort is stable, so lines that differ only in ASCII case keep their order.
    std::stable_sort(lines_.begin(), lines_.end(), [](const std::string& a, const std::string& b) {
        return CompareText(a, b) < 0;
    });
}

int64_t TTextLines::IndexOf(std::string_view text) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (SameText(lines_[i], text)) return static_cast<int64_t>(i);
    }
    return -1;
}

int64_t TTextLines::IndexOfName(std::string_view name) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (HasName(lines_[i], name)) return static_cast<int64_t>(i);
    }
    return -1;
}

std::string TTextLines::Name(size_t i) const {
    const std::string& line = lines_[i];
    const size_t eq = line.find('=');
    return eq == std::string::npos ? std::string() : line.substr(0, eq);
}

std::string TTextLines::Value(std::string_view name) const {
    const int64_t i = IndexOfName(name);
    // The value starts after the name's length plus the "=", which HasName has checked is there.
    return i < 0 ? std::string() : lines_[static_cast<size_t>(i)].substr(name.size() + 1);
}

bool TTextLines::SetValue(std::string_view name, std::string_view value) {
    const int64_t i = IndexOfName(name);
    // The line keeps its name as written there.
    std::string line =
        i < 0 ? std::string(name) + '=' : lines_[static_cast<size_t>(i)].substr(0, name.size() + 1);
    line.append(value);
    return i < 0 ? Append(line) : Set(i, line);
}

std::string TTextLines::Joined(std::string_view separator) const {
    std::string out;
    for (const std::string& line : lines_) {
        if (!out.empty()) out.append(separator);
        out.append(line);
    }
    return out;
}

bool TTextLines::SetText(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        // At the line limit the call returns false and the current lines stay as they were, since
        // they are replaced only at the end.
        if (lines.size() >= kMaxLines) return false;
        if (end == std::string_view::npos) {
            lines.push_back(LineOf(text.substr(start)));
            break;
        }
        lines.push_back(LineOf(text.substr(start, end - start)));
        // A trailing break ends the loop without an empty last line, and an empty text gives no
        // lines.
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    lines_ = std::move(lines);
    return true;
}

std::string TTextLines::FileText() const {
    std::string out;
    for (const std::string& line : lines_) {
        out.append(line);
        out.append("\r\n");
    }
    return out;
}

void TTextLines::SaveToStream(TMemoryStream& stream) const {
    stream.WriteI32(static_cast<int32_t>(lines_.size()));
    for (const std::string& line : lines_) stream.WriteString16(line);
}

void TTextLines::LoadFromStream(TMemoryStream& stream) {
    const int32_t count = stream.ReadI32();
    // Each line takes at least its two length bytes.
    if (count < 0 || static_cast<size_t>(count) > kMaxLines ||
        static_cast<size_t>(count) > stream.Remaining() / 2) {
        // With 10 bytes left, at most 5 lines pass this check, so a bad count cannot drive a huge
        // reserve.
        throw EReadError("text lines: bad line count");
    }
    // Reading into a local list leaves the current lines untouched when a read throws EReadError.
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) lines.push_back(stream.ReadString16());
    lines_ = std::move(lines);
}

}  // namespace suzuri
