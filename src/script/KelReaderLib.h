// The script reader: loads a scenario script with everything it includes into one list of lines,
// strips comments, keeps the label table and the reading position, and hands the interpreter one
// command text at a time after applying the script's text replacement table and line prefixes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/Stream.h"

namespace suzuri {

// One entry of the replacement table. Kinds: 0 plain text (ignoring case), 1 prefix the line when
// the expression matches, 2 and 4 substitution, 3 split and join with the replacement in front of
// each piece.
struct TReplaceData {
    std::string search;
    std::string replace;
    int kind = 0;
    bool faultLogged = false;  // a broken expression is logged once, not on every line
};

// What the interpreter made of a command text once (its split and resolved form); the reader keeps
// it with the command's place on the line, so that a loop does not prepare the same text again.
class TPreparedCommand {
  public:
    virtual ~TPreparedCommand() = default;
};

struct TKelLabel {
    std::string name;    // lower-cased, with its leading "@@"
    int line = 0;        // index of the label line in the reader's lines
    std::string file;    // the file that holds it
    int lineInFile = 0;  // from 0
    bool quiet = false;  // "@@!": no replacement, no prefixes, no read-text notification
};

class TKelReader {
  public:
    static constexpr int kMaxIncludeNames = 100;
    static constexpr size_t kShortTextMax = 127;
    static constexpr size_t kSaveFixedSize = 521;
    static constexpr int kMaxReplaceKind = 4;
    static constexpr size_t kMaxSplitPieces = 32;
    // Every entry is tried on every line entered: the table is bounded.
    static constexpr size_t kMaxReplaceEntries = 1024;

    // Told "file of the label" + "label name" and the line offset whenever a line of a section
    // that is not quiet is entered; the game system records already-read text with it.
    using LabelEntryNotify = std::function<void(const std::string& labelKey, int lineOffset)>;
    // An optional text replacement library that a game may ship; it sees each entered line before
    // the replacement table does. Absent (null) is the normal case.
    using ExternalReplacer = std::function<std::string(const std::string& line)>;

    TKelReader();

    // Drops lines, file name, labels and position.
    void Clear();
    // Empties the replacement table and both prefixes, and turns replacement on.
    void ResetReplace();

    // Loads a file with its includes unless it is already the loaded file and force is off.
    // False when the top file could not be read (the previous script then stays loaded).
    bool Load(std::string_view fileName, bool force);
    // Loads the file ("self" keeps the loaded lines) and goes to the line after the label.
    bool Jump(std::string_view fileName, std::string_view labelName);
    // Jump within the loaded lines to an index into Labels() found while Generation() was
    // unchanged.
    bool JumpToLabelIndex(int label) {
        if (static_cast<size_t>(label) >= labelLines_.size()) return false;  // also for -1
        currentLabel_ = label;
        lineOffset_ = 1;
        // A label on the last line is a valid target: the reader is then simply at the end.
        EnterLine(static_cast<int64_t>(labelLines_[static_cast<size_t>(label)]) + 1, 0);
        return true;
    }
    // Goes to the line `offset` lines after the label, at the given byte position.
    bool GoToLabel(std::string_view labelName, int offset, int charPosition);
    // The same with an index into Labels() found while Generation() was unchanged.
    bool GoToLabelIndex(int label, int offset, int charPosition) {
        if (static_cast<size_t>(label) >= labelLines_.size()) return false;  // also for -1
        currentLabel_ = label;
        lineOffset_ = offset;
        return EnterLine(static_cast<int64_t>(labelLines_[static_cast<size_t>(label)]) + offset,
                         charPosition);
    }
    // GoToLabelIndex for a return or a loop going back. The place is usually the end of the line
    // whose command called or opened the loop; the reader then goes straight on to the next
    // line, as the next fetch would, when neither line needs anything done on entering.
    bool GoBackToLabelIndex(int label, int offset, int charPosition) {
        if (static_cast<size_t>(label) < labelLines_.size()) {
            const int64_t index =
                static_cast<int64_t>(labelLines_[static_cast<size_t>(label)]) + offset;
            if (index >= 0 && static_cast<uint64_t>(index) + 1 < lines_.size()) {
                const LineSlots& here = lineSlots_[static_cast<size_t>(index)];
                if (charPosition > 0 && static_cast<size_t>(charPosition) >= here.size &&
                    EntersAsItStands(here) && !Unreported(label, offset)) {
                    currentLabel_ = label;
                    lineOffset_ = offset + 1;
                    EnterLine(index + 1, 0);
                    return true;
                }
            }
        }
        return GoToLabelIndex(label, offset, charPosition);
    }
    // Changes whenever other lines are loaded (or the reader is emptied): label indices and line
    // numbers taken before then no longer apply.
    uint64_t Generation() const { return generation_; }

