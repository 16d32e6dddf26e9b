#include "script/KelScript.h"

#include <algorithm>
#include <cmath>

#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/Sjis.h"
#include "base/TextConv.h"

namespace suzuri {

namespace {

constexpr uint32_t kClockCap = 0x0FFFFFFF;
constexpr int32_t kDefaultLinesPerFrame = 2048;
constexpr int kFastModeLines = 10240;
constexpr int kWavFadeMs = 250;

int gAutoPlayWait = 0;
int gAutoPlayWaitTime = 100;

std::string Trimmed(const std::string& s) {
    return std::string(TrimScriptText(s));
}

const std::string& Item(const TKelScript::Items& items, size_t i) {
    static const std::string kEmpty;
    return i < items.size() ? items[i] : kEmpty;
}

bool IsLabelText(std::string_view s) {
    return s.size() > 2 && s[0] == '@' && s[1] == '@';
}

// A length byte and up to slot - 1 bytes of text, padded to the slot.
void WriteSlotText(TMemoryStream& stream, const std::string& text, size_t slot) {
    size_t n = std::min(text.size(), slot - 1);
    stream.WriteU8(static_cast<uint8_t>(n));
    std::string padded(slot - 1, '\0');
    std::copy_n(text.begin(), n, padded.begin());
    stream.Write(padded.data(), padded.size());
}

std::string ReadSlotText(TMemoryStream& stream, size_t slot) {
    uint8_t n = stream.ReadU8();
    if (n > slot - 1) throw EReadError("script settings: text longer than its slot");
    std::string text(slot - 1, '\0');
    stream.Read(text.data(), text.size());
    text.resize(n);
    return text;
}

// The folder part of a game path, with its final backslash.
std::string FolderOf(std::string_view path) {
    size_t cut = 0;
    for (size_t i = 0; i < path.size(); i += CharLength(path, i)) {
        if (path[i] == '\\') cut = i + 1;
    }
    return std::string(path.substr(0, cut));
}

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
    kCodeVar = CommandCodeOf("var\0"),
    kCodeGvar = CommandCodeOf("gvar"),
    kCodeSvar = CommandCodeOf("svar"),
};

}  // namespace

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

// ---- settings record and file-watch block ----

void TScriptSettings::Save(TMemoryStream& stream) const {
    stream.WriteU32(clock);
    stream.WriteU32(lockMask);
    stream.WriteU8(skipMode);
    for (int i = 0; i < 3; ++i) stream.WriteU8(0);
    stream.WriteI32(linesPerFrame);
    for (const std::string& name : saveNames) WriteSlotText(stream, name, 64);
    stream.WriteU32(inputLayerMask);
    stream.WriteU32(outputLayerMask);
    for (const std::string* s :
         {&loadScreenFile, &saveScreenFile, &menuFile, &backLogFile, &sceneReturnLabel}) {
        WriteSlotText(stream, *s, 128);
    }
    stream.WriteU8(sceneSkipEnabled);
    stream.WriteU8(inputOption);
    stream.WriteU16(0);
    stream.WriteI32(inputOptionValue);
    stream.WriteI32(navAlongWeight);
    stream.WriteI32(navCrossWeight);
    stream.WriteI32(systemLink);
}

void TScriptSettings::Load(TMemoryStream& stream) {
    TScriptSettings s;
    s.clock = std::min(stream.ReadU32(), kClockCap);
    s.lockMask = stream.ReadU32();
    s.skipMode = stream.ReadU8();
    if (s.skipMode > kSkipSceneNoLoad) throw EReadError("script settings: unknown run mode");
    for (int i = 0; i < 3; ++i) stream.ReadU8();
    s.linesPerFrame = stream.ReadI32();
    if (s.linesPerFrame < 1) s.linesPerFrame = kDefaultLinesPerFrame;
    for (std::string& name : s.saveNames) name = ReadSlotText(stream, 64);
    s.inputLayerMask = stream.ReadU32();
    s.outputLayerMask = stream.ReadU32();
    for (std::string* t :
         {&s.loadScreenFile, &s.saveScreenFile, &s.menuFile, &s.backLogFile, &s.sceneReturnLabel}) {
        *t = ReadSlotText(stream, 128);
    }
    s.sceneSkipEnabled = stream.ReadU8();
    s.inputOption = stream.ReadU8();
    stream.ReadU16();
    s.inputOptionValue = stream.ReadI32();
    s.navAlongWeight = stream.ReadI32();
    s.navCrossWeight = stream.ReadI32();
    s.systemLink = stream.ReadI32();
    *this = std::move(s);
}

void TFileWatchBlock::Save(TMemoryStream& stream) const {
    stream.WriteU8(suspended);
    for (const std::string& p : patterns) WriteSlotText(stream, p, kPatternSize);
}

void TFileWatchBlock::Load(TMemoryStream& stream) {
    TFileWatchBlock b;
    b.suspended = stream.ReadU8();
    for (std::string& p : b.patterns) p = ReadSlotText(stream, kPatternSize);
    *this = std::move(b);
}

// ---- construction and reset ----

TKelScript::TKelScript(TScriptHost* host, TKelScript* parent)
    : host_(host ? host : &defaultHost_), parent_(parent), calc_(objects_.Callbacks(*this)) {
    // Shared variables are one table for the whole game, whichever interpreter declares them.
    if (parent_) calc_.UseSharedTable(&parent_->calc_.SharedTable());
    // Reaching a line that was never read before ends the skip of read text.
    if (Host().KeepsReadPositions()) {
        reader_.SetLabelEntryNotify([this](const std::string& key, int line) {
            if (Host().RecordReadPosition(key, line) && settings_.skipMode == kSkipRead) {
                EndSkipUnlessArmed();
            }
        });
    }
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
    Reset();
}

TKelScript::~TKelScript() = default;

void TKelScript::AddHandler(std::string_view name, Handler handler) {
    handlers_[CommandCode(name)] = handler;
    // Prepared commands carry the handler they were resolved to.
    ++handlersGeneration_;
}

std::shared_ptr<TKelScript::SplitEntry> TKelScript::Split(std::string_view text) {
    auto entry = std::make_shared<SplitEntry>();
    entry->text.assign(text);
    entry->items = SplitCommand(entry->text, ',', 9);
    entry->trimmed.reserve(entry->items.size());
    for (const std::string& item : entry->items) {
        entry->trimmed.push_back(TrimScriptText(item));
        if (!entry->trimmed.back().empty()) entry->used = entry->trimmed.size();
    }
    if (!entry->items.empty()) {
        entry->code = CommandCode(entry->items[0]);
        entry->label = IsLabelText(entry->trimmed[0]);
    }
    return entry;
}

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
    settings_ = TScriptSettings();
    settings_.linesPerFrame = kDefaultLinesPerFrame;
    settings_.lockMask = kLockAll;
    settings_.inputLayerMask = kLockAll;
    settings_.outputLayerMask = kLockAll;
    settings_.inputOptionValue = 10000;  // input repeat
    settings_.inputOption = 1;           // input enabled
    gAutoPlayWait = 0;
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

