/*
 * Reports problems in object commands by reading every ".s" script in the mounted packs, without
 * running the game. Declarations first maps each declared variable to its kind. TCommandWalk then
 * walks the scripts and tracks which objects a literal \scp puts in scope, forgetting them at
 * labels and at block ends where the scope may differ. The walk runs twice, and the order matters.
 * The first round fills the path table with literal directories, notes music on stream channel 0
 * and records each message window's voice channel. The second round relies on those results when
 * it checks words, item counts, files, animations and the two message traps.
 */
#include "app/GameCheck.h"

#include <charconv>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "anim/AnimationData.h"
#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "movie/MoviePlayer.h"
#include "screens/BackLogScreen.h"
#include "screens/FileSelectScreen.h"
#include "screens/MenuScreen.h"
#include "script/KelPathLib.h"
#include "script/KelReaderLib.h"
#include "script/KelScript.h"
#include "script/ObjectManager.h"
#include "storage/GameFiles.h"

namespace suzuri {

namespace {

// The interpreter's own object variables and their kinds.
const std::map<std::string, std::string, std::less<>>& PredefinedObjects() {
    // Built once on first use. Each name is its own kind, except "llog", whose kind is "slog".
    static const std::map<std::string, std::string, std::less<>> objects = [] {
        std::map<std::string, std::string, std::less<>> m;
        for (const char* name : {"sys",  "dat",  "sdat", "eff",  "csr",  "scsr", "log",  "cam",
                                 "rep",  "path", "show", "tcp",  "dlg",  "flog", "math", "cfg",
                                 "misc", "inp",  "skey", "clip", "dlgs", "ext",  "snd",  "dsnd"}) {
            m[name] = name;
        }
        m["llog"] = "slog";
        return m;
    }();
    return objects;
}

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The whole trimmed text must be a base-10 int32 with an optional minus sign. For example, " 12 "
// gives 12, while "12a", "+5", "" and values past int32 give nullopt, because from_chars reports
// out-of-range as an error.
std::optional<int32_t> LiteralInt(std::string_view text) {
    text = TrimScriptText(text);
    int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A double-quoted text without operators; nullopt for an expression.
std::optional<std::string> LiteralText(std::string_view item) {
    std::string_view t = TrimScriptText(item);
    if (t.size() < 2 || t.front() != '"' || t.back() != '"') return std::nullopt;
    std::string_view inner = t.substr(1, t.size() - 2);
    // A quote inside means several quoted parts joined by operators. For example, "a"+"b" has the
    // inner text a"+"b, so it counts as an expression.
    if (FindChar(inner, '"') != std::string_view::npos) return std::nullopt;
    return std::string(inner);
}

// An object named in \scp: a variable name, with a literal index or none. Nullopt for anything
// the check cannot know.
struct TScopeName {
    std::string name;  // lower case
    int32_t index = 0;
};
// Takes a run of name characters, then nothing or a literal index in parentheses. For example,
// "Msg(2)" gives {msg, 2} and "msg" gives {msg, 0}. "msg(i)", "2x" and "msg x" give nullopt.
std::optional<TScopeName> ScopeName(std::string_view item) {
    std::string_view t = TrimScriptText(item);
    size_t end = 0;
    while (end < t.size() && IsNameChar(t[end])) ++end;
    if (end == 0 || (t[0] >= '0' && t[0] <= '9')) return std::nullopt;
    TScopeName scope{LowerAscii(t.substr(0, end)), 0};
    std::string_view rest = t.substr(end);
    if (rest.empty()) return scope;
    if (rest.front() != '(' || rest.back() != ')') return std::nullopt;
    auto index = LiteralInt(rest.substr(1, rest.size() - 2));
    if (!index) return std::nullopt;
    scope.index = *index;
    return scope;
}

// One object in scope as the check sees it.
struct TScoped {
    std::string name;
    int32_t index = 0;
    const TObjectKind* kind = nullptr;
};

// A command as the walk hands it out: its items, its word (without "\" and "?"), whether it is a
// query, the objects in scope (empty when the check cannot tell them) and its place.
struct TWalkedCommand {
    // The references point at locals of TCommandWalk::Run, so a TWalkedCommand is valid only
    // during the visit call and must not be stored.
    const std::vector<std::string>& items;
    std::string word;
    bool query = false;
    const std::vector<TScoped>& scope;
    std::string position;
    const std::string& line;
};

class TCommandWalk {
  public:
    TCommandWalk(const std::vector<std::string>& names,
                 const std::map<std::string, std::string, std::less<>>& declared)
        : names_(names), declared_(declared) {}

    // Runs `visit` on every command of every script, with the objects in scope where the text
    // shows them: a label, or the end of a block that changed the scope, forgets them.
    void Run(const std::function<void(const TWalkedCommand&)>& visit) {
        // Used only to ask whether a word is one of the interpreter's own commands.
        TKelScript interpreter;
        for (const std::string& name : names_) {
            TKelReader walker;
            // A script that does not load is skipped without a finding.
            if (!walker.Load(name, true)) continue;
            std::vector<TScoped> scope;
            bool known = false;
            std::vector<std::pair<std::vector<TScoped>, bool>> blocks;
            size_t steps = 0;
            // Bounds the loop in case NextCommand stops advancing: 1000 steps plus one per
            // character and line end. For example, lines of 10 and 20 characters allow 1032 steps.
            size_t maxSteps = 1000;
            for (const std::string& line : walker.Lines()) maxSteps += line.size() + 1;
            while (!walker.AtEnd() && steps++ < maxSteps) {
                const std::string command = walker.NextCommand();
                if (command.empty()) continue;
                // A jump can reach a label with any scope, so the scope becomes unknown.
                if (command[0] == '@') {
                    known = false;
                    continue;
                }
                if (command[0] != '\\') continue;
                const std::vector<std::string> items = SplitCommand(command, ',', 9);
                if (items.empty()) continue;
                std::string_view word = TrimScriptText(items[0]);
                while (!word.empty() && word[0] == '\\') word.remove_prefix(1);
                const bool query = !word.empty() && word[0] == '?';
                if (query) word.remove_prefix(1);
                const std::string lower = LowerAscii(word);
                if (!query && lower == "scp") {
                    // The \scp itself is never visited. A failed \scp leaves the scope unknown
                    // until the next one succeeds.
                    known = SetScope(items, scope);
                    continue;
                }
                if (!query && (lower == "if" || lower == "for" || lower == "swit")) {
                    // Each branch starts from the scope the block was entered with. At the block's
                    // end the scope stays known only if it was known both on entry and now, and is
                    // the same as on entry.
                    blocks.emplace_back(scope, known);
                } else if (!query && (lower == "else" || lower == "case" || lower == "ans")) {
                    if (!blocks.empty()) std::tie(scope, known) = blocks.back();
                } else if (!query && (lower == "fi" || lower == "next" || lower == "end")) {
                    if (!blocks.empty()) {
                        if (!known || !blocks.back().second ||
                            !SameScope(scope, blocks.back().first)) {
                            known = false;
                        }
                        blocks.pop_back();
                    }
                }
                // Block bookkeeping runs before this skip, because \if, \fi and the other block
                // words are interpreter commands.
                if (!query && interpreter.IsScriptCommand(CommandCode(lower))) {
                    continue;
                }
                // A static empty vector, so the reference held in TWalkedCommand stays valid.
                static const std::vector<TScoped> kNone;
                visit(TWalkedCommand{items, lower, query, known ? scope : kNone,
                                     walker.PositionText(), command});
            }
        }
    }

  private:
    // Compares names and indexes in order and ignores kinds.
    static bool SameScope(const std::vector<TScoped>& a, const std::vector<TScoped>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i].name != b[i].name || a[i].index != b[i].index) return false;
        }
        return true;
    }

