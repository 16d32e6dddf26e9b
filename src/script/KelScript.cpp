/*
 * The interpreter's core. It turns a command name into a four-byte code, registers handlers under
 * those codes, cuts command text into items (with a small cache) and runs either text holding
 * several commands or a single command. Execute trims the line, passes over text that is not a
 * command, and reuses the reader's prepared entry or splits the text anew; ExecuteEntry then runs
 * the entry. Flow commands go through the dense builtin table. Other commands go through CmdOther,
 * which looks the handler up again whenever handlersGeneration_ has moved. The argument helpers
 * evaluate an item through its compiled reference when ItemRef yields one, and through its text
 * otherwise.
 */
#include "script/KelScript.h"

#include "base/ErrorLog.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "script/KelScriptItems.h"

namespace suzuri {

using script_detail::IsLabelText;
using script_detail::Item;
using script_detail::Trimmed;

namespace {

// Names shorter than four bytes are padded with zero bytes, because CommandCode leaves the unused
// high bytes at zero: "if" packs to the same value as "if\0\0".
enum : int32_t {
    kCodeIf = CommandCodeOf("if\0\0"),
    kCodeThen = CommandCodeOf("then"),
    kCodeElse = CommandCodeOf("else"),
    kCodeFi = CommandCodeOf("fi\0\0"),
    kCodeNext = CommandCodeOf("next"),
    kCodeEnd = CommandCodeOf("end\0"),
    kCodeFor = CommandCodeOf("for\0"),
    kCodeCase = CommandCodeOf("case"),
    kCodeAns = CommandCodeOf("ans\0"),
    kCodeGo = CommandCodeOf("go\0\0"),
    kCodeJmp = CommandCodeOf("jmp\0"),
    kCodeSub = CommandCodeOf("sub\0"),
    kCodeRet = CommandCodeOf("ret\0"),
    kCodeBrk = CommandCodeOf("brk\0"),
    kCodeCnt = CommandCodeOf("cnt\0"),
};

// The flow and jump commands as a dense number, kept with a split command: the dispatch then
// finds its handler in a small table instead of comparing codes.
enum : uint8_t {
    // These values index kBuiltinHandlers in Split, so their order must match that table; the
    // static_assert there checks only the count.
    kBuiltinNone,
    kBuiltinIf,
    kBuiltinThen,
    kBuiltinElse,
    kBuiltinEnd,
    kBuiltinFor,
    kBuiltinCase,
    kBuiltinAns,
    kBuiltinGo,
    kBuiltinJmp,
    kBuiltinSub,
    kBuiltinRet,
    kBuiltinBrk,
    kBuiltinCnt,
};

// fi, next and end share kBuiltinEnd, so one handler, CmdEnd, serves all three. Any other code,
// including -1, gives kBuiltinNone.
uint8_t BuiltinOf(int32_t code) {
    switch (code) {
        case kCodeIf:
            return kBuiltinIf;
        case kCodeThen:
            return kBuiltinThen;
        case kCodeElse:
            return kBuiltinElse;
        case kCodeFi:
        case kCodeNext:
        case kCodeEnd:
            return kBuiltinEnd;
        case kCodeFor:
            return kBuiltinFor;
        case kCodeCase:
            return kBuiltinCase;
        case kCodeAns:
            return kBuiltinAns;
        case kCodeGo:
            return kBuiltinGo;
        case kCodeJmp:
            return kBuiltinJmp;
        case kCodeSub:
            return kBuiltinSub;
        case kCodeRet:
            return kBuiltinRet;
        case kCodeBrk:
            return kBuiltinBrk;
        case kCodeCnt:
            return kBuiltinCnt;
        default:
            return kBuiltinNone;
    }
}

}  // namespace

// Backslashes and bytes below '!' are skipped. Up to four lower-cased bytes are packed, byte i at
// shift 8*i; a fifth counted byte gives -1. Example: "\If" gives 'i' | 'f'<<8 = 0x6669. An empty
// or all-skipped name gives 0.
int32_t CommandCode(std::string_view name) {
    uint32_t code = 0;
    int count = 0;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u == '\\' || u < '!') continue;
        if (count == 4) return -1;
        code |= static_cast<uint32_t>(static_cast<uint8_t>(AsciiLower(c))) << (8 * count);
        ++count;
    }
    return static_cast<int32_t>(code);
}

// ---- construction and reset ----