    // The next command text, trimmed; "" at the end of the lines.
    std::string NextCommand();
    // The same text in the reader's own buffers: good until the reader moves again (the next
    // command, a jump or a load). With prepared, also the place where the interpreter keeps (and
    // finds again) its prepared form of this command; the place lives as long as the loaded
    // lines, so a holder that may outlive a load keeps its own reference to the prepared form.
    // Inline: the interpreter fetches every command this way, nearly always one met before.
    std::string_view NextCommandView(std::shared_ptr<TPreparedCommand>** prepared = nullptr) {
        if (prepared) *prepared = nullptr;
        if (lines_.empty()) return {};
        previousLine_ = currentLine_;
        previousPosition_ = charPosition_;
        // The file name only changes with a load, which changes the generation.
        if (previousGeneration_ != generation_) {
            previousFileName_ = fileName_;
            previousGeneration_ = generation_;
        }
        if (static_cast<size_t>(charPosition_) >= lineSize_ && !EnterNextLine()) return {};
        // A command met before on this line (as it reads now) is handed out as it was found.
        if (currentSlots_) {
            for (CommandSlot& c : currentSlots_->commands) {
                if (c.start != charPosition_) continue;
                charPosition_ = c.next;
                if (c.label >= 0) {
                    currentLabel_ = c.label;
                    lineOffset_ = 0;
                }
                if (prepared) *prepared = &c.prepared;
                return c.text;
            }
        }
        return NextCommandScanned(prepared);
    }
    // Prepared commands the reader let go of (their line changed, or other lines were loaded)
    // stay alive until this is called, so that a command may run on while it moves the reader.
    // The interpreter calls it between commands.
    void ReleaseRetired() {
        if (!retired_.empty()) retired_.clear();
    }
    // Whether every line has been handed out.
    bool AtEnd() const;

    std::string CurrentLabelName() const;
    // The read-text key of the current label (its file, then its name); empty before any label.
    std::string CurrentLabelKey() const;
    // The same without a copy: good until the reader loads other lines.
    std::string_view CurrentLabelView() const;
    int CurrentLabelIndex() const { return currentLabel_; }
    int LineOffset() const { return lineOffset_; }
    int CharPosition() const { return charPosition_; }
    int CurrentLine() const { return currentLine_; }
    const std::string& CurrentLineText() const { return LineText(); }
    const std::string& FileName() const { return fileName_; }
    // The file that holds a label, or "" for an unknown label.
    std::string LabelFile(std::string_view labelName) const;
    // LabelFile(CurrentLabelName()) without the lookups: the current label is always the first
    // of its name, the one a lookup finds.
    std::string_view CurrentLabelFile() const;
    int PreviousLine() const { return previousLine_; }
    int PreviousPosition() const { return previousPosition_; }
    const std::string& PreviousFileName() const { return previousFileName_; }
    // "file label(N行,M桁)" for error messages, or "EOF" outside any label.
    std::string PositionText() const;

    const std::vector<std::string>& Lines() const { return lines_; }
    const std::vector<TKelLabel>& Labels() const { return labels_; }
    // Index into Labels() of the first label of that name, or -1.
    int FindLabel(std::string_view labelName) const;