    // The objects of a \scp line; false when one of them cannot be told.
    bool SetScope(const std::vector<std::string>& items, std::vector<TScoped>& scope) const {
        // Cleared first, so an early false return leaves a partial list. Run ignores it because
        // known becomes false.
        scope.clear();
        for (size_t i = 1; i < items.size(); ++i) {
            if (TrimScriptText(items[i]).empty()) continue;
            auto name = ScopeName(items[i]);
            if (!name) return false;
            std::string kindName;
            // A script's own declaration wins over an interpreter object of the same name. A name
            // found in neither makes the whole \scp unknown.
            if (auto it = declared_.find(name->name); it != declared_.end()) {
                kindName = it->second;
            } else if (auto p = PredefinedObjects().find(name->name);
                       p != PredefinedObjects().end()) {
                kindName = p->second;
            }
            const TObjectKind* kind =
                kindName.empty() ? nullptr : TObjectKindTable::Instance().Find(kindName);
            if (!kind) return false;
            scope.push_back({name->name, name->index, kind});
        }
        // A \scp that lists no objects also counts as unknown.
        return !scope.empty();
    }

    const std::vector<std::string>& names_;
    const std::map<std::string, std::string, std::less<>>& declared_;
};

// Every ".s" name in the packs once, in pack order.
std::vector<std::string> ScriptNames() {
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (int n = 0; n < kPackSlots; ++n) {
        THashFilePack* pack = GamePack(n);
        if (!pack || !pack->Pack()) continue;
        for (const std::string& name : pack->Pack()->Names()) {
            if (!SameText(FileExtension(name), ".s")) continue;
            // Duplicates are found by lower-case name. The first pack holding the name wins, and
            // its spelling is kept.
            if (seen.insert(LowerAscii(name)).second) names.push_back(name);
        }
    }
    return names;
}