TKelScript::TKelScript(TScriptHost* host, TKelScript* parent)
    : host_(host ? host : &defaultHost_), parent_(parent), calc_(objects_.Callbacks(*this)) {
    // Shared variables are one table for the whole game, whichever interpreter declares them.
    if (parent_) calc_.UseSharedTable(&parent_->calc_.SharedTable());
    // Only the top interpreter (no parent) owns the game records and receives the reader's
    // label-entry notifications.
    if (!parent_) {
        records_ = std::make_unique<TGameRecords>();
        // Reaching a line that was never read before ends the skip of read text.
        reader_.SetLabelEntryNotify([this](const std::string& key, int line) {
            if (RecordReadPosition(key, line) && settings_.skipMode == kSkipRead) {
                EndSkipUnlessArmed();
            }
        });
    }
    // Every file resolved for loading is offered to the file log.
    path_.SetLoadNotify([this](const std::string& name) { CountFileLoad(name); });
    // gvar and svar share CmdVar. ddlg, dbrk and dout are accepted and do nothing.
    // AddGeneralHandlers runs afterwards and overwrites any entry with the same code, since
    // AddHandler assigns.
    const std::pair<const char*, Handler> table[] = {
        {"var", &TKelScript::CmdVar},      {"gvar", &TKelScript::CmdVar},
        {"svar", &TKelScript::CmdVar},     {"cal", &TKelScript::CmdCal},
        {"scp", &TKelScript::CmdScp},      {"srct", &TKelScript::CmdSrct},
        {"wait", &TKelScript::CmdWait},    {"clk", &TKelScript::CmdClk},
        {"time", &TKelScript::CmdTime},    {"sndt", &TKelScript::CmdSndt},
        {"wav", &TKelScript::CmdWav},      {"msg", &TKelScript::CmdMsg},
        {"btn", &TKelScript::CmdBtn},      {"stop", &TKelScript::CmdStop},
        {"play", &TKelScript::CmdPlay},    {"draw", &TKelScript::CmdDraw},
        {"thrd", &TKelScript::CmdThrd},    {"ddlg", &TKelScript::CmdNothing},
        {"dbrk", &TKelScript::CmdNothing}, {"dout", &TKelScript::CmdNothing},
    };
    for (const auto& [name, handler] : table) AddHandler(name, handler);
    AddGeneralHandlers();
    // Script file names resolve through the path table against the game files.
    path_.UseGameFiles();
    // Reset runs last, once the handlers, the notifications and the path table are in place.
    Reset();
}

TKelScript::~TKelScript() = default;

// A later name with the same code replaces the earlier handler. A name longer than four
// significant bytes is filed under -1.
void TKelScript::AddHandler(std::string_view name, Handler handler) {
    handlers_[CommandCode(name)] = handler;
    // Prepared commands carry the handler they were resolved to.
    ++handlersGeneration_;
}

// Items are padded to at least nine. used is one past the last non-blank trimmed item: "\msg,a,,b"
// gives used 4. The trimmed views point into this entry's own items, which are not changed after
// this.
std::shared_ptr<TKelScript::SplitEntry> TKelScript::Split(std::string_view text) {
    auto entry = std::make_shared<SplitEntry>();
    entry->text.assign(text);
    entry->items = SplitCommand(entry->text, ',', 9);
    entry->trimmed.reserve(entry->items.size());
    for (const std::string& item : entry->items) {
        entry->trimmed.push_back(TrimScriptText(item));
        if (!entry->trimmed.back().empty()) entry->used = entry->trimmed.size();
    }
    // Items are empty only for an all-blank text.
    if (!entry->items.empty()) {
        entry->code = CommandCode(entry->items[0]);
        entry->builtin = BuiltinOf(entry->code);
        // The flow commands run in skipped regions too, where they follow the nesting; every
        // other command is passed over there.
        static constexpr BuiltinFn kBuiltinHandlers[] = {
            nullptr,
            &CallBuiltin<&TKelScript::CmdIf>,
            &CallBuiltin<&TKelScript::CmdThen>,
            &CallBuiltin<&TKelScript::CmdElse>,
            &CallBuiltin<&TKelScript::CmdEnd>,
            &CallBuiltin<&TKelScript::CmdFor>,
            &CallBuiltin<&TKelScript::CmdCase>,
            &CallBuiltin<&TKelScript::CmdAns>,
            &CallBuiltin<&TKelScript::CmdGo>,
            &CallBuiltin<&TKelScript::CmdJmp>,
            &CallBuiltin<&TKelScript::CmdSub>,
            &CallBuiltin<&TKelScript::CmdRet>,
            &CallBuiltin<&TKelScript::CmdBrk>,
            &CallBuiltin<&TKelScript::CmdCnt>,
        };
        static_assert(std::size(kBuiltinHandlers) == kBuiltinCnt + 1);
        entry->builtinHandler = kBuiltinHandlers[entry->builtin];
        // flow relies on the enum order: if through ans count as flow, while go, jmp, sub, ret,
        // brk and cnt do not.
        entry->flow = entry->builtin >= kBuiltinIf && entry->builtin <= kBuiltinAns;
        entry->label = IsLabelText(entry->trimmed[0]);
    }
    return entry;
}

