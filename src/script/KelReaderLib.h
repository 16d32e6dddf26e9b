// The script reader: loads a scenario script with everything it includes into one list of lines,
// strips comments, keeps the label table and the reading position, and hands the interpreter one
// command text at a time after applying the script's text replacement table and line prefixes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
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
    // Goes to the line `offset` lines after the label, at the given byte position.
    bool GoToLabel(std::string_view labelName, int offset, int charPosition);

    // The next command text, trimmed; "" at the end of the lines.
    std::string NextCommand();
    // The same text in the reader's own line buffer: good until the reader moves again (the next
    // command, a jump or a load).
    std::string_view NextCommandView();
    // Whether every line has been handed out.
    bool AtEnd() const;

    std::string CurrentLabelName() const;
    int LineOffset() const { return lineOffset_; }
    int CharPosition() const { return charPosition_; }
    int CurrentLine() const { return currentLine_; }
    const std::string& CurrentLineText() const { return currentLineText_; }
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

    // Adds an entry or replaces the one with the same search text; false for an unknown kind.
    bool AddReplace(std::string_view search, std::string_view replace, int kind);
    // False when no entry has that search text.
    bool DeleteReplace(std::string_view search);
    void SetReplaceOn(bool on) { replaceOn_ = on; }
    bool ReplaceOn() const { return replaceOn_; }
    void SetTextLinePrefix(std::string_view prefix);
    void SetEmptyLinePrefix(std::string_view prefix);
    const std::string& TextLinePrefix() const { return textLinePrefix_; }
    const std::string& EmptyLinePrefix() const { return emptyLinePrefix_; }
    const std::vector<TReplaceData>& ReplaceTable() const { return replaceTable_; }

    void SetLabelEntryNotify(LabelEntryNotify notify) { notify_ = std::move(notify); }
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
    bool EnterLine(int64_t index, int charPosition);
    // The line as the interpreter sees it after the external library, the table and the prefixes.
    std::string ApplyReplacements(std::string line);
    void ApplyReplaceTable(std::string& line);

    std::vector<std::string> lines_;
    std::string fileName_;
    std::vector<TKelLabel> labels_;
    std::unordered_map<std::string, int> labelIndex_;  // name -> first label of that name
    int currentLabel_ = -1;
    int lineOffset_ = 0;
    int currentLine_ = -1;
    int charPosition_ = 0;
    std::string currentLineText_;
    int previousLine_ = -1;
    int previousPosition_ = 0;
    std::string previousFileName_;

    bool replaceOn_ = true;
    std::string textLinePrefix_;
    std::string emptyLinePrefix_;
    std::vector<TReplaceData> replaceTable_;

    LabelEntryNotify notify_;
    std::string notifyKey_;      // reused for each notification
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

// Trims spaces and control characters at both ends.
std::string_view TrimScriptText(std::string_view s);

}  // namespace suzuri