// The object declarations of every script: name → kind; a name declared with two kinds is left
// out (the check cannot know which one a command meets).
std::map<std::string, std::string, std::less<>> Declarations(
    const std::vector<std::string>& names) {
    std::map<std::string, std::string, std::less<>> declared;
    std::set<std::string> ambiguous;
    for (const std::string& name : names) {
        TKelReader walker;
        if (!walker.Load(name, true)) continue;
        for (const std::string& line : walker.Lines()) {
            std::string_view text = TrimScriptText(line);
            // Several commands may share a line: each declaration starts at its backslash.
            for (size_t at = FindChar(text, '\\'); at != std::string_view::npos;
                 at = FindChar(text, '\\', at + 1)) {
                std::string_view rest = text.substr(at + 1);
                // Five characters are enough for "gvar," and "svar,". The comparison ignores case.
                const std::string lower = LowerAscii(rest.substr(0, 5));
                if (lower.rfind("var,", 0) != 0 && lower.rfind("gvar,", 0) != 0 &&
                    lower.rfind("svar,", 0) != 0) {
                    continue;
                }
                // The declaration's items run up to the next backslash or the end of the line.
                size_t end = FindChar(rest, '\\');
                std::vector<std::string> items = SplitCommand(rest.substr(0, end), ',', 0);
                // Needs the word, a kind and at least one name. For example, "\var,msg,m1,m2(3)"
                // declares m1 and m2 as msg, because a name is its leading name characters.
                if (items.size() < 3) continue;
                const std::string kind = LowerAscii(TrimScriptText(items[1]));
                for (size_t i = 2; i < items.size(); ++i) {
                    std::string_view item = TrimScriptText(items[i]);
                    size_t nameEnd = 0;
                    while (nameEnd < item.size() && IsNameChar(item[nameEnd])) ++nameEnd;
                    if (nameEnd == 0) continue;
                    const std::string variable = LowerAscii(item.substr(0, nameEnd));
                    auto [it, fresh] = declared.emplace(variable, kind);
                    if (!fresh && it->second != kind) ambiguous.insert(variable);
                }
            }
        }
    }
    // Ambiguous names are removed only after every script has been read, so a clash between two
    // scripts is caught too.
    for (const std::string& name : ambiguous) declared.erase(name);
    return declared;
}