// A direct-mapped cache: the slot is chosen by hash modulo kSplitCacheSize, and a differing text
// simply replaces the slot. The text comparison guards against hash collisions. The returned
// shared_ptr keeps an evicted entry alive for its caller.
std::shared_ptr<TKelScript::SplitEntry> TKelScript::SplitCached(std::string_view text) {
    size_t hash = std::hash<std::string_view>{}(text);
    std::shared_ptr<SplitEntry>& slot = splitCache_[hash % kSplitCacheSize];
    if (!slot || slot->text != text) slot = Split(text);
    return slot;
}

void TKelScript::Reset() {
    Host().OnReset();
    clicked_ = false;
    // The predefined object variables create their objects again.
    objects_.Clear();
    calc_.ResetVariables();
    reader_.Clear();
    reader_.ResetReplace();
    path_.Clear();
    thread_.Restart();

    StopSkip();
    // Settings go back to their defaults before the frame rate, the lock mask and both layer masks
    // are set.
    settings_ = TScriptSettings();
    settings_.linesPerFrame = TScriptSettings::kDefaultLinesPerFrame;
    settings_.lockMask = kLockAll;
    settings_.inputLayerMask = kLockAll;
    settings_.outputLayerMask = kLockAll;
    settings_.inputOptionValue = 10000;  // the pointer hides after 10 s without input
    settings_.inputOption = 1;           // the system pointer is shown
    // A new game keeps the read-text and file logs and the shared variables, not the rest.
    fileWatch_.Clear();
    SetReadTextSwitch(0);
    if (records_) {
        records_->backLog.Clear();
        records_->textDialog = TTextDialogRecord();
    }
    SetAutoPlayWait(0);
    extraTime_ = 0;
    holdFrames_ = 0;
    freezeFrames_ = 0;
    pendingEventLabel_.clear();
    systemRequest_ = kRequestNone;
    requestLabel_.clear();
    targetParent_ = false;
    fastMode_ = false;
    sceneSkipDisplay_ = false;
    Host().Redraw();
}

// Zero or a negative count falls back to the default.
void TKelScript::SetLinesPerFrame(int32_t lines) {
    settings_.linesPerFrame = lines < 1 ? TScriptSettings::kDefaultLinesPerFrame : lines;
}

void TKelScript::SetSystemRequest(int request, std::string label) {
    systemRequest_ = request;
    requestLabel_ = std::move(label);
}

// ---- executing commands ----

bool TKelScript::ExecuteText(std::string_view text) {
    // A backslash inside double quotes or braces belongs to its command, as in script lines.
    bool ok = true;
    // Splits the text at each backslash that stands outside braces and, at depth 0, outside double
    // quotes. Each non-blank piece runs as its own command with a backslash put back in front. For
    // example, "\a\b" gives "", which is skipped, then "\a" and "\b". A failing piece makes the
    // result false, but the remaining pieces still run.
    std::string piece;
    int depth = 0;
    bool quote = false;
    auto flush = [&] {
        if (!TrimScriptText(piece).empty() && !Execute("\\" + piece)) ok = false;
        piece.clear();
    };
    for (size_t i = 0; i < text.size();) {
        size_t n = CharLength(text, i);
        char c = text[i];
        // A multi-byte character (n > 1) is appended whole, so its trail byte never counts as a
        // brace, quote or backslash.
        if (n == 1) {
            if (c == '{') {
                ++depth;
            } else if (c == '}') {
                // An unmatched '}' does not take the depth below zero.
                if (depth > 0) --depth;
            } else if (depth == 0 && c == '"') {
                quote = !quote;
            } else if (depth == 0 && !quote && c == '\\') {
                flush();
                ++i;
                continue;
            }
        }
        piece.append(text.substr(i, n));
        i += n;
    }
    flush();
    return ok;
}

bool TKelScript::Execute(std::string_view line) {
    return Execute(line, nullptr);
}

bool TKelScript::Execute(std::string_view line, std::shared_ptr<TPreparedCommand>* prepared) {
    // A prepared entry was only stored after it passed the trim and command checks below, so they
    // are not repeated.
    if (prepared && *prepared) {
        // Only this interpreter prepares the reader's commands. One the reader lets go of while
        // it runs stays alive until the reader's retired commands are released between commands.
        const SplitEntry& kept = static_cast<const SplitEntry&>(**prepared);
        return kept.items.empty() || ExecuteEntry(kept);
    }
    std::shared_ptr<SplitEntry> entry;
    {
        std::string_view t = TrimScriptText(line);
        // Text not starting with a backslash or '@' is no command and counts as success.
        if (t.empty() || (t[0] != '\\' && t[0] != '@')) return true;
        // With a place to keep it, a fresh Split is used rather than the cache, so the reader's
        // slot holds an entry that a cache eviction cannot replace.
        entry = prepared ? Split(t) : SplitCached(t);
        // The place is written before anything runs: a nested command may move the reader.
        if (prepared) *prepared = entry;
    }
    if (entry->items.empty()) return true;
    return ExecuteEntry(*entry);
}