    // Adds an entry or replaces the one with the same search text; false for an unknown kind, a
    // text too long for save data (over 65 535 bytes) or a new entry while the table is full.
    bool AddReplace(std::string_view search, std::string_view replace, int kind);
    // Whether a new search text (one not in the table) can be added no more.
    bool ReplaceTableFull(std::string_view search) const;
    // False when no entry has that search text.
    bool DeleteReplace(std::string_view search);
    void SetReplaceOn(bool on) {
        replaceOn_ = on;
        UpdateReplacing();
    }
    bool ReplaceOn() const { return replaceOn_; }
    void SetTextLinePrefix(std::string_view prefix);
    void SetEmptyLinePrefix(std::string_view prefix);
    const std::string& TextLinePrefix() const { return textLinePrefix_; }
    const std::string& EmptyLinePrefix() const { return emptyLinePrefix_; }
    const std::vector<TReplaceData>& ReplaceTable() const { return replaceTable_; }

    // Called with the label key and line offset of each line entered, once per line and label for
    // the loaded lines: a line reported before is not reported again. (The game script records
    // lines read; a line recorded once stays recorded.)
    void SetLabelEntryNotify(LabelEntryNotify notify) {
        notify_ = std::move(notify);
        notifying_ = static_cast<bool>(notify_);
    }
    // Reports every line again from now on: the receiver's record changed (emptied, or recording
    // was suspended while lines were entered).
    void ForgetReportedLines() { std::fill(reportedUpTo_.begin(), reportedUpTo_.end(), -1); }
    // Process-wide, like the library it stands for; null when no library is loaded.
    static void SetExternalReplacer(ExternalReplacer replacer);

    // Save data: the 521-byte fixed part, the current line text and the replacement table.
    void SaveToStream(TMemoryStream& stream) const;
    // Reads everything first (EReadError on damaged data, leaving the reader untouched), then
    // reloads the file and goes back to the saved position. False when that could not be done.
    bool LoadFromStream(TMemoryStream& stream);

  private:
    struct LoadState;
    bool LoadLevel(const std::string& fileName, LoadState& state);
    // Makes a line current; false (with an empty line text) when the index is outside the lines.
    // Inline for the usual line: one that needs no prefix, entered before as it stands, while no
    // replacement is on. Every jump, return and step to the next line comes here.
    bool EnterLine(int64_t index, int charPosition) {
        if (static_cast<uint64_t>(index) < lines_.size()) {
            LineSlots& slots = lineSlots_[static_cast<size_t>(index)];
            if (EntersAsItStands(slots)) {
                // Most lines entered were reported before: that is checked here, for every line.
                if (Unreported(currentLabel_, lineOffset_)) NotifyEntry();
                currentLine_ = static_cast<int>(index);
                lineFromSource_ = true;
                lineSize_ = slots.size;
                charPosition_ = charPosition <= 0 ? 0
                                : static_cast<size_t>(charPosition) > lineSize_
                                    ? static_cast<int>(lineSize_)
                                    : charPosition;
                currentSlots_ = &slots;
                return true;
            }
        }
        return EnterAnyLine(index, charPosition);
    }
    bool EnterAnyLine(int64_t index, int charPosition);  // EnterLine for every kind of line
    struct LineSlots;
    // A line that needs no prefix, entered before as it stands, while no replacement is on.
    bool EntersAsItStands(const LineSlots& slots) const {
        return slots.plain && slots.verbatim && !Replacing();
    }
    // Whether line offset of a section is still to be reported to the label-entry notification.
    bool Unreported(int label, int offset) const {
        return notifying_ && static_cast<size_t>(label) < reportedUpTo_.size() &&
               offset > reportedUpTo_[static_cast<size_t>(label)];
    }
    // Tells the label-entry listener that the current section's line lineOffset_ is entered.
    void NotifyEntry();
    // The line as the interpreter sees it after the external library, the table and the prefixes.
    std::string ApplyReplacements(std::string line);
    // Whether the replacement table or the external library may change lines.
    bool Replacing() const { return tableReplacing_ || (replaceOn_ && externalReplacerSet_); }
    // Called whenever replaceOn_ or the table's emptiness may have changed.
    void UpdateReplacing() { tableReplacing_ = replaceOn_ && !replaceTable_.empty(); }
    // Whether the process-wide external replacer holds a function: read on every line entered,
    // without the replacer's guard.
    static inline bool externalReplacerSet_ = false;
    void ApplyReplaceTable(std::string& line);