// Items after the word, up to the last one that is not blank.
size_t ItemCount(const std::vector<std::string>& items) {
    // Item 0 is the word and is not counted, and trailing blank items are dropped. For example,
    // {"\x","1","",""} gives 1.
    size_t count = items.size();
    while (count > 1 && TrimScriptText(items[count - 1]).empty()) --count;
    return count - 1;
}

// The first line of a page's text: where ruby goes above the text area. `top` is the text area's
// top in the layer; true when a ruby reading would be drawn above the layer.
bool RubyCutOnFirstLine(std::string_view item, int32_t top) {
    // Accepts text in braces, or a literal quoted text, which is wrapped in braces and read the
    // same way. Any other expression gives false, since the check cannot see the text.
    std::string_view t = TrimScriptText(item);
    if (!t.empty() && t.front() == '{') {
        t.remove_prefix(1);
        if (!t.empty() && t.back() == '}') t.remove_suffix(1);
    } else if (auto text = LiteralText(t)) {
        return RubyCutOnFirstLine("{" + *text + "}", top);
    } else {
        return false;
    }
    int32_t y = 0;
    int32_t rubyOffset = -8;
    // Steps by CharLength so that a bracket byte inside a multibyte character is not taken for a
    // tag.
    for (size_t i = 0; i < t.size(); i += CharLength(t, i)) {
        // A line break or a new-line or page tag ends the first line before any ruby, so the
        // result is false.
        if (t[i] == '\r' || t[i] == '\n') return false;
        if (t[i] != '[') continue;
        const size_t close = FindChar(t, ']', i);
        if (close == std::string_view::npos) return false;
        std::vector<std::string> fields = SplitCommand(t.substr(i + 1, close - i - 1), ',', 0);
        if (fields.empty()) continue;
        const std::string tag = LowerAscii(TrimScriptText(fields[0]));
        if (tag == "n" || tag == "np" || tag == "nn" || tag == "nnp") return false;
        // A position tag's third field sets y, and \rp's third field sets the ruby offset. A value
        // that is not literal gives false, because the result cannot be known.
        if ((tag == "p" || tag == "pp") && fields.size() >= 3) {
            auto value = LiteralInt(fields[2]);
            if (!value) return false;
            y = *value;
        } else if (tag == "rp" && fields.size() >= 3) {
            auto value = LiteralInt(fields[2]);
            if (!value) return false;
            rubyOffset = *value;
        } else if (tag == "rb") {
            // Only the first [rb] decides. For example, top 0, y 0 and the default offset -8 give
            // -8 < 0, which is cut. With top 10 the sum is 2, which is not cut.
            return top + y + rubyOffset < 0;
        }
        // The loop's step then moves past the ']'.
        i = close;
    }
    return false;
}

// State per message object name across the second walk. Indexes are not part of the key, so msg(0)
// and msg(1) share one entry.
struct TCheckedMessage {
    // Written by the first round each time \sc is seen, so the last value in script order applies
    // throughout the second round.
    int32_t voiceChannel = 0;  // \sc; -1 when set by an expression
    int32_t top = 0;           // the text area's top (\ts), 0 until set
    bool pageStart = true;
    // Makes the voice warning appear at most once per message object.
    bool voiceWarned = false;
};

}  // namespace