int TKelScript::AutoPlayWait() {
    return gAutoPlayWait;
}
void TKelScript::SetAutoPlayWait(int ms) {
    gAutoPlayWait = std::max(0, ms);
}
void TKelScript::SetAutoPlayWaitTime(int ms) {
    gAutoPlayWaitTime = std::max(0, ms);
}

void TKelScript::SetLinesPerFrame(int32_t lines) {
    settings_.linesPerFrame = lines < 1 ? kDefaultLinesPerFrame : lines;
}

void TKelScript::SetSystemRequest(int request, std::string label) {
    systemRequest_ = request;
    requestLabel_ = std::move(label);
}

void TKelScript::SetSkipMode(uint8_t mode) {
    if (mode > kSkipSceneNoLoad) return;
    settings_.skipMode = mode;
    fastMode_ = mode >= kSkipAll;
}

void TKelScript::StopSkip() {
    settings_.skipMode = kSkipNone;
    fastMode_ = false;
    stopArmed_ = false;
}

void TKelScript::EndSkipUnlessArmed() {
    if (stopArmed_) return;
    settings_.skipMode = kSkipNone;
    fastMode_ = false;
}

void TKelScript::ArmStopPosition(std::string label, int lineOffset) {
    stopArmed_ = true;
    stopLabel_ = std::move(label);
    stopOffset_ = lineOffset;
}

// ---- the frame step ----

std::string TKelScript::PointerMotion() const {
    const TScriptRoutine& r = thread_.Current();
    uint8_t mode = settings_.skipMode;
    switch (r.waitState) {
        case kWaitTime:
            if (mode == kSkipNone) return "*OnWait";
            break;
        case kWaitClick:
            if (r.timer < 0 && mode == kSkipNone) return "*OnClick";
            if (r.timer < 0 && mode == kSkipAuto) return "*OnAuto";
            break;
        case kWaitMessagePrint:
            if (mode == kSkipNone) return "*OnMessage";
            break;
        case kWaitMessageClick:
            if (mode == kSkipNone) return "*OnScroll";
            if (mode == kSkipAuto) return "*OnAuto";
            break;
        case kWaitButton:
            return "*OnButton";
        case kWaitSound:
            if (mode == kSkipNone) return "*OnWave";
            break;
        default:
            break;
    }
    return "*Default";
}

void TKelScript::ApplyAction(const TSystemKeyAction& action, bool& skipClick) {
    uint32_t lock = settings_.lockMask;
    auto request = [&](uint32_t bit, int code) {
        if (!(lock & bit)) SetSystemRequest(code);
    };
    auto mode = [&](uint32_t bit, uint8_t m) {
        if (!(lock & bit)) SetSkipMode(m);
    };
    int x = 0, y = 0;
    switch (action.code) {
        case 1:
            Host().MousePosition(x, y);
            Click(x, y, false);
            break;
        case 2:
            Click(kNoPosition, kNoPosition, false);
            break;
        case 3:
            Click(kNoPosition, kNoPosition, false);
            skipClick = true;
            break;
        case 4:
            request(kLockMenu, kRequestMenu);
            break;
        case 5:
            request(kLockLog, kRequestLog);
            break;
        case 6:
            request(kLockScreen, kRequestScreen);
            break;
        case 7:
            request(kLockReset, kRequestReset);
            break;
        case 8:
            request(kLockReset, kRequestExitConfirm);
            break;
        case 9:
            request(kLockLoad, kRequestLoad);
            break;
        case 10:
            request(kLockSave, kRequestSave);
            break;
        case 11:
            mode(kLockView, kSkipView);
            break;
        case 12:
            request(kLockConfig, kRequestConfig);
            break;
        case 13:
            request(kLockMinimize, kRequestMinimize);
            break;
        case 14:
            mode(kLockAuto, kSkipAuto);
            break;
        case 15:
            mode(kLockSkip, kSkipAll);
            break;
        case 16:
            mode(kLockSkip, kSkipRead);
            break;
        case 17:
            if (Host().SceneSkipAvailable()) mode(kLockJump, kSkipSceneLoad);
            break;
        case 18:
            if (Host().SceneSkipAvailable()) mode(kLockJump, kSkipSceneNoLoad);
            break;
        case 19:
            request(kLockSave, kRequestQuickSave);
            break;
        case 20:
            request(kLockLoad, kRequestQuickLoad);
            break;
        case 21:
            request(kLockLoad, kRequestSelectLoad);
            break;
        case 24:
            request(kLockJump, kRequestSceneReturn);
            break;
        case 29:
            if (!(lock & static_cast<uint32_t>(action.number))) {
                SetSystemRequest(kRequestCustom, action.label);
            }
            break;
        default:
            // Pointer navigation (25-28) belongs to the pointer handling of the objects.
            break;
    }
}

