/*
 * Loads a script file and its includes into one list of comment-free lines with their labels, then
 * reads it command by command. Load runs LoadLevel recursively, which splices included files in
 * place of "@@@" lines and records "@@" labels with their index into the combined lines; only a
 * successful top read replaces the reader's state through Clear. EnterAnyLine decides whether the
 * scanner reads the stored line in place or a copy with replacements and prefixes applied, and
 * keeps per-line command slots whose prepared commands are retired when the line's text changes.
 * ScanCommand cuts commands at backslashes outside quotes and braces and switches the current
 * label when a command names one. File name, label, position, prefixes and the replacement table
 * are saved and restored with the game.
 */
#include "script/KelReaderLib.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "script/RegExpLib.h"
#include "storage/GameFiles.h"

namespace suzuri {

namespace {

// One function-local replacer is shared by every reader, so setting it on one reader changes it
// for all.
TKelReader::ExternalReplacer& ExternalReplacerSlot() {
    static TKelReader::ExternalReplacer replacer;
    return replacer;
}

void ReportLoadError(const std::string& message) {
    ReportError("ScriptLoad:" + message);
}

// A line that does not start with a command, a label, a comment or indentation is text.
bool NeedsTextPrefix(char first) {
    // Examples: "Hello" needs the prefix, while "\tfoo", "@@start" and "\cmd" do not; callers
    // handle empty lines before calling this.
    return first != '\t' && first != ' ' && first != '/' && first != '@' && first != '\\';
}

// Lines end at CR LF, LF or CR; a break at the very end does not open another line.
template <class F>
void ForEachSourceLine(std::string_view text, F&& f) {
    // Example: "a\r\nb\rc\n" gives "a", "b" and "c"; "a\n\nb" gives "a", "" and "b".
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        f(text.substr(start, end - start));
        // A CR followed by LF is one break, so it does not yield an empty line.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
            text[end + 1] == '\n') {
            ++end;
        }
        start = end + 1;
    }
}

// Removes a "//" comment (outside quotes and braces) and then block comments. The block comment
// state carries over from line to line.
std::string StripComments(std::string_view line, bool& inBlock) {
    // Brace depth and the quote switch keep a "//" inside a string or a braced expression from
    // cutting the line.
    int depth = 0;
    bool quote = false;
    for (size_t i = 0; i < line.size(); i += CharLength(line, i)) {
        // Two-byte characters are skipped whole; the loop step then moves past both bytes.
        if (CharLength(line, i) == 2) continue;
        char c = line[i];
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (depth > 0) --depth;
        } else if (c == '"') {
            quote = !quote;
        } else if (c == '/' && !quote && depth == 0 && i + 1 < line.size() && line[i + 1] == '/') {
            line = line.substr(0, i);
            break;
        }
    }
    // Block comments are found byte by byte, ignoring quotes and braces, as they always were.
    std::string out;
    out.reserve(line.size());
    for (size_t i = 0; i < line.size();) {
        if (inBlock) {
            if (line[i] == '*' && i + 1 < line.size() && line[i + 1] == '/') {
                inBlock = false;
                i += 2;
            } else {
                ++i;
            }
        } else if (line[i] == '/' && i + 1 < line.size() && line[i + 1] == '*') {
            inBlock = true;
            i += 2;
        } else {
            out += line[i++];
        }
    }
    return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Whether pattern occurs at text[i], ASCII letters compared without case, two-byte characters
// exactly, and the match ending on a character boundary of text.
bool MatchesNoCaseAt(std::string_view text, size_t i, std::string_view pattern) {
    // Bounds check first, so the byte reads below stay inside text.
    if (i + pattern.size() > text.size()) return false;
    size_t j = 0;
    while (j < pattern.size()) {
        // Character length comes from text, so a two-byte character must match both bytes exactly,
        // and a pattern that would end inside one fails.
        size_t n = CharLength(text, i + j);
        if (n == 2) {
            if (j + 2 > pattern.size() || text[i + j] != pattern[j] ||
                text[i + j + 1] != pattern[j + 1]) {
                return false;
            }
        } else if (AsciiLower(text[i + j]) != AsciiLower(pattern[j])) {
            return false;
        }
        j += n;
    }
    return true;
}