void TKelScript::CommandFailed() {
    WriteErrorLog(SysText(u8"[位置]:") + reader_.PositionText());
}

void TKelScript::TraceCommand(const SplitEntry& entry) {
    trace_->Command(entry.text, reader_.PositionText());
}

bool TKelScript::IsScriptCommand(int32_t code) const {
    return BuiltinOf(code) != kBuiltinNone || handlers_.count(code) != 0;
}

bool TKelScript::CmdOther(const SplitEntry& entry) {
    // The resolved handler is cached in the shared entry (hence the const_cast) and looked up
    // again only after AddHandler has changed the table. Without a handler, the command goes to
    // ScopeCommand with its items and full text.
    if (entry.handlersGeneration != handlersGeneration_) {
        auto& e = const_cast<SplitEntry&>(entry);
        auto it = handlers_.find(e.code);
        e.handler = it == handlers_.end() ? nullptr : it->second;
        e.handlersGeneration = handlersGeneration_;
    }
    return entry.handler ? (this->*(entry.handler))(entry.items)
                         : ScopeCommand(entry.items, entry.text);
}

// ---- arguments ----

TReturnValue TKelScript::Eval(std::string_view expression) {
    return calc_.Evaluate(TrimScriptText(expression), CallDepth());
}

TKelCalculation::TNumber TKelScript::EvalNumber(std::string_view expression) {
    return calc_.EvaluateNumber(TrimScriptText(expression), CallDepth());
}

// Blank is false. Only an integer exactly 1 is true: 2 or a text value is false.
bool TKelScript::IsTrue(std::string_view expression) {
    if (TrimScriptText(expression).empty()) return false;
    TKelCalculation::TNumber v = EvalNumber(expression);
    return v.type == kValueInteger && v.integer == 1;
}

// Builds one compiled reference per trimmed item of the current entry, in item order.
void TKelScript::MakeItemRefs() {
    std::vector<TKelCalculation::TCompiledRef>& refs = current_->refs;
    refs.reserve(current_->trimmed.size());
    for (std::string_view t : current_->trimmed) refs.emplace_back(t);
}

TReturnValue TKelScript::Eval(const Items& items, size_t i) {
    if (TKelCalculation::TCompiledRef* ref = ItemRef(items, i)) {
        return calc_.Evaluate(*ref, CallDepth());
    }
    return Eval(Item(items, i));
}

TKelCalculation::TNumber TKelScript::EvalNumber(const Items& items, size_t i) {
    if (TKelCalculation::TCompiledRef* ref = ItemRef(items, i)) {
        return calc_.EvaluateNumber(*ref, CallDepth());
    }
    return EvalNumber(Item(items, i));
}

void TKelScript::EvalInto(const Items& items, size_t i, TReturnValue& out) {
    if (TKelCalculation::TCompiledRef* ref = ItemRef(items, i)) {
        calc_.EvaluateInto(*ref, CallDepth(), out);
    } else {
        out = Eval(Item(items, i));
    }
}

// Values come from a pool reused across commands. unique_ptr keeps references to earlier values
// valid when the vector grows.
TReturnValue& TKelScript::ArgValues::Next() {
    std::vector<std::unique_ptr<TReturnValue>>& values = script_.argValues_;
    if (script_.argValuesUsed_ == values.size()) values.push_back(std::make_unique<TReturnValue>());
    return *values[script_.argValuesUsed_++];
}

void TKelScript::SetResultClk(int32_t value) {
    calc_.SetInt("ResultClkInt", 0, value);
}

// Label text is returned as written and blank stays blank. Anything else is evaluated, and its
// text is used.
std::string TKelScript::LabelArgument(const std::string& item) {
    std::string t = Trimmed(item);
    if (IsLabelText(t)) return t;
    if (t.empty()) return t;
    return Eval(t).text;
}

// Blank or "self" (any case) sets self and returns "". Otherwise the evaluated name is resolved
// through the path table, and the name is returned as evaluated when it does not resolve.
std::string TKelScript::FileArgument(const std::string& item, bool& self) {
    std::string t = Trimmed(item);
    self = t.empty() || SameText(t, "self");
    if (self) return {};
    std::string name = Eval(t).text;
    std::string resolved = path_.Resolve(name, true);
    return resolved.empty() ? name : resolved;
}

}  // namespace suzuri