void TKelScript::Step(int elapsedMs, bool inputEnabled) {
    systemRequest_ = kRequestNone;
    requestLabel_.clear();
    bool input = inputEnabled && settings_.skipMode != kSkipView;

    Host().UpdateInput();
    Host().ObjectInputFrame();

    bool sceneSkip = settings_.skipMode == kSkipSceneNoLoad;
    if (sceneSkip != sceneSkipDisplay_) Host().ShowSceneSkip(sceneSkip);
    sceneSkipDisplay_ = sceneSkip;
    fastMode_ = settings_.skipMode >= kSkipAll;

    TSystemKeyAction action;
    if (inputEnabled) action = Host().PollSystemKeys();
    if (action.code != 0 && settings_.skipMode != kSkipNone) EndSkipUnlessArmed();

    bool skipClick = false;
    if (input) {
        int x = 0, y = 0;
        Host().MousePosition(x, y);
        Host().PointerMoved(x, y);
        ApplyAction(action, skipClick);
    }
    if (skipClick) fastMode_ = true;

    if (!sceneSkipDisplay_ && Routine().waitState == kWaitButton) EndSkipUnlessArmed();

    const TScriptRoutine& r = Routine();
    switch (settings_.skipMode) {
        case kSkipView:
            clicked_ = false;
            break;
        case kSkipAuto:
            if (settings_.lockMask & kLockAuto) {
                EndSkipUnlessArmed();
            } else if (gAutoPlayWait == 0 &&
                       (r.waitState == kWaitClick || r.waitState == kWaitMessageClick) &&
                       r.timer <= 0 && !Host().VoicePlaying()) {
                Click(kNoPosition, kNoPosition, true);
            }
            break;
        case kSkipAll:
        case kSkipRead:
            if (settings_.lockMask & kLockSkip) {
                EndSkipUnlessArmed();
            } else if (r.waitState >= kWaitTime) {
                Click(kNoPosition, kNoPosition, true);
            }
            break;
        case kSkipSceneLoad:
        case kSkipSceneNoLoad:
            if (settings_.lockMask & kLockJump) {
                EndSkipUnlessArmed();
            } else {
                Click(kNoPosition, kNoPosition, true);
            }
            break;
        default:
            break;
    }

    settings_.clock = static_cast<uint32_t>(
        std::min<int64_t>(int64_t{settings_.clock} + std::max(0, elapsedMs), kClockCap));
    if (holdFrames_ > 0) --holdFrames_;
    if (freezeFrames_ > 0) --freezeFrames_;
    int advance = (freezeFrames_ > 0 ? 0 : std::max(0, elapsedMs)) + extraTime_;
    extraTime_ = 0;

    TScriptRoutine& cur = Routine();
    // The clock and sound-time waits compare their timer with another clock (the script clock,
    // the channel's position): counting it down as well would end them early.
    if (cur.timer > 0 && cur.waitState != kWaitClock && cur.waitState != kWaitSoundTime) {
        cur.timer = std::max(0, cur.timer - advance);
        cur.secondTimer = std::max(0, cur.secondTimer - advance);
    }
    if (advance > 0) AdvanceTime(advance);
    gAutoPlayWait = std::max(0, gAutoPlayWait - advance);

    RunCommands();
    if (fastMode_) gAutoPlayWait = 0;
}

void TKelScript::AdvanceTime(int advance) {
    TScriptHost& host = Host();
    host.UpdateSystemButtons(settings_.lockMask);
    host.AdvanceCamera(advance);
    std::string motion = PointerMotion();
    if (!host.GamePointerHasMotion(motion)) motion = "*Default";
    host.AdvanceGamePointer(advance, motion);
    host.AdvanceSystemPointer(advance, pendingEventLabel_);
    pendingEventLabel_.clear();
    host.AdvanceCameraOffset(advance);
    host.AdvanceObjects(advance);
    host.AdvanceGraphicState(advance);
}

void TKelScript::RunCommands() {
    executed_ = 0;
    if (executing_ == 0) reader_.ReleaseRetired();
    bool stopCalled = false;
    while (!ScriptErrorFlag()) {
        if (stopArmed_ && SameText(reader_.CurrentLabelName(), stopLabel_) &&
            reader_.LineOffset() >= stopOffset_) {
            stopArmed_ = false;
            StopSkip();
        }
        bool overBudget =
            fastMode_ ? executed_ > kFastModeLines : executed_ >= settings_.linesPerFrame;
        if (overBudget || holdFrames_ > 0 || systemRequest_ != kRequestNone) break;

        TScriptRoutine& r = Routine();
        uint8_t state;
        if (r.waitState == kWaitNone) {
            // Execute reads the view before anything can move the reader.
            std::shared_ptr<TPreparedCommand>* prepared = nullptr;
            std::string_view command = reader_.NextCommandView(&prepared);
            ++executed_;
            Execute(command, prepared);
            state = Routine().waitState;
        } else {
            // A stop wait calls its label on top of the waiting routine; once per step, so that
            // the label acts like a per-frame handler rather than a busy loop.
            if (r.waitState == kWaitStop && stopCalled) break;
            TestWait();
            if (&r != &Routine()) {
                stopCalled = true;
                continue;
            }
            state = r.waitState;
        }
        if (state != kWaitNone && state != kWaitPlay) break;
    }
}

void TKelScript::TestWait() {
    TScriptRoutine& r = Routine();
    switch (r.waitState) {
        case kWaitPlay:
            calc_.SetInt("ResultStopInt", 0, r.timer);
            r.timer = 0;
            extraTime_ += std::max(0, r.secondTimer);
            r.secondTimer = 0;
            r.waitState = kWaitNone;
            break;
        case kWaitStop:
            if (r.timer == 0) {
                r.waitState = kWaitNone;
            } else if (!r.stopLabel.empty() && reader_.FindLabel(r.stopLabel) >= 0) {
                CmdSub({"\\sub", r.stopLabel, "", r.stopArgument});
            }
            break;
        case kWaitTime:
        case kWaitClick:
            if (r.timer == 0) r.waitState = kWaitNone;
            break;
        case kWaitClock:
            if (static_cast<int64_t>(settings_.clock) >= r.timer) r.waitState = kWaitNone;
            break;
        case kWaitSoundTime:
            if (!Host().ChannelPlaying(r.soundChannel) ||
                Host().ChannelPositionMs(r.soundChannel) >= r.timer) {
                r.waitState = kWaitNone;
            }
            break;
        case kWaitMessagePrint:
        case kWaitMessageClick:
            switch (Host().MessageState()) {
                case TMessageState::Printing:
                    r.waitState = kWaitMessagePrint;
                    break;
                case TMessageState::WaitingClick:
                    r.waitState = kWaitMessageClick;
                    break;
                default:
                    r.waitState = kWaitNone;
                    break;
            }
            break;
        case kWaitButton:
            if (r.timer == 0) {
                calc_.SetObj("ResultBtn", 0, "");
                calc_.SetStr("ResultBtnStr", 0, "");
                calc_.SetInt("ResultBtnInt", 0, 0);
                EndSkipUnlessArmed();
                r.waitState = kWaitNone;
            }
            break;
        case kWaitSound:
            if (!Host().ChannelPlaying(r.soundChannel)) r.waitState = kWaitNone;
            break;
        default:
            r.waitState = kWaitNone;
            break;
    }
}

// ---- clicks ----

void TKelScript::Click(int x, int y, bool automatic) {
    gAutoPlayWait = 0;
    if (!automatic) StopSkip();
    clicked_ = true;
    if (x != kNoPosition && Host().ObjectClickEvent(x, y)) return;
    ClickWait(x, y, automatic);
}