    std::vector<std::string> lines_;
    uint64_t generation_ = 1;
    std::string fileName_;
    std::vector<TKelLabel> labels_;
    std::vector<int> labelLines_;  // labels_[i].line, packed: every jump and return reads one
    std::unordered_map<std::string, int> labelIndex_;  // name -> first label of that name
    int currentLabel_ = -1;
    int lineOffset_ = 0;
    int currentLine_ = -1;
    int charPosition_ = 0;
    // The current line's text: the loaded line itself, or the buffer when replacements or a
    // prefix changed it.
    std::string lineBuffer_;
    bool lineFromSource_ = false;
    const std::string& LineText() const {
        return lineFromSource_ ? lines_[static_cast<size_t>(currentLine_)] : lineBuffer_;
    }
    int previousLine_ = -1;
    int previousPosition_ = 0;
    std::string previousFileName_;
    uint64_t previousGeneration_ = 0;

    bool replaceOn_ = true;
    bool tableReplacing_ = false;  // replaceOn_ and a table entry: asked on every line entered
    std::string textLinePrefix_;
    std::string emptyLinePrefix_;
    std::vector<TReplaceData> replaceTable_;

    // The commands found on each line. A line's entry holds the text it was cut from, so that it is
    // only used while the line reads the same (replacements and prefixes may change it); its
    // commands are looked up by their start on the line.
    struct CommandSlot {
        int start = 0;
        int next = 0;    // where the reader goes on
        int label = -1;  // the label this command is, or -1
        std::string text;
        std::shared_ptr<TPreparedCommand> prepared;
    };
    struct LineSlots {
        bool verbatim = false;  // cut from the loaded line as it stands; else from text
        bool plain = false;     // the loaded line needs no text or empty-line prefix
        size_t size = 0;        // the loaded line's size, read with the flags on every entry
        std::string text;
        std::vector<CommandSlot> commands;
    };
    std::vector<LineSlots> lineSlots_;  // parallel to lines_ once a line is entered
    // lineSlots_[currentLine_] while it belongs to the current line text, else null.
    LineSlots* currentSlots_ = nullptr;
    size_t lineSize_ = 0;  // LineText().size()
    static constexpr size_t kMaxSlotsPerLine = 64;
    // NextCommandView's rare parts: the step to the next line (false at the end of the lines,
    // where the reader then rests) and a command not met before.
    bool EnterNextLine() {
        if (currentLine_ + 1 >= static_cast<int>(lines_.size())) return RestAtEnd();
        ++lineOffset_;
        EnterLine(static_cast<int64_t>(currentLine_) + 1, 0);
        return true;
    }
    bool RestAtEnd();
    std::string_view NextCommandScanned(std::shared_ptr<TPreparedCommand>** prepared);
    // Cuts the command at the reader's place out of the line and keeps it with the line.
    std::shared_ptr<TPreparedCommand>* ScanCommand(std::string_view& out);
    // Empties a line's commands, keeping their prepared forms in retired_.
    void Retire(LineSlots& slots);
    std::vector<std::shared_ptr<TPreparedCommand>> retired_;

    LabelEntryNotify notify_;
    bool notifying_ = false;  // notify_ is set: asked on every line entered
    // The notification key ("file of the label" + "label name") of each label, built on first use.
    std::vector<std::string> labelKeys_;
    // The furthest line offset reported for each label.
    std::vector<int> reportedUpTo_;
    std::string commandBuffer_;  // a command with its tabs taken out
    // The labels looked up lately: a loop asks for the same label on every round, a call and its
    // return for two labels in turn.
    struct LabelQuery {
        std::string text;
        int result = -1;
        bool valid = false;
    };
    mutable std::array<LabelQuery, 4> labelQueries_;
    mutable size_t nextLabelQuery_ = 0;
};

// Cuts a command (or an expression list) into items at each separator that stands at brace depth
// 0, outside double quotes and outside round or square brackets. Items keep their quotes and
// brackets and are not trimmed; the byte 0x1F is dropped. The list is padded with empty items to
// minItems; an all-blank text gives an empty list.
std::vector<std::string> SplitCommand(std::string_view text, char separator = ',',
                                      size_t minItems = 9);

// Trims spaces and control characters at both ends. Inline: every command item passes here.
inline std::string_view TrimScriptText(std::string_view s) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    size_t b = 0;
    size_t e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

}  // namespace suzuri