std::vector<TScriptFinding> CheckObjectCommands() {
    std::vector<TScriptFinding> findings;
    auto add = [&](const std::string& where, const std::string& text) {
        // Positions and lines are converted from CP932 to UTF-8 before they are stored.
        findings.push_back({Cp932ToUtf8(where), Cp932ToUtf8(text)});
    };
    const std::vector<std::string> names = ScriptNames();
    const auto declared = Declarations(names);
    TCommandWalk walk(names, declared);

    // First round: the path table's literal directories, the music on stream channel 0 and each
    // message window's voice channel.
    TKelPath path;
    // Resolves names as the engine does. The first round adds every directory a script gives the
    // path object literally, before any file is checked.
    path.UseGameFiles();
    bool musicOnZero = false;
    std::map<std::string, TCheckedMessage> messages;
    walk.Run([&](const TWalkedCommand& c) {
        if (c.query) return;
        for (const TScoped& object : c.scope) {
            const std::string_view kind = object.kind->name;
            if (kind == "path" && c.word == "a") {
                if (auto dir = LiteralText(c.items[1])) path.AddDirectory(*dir);
            } else if (kind == "snd" && object.index == 0 && c.word == "l") {
                musicOnZero = true;
            } else if (kind == "msg" && c.word == "sc") {
                auto channel = LiteralInt(c.items[1]);
                // A channel set by an expression becomes -1, so it never matches channel 0 and is
                // not warned about.
                messages[object.name].voiceChannel = channel ? *channel : -1;
            }
        }
    });

    // Keyed by the lower-case resolved name, so each animation is read once. Nullopt means it read
    // without error.
    std::map<std::string, std::optional<std::string>> animations;  // resolved name → problem
    auto checkFile = [&](const TWalkedCommand& c, const std::string& file) {
        if (file.empty()) return;
        // An empty result means the path table found no file, which is reported with the name as
        // written.
        const std::string resolved = path.Resolve(file, false);
        if (resolved.empty()) {
            add(c.position, "\\" + c.word + SysText(u8"：ファイルが見つかりません：") + file);
            return;
        }
        if (!SameText(FileExtension(resolved), ".b")) return;
        auto [it, fresh] = animations.emplace(LowerAscii(resolved), std::nullopt);
        if (fresh) {
            try {
                std::unique_ptr<TMemoryStream> stream = LoadGameFile(resolved);
                // A null stream is treated as a file that reads. Only an EError from loading or
                // reading becomes a problem.
                if (stream) ReadAnimationFile(*stream);
            } catch (const EError& e) {
                // The reader's message names the kind of file already; the finding says it once.
                std::string reason = e.what();
                const std::string& prefix = SysText(u8"アニメーションファイルを読み込めません：");
                // The reason is stored without the prefix, because the finding adds that prefix
                // itself.
                if (reason.rfind(prefix, 0) == 0) reason.erase(0, prefix.size());
                it->second = reason;
            }
        }
        // Reported at every command that names the file, not only the first.
        if (it->second) {
            add(c.position, SysText(u8"アニメーションファイルを読み込めません：") + file +
                                SysText(u8"（") + *it->second + SysText(u8"）"));
        }
    };

    // Second round: every command sent to objects the check can tell.
    walk.Run([&](const TWalkedCommand& c) {
        for (const TScoped& object : c.scope) {
            const TObjectKind& kind = *object.kind;
            // A query uses the kind's query handler and query words, and a command uses the
            // command ones.
            const TObjectHandler handler = c.query ? kind.query : kind.command;
            const TObjectCommandSet* words = c.query ? kind.queryWords : kind.commandWords;
            const TObjectCommandInfo* info = words ? words->Find(c.word) : nullptr;
            // An undefined command is a kind with no handler, or a kind with a word list that
            // lacks this word. A kind with a handler but no word list gets no further checks.
            if (!handler || (words && !info)) {
                add(c.position, SysText(u8"未定義の命令：") + c.line);
                continue;
            }
            if (!info) continue;
            const size_t count = ItemCount(c.items);
            // A negative maxItems means the kind sets no limit.
            if (info->maxItems >= 0 && count > static_cast<size_t>(info->maxItems)) {
                add(c.position, SysText(u8"引数が多すぎます（最大 ") +
                                    std::to_string(info->maxItems) + SysText(u8"）：") + c.line);
            }
            // Queries load no files, so they get only the word and count checks.
            if (c.query) continue;
            // Bit i of fileItems marks item i, from 1 to 7, as a file name. For example, 0b110
            // marks items 1 and 2. Items past the command's end are skipped.
            for (size_t i = 1; i < 8; ++i) {
                if (!(info->fileItems >> i & 1) || i >= c.items.size()) continue;
                if (auto file = LiteralText(c.items[i])) checkFile(c, *file);
            }
            if (kind.name == "sys" && c.items.size() > 1) {
                // A screen looks for its layout file in its own folder and, when it is not
                // there, quietly takes its default: say so here.
                std::string_view folder;
                if (c.word == "hf") folder = kBackLogFolder;
                if (c.word == "mf") folder = kMenuFolder;
                if (c.word == "lf" || c.word == "sf") folder = kFileSelectFolder;
                // Only \hf, \mf, \lf and \sf name a screen layout. An empty literal is not
                // checked.
                auto file = folder.empty() ? std::nullopt : LiteralText(c.items[1]);
                if (file && !file->empty() &&
                    ResolveGamePath(std::string(folder) + *file).empty()) {
                    add(c.position, "\\" + c.word + SysText(u8"：ファイルが見つかりません：") +
                                        std::string(folder) + *file);
                }
            }
            if (kind.name == "show" && c.word == "l") {
                // Movies lie in "movie\" beside the packs, found as the player finds them.
                if (auto file = LiteralText(c.items[1]); file && !file->empty()) {
                    // A missing host path and a missing file give the same finding. The error_code
                    // form of is_regular_file reports failure without throwing.
                    auto host = MovieHostPath(GameDataFolderPath(), *file);
                    std::error_code ec;
                    if (!host || !std::filesystem::is_regular_file(*host, ec)) {
                        add(c.position, "\\l" + SysText(u8"：ファイルが見つかりません：") + *file);
                    }
                }
            }
            if (kind.name == "eff" && (c.word == "fdi" || c.word == "fdo")) {
                // The plain and rule fades (and the animated fade in) name their picture third.
                auto mode = LiteralInt(c.items[1]);
                // Only modes 0 and 1, and mode 3 for \fdi, name a picture in item 3.
                if (mode && (*mode == 0 || *mode == 1 || (*mode == 3 && c.word == "fdi"))) {
                    if (auto file = LiteralText(c.items[3])) checkFile(c, *file);
                }
            }
            // The remaining checks concern message windows only.
            if (kind.name != "msg") continue;
            TCheckedMessage& m = messages[object.name];
            if (c.word == "ts") {
                // The text area's top is item 2 of \ts and is kept only when literal.
                if (auto top = LiteralInt(c.items[2])) m.top = *top;
            } else if (c.word == "cc" || c.word == "i" || c.word == "l") {
                m.pageStart = true;
            } else if (c.word == "t") {
                if (m.pageStart && RubyCutOnFirstLine(c.items[1], m.top)) {
                    add(c.position,
                        SysText(u8"警告：ページの1行目のルビはテキスト領域の上に描かれて切れます（"
                                u8"テキスト領域の上に余白がありません）"));
                }
                // Only the first \t after a page start is checked.
                m.pageStart = false;
            } else if (c.word == "wf" && musicOnZero && m.voiceChannel == 0 && !m.voiceWarned) {
                m.voiceWarned = true;
                add(c.position,
                    SysText(u8"警告：メッセージのボイスが音楽と同じストリームチャンネルで再生されま"
                            u8"す（最初のボイスで音楽が止まります）"));
            }
        }
    });
    ClearScriptErrorFlag();
    return findings;
}

}  // namespace suzuri