void TKelScript::ClickWait(int x, int y, bool automatic) {
    TScriptRoutine& r = Routine();
    bool skipping = automatic && settings_.skipMode >= kSkipAll;
    // A wait with a jump label ends in a \jmp to it.
    auto jumpToLabel = [&] {
        r.waitState = kWaitNone;
        std::string label = r.jumpLabel;
        if (!Jump(label, "", true)) {
            ReportError(SysText(u8"\\jmp：ジャンプ先が見つかりません：") + label + ":");
        } else {
            Routine().Truncate(1);
        }
    };
    auto endWithJump = [&](int32_t result) {
        SetResultClk(result);
        if (!r.jumpLabel.empty()) {
            jumpToLabel();
        } else if (sceneSkipDisplay_) {
            r.waitState = kWaitNone;
        }
    };
    switch (r.waitState) {
        case kWaitStop:
            if (sceneSkipDisplay_) {
                r.timer = 0;
                r.secondTimer = 0;
            } else {
                Host().ObjectClick(x, y, skipping);
            }
            break;
        case kWaitTime:
            SetResultClk(r.timer);
            if (sceneSkipDisplay_) r.waitState = kWaitNone;
            break;
        case kWaitClick:
            extraTime_ += std::max(0, r.secondTimer);
            SetResultClk(r.timer);
            r.timer = 0;
            r.secondTimer = 0;
            // The label stays with the routine: only the clock and sound waits jump on a click.
            r.waitState = kWaitNone;
            break;
        case kWaitClock:
            endWithJump(static_cast<int32_t>(settings_.clock));
            break;
        case kWaitSoundTime:
            endWithJump(Host().ChannelPositionMs(r.soundChannel));
            break;
        case kWaitMessagePrint:
        case kWaitMessageClick:
            Host().MessageClick(x, y, skipping);
            break;
        case kWaitButton: {
            std::optional<TButtonHit> hit;
            if (x != kNoPosition) hit = Host().ButtonAt(x, y);
            if (hit) {
                calc_.SetObj("ResultBtn", 0, hit->name);
                for (int i = 0; i < 4; ++i) {
                    calc_.SetInt("ResultBtnInt", i, hit->numbers[i]);
                    calc_.SetStr("ResultBtnStr", i, hit->texts[i]);
                }
                r.waitState = kWaitNone;
            } else if (sceneSkipDisplay_) {
                calc_.SetObj("ResultBtn", 0, "");
                for (int i = 0; i < 4; ++i) {
                    calc_.SetInt("ResultBtnInt", i, -1);
                    calc_.SetStr("ResultBtnStr", i, "");
                }
                r.waitState = kWaitNone;
            } else if (settings_.skipMode != kSkipNone) {
                EndSkipUnlessArmed();
            }
            break;
        }
        case kWaitSound:
            r.waitState = kWaitNone;
            Host().FadeOutChannel(r.soundChannel, kWavFadeMs);
            break;
        default:
            break;
    }
}

// ---- executing commands ----