// Matches are tried only at character starts, never at a trail byte; text between matches is
// copied unchanged.
std::string ReplaceAllNoCase(std::string_view text, std::string_view search,
                             std::string_view replace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (MatchesNoCaseAt(text, i, search)) {
            out.append(replace);
            i += search.size();
        } else {
            size_t n = CharLength(text, i);
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

// Only CR LF pairs are removed; a lone CR or LF stays. Example: "a\r\nb\n" becomes "ab\n".
void RemoveCrLf(std::string& s) {
    // CR and LF are never trail bytes, so a byte-wise search is exact.
    size_t w = 0;
    for (size_t r = 0; r < s.size(); ++r) {
        if (s[r] == '\r' && r + 1 < s.size() && s[r + 1] == '\n') {
            ++r;
            continue;
        }
        s[w++] = s[r];
    }
    s.resize(w);
}

void WriteShortText(TMemoryStream& stream, std::string_view s) {
    // The text is cut at a character boundary, so a two-byte character is never split.
    std::string_view cut = SjisPrefix(s, TKelReader::kShortTextMax);
    // Every short text takes the same kShortTextMax + 1 bytes, length byte then zero-padded text,
    // which kSaveFixedSize counts on.
    uint8_t buf[TKelReader::kShortTextMax + 1] = {};
    buf[0] = static_cast<uint8_t>(cut.size());
    std::copy(cut.begin(), cut.end(), buf + 1);
    stream.Write(buf, sizeof buf);
}

std::string ReadShortText(TMemoryStream& stream) {
    uint8_t buf[TKelReader::kShortTextMax + 1];
    stream.Read(buf, sizeof buf);
    // A length byte above the capacity can only come from damaged data.
    if (buf[0] > TKelReader::kShortTextMax) throw EReadError("reader state: bad short text length");
    return std::string(reinterpret_cast<const char*>(buf + 1), buf[0]);
}

}  // namespace

struct TKelReader::LoadState {
    std::vector<std::string> names;  // every name loaded during this load, shared by all levels
    // Comment-stripped lines of all files in include order; include lines themselves are left out.
    std::vector<std::string> lines;
    // Each label's line is an index into lines, not a position in its file.
    std::vector<TKelLabel> labels;
};

TKelReader::TKelReader() {
    // Clear and ResetReplace together set every field to its starting value.
    Clear();
    ResetReplace();
}

void TKelReader::SetExternalReplacer(ExternalReplacer replacer) {
    // The stored flag is only this reader's; other readers keep their own.
    ExternalReplacerSlot() = std::move(replacer);
    externalReplacerSet_ = static_cast<bool>(ExternalReplacerSlot());
}

void TKelReader::Clear() {
    lines_.clear();
    labelKeys_.clear();
    reportedUpTo_.clear();
    ++generation_;
    fileName_.clear();
    labels_.clear();
    labelLines_.clear();
    labelIndex_.clear();
    for (LabelQuery& q : labelQueries_) q.valid = false;
    currentLabel_ = -1;
    lineOffset_ = 0;
    currentLine_ = -1;
    charPosition_ = 0;
    lineBuffer_.clear();
    lineFromSource_ = false;
    previousLine_ = -1;
    previousPosition_ = 0;
    previousFileName_.clear();
    // Retire moves each line's prepared commands to retired_ before the slots are dropped.
    for (LineSlots& slots : lineSlots_) Retire(slots);
    lineSlots_.clear();
    currentSlots_ = nullptr;
    lineSize_ = 0;
}

void TKelReader::ResetReplace() {
    replaceTable_.clear();
    textLinePrefix_.clear();
    emptyLinePrefix_.clear();
    replaceOn_ = true;
    UpdateReplacing();
}

bool TKelReader::LoadLevel(const std::string& fileName, LoadState& state) {
    // Every loaded name counts, repeats included, so a cycle of includes stops once the list
    // passes the cap; Load treats kMaxIncludeNames or more names as a cycle.
    if (state.names.size() > static_cast<size_t>(kMaxIncludeNames)) return false;
    state.names.push_back(fileName);

    std::unique_ptr<TMemoryStream> stream;
    try {
        // A read failure is reported and becomes false instead of leaving this function.
        stream = LoadGameFile(fileName);
    } catch (const EError& e) {
        ReportLoadError(e.what());
        return false;
    }
    if (!stream) {
        ReportLoadError(SysText("指定されたファイルが見つかりません:") + fileName);
        return false;
    }

    bool inBlock = false;
    int lineInFile = 0;
    // inBlock lives for the whole file, so a block comment may span lines.
    ForEachSourceLine(stream->Text(), [&](std::string_view source) {
        std::string text = StripComments(source, inBlock);
        std::string_view trimmed = TrimScriptText(text);
        // "@@@name" includes a file; "@@@!name" includes it only if no name loaded so far in this
        // Load matches, ignoring case.
        if (trimmed.size() > 3 && StartsWith(trimmed, "@@@")) {
            bool once = trimmed[3] == '!';
            std::string include(trimmed.substr(once ? 4 : 3));
            // Only a direct self-include is caught here; longer cycles end at the name cap.
            if (SameText(include, fileName)) {
                ReportLoadError(SysText("自分のファイルをインクルードしようとしました:") + include);
            } else if (!once ||
                       std::none_of(state.names.begin(), state.names.end(),
                                    [&](const std::string& n) { return SameText(n, include); })) {
                // A failed include is reported inside LoadLevel, and loading of this file goes on.
                LoadLevel(include, state);
            }
        } else {
            // Label names are stored lower-cased, and "@@!" marks a quiet label; the line is still
            // kept so commands can scan it.
            if (trimmed.size() >= 2 && StartsWith(trimmed, "@@")) {
                state.labels.push_back(TKelLabel{
                    .name = LowerAscii(trimmed),
                    .line = static_cast<int>(state.lines.size()),
                    .file = fileName,
                    .lineInFile = lineInFile,
                    .quiet = trimmed.size() >= 3 && trimmed[2] == '!',
                });
            }
            // Lines left empty by comment removal are kept, so label indices match the combined
            // list.
            state.lines.push_back(std::move(text));
        }
        ++lineInFile;
    });
    return true;
}

bool TKelReader::Load(std::string_view fileName, bool force) {
    // The same name, ignoring ASCII case, counts as already loaded unless force is set.
    if (!force && (fileName == fileName_ || SameText(fileName, fileName_))) return true;

    LoadState state;
    bool topRead = LoadLevel(std::string(fileName), state);
    // A cap reached means an include cycle even though the top file was read.
    bool cycle = state.names.size() >= static_cast<size_t>(kMaxIncludeNames);
    if (cycle) {
        ReportLoadError(SysText("インクルードファイルの無限循環エラーです。"));
    } else if (!topRead) {
        ReportLoadError(SysText("ファイル読み込みに失敗しました。"));
    }
    // A top file that cannot be read leaves the previous script in place.
    if (!topRead) return false;

    // The old script is dropped only now, after the new one was read.
    Clear();
    lines_ = std::move(state.lines);
    lineSlots_.resize(lines_.size());
    // A line that needs no prefix reads as it stands whenever no replacement is on.
    for (size_t i = 0; i < lines_.size(); ++i) {
        // A plain line starts with a tab, space, "/", "@" or backslash; empty lines are not plain
        // because they may take the empty-line prefix.
        lineSlots_[i].plain = !lines_[i].empty() && !NeedsTextPrefix(lines_[i][0]);
        lineSlots_[i].size = lines_[i].size();
    }
    labels_ = std::move(state.labels);
    labelLines_.resize(labels_.size());
    for (size_t i = 0; i < labels_.size(); ++i) labelLines_[i] = labels_[i].line;
    labelKeys_.assign(labels_.size(), std::string());
    reportedUpTo_.assign(labels_.size(), -1);
    for (size_t i = 0; i < labels_.size(); ++i) {
        // try_emplace keeps the first of two labels with the same name, so FindLabel finds the
        // earlier one.
        labelIndex_.try_emplace(labels_[i].name, static_cast<int>(i));
    }
    // After a cycle the name is left empty, so that it never claims a script it did not finish
    // loading and a later load of the same name tries again.
    if (!cycle) fileName_ = std::string(SjisPrefix(fileName, kShortTextMax));
    return true;
}

// A small ring of recent queries sits in front of the map, compared by exact text; a miss
// overwrites the oldest entry, and misses (-1) are cached too.
int TKelReader::FindLabel(std::string_view labelName) const {
    for (const LabelQuery& q : labelQueries_) {
        if (q.valid && q.text == labelName) return q.result;
    }
    // The map is keyed by lower-cased names, so lookups ignore ASCII case.
    auto it = labelIndex_.find(LowerAscii(labelName));
    int result = it == labelIndex_.end() ? -1 : it->second;
    LabelQuery& q = labelQueries_[nextLabelQuery_];
    nextLabelQuery_ = (nextLabelQuery_ + 1) % labelQueries_.size();
    q.text.assign(labelName);
    q.result = result;
    q.valid = true;
    return result;
}

bool TKelReader::Jump(std::string_view fileName, std::string_view labelName) {
    // "self", in any case, jumps within the loaded script without reloading; any other name is
    // always reloaded.
    if (!SameText(fileName, "self") && !Load(fileName, true)) return false;
    return JumpToLabelIndex(FindLabel(labelName));
}

bool TKelReader::GoToLabel(std::string_view labelName, int offset, int charPosition) {
    return GoToLabelIndex(FindLabel(labelName), offset, charPosition);
}

void TKelReader::NotifyEntry() {
    // The cast turns -1 into a huge value, so one comparison rejects both no label and an index
    // past the end.
    if (static_cast<size_t>(currentLabel_) >= labels_.size()) return;  // also for -1
    const TKelLabel& label = labels_[static_cast<size_t>(currentLabel_)];
    if (label.quiet || !notify_) return;
    // A loop or a call enters the same lines again and again.
    int& reported = reportedUpTo_[static_cast<size_t>(currentLabel_)];
    // Holds the highest offset reported per label: after 5 was reported, re-entering offsets 3 to
    // 5 reports nothing, while 6 is reported.
    if (lineOffset_ <= reported) return;
    reported = lineOffset_;
    // Each section's key is built once for the loaded lines.
    std::string& key = labelKeys_[static_cast<size_t>(currentLabel_)];
    // The key stays empty until first needed; Load resets all keys.
    if (key.empty()) {
        key.reserve(label.file.size() + label.name.size());
        key.assign(label.file);
        key.append(label.name);
    }
    notify_(key, lineOffset_);
}

bool TKelReader::EnterAnyLine(int64_t index, int charPosition) {
    if (index < 0 || static_cast<uint64_t>(index) >= lines_.size()) {
        lineBuffer_.clear();
        lineFromSource_ = false;
        charPosition_ = 0;
        // Past the end the reader rests on the end; before the start it begins again at the top.
        currentLine_ = index < 0 ? -1 : static_cast<int>(lines_.size());
        currentSlots_ = nullptr;
        lineSize_ = 0;
        return false;
    }
    // Quiet label lines always read as stored, without prefixes or replacements.
    bool quiet = static_cast<size_t>(currentLabel_) < labels_.size() &&
                 labels_[static_cast<size_t>(currentLabel_)].quiet;
    // NotifyEntry reads lineOffset_ as the caller set it.
    NotifyEntry();
    currentLine_ = static_cast<int>(index);
    const std::string& source = lines_[static_cast<size_t>(index)];
    LineSlots& slots = lineSlots_[static_cast<size_t>(index)];
    // Most lines are used as they stand: the reader then reads them in place, without a copy.
    if (quiet || (slots.plain && !Replacing())) {
        // Read in place: the scanner works on lines_ and lineBuffer_ is left as it was.
        lineFromSource_ = true;
    } else if (!Replacing()) {
        lineFromSource_ = false;
        // An empty line reads as the empty-line prefix alone.
        if (source.empty()) {
            lineBuffer_.assign(emptyLinePrefix_);
        } else if (NeedsTextPrefix(source[0])) {
            lineBuffer_.assign(textLinePrefix_);
            lineBuffer_.append(source);
        } else {
            lineFromSource_ = true;
        }
    } else {
        // If the replacements changed nothing, the line is read in place after all.
        lineBuffer_ = ApplyReplacements(source);
        lineFromSource_ = lineBuffer_ == source;
    }
    const size_t size = lineFromSource_ ? source.size() : lineBuffer_.size();
    // Clamped to the line: size 10 and position 15 give 10, position -3 gives 0.
    charPosition_ = charPosition <= 0                          ? 0
                    : static_cast<size_t>(charPosition) > size ? static_cast<int>(size)
                                                               : charPosition;
    // The commands found before stand while the line reads as it did then.
    if (lineFromSource_) {
        // The commands already scanned from this line are kept only while it reads exactly as it
        // did then; a switch to or from in-place reading or a changed copy retires them.
        if (!slots.verbatim) {
            slots.verbatim = true;
            slots.text.clear();
            Retire(slots);
        }
    } else if (slots.verbatim || slots.text != lineBuffer_) {
        // The copy is remembered so the next entry can tell whether the text is still the same.
        slots.verbatim = false;
        slots.text = lineBuffer_;
        Retire(slots);
    }
    currentSlots_ = &slots;
    lineSize_ = size;
    return true;
}

void TKelReader::Retire(LineSlots& slots) {
    for (CommandSlot& c : slots.commands) {
        // Prepared commands are moved into retired_ rather than destroyed here.
        if (c.prepared) retired_.push_back(std::move(c.prepared));
    }
    slots.commands.clear();
}

std::string TKelReader::ApplyReplacements(std::string line) {
    // The external replacer runs before the table, and the text prefix is added last, so no
    // replacement ever sees it.
    if (replaceOn_ && ExternalReplacerSlot()) line = ExternalReplacerSlot()(line);
    if (replaceOn_ && !replaceTable_.empty()) ApplyReplaceTable(line);
    // A line emptied by replacement reads as the empty-line prefix.
    if (line.empty()) return emptyLinePrefix_;
    // The prefix test uses the replaced line, so a replacement can decide whether the prefix is
    // added.
    if (NeedsTextPrefix(line[0])) line.insert(0, textLinePrefix_);
    return line;
}

void TKelReader::ApplyReplaceTable(std::string& line) {
    // Kind 0 is plain text; the others are expressions, which get "\r\n" appended so they see a
    // line end.
    bool anyExpression = std::any_of(replaceTable_.begin(), replaceTable_.end(),
                                     [](const TReplaceData& r) { return r.kind > 0; });
    // RemoveCrLf at the end takes this ending back out, along with any CR LF pair a replacement
    // produced.
    if (anyExpression) line += "\r\n";
    for (TReplaceData& entry : replaceTable_) {
        // An empty search would match at every position and advance nothing, so such entries are
        // passed over.
        if (entry.search.empty()) continue;
        bool ok = true;
        std::string fault;
        switch (entry.kind) {
            case 0:
                line = ReplaceAllNoCase(line, entry.search, entry.replace);
                break;
            // A match puts the replacement text in front of the whole line.
            case 1: {
                RegExpResult r = RegExpMatch(entry.search, line);
                ok = r.ok;
                fault = r.error;
                if (ok && !r.parts.empty()) line.insert(0, entry.replace);
                break;
            }
            // The substitution comes from the search expression itself; the entry's replace text
            // is not used.
            case 2:
            case 4: {
                RegExpSubst r = RegExpSubstitute(entry.search, line);
                ok = r.ok;
                fault = r.error;
                if (ok && r.result) line = std::move(*r.result);
                break;
            }
            // Each piece gets the replacement in front: pieces "a" and "b" with ">" give ">a>b".
            case 3: {
                RegExpResult r = RegExpSplit(entry.search, line, kMaxSplitPieces);
                ok = r.ok;
                fault = r.error;
                if (ok && !r.parts.empty()) {
                    std::string joined;
                    // Entries run in table order, longest search first, so a longer text is
                    // replaced before a shorter one it contains.
                    for (const std::string& piece : r.parts) joined += entry.replace + piece;
                    line = std::move(joined);
                }
                break;
            }
            default:
                break;
        }
        // A broken expression leaves the line alone; it is logged once so the game maker sees it
        // without the log filling up with one line per script line.
        if (!ok && !entry.faultLogged) {
            // The flag stays set until AddReplace replaces the entry, which starts it at false.
            entry.faultLogged = true;
            WriteErrorLog("ScriptReplace:" + entry.search + ":" + fault);
        }
    }
    if (anyExpression) RemoveCrLf(line);
}

std::string TKelReader::NextCommand() {
    // The view points into the line text or command buffer, so it is copied before either changes.
    return std::string(NextCommandView());
}

bool TKelReader::RestAtEnd() {
    // Matches the past-the-end state of EnterAnyLine, apart from currentLine_.
    lineBuffer_.clear();
    lineFromSource_ = false;
    currentSlots_ = nullptr;
    lineSize_ = 0;
    charPosition_ = 0;
    return false;
}

std::string_view TKelReader::NextCommandScanned(std::shared_ptr<TPreparedCommand>** prepared) {
    std::string_view out;
    // prepared receives the slot's pointer, or null when no slot was kept.
    std::shared_ptr<TPreparedCommand>* slot = ScanCommand(out);
    if (prepared) *prepared = slot;
    return out;
}

std::shared_ptr<TPreparedCommand>* TKelReader::ScanCommand(std::string_view& out) {
    LineSlots* slots = currentSlots_;
    const std::string& text = LineText();
    int depth = 0;
    bool quote = false;
    int backslashes = 0;
    bool tabs = false;
    const size_t start = static_cast<size_t>(charPosition_);
    size_t i = start;
    const char* data = text.data();
    const size_t size = text.size();
    bool stop = false;
    // A lead byte that ends the line leads no character: the command ends before it, and reading
    // goes on past it, with the next line.
    bool strayLead = false;
    // A command runs from the current position up to the second backslash outside quotes and
    // braces, which starts the next command: "\a\b" gives "\a" and then "\b".
    while (i < size && !stop) {
        unsigned char u = static_cast<unsigned char>(data[i]);
        // Two-byte characters are skipped whole, so a trail byte equal to a backslash, brace or
        // quote changes nothing.
        if (u >= 0x81 && IsLeadByte(u)) {
            if (i + 1 < size) {
                i += 2;
                continue;
            }
            // The command ends before this lead byte.
            strayLead = true;
            break;
        }
        switch (u) {
            case '\t':
                tabs = true;
                break;
            case '{':
                ++depth;
                break;
            case '}':
                if (depth > 0) --depth;
                break;
            case '"':
                // Quotes count only outside braces.
                if (depth == 0) quote = !quote;
                break;
            case '\\':
                // The command stops at the second backslash, which is not consumed; i stays on it
                // so the next scan starts there.
                if (depth == 0 && !quote && ++backslashes == 2) {
                    stop = true;
                    continue;
                }
                break;
            default:
                break;
        }
        ++i;
    }
    // After a stray lead byte the position jumps to the line end, so the next read moves to the
    // next line.
    charPosition_ = static_cast<int>(strayLead ? size : i);

    // Tabs are dropped from the command (never the second byte of a two-byte character).
    std::string_view piece(text.data() + start, i - start);
    // Tabs are removed character by character, so a trail byte equal to a tab is kept.
    if (tabs) {
        // The command is built in a member buffer, so the returned view stays valid after return,
        // until the next scan that drops tabs.
        std::string& command = commandBuffer_;
        command.clear();
        command.reserve(piece.size());
        for (size_t k = 0; k < piece.size();) {
            size_t n = CharLength(piece, k);
            if (n == 1 && piece[k] == '\t') {
                ++k;
                continue;
            }
            command.append(piece, k, n);
            k += n;
        }
        // From here piece views commandBuffer_, not the line.
        piece = command;
    }

    std::string_view trimmed = TrimScriptText(piece);
    int labelIndex = -1;
    // A label command found in the table makes it the current label and restarts the line count;
    // an unknown label changes nothing.
    if (trimmed.size() >= 2 && StartsWith(trimmed, "@@")) {
        labelIndex = FindLabel(trimmed);
        if (labelIndex >= 0) {
            currentLabel_ = labelIndex;
            lineOffset_ = 0;
        }
    }
    // With no line entered, or the line's slot limit reached, the command is returned as a view
    // into the line without a slot.
    if (!slots || slots->commands.size() >= kMaxSlotsPerLine) {
        out = trimmed;
        return nullptr;
    }
    // The returned pointer points into slots->commands, so a later scan on the same line may move
    // it; use it before scanning again.
    CommandSlot& c = slots->commands.emplace_back();
    c.start = static_cast<int>(start);
    c.next = charPosition_;
    c.label = labelIndex;
    c.text.assign(trimmed);
    out = c.text;
    return &c.prepared;
}

bool TKelReader::AtEnd() const {
    if (lines_.empty()) return true;
    // At end only on the last line (or past it) with the position at or beyond its end.
    return currentLine_ + 1 >= static_cast<int>(lines_.size()) &&
           static_cast<size_t>(charPosition_) >= LineText().size();
}

std::string TKelReader::CurrentLabelName() const {
    if (currentLabel_ < 0 || currentLabel_ >= static_cast<int>(labels_.size())) return {};
    return labels_[currentLabel_].name;
}

std::string TKelReader::CurrentLabelKey() const {
    if (currentLabel_ < 0 || currentLabel_ >= static_cast<int>(labels_.size())) return {};
    const TKelLabel& label = labels_[static_cast<size_t>(currentLabel_)];
    return label.file + label.name;
}

std::string_view TKelReader::CurrentLabelView() const {
    if (currentLabel_ < 0 || currentLabel_ >= static_cast<int>(labels_.size())) return {};
    return labels_[currentLabel_].name;
}

std::string TKelReader::LabelFile(std::string_view labelName) const {
    int label = FindLabel(labelName);
    return label < 0 ? std::string() : labels_[label].file;
}

std::string_view TKelReader::CurrentLabelFile() const {
    if (currentLabel_ < 0 || currentLabel_ >= static_cast<int>(labels_.size())) return {};
    return labels_[currentLabel_].file;
}

std::string TKelReader::PositionText() const {
    if (currentLabel_ < 0 || currentLabel_ >= static_cast<int>(labels_.size())) return "EOF";
    const TKelLabel& label = labels_[currentLabel_];
    int64_t line = static_cast<int64_t>(label.lineInFile) + lineOffset_ + 1;
    return label.file + " " + label.name + "(" + std::to_string(line) + SysText("行") + "," +
           std::to_string(charPosition_) + SysText("桁") + ")";
}

bool TKelReader::AddReplace(std::string_view search, std::string_view replace, int kind) {
    // Kinds run from 0 to kMaxReplaceKind; anything else is refused.
    if (kind < 0 || kind > kMaxReplaceKind) return false;
    // Entries must fit the 16-bit lengths of the save data.
    if (search.size() > 0xFFFF || replace.size() > 0xFFFF) return false;
    auto it = std::find_if(replaceTable_.begin(), replaceTable_.end(),
                           [&](const TReplaceData& r) { return SameText(r.search, search); });
    TReplaceData entry{std::string(search), std::string(replace), kind, false};
    // An existing search, ignoring case, is overwritten even in a full table; only a new one is
    // refused when full.
    if (it == replaceTable_.end() && replaceTable_.size() >= kMaxReplaceEntries) return false;
    // The table stays sorted by decreasing search length, equal lengths in order of addition. A
    // changed entry keeps its place (its search text has the same length).
    if (it != replaceTable_.end()) {
        *it = std::move(entry);
    } else {
        // Inserted before the first shorter search: lengths 5, 3, 3 plus a new 3 give 5, 3, 3, 3.
        auto at =
            std::find_if(replaceTable_.begin(), replaceTable_.end(),
                         [&](const TReplaceData& r) { return r.search.size() < search.size(); });
        replaceTable_.insert(at, std::move(entry));
    }
    UpdateReplacing();
    return true;
}

// Tells beforehand whether AddReplace would fail for lack of room.
bool TKelReader::ReplaceTableFull(std::string_view search) const {
    return replaceTable_.size() >= kMaxReplaceEntries &&
           std::none_of(replaceTable_.begin(), replaceTable_.end(),
                        [&](const TReplaceData& r) { return SameText(r.search, search); });
}

bool TKelReader::DeleteReplace(std::string_view search) {
    auto it = std::find_if(replaceTable_.begin(), replaceTable_.end(),
                           [&](const TReplaceData& r) { return SameText(r.search, search); });
    if (it == replaceTable_.end()) return false;
    replaceTable_.erase(it);
    UpdateReplacing();
    return true;
}

void TKelReader::SetTextLinePrefix(std::string_view prefix) {
    // Cut to the short-text size so the fixed save record can hold it.
    textLinePrefix_ = std::string(SjisPrefix(prefix, kShortTextMax));
}

void TKelReader::SetEmptyLinePrefix(std::string_view prefix) {
    emptyLinePrefix_ = std::string(SjisPrefix(prefix, kShortTextMax));
}

// Four short texts, line offset, character position and the replacement switch.
static_assert(4 * (TKelReader::kShortTextMax + 1) + 4 + 4 + 1 == TKelReader::kSaveFixedSize);

void TKelReader::SaveToStream(TMemoryStream& stream) const {
    WriteShortText(stream, fileName_);
    // The label is saved by name, so restoring can look it up again after reloading the file.
    WriteShortText(stream, CurrentLabelName());
    stream.WriteI32(lineOffset_);
    stream.WriteI32(charPosition_);
    stream.WriteU8(replaceOn_ ? 1 : 0);
    WriteShortText(stream, textLinePrefix_);
    WriteShortText(stream, emptyLinePrefix_);
    // Only informative (restoring re-enters the line), so a very long line is cut, not refused.
    stream.WriteString16(SjisPrefix(LineText(), 0xFFFF));
    stream.WriteI32(static_cast<int32_t>(replaceTable_.size()));
    for (const TReplaceData& entry : replaceTable_) {
        stream.WriteString16(entry.search);
        stream.WriteString16(entry.replace);
        stream.WriteI32(entry.kind);
    }
}

bool TKelReader::LoadFromStream(TMemoryStream& stream) {
    // Everything is read into locals first; a damaged record throws before any member changes.
    std::string fileName = ReadShortText(stream);
    std::string labelName = ReadShortText(stream);
    int32_t offset = stream.ReadI32();
    int32_t position = stream.ReadI32();
    uint8_t replaceOn = stream.ReadU8();
    std::string textPrefix = ReadShortText(stream);
    std::string emptyPrefix = ReadShortText(stream);
    stream.ReadString16();  // the line is entered again below
    int32_t count = stream.ReadI32();
    // An entry takes at least two 16-bit lengths and its 32-bit kind, so a count above the
    // remaining bytes divided by 8 cannot be real.
    constexpr size_t kMinEntrySize = 2 + 2 + 4;
    if (count < 0 || static_cast<size_t>(count) > kMaxReplaceEntries ||
        static_cast<size_t>(count) > stream.Remaining() / kMinEntrySize) {
        throw EReadError("reader state: bad replacement entry count");
    }
    std::vector<TReplaceData> table;
    table.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        TReplaceData entry;
        entry.search = stream.ReadString16();
        entry.replace = stream.ReadString16();
        entry.kind = stream.ReadI32();
        if (entry.kind < 0 || entry.kind > kMaxReplaceKind) {
            throw EReadError("reader state: bad replacement kind");
        }
        table.push_back(std::move(entry));
    }

    // Replacements and prefixes are set before the line is entered again, so that line is built
    // with the saved settings.
    replaceOn_ = replaceOn != 0;
    textLinePrefix_ = std::move(textPrefix);
    emptyLinePrefix_ = std::move(emptyPrefix);
    replaceTable_ = std::move(table);
    UpdateReplacing();
    // No file name means no script was loaded, or the last load hit a cycle; the reader is left
    // empty.
    if (fileName.empty()) {
        Clear();
        return true;
    }
    // force reloads even when this file is already loaded, so the lines match the file.
    if (!Load(fileName, true)) return false;
    // With a label saved, the offset and position count from that label.
    if (!labelName.empty()) return GoToLabel(labelName, offset, position);
    // Saved before any label was reached: the offset counts lines from the top.
    if (offset <= 0) return true;
    lineOffset_ = offset;
    return EnterLine(static_cast<int64_t>(offset) - 1, position);
}

