/*
 * Turns an engine message written in Japanese into an English line: phrases from the table are
 * replaced in order, then "(N行,M桁)" positions are rewritten, then the full-width punctuation. A
 * message with no known phrase yields nothing, so punctuation alone is never translated.
 * WantEnglishLines decides from the option or from the locale variables whether English is wanted,
 * and EnglishNote formats the result as an extra indented line.
 */
#include "app/EnglishText.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace suzuri {

namespace {

// Longer phrases come before the shorter ones they contain, so that the longer wins.
constexpr TEnglishPhrase kPhrases[] = {
    {"scp-first", "\\scpでオブジェクトを指定してください", "\\scp must name an object first"},
    {"unknown-command-sys", "未定義の命令です", "unknown command"},
    {"unknown-command", "未定義の命令", "unknown command"},
    {"file-missing-given", "指定されたファイルが見つかりません", "file not found"},
    {"jump-target-missing", "ジャンプ先が見つかりません", "jump target not found"},
    {"file-missing", "ファイルが見つかりません", "file not found"},
    {"label-twice", "ラベルが重複しています", "label defined twice"},
    {"first-definition", "最初の定義", "first defined at"},
    {"unknown-file-or-label", "不明なファイル名かラベル", "unknown file name or label"},
    {"sub-too-deep", "\\subの呼び出しが深すぎます", "\\sub calls nested too deep"},
    {"ret-without-sub", "対となる\\subが見つかりません", "no \\sub to return to"},
    {"end-without-start", "対となる制御命令(\\if,\\for,\\swit)が見つかりません",
     "no matching control command (\\if, \\for, \\swit)"},
    {"brk-outside-loop", "\\brkは\\for～\\nextの中でしか使用できません",
     "\\brk can only be used inside \\for ... \\next"},
    {"cnt-outside-loop", "\\cntは\\for～\\nextの中でしか使用できません",
     "\\cnt can only be used inside \\for ... \\next"},
    {"else-outside-if", "\\if～\\fiの中でしか使用できません",
     "can only be used inside \\if ... \\fi"},
    {"else-without-if", "対となる\\if,\\caseがみつかりません", "no matching \\if or \\case"},
    {"ans-without-case", "対応する\\caseが見つかりません", "no matching \\case"},
    {"label-in-block", "\\if～\\fi/\\for～\\next間にラベルを設置しないでください",
     "do not put labels inside \\if ... \\fi or \\for ... \\next"},
    {"bad-condition", "評価式が間違っています", "the condition is not a valid expression"},
    {"calculation-failed", "計算に失敗しました", "calculation failed"},
    {"extra-after-expression", "式の後ろに余分な文字があります",
     "extra characters after the expression"},
    {"types-differ", "型が異なります", "the types differ"},
    {"nesting-too-deep", "制御命令の入れ子が深すぎます", "control commands nested too deep"},
    {"cannot-create-object", "指定されたオブジェクトは生成出来ません",
     "no object of that kind can be made"},
    {"object-missing", "オブジェクトが存在しません", "the object does not exist"},
    {"assign-kinds-differ", "異なるオブジェクトはAssignできません",
     "objects of different kinds cannot be assigned"},
    {"scope-not-object", "オブジェクト型以外の変数はスコープ出来ません",
     "only object variables can be put in scope"},
    {"swap-failed", "オブジェクトのスワップに失敗しました", "swapping the objects failed"},
    {"picture-load-failed", "画像にロードに失敗", "failed to load the picture"},
    {"picture-unreadable", "画像を読み込めません", "cannot read the picture"},
    {"movie-load-failed", "ムービーファイルのロードに失敗", "failed to load the movie file"},
    {"file-read-failed", "ファイルの読み込みに失敗", "failed to read the file"},
    {"channel-out-of-range", "範囲外のチャンネルを指定しました", "the channel is out of range"},
    {"line-out-of-range", "範囲外の行にアクセスしました", "the line is out of range"},
    {"value-corrected", "範囲外の値を直しました", "a value out of range was corrected"},
    {"name-not-registered", "指定された名前が登録されていません", "the name is not registered"},
    {"invalid-value", "不正な値が入力されました", "an invalid value was given"},
    {"save-unreadable", "セーブデータの読み込みに失敗しました", "failed to read the save data"},
    {"animation-unreadable", "アニメーションファイルを読み込めません",
     "cannot read the animation file"},
    {"open-outside", "ゲームフォルダとセーブフォルダの外のファイルは開けません",
     "files outside the game and save folders cannot be opened"},
    {"write-outside", "ゲームフォルダとセーブフォルダの外には書き込めません",
     "cannot write outside the game and save folders"},
    {"write-outside-saves", "セーブフォルダの外には書き込めません",
     "cannot write outside the save folder"},
    {"file-write-failed", "ファイルの書き込みに失敗", "failed to write the file"},
    {"file-not-written", "ファイルに書き込めませんでした", "could not write the file"},
    {"open-failed", "開けませんでした", "could not open"},
    {"not-built", "この機能はまだありません", "this feature is not available yet"},
    {"bad-regexp", "正規表現の書式が正しくありません", "bad regular expression"},
    {"list-full", "これ以上追加できません。", "no more can be added."},
    {"too-many-arguments", "引数が多すぎます", "too many arguments"},
    {"too-few-arguments", "引数が足りません", "too few arguments"},
    {"at-most", "最大 ", "at most "},
    {"at-least", "最小 ", "at least "},
    {"voice-on-music-channel",
     "メッセージのボイスが音楽と同じストリームチャンネルで再生されます（最初のボイスで音楽が止ま"
     "ります）",
     "message voices play on the stream channel the music plays on (the first voice ends the "
     "music)"},
    {"ruby-cut-off",
     "ページの1行目のルビはテキスト領域の上に描かれて切れます（テキスト領域の上に余白がありませ"
     "ん）",
     "ruby on a page's first line is drawn above the text area and cut off (the text area "
     "leaves no room above it)"},
    {"warning", "警告：", "warning: "},
    {"script-error", "■スクリプトエラー", "script error"},
};

// One full-width mark and the ASCII text that replaces it.
struct Mark {
    std::string_view japanese;
    std::string_view english;
};

// Full-width punctuation and the position words, after the phrases.
constexpr Mark kMarks[] = {
    {"：", ": "}, {"（", " ("}, {"）", ")"}, {"、", ", "}, {"～", "..."},
};

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// "(12行,5桁)" → "(line 12, column 5)", the reader's position words.
void EnglishPositions(std::string& text) {
    const std::string_view line = "行,";
    const std::string_view column = "桁)";
    // Each "行," found is checked for the shape "(digits行,digits桁)"; a miss skips past it and the
    // search goes on.
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at)) {
        size_t start = at;
        while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1]))) --start;
        size_t digits = at + line.size();
        size_t end = digits;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        // Rejected when no digits precede "行,", when those digits start the text so no '(' can
        // precede them, when the character before them is not '(', when no digits follow, or when
        // "桁)" does not follow.
        if (start == at || start == 0 || text[start - 1] != '(' || end == digits ||
            text.compare(end, column.size(), column) != 0) {
            at += line.size();
            continue;
        }
        const std::string replacement = "line " + text.substr(start, at - start) + ", column " +
                                        text.substr(digits, end - digits) + ")";
        text.replace(start, end + column.size() - start, replacement);
        // Continues after the replacement so the inserted words are not searched again.
        at = start + replacement.size();
    }
}

}  // namespace