bool TKelScript::ExecuteText(std::string_view text) {
    // A backslash inside double quotes or braces belongs to its command, as in script lines.
    bool ok = true;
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
        if (n == 1) {
            if (c == '{') {
                ++depth;
            } else if (c == '}') {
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
    if (prepared && *prepared) {
        // Only this interpreter prepares the reader's commands. One the reader lets go of while
        // it runs stays alive until the reader's retired commands are released between commands.
        const SplitEntry& kept = static_cast<const SplitEntry&>(**prepared);
        return kept.items.empty() || ExecuteEntry(kept);
    }
    std::shared_ptr<SplitEntry> entry;
    {
        std::string_view t = TrimScriptText(line);
        if (t.empty() || (t[0] != '\\' && t[0] != '@')) return true;
        entry = prepared ? Split(t) : SplitCached(t);
        // The place is written before anything runs: a nested command may move the reader.
        if (prepared) *prepared = entry;
    }
    if (entry->items.empty()) return true;
    return ExecuteEntry(*entry);
}

bool TKelScript::ExecuteEntry(const SplitEntry& entry) {
    const SplitEntry* outer = current_;
    current_ = &entry;
    ++executing_;
    struct Restore {
        TKelScript& s;
        const SplitEntry* outer;
        ~Restore() {
            s.current_ = outer;
            --s.executing_;
        }
    } restore{*this, outer};
    if (trace_) trace_->Command(entry.text, reader_.PositionText());
    bool errorBefore = ScriptErrorFlag();
    const Items& items = entry.items;
    int32_t code = entry.code;

    bool ok = true;
    switch (code) {
        case kCodeIf:
            ok = CmdIf(items);
            break;
        case kCodeThen:
            ok = CmdThen(items);
            break;
        case kCodeElse:
            ok = CmdElse(items);
            break;
        case kCodeFi:
        case kCodeNext:
        case kCodeEnd:
            ok = CmdEnd(items);
            break;
        case kCodeFor:
            ok = CmdFor(items);
            break;
        case kCodeCase:
            ok = CmdCase(items);
            break;
        case kCodeAns:
            ok = CmdAns(items);
            break;
        default:
            // Inside a skipped region every other command is passed over.
            if (Routine().Skipping()) break;
            switch (code) {
                case kCodeGo:
                    ok = CmdGo(items);
                    break;
                case kCodeJmp:
                    ok = CmdJmp(items);
                    break;
                case kCodeSub:
                    ok = CmdSub(items);
                    break;
                case kCodeRet:
                    ok = CmdRet(items);
                    break;
                case kCodeBrk:
                    ok = CmdBrk(items);
                    break;
                case kCodeCnt:
                    ok = CmdCnt(items);
                    break;
                default:
                    ok = entry.label ? CmdLabel() : CmdOther(entry);
                    break;
            }
            break;
    }
    if (!errorBefore && ScriptErrorFlag()) {
        WriteErrorLog(SysText(u8"[位置]:") + reader_.PositionText());
        ok = false;
    }
    return ok;
}

bool TKelScript::CmdLabel() {
    bool ok = true;
    if (Routine().Count() > 1) {
        ReportError(SysText(u8"\\if～\\fi/\\for～\\next間にラベルを設置しないでください"));
        ok = false;
    }
    UpdateSelfFile();
    return ok;
}

bool TKelScript::CmdOther(const SplitEntry& entry) {
    if (entry.handlersGeneration != handlersGeneration_) {
        auto& e = const_cast<SplitEntry&>(entry);
        auto it = handlers_.find(e.code);
        e.handler = it == handlers_.end() ? nullptr : it->second;
        e.handlersGeneration = handlersGeneration_;
    }
    return entry.handler ? (this->*(entry.handler))(entry.items)
                         : ScopeCommand(entry.items, entry.text);
}

TReturnValue TKelScript::Eval(std::string_view expression) {
    return calc_.Evaluate(TrimScriptText(expression), CallDepth());
}

TKelCalculation::TNumber TKelScript::EvalNumber(std::string_view expression) {
    return calc_.EvaluateNumber(TrimScriptText(expression), CallDepth());
}

bool TKelScript::IsTrue(std::string_view expression) {
    if (TrimScriptText(expression).empty()) return false;
    TKelCalculation::TNumber v = EvalNumber(expression);
    return v.type == kValueInteger && v.integer == 1;
}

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

void TKelScript::SetResultClk(int32_t value) {
    calc_.SetInt("ResultClkInt", 0, value);
}

std::string TKelScript::LabelArgument(const std::string& item) {
    std::string t = Trimmed(item);
    if (IsLabelText(t)) return t;
    if (t.empty()) return t;
    return Eval(t).text;
}

std::string TKelScript::FileArgument(const std::string& item, bool& self) {
    std::string t = Trimmed(item);
    self = t.empty() || SameText(t, "self");
    if (self) return {};
    std::string name = Eval(t).text;
    std::string resolved = path_.Resolve(name, true);
    return resolved.empty() ? name : resolved;
}

void TKelScript::UpdateSelfFile() {
    // Both variables are read-only to scripts: while the interpreter table keeps its variables,
    // they still hold what was written last. The sections of the loaded lines known to lie in
    // that file need no look at the name.
    uint64_t tableGeneration = calc_.InterpreterGeneration();
    int label = reader_.CurrentLabelIndex();
    if (selfReaderGeneration_ != reader_.Generation() || selfFileGeneration_ != tableGeneration) {
        selfLabels_.fill(kNoSelfLabel);
        selfReaderGeneration_ = reader_.Generation();
    } else if (std::find(selfLabels_.begin(), selfLabels_.end(), label) != selfLabels_.end()) {
        return;
    }
    std::string_view file = reader_.CurrentLabelFile();
    if (file.empty()) file = reader_.FileName();
    if (selfFileGeneration_ != tableGeneration || selfFile_ != file) {
        calc_.SetStr("SelfFileName", 0, file);
        calc_.SetStr("SelfFilePath", 0, FolderOf(file));
        selfFile_.assign(file);
        selfFileGeneration_ = tableGeneration;
        selfLabels_.fill(kNoSelfLabel);
    }
    selfLabels_[nextSelfLabel_] = label;
    nextSelfLabel_ = (nextSelfLabel_ + 1) % selfLabels_.size();
}

bool TKelScript::Jump(std::string_view label, const std::string& file, bool self) {
    if (!self && file.empty()) return false;
    if (!reader_.Jump(self ? std::string_view("self") : std::string_view(file), label)) {
        return false;
    }
    UpdateSelfFile();
    return true;
}

void TKelScript::DropRoutinesAbove(size_t keep) {
    thread_.Truncate(keep);
    calc_.DropLocals(thread_.Depth());
}

TScriptBlock& TKelScript::OpenBlock(uint8_t kind) {
    TScriptBlock& b = Routine().AddNew();
    b.kind = kind;
    b.fileName = reader_.FileName();
    b.label = reader_.CurrentLabelName();
    b.lineOffset = reader_.LineOffset();
    b.charPosition = reader_.CharPosition();
    return b;
}

// ---- control flow ----

bool TKelScript::BlocksFull() {
    if (Routine().Count() < maxBlocks_) return false;
    ReportError(SysText(u8"制御命令の入れ子が深すぎます"));
    return true;
}

bool TKelScript::CmdIf(const Items& items) {
    if (BlocksFull()) return false;
    bool skipped = Routine().Skipping();
    TScriptBlock& b = OpenBlock(skipped ? kBlockIfSkipped : kBlockIfError);
    if (skipped) return true;
    TKelCalculation::TNumber v = EvalNumber(items, 1);
    if (v.type != kValueInteger) {
        ReportError(SysText(u8"if：評価式が間違っています：") + Trimmed(Item(items, 1)));
        return false;
    }
    b.texts[0] = IntToText(v.integer);
    b.kind = v.integer == 1 ? kBlockIfRun : kBlockIfSkip;
    return true;
}

bool TKelScript::CmdThen(const Items&) {
    TScriptRoutine& r = Routine();
    TScriptBlock& b = r.Last();
    if (b.kind == kBlockIfRun || b.kind == kBlockIfSkip) {
        b.kind = b.texts[0] == "1" ? kBlockIfRun : kBlockIfSkip;
        return true;
    }
    if (b.kind == kBlockIfSkipped || r.Skipping()) return true;
    ReportError(SysText(u8"\\else：\\if～\\fiの中でしか使用できません"));
    return false;
}

bool TKelScript::CmdElse(const Items&) {
    TScriptRoutine& r = Routine();
    TScriptBlock& b = r.Last();
    switch (b.kind) {
        case kBlockIfRun:
        case kBlockIfSkip:
            b.kind = b.texts[0] == "0" ? kBlockIfRun : kBlockIfSkip;
            return true;
        case kBlockCaseRun:
        case kBlockCaseSeek:
            b.kind = b.texts[1] == "1" ? kBlockCaseSeek : kBlockCaseRun;
            return true;
        case kBlockIfSkipped:
        case kBlockCaseSkipped:
            return true;
        default:
            if (r.Skipping()) return true;
            ReportError(SysText(u8"\\else：対となる\\if,\\caseがみつかりません"));
            return false;
    }
}

bool TKelScript::CmdEnd(const Items&) {
    TScriptRoutine& r = Routine();
    if (r.Count() <= 1) {
        ReportError(SysText(u8"\\end : 対となる制御命令(\\if,\\for,\\swit)が見つかりません"));
        return false;
    }
    TScriptBlock& b = r.Last();
    if (b.kind == kBlockForRun || b.kind == kBlockForContinue) {
        // The compiled forms are made when the loop opens; a loop loaded from a save makes them
        // here, once.
        if (!b.refsReady) {
            b.refs[0].Reset(TrimScriptText(b.texts[0]));
            b.refs[1].Reset(TrimScriptText(b.texts[1]));
            b.refsReady = true;
        }
        if (!b.refs[1].Text().empty()) calc_.EvaluateNumber(b.refs[1], CallDepth());
        if (!b.refs[0].Text().empty() && IsOne(calc_.EvaluateNumber(b.refs[0], CallDepth()))) {
            // Back to the command after the \for; the loop may have been left through \go.
            bool back = GoBackTo(b);
            if (back) {
                b.kind = kBlockForRun;
                return true;
            }
        }
    }
    // An \if whose condition failed (kind 0) is closed too, so that it cannot swallow the
    // \fi of the block around it.
    r.Truncate(r.Count() - 1);
    return true;
}

bool TKelScript::CmdFor(const Items& items) {
    if (BlocksFull()) return false;
    bool skipped = Routine().Skipping();
    TScriptBlock& b = OpenBlock(skipped ? kBlockForSkipped : kBlockForLeave);
    if (skipped) return true;
    std::string init = Trimmed(Item(items, 1));
    std::string cond = Trimmed(Item(items, 2));
    std::string step = Trimmed(Item(items, 3));
    if (!Trimmed(Item(items, 4)).empty()) {
        cond.clear();
        step.clear();
    } else if (init.empty() && cond.empty()) {
        cond = "1";
    } else if (cond.empty()) {
        cond = init;
        step.clear();
    } else if (!init.empty()) {
        EvalNumber(init);
    }
    b.texts[0] = cond;
    b.texts[1] = step;
    b.refs[0].Reset(cond);
    b.refs[1].Reset(step);
    b.refsReady = true;
    b.kind = !cond.empty() && IsOne(calc_.EvaluateNumber(b.refs[0], CallDepth())) ? kBlockForRun
                                                                                  : kBlockForLeave;
    return true;
}

bool TKelScript::CmdCase(const Items& items) {
    if (BlocksFull()) return false;
    bool skipped = Routine().Skipping();
    TScriptBlock& b = OpenBlock(skipped ? kBlockCaseSkipped : kBlockCaseSeek);
    if (skipped) return true;
    TReturnValue v = Eval(items, 1);
    if (v.type == kValueInteger) {
        b.texts[0] = IntToText(v.integer);
    } else if (v.type == kValueString || v.type == kValueObject) {
        b.texts[0] = "\"" + v.text + "\"";
    }
    b.texts[1] = "0";
    return true;
}

bool TKelScript::CmdAns(const Items& items) {
    TScriptRoutine& r = Routine();
    TScriptBlock& b = r.Last();
    if (b.kind == kBlockCaseRun || b.kind == kBlockCaseSeek) {
        b.kind = kBlockCaseSeek;
        for (size_t i = 1; i < items.size(); ++i) {
            std::string value = Trimmed(items[i]);
            if (value.empty() || b.texts[0].empty()) continue;
            if (IsTrue(b.texts[0] + " == " + value)) {
                b.kind = kBlockCaseRun;
                b.texts[1] = "1";
                break;
            }
        }
        return true;
    }
    if (b.kind == kBlockCaseSkipped || r.Skipping()) return true;
    ReportError(SysText(u8"\\ans：対応する\\caseが見つかりません"));
    return false;
}

// ---- jumps and calls ----

bool TKelScript::CmdGo(const Items& items) {
    std::string label = LabelArgument(Item(items, 1));
    bool self = false;
    std::string file = FileArgument(Item(items, 2), self);
    if (!Jump(label, file, self)) {
        ReportError(SysText(u8"\\go：ジャンプ先が見つかりません：") + label + ":" + file);
        return false;
    }
    DropRoutinesAbove(1);
    return true;
}

bool TKelScript::CmdJmp(const Items& items) {
    std::string label = LabelArgument(Item(items, 1));
    bool self = false;
    std::string file = FileArgument(Item(items, 2), self);
    if (!Jump(label, file, self)) {
        ReportError(SysText(u8"\\jmp：ジャンプ先が見つかりません：") + label + ":" + file);
        return false;
    }
    Routine().Truncate(1);
    return true;
}

bool TKelScript::CmdSub(const Items& items) {
    std::string_view label = TrimmedItem(items, 1);
    std::string evaluatedLabel;
    if (!label.empty() && !IsLabelText(label)) {
        evaluatedLabel = Eval(label).text;
        label = evaluatedLabel;
    }
    std::string_view fileItem = TrimmedItem(items, 2);
    bool self = fileItem.empty() || SameText(fileItem, "self");
    std::string file;
    if (!self) file = FileArgument(Item(items, 2), self);
    int depth = CallDepth();
    if (thread_.Count() >= maxRoutines_) {
        ReportError(SysText(u8"\\subの呼び出しが深すぎます：") + std::string(label));
        return false;
    }
    // The new routine's base block holds where the call returns to; it is taken back when the
    // jump fails.
    size_t callerCount = thread_.Count();
    TScriptRoutine& routine = thread_.AddNew();
    TScriptBlock& ret = routine.AddNew();
    ret.kind = kBlockBase;
    ret.fileName = reader_.FileName();
    ret.label = reader_.CurrentLabelView();
    ret.lineOffset = reader_.LineOffset();
    ret.charPosition = reader_.CharPosition();
    // The current label is the first of its name, the one GoBackTo would look up.
    ret.labelIndex = reader_.CurrentLabelIndex();
    ret.labelGeneration = reader_.Generation();
    bool jumped;
    if (self && evaluatedLabel.empty() && current_ && &current_->items == &items) {
        // A call to a label written in the command: its index is kept with the command.
        if (current_->labelGeneration != reader_.Generation()) {
            current_->labelIndex = reader_.FindLabel(label);
            current_->labelGeneration = reader_.Generation();
        }
        jumped = reader_.JumpToLabelIndex(current_->labelIndex);
        if (jumped) UpdateSelfFile();
    } else {
        jumped = Jump(label, file, self);
    }
    if (!jumped) {
        thread_.Truncate(callerCount);
        ReportError(SysText(u8"\\sub：不明なファイル名かラベル：") + std::string(label) + ":" +
                    file);
        return false;
    }

    // Arguments are read at the caller's depth; text that is no expression passes as it is.
    // The kept buffer's texts keep their storage from call to call; an evaluation that calls
    // back into the interpreter finds it taken and uses its own.
    std::unique_ptr<CallParams> own;
    CallParams* params = &callParams_;
    if (callParamsBusy_) {
        own = std::make_unique<CallParams>();
        params = own.get();
    }
    struct Release {
        bool& busy;
        bool was;
        ~Release() { busy = was; }
    } release{callParamsBusy_, callParamsBusy_};
    callParamsBusy_ = true;
    size_t count = 0;
    bool reporting = calc_.ErrorReporting();
    calc_.SetErrorReporting(false);
    for (size_t i = 0, n = UsedItems(items); i < params->size() && 3 + i < n; ++i) {
        std::string_view arg = TrimmedItem(items, 3 + i);
        TReturnValue& p = (*params)[i];
        if (arg.empty()) {
            p.type = kValueNone;  // no entry: the parameter is left empty
            continue;
        }
        if (TKelCalculation::TCompiledRef* ref = ItemRef(items, 3 + i)) {
            calc_.EvaluateInto(*ref, depth, p);
        } else {
            p = calc_.Evaluate(arg, depth);
        }
        // A text with the integer part of the value (or of the text when it is no expression).
        if (p.IsNone()) {
            p.integer = TextToInt(arg);
            p.text.assign(arg);
        }
        p.type = kValueString;
        count = i + 1;
    }
    calc_.SetErrorReporting(reporting);
    calc_.BindCallParameters(depth + 1, std::span<const TReturnValue>(params->data(), count));
    return true;
}

bool TKelScript::CmdRet(const Items& items) {
    std::string label;
    if (!TrimmedItem(items, 1).empty()) label = LabelArgument(Item(items, 1));
    size_t count = thread_.Count();
    size_t target = 0;
    if (label.empty()) {
        if (count > 1) target = count - 1;
    } else {
        for (size_t i = count; i-- > 1;) {
            if (SameText(thread_.At(i).At(0).label, label)) {
                target = i;
                break;
            }
        }
    }
    if (target == 0 || !ReturnTo(target)) {
        ReportError(SysText(u8"\\ret : 対となる\\subが見つかりません : ") + label);
        return false;
    }
    return true;
}

bool TKelScript::ReturnTo(size_t routineIndex) {
    // The routine (and with it back) stays until DropRoutinesAbove, after its last use.
    if (!GoBackTo(thread_.At(routineIndex).At(0))) return false;
    DropRoutinesAbove(routineIndex);
    UpdateSelfFile();
    return true;
}

bool TKelScript::GoBackTo(const TScriptBlock& block) {
    // A label index taken from the lines still loaded also means the block's file is loaded.
    if (block.labelGeneration == reader_.Generation()) {
        return reader_.GoToLabelIndex(block.labelIndex, block.lineOffset, block.charPosition);
    }
    if (!reader_.Load(block.fileName, false)) return false;
    if (block.labelGeneration != reader_.Generation()) {
        block.labelIndex = reader_.FindLabel(block.label);
        block.labelGeneration = reader_.Generation();
    }
    return reader_.GoToLabelIndex(block.labelIndex, block.lineOffset, block.charPosition);
}

bool TKelScript::CmdBrk(const Items&) {
    TScriptRoutine& r = Routine();
    for (size_t i = r.Count(); i-- > 0;) {
        uint8_t k = r.At(i).kind;
        if (k >= kBlockForSkipped && k <= kBlockForContinue) {
            r.At(i).kind = kBlockForLeave;
            return true;
        }
    }
    ReportError(SysText(u8"\\brkは\\for～\\nextの中でしか使用できません"));
    return false;
}

bool TKelScript::CmdCnt(const Items&) {
    TScriptRoutine& r = Routine();
    for (size_t i = r.Count(); i-- > 0;) {
        uint8_t k = r.At(i).kind;
        if (k >= kBlockForSkipped && k <= kBlockForContinue) {
            r.At(i).kind = kBlockForContinue;
            return true;
        }
    }
    ReportError(SysText(u8"\\cntは\\for～\\nextの中でしか使用できません"));
    return false;
}

// ---- general commands ----

bool TKelScript::CmdVar(const Items& items) {
    int32_t code = CommandCode(items[0]);
    TTableKind table = code == kCodeVar    ? TTableKind::Local
                       : code == kCodeGvar ? TTableKind::Interpreter
                                           : TTableKind::Shared;
    std::string type = Trimmed(Item(items, 1));
    bool any = false;
    for (size_t i = 2; i < items.size(); ++i) {
        std::string name = Trimmed(items[i]);
        if (name.empty()) continue;
        if (calc_.DeclareTyped(table, type, name, CallDepth())) any = true;
    }
    if (!any) {
        ReportError(SysText(u8"指定されたオブジェクトは生成出来ません：") + type);
        return false;
    }
    return true;
}

bool TKelScript::CmdCal(const Items& items) {
    bool ok = true;
    for (size_t i = 1, n = UsedItems(items); i < n; ++i) {
        std::string_view expr = TrimmedItem(items, i);
        if (expr.empty()) continue;
        if (EvalNumber(items, i).IsNone()) {
            ReportError(SysText(u8"計算に失敗しました：") + std::string(expr));
            ok = false;
        }
    }
    return ok;
}

bool TKelScript::CmdScp(const Items& items) {
    TScriptRoutine& r = Routine();
    for (std::string& s : r.scope) s.clear();
    size_t n = 0;
    bool ok = true;
    for (size_t i = 1; i < items.size() && n < r.scope.size(); ++i) {
        std::string arg = Trimmed(items[i]);
        if (arg.empty()) continue;
        TReturnValue v = Eval(arg);
        if (v.type == kValueObject || v.type == kValueString) {
            r.scope[n++] = v.text;
        } else {
            ReportError(SysText(u8"オブジェクト型以外の変数はスコープ出来ません：") + arg);
            ok = false;
        }
    }
    return ok;
}

bool TKelScript::ScopeCommand(const Items& items, const std::string& line) {
    TScriptRoutine& r = Routine();
    if (r.scope[0].empty()) {
        ReportError(SysText(u8"\\scpでオブジェクトを指定してください：") + line);
        return false;
    }
    TKelScript& owner = (targetParent_ && parent_) ? *parent_ : *this;
    // The scope is copied: an object command may change it.
    std::array<std::string, TScriptRoutine::kScopeSize> scope = r.scope;
    bool ok = true;
    for (const std::string& name : scope) {
        if (name.empty()) break;
        // A name that is no object is passed over.
        TKelObjectDataCustom* object = owner.objects_.Find(name);
        if (!object) continue;
        if (TKelObjectManager::Command(owner, *object, items, line) ==
            TObjectCommandResult::UnknownCommand) {
            ReportError(SysText(u8"未定義の命令：") + line);
            ok = false;
        }
    }
    return ok;
}

bool TKelScript::CmdSrct(const Items& items) {
    targetParent_ = EvalNumber(items, 1).integer != 0;
    return true;
}

bool TKelScript::CmdWait(const Items& items) {
    SetResultClk(0);
    TScriptRoutine& r = Routine();
    r.timer = EvalNumber(items, 1).integer;
    if (r.timer > 0) r.waitState = kWaitTime;
    return true;
}

bool TKelScript::CmdClk(const Items& items) {
    SetResultClk(0);
    int32_t time = EvalNumber(items, 1).integer;
    int32_t second = 0;
    bool hasSecond = !Trimmed(Item(items, 2)).empty();
    if (hasSecond) second = EvalNumber(items, 2).integer;
    std::string label = LabelArgument(Item(items, 3));
    TScriptRoutine& r = Routine();
    r.waitState = kWaitClick;
    if (time == 0) {
        r.timer = -1;
        gAutoPlayWait += gAutoPlayWaitTime;
    } else {
        r.timer = time;
    }
    r.secondTimer = hasSecond ? second : r.timer;
    r.jumpLabel = label;
    return true;
}

bool TKelScript::CmdTime(const Items& items) {
    SetResultClk(0);
    if (Trimmed(Item(items, 1)).empty()) {
        settings_.clock = 0;
        return true;
    }
    int32_t time = EvalNumber(items, 1).integer;
    std::string label = LabelArgument(Item(items, 3));
    TScriptRoutine& r = Routine();
    r.timer = time;
    r.jumpLabel = label;
    r.waitState = kWaitClock;
    return true;
}

bool TKelScript::CmdSndt(const Items& items) {
    SetResultClk(0);
    int32_t channel = std::clamp(EvalNumber(items, 1).integer, 0, Host().LastChannel());
    int32_t time = EvalNumber(items, 2).integer;
    std::string label = LabelArgument(Item(items, 3));
    TScriptRoutine& r = Routine();
    r.soundChannel = channel;
    r.timer = time;
    r.jumpLabel = label;
    r.waitState = kWaitSoundTime;
    return true;
}

bool TKelScript::CmdWav(const Items& items) {
    int32_t channel = std::clamp(EvalNumber(items, 1).integer, 0, Host().LastChannel());
    TScriptRoutine& r = Routine();
    r.soundChannel = channel;
    r.waitState = kWaitSound;
    return true;
}

bool TKelScript::CmdMsg(const Items&) {
    Routine().waitState = kWaitMessagePrint;
    return true;
}

bool TKelScript::CmdBtn(const Items& items) {
    int32_t time = EvalNumber(items, 1).integer;
    TScriptRoutine& r = Routine();
    r.timer = time == 0 ? -1 : time;
    r.waitState = kWaitButton;
    return true;
}

bool TKelScript::CmdStop(const Items& items) {
    if (Trimmed(Item(items, 1)).empty()) {
        for (size_t i = thread_.Count(); i-- > 0;) {
            TScriptRoutine& r = thread_.At(i);
            if (r.waitState == kWaitPlay || r.waitState == kWaitStop) {
                r.waitState = kWaitStop;
                break;
            }
        }
        return true;
    }
    std::string label = LabelArgument(Item(items, 1));
    int32_t time = EvalNumber(items, 2).integer;
    bool hasSecond = !Trimmed(Item(items, 3)).empty();
    int32_t second = hasSecond ? EvalNumber(items, 3).integer : 0;
    TScriptRoutine& r = Routine();
    r.stopLabel = label;
    r.stopArgument = Trimmed(Item(items, 4));
    r.timer = time == 0 ? -1 : time;
    r.secondTimer = hasSecond ? second : r.timer;
    r.waitState = kWaitStop;
    return true;
}

bool TKelScript::CmdPlay(const Items&) {
    for (size_t i = thread_.Count(); i-- > 0;) {
        TScriptRoutine& r = thread_.At(i);
        if (r.waitState == kWaitPlay || r.waitState == kWaitStop) {
            r.waitState = kWaitPlay;
            break;
        }
    }
    return true;
}

bool TKelScript::CmdDraw(const Items&) {
    if (!fastMode_) holdFrames_ = 2;
    return true;
}

bool TKelScript::CmdThrd(const Items& items) {
    int32_t on = EvalNumber(items, 1).integer;
    if (on == 1) {
        SetSystemRequest(kRequestCustom, LabelArgument(Item(items, 2)));
    } else if (on == 0) {
        SetSystemRequest(kRequestThreadEnd);
    }
    return true;
}

bool TKelScript::CmdNothing(const Items&) {
    return true;
}

// ---- game state ----

void TKelScript::SetStatePart(TStateSection section, TGameStatePart* part) {
    parts_[static_cast<size_t>(section)] = part;
}

void TKelScript::SetSaveHook(SaveHook save, LoadHook load) {
    saveHook_ = std::move(save);
    loadHook_ = std::move(load);
}

void TKelScript::SaveGameState(TMemoryStream& stream) {
    thread_.SaveToStream(stream);
    reader_.SaveToStream(stream);
    path_.SaveToStream(stream);
    for (TStateSection s :
         {TStateSection::BackLog, TStateSection::Sound, TStateSection::GamePointer,
          TStateSection::SystemPointer, TStateSection::Graphic, TStateSection::SystemKeys,
          TStateSection::Camera, TStateSection::Movie, TStateSection::TextDialog}) {
        if (TGameStatePart* part = parts_[static_cast<size_t>(s)]) part->Save(stream);
    }
    calc_.SaveTable(TTableKind::Interpreter, stream);
    calc_.SaveTable(TTableKind::Local, stream);
    if (saveHook_) saveHook_(stream);
    settings_.Save(stream);
    stream.WriteU8(readTextSwitch_);
    fileWatch_.Save(stream);
}

bool TKelScript::LoadGameState(TMemoryStream& stream) {
    // A damaged save must not leave a half-loaded game behind: keep the current state to put
    // back.
    TMemoryStream backup;
    SaveGameState(backup);
    auto loadAll = [this](TMemoryStream& s) {
        TScriptThread thread;
        thread.LoadFromStream(s);
        if (!reader_.LoadFromStream(s)) throw EError("script position could not be restored");
        path_.LoadFromStream(s);
        for (TStateSection sec :
             {TStateSection::BackLog, TStateSection::Sound, TStateSection::GamePointer,
              TStateSection::SystemPointer, TStateSection::Graphic, TStateSection::SystemKeys,
              TStateSection::Camera, TStateSection::Movie, TStateSection::TextDialog}) {
            if (TGameStatePart* part = parts_[static_cast<size_t>(sec)]) part->Load(s);
        }
        calc_.LoadTable(TTableKind::Interpreter, s);
        calc_.LoadTable(TTableKind::Local, s);
        if (loadHook_) loadHook_(s);
        TScriptSettings settings;
        settings.Load(s);
        uint8_t readText = s.ReadU8();
        TFileWatchBlock watch;
        watch.Load(s);
        thread_ = std::move(thread);
        settings_ = std::move(settings);
        readTextSwitch_ = readText;
        fileWatch_ = std::move(watch);
    };
    bool ok = true;
    try {
        loadAll(stream);
    } catch (const EError& e) {
        ok = false;
        ReportError(SysText(u8"セーブデータの読み込みに失敗しました：") + e.what());
        backup.Seek(0);
        try {
            loadAll(backup);
        } catch (const EError&) {
            // The backup was written just now by this interpreter; nothing more can be done.
        }
    }
    holdFrames_ = 0;
    extraTime_ = 0;
    Host().Redraw();
    StopSkip();
    return ok;
}

}  // namespace suzuri