// Splits at the separator outside quotes, braces, parentheses and square brackets, keeping those
// characters in the items. Example: "a,(b,c),d" with "," and minItems 4 gives "a", "(b,c)", "d",
// "".
std::vector<std::string> SplitCommand(std::string_view text, char separator, size_t minItems) {
    std::vector<std::string> items;
    if (TrimScriptText(text).empty()) return items;
    std::string item;
    int depth = 0;
    int brackets = 0;
    bool quote = false;
    for (size_t i = 0; i < text.size();) {
        size_t n = CharLength(text, i);
        if (n == 2) {
            item.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        char c = text[i++];
        // 0x1F bytes are dropped from every item.
        if (c == '\x1F') continue;
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (depth > 0) --depth;
        } else if (depth == 0 && c == '"') {
            quote = !quote;
        } else if (depth == 0 && !quote) {
            // Brackets count only outside braces and quotes.
            if (c == '(' || c == '[') {
                ++brackets;
            } else if (c == ')' || c == ']') {
                if (brackets > 0) --brackets;
            } else if (c == separator && brackets == 0) {
                items.push_back(std::move(item));
                item.clear();
                continue;
            }
        }
        item += c;
    }
    items.push_back(std::move(item));
    // Padding with empty items happens only for text that is not blank; blank text returns no
    // items at all.
    if (items.size() < minItems) items.resize(minItems);
    return items;
}

}  // namespace suzuri