const TEnglishPhrase* EnglishPhrases(size_t& count) {
    // The whole table and its size, for callers that walk every entry.
    count = std::size(kPhrases);
    return kPhrases;
}

std::optional<std::string> EnglishLine(std::string_view utf8Message) {
    std::string text(utf8Message);
    bool known = false;
    for (const TEnglishPhrase& phrase : kPhrases) {
        // Every phrase that occurs is replaced, not just the first one found; once a longer phrase
        // has been replaced, the shorter one within it finds nothing left to match.
        if (text.find(phrase.japanese) == std::string::npos) continue;
        known = true;
        ReplaceAll(text, phrase.japanese, phrase.english);
    }
    // Without a known phrase the message is not treated as translatable, even if it holds
    // positions or marks.
    if (!known) return std::nullopt;
    // Positions run before the marks and need an ASCII '(' and ',', so a position in full-width
    // brackets is left as it is rather than being matched after the marks turn "（" into " (".
    EnglishPositions(text);
    for (const Mark& mark : kMarks) ReplaceAll(text, mark.japanese, mark.english);
    return text;
}

bool WantEnglishLines(std::string_view langOption) {
    // An explicit option decides alone: anything but "ja" asks for English.
    if (!langOption.empty()) return langOption != "ja";
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        // The first nonempty variable decides by its first two letters, so "ja_JP.UTF-8" means
        // Japanese.
        return std::string_view(value).substr(0, 2) != "ja";
    }
    // With no option and no locale variable set, English is wanted.
    return true;
}

std::string EnglishNote(std::string_view utf8Message, bool wanted) {
    // Gives "" when English is not wanted or when the message has no known phrase, so the result
    // can be appended as it is.
    if (!wanted) return {};
    auto english = EnglishLine(utf8Message);
    if (!english) return {};
    // A message holding only "ファイルが見つかりません" gives "  (en) file not found" followed by a newline.
    return "  (en) " + *english + "\n";
}

}  // namespace suzuri
