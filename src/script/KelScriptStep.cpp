// The frame step: system keys, skip and auto modes, time for the objects, and the commands of the
// frame; the waits that stop them, the commands that start those waits, and clicks.
#include <algorithm>

#include "base/ErrorLog.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "script/KelScript.h"
#include "script/KelScriptItems.h"

namespace suzuri {

using script_detail::Item;
using script_detail::Trimmed;

namespace {

// Per-frame command budget in fast mode. Because RunCommands stops only when the count exceeds
// this value, one more command runs: 10241 in total.
constexpr int kFastModeLines = 10240;
// Fade-out length used when a click ends a sound wait.
constexpr int kWavFadeMs = 250;

// Milliseconds left before auto mode may click. This is shared by every interpreter in the
// process, raised by each untimed \clk, counted down in Step, and reset to zero by any click.
int gAutoPlayWait = 0;
int gAutoPlayWaitTime = 100;

}  // namespace

// ---- skip and auto ----

int TKelScript::AutoPlayWait() {
    return gAutoPlayWait;
}
void TKelScript::SetAutoPlayWait(int ms) {
    // Negative values are stored as 0.
    gAutoPlayWait = std::max(0, ms);
}
void TKelScript::SetAutoPlayWaitTime(int ms) {
    gAutoPlayWaitTime = std::max(0, ms);
}

void TKelScript::SetSkipMode(uint8_t mode) {
    // An out-of-range mode is ignored. Fast mode follows from comparing the mode with kSkipAll,
    // the same test Step repeats at the start of each frame.
    if (mode > kSkipSceneNoLoad) return;
    settings_.skipMode = mode;
    fastMode_ = mode >= kSkipAll;
}

void TKelScript::StopSkip() {
    // StopSkip also disarms the stop position. EndSkipUnlessArmed leaves the mode running while a
    // stop position is armed, so the lock and button checks that call it cannot end a skip that is
    // heading to a target.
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
    // RunCommands stops the skip once the reader is inside this label at this offset or beyond.
    stopArmed_ = true;
    stopLabel_ = std::move(label);
    stopOffset_ = lineOffset;
}

// ---- the frame step ----

std::string TKelScript::PointerMotion() const {
    // Picks the game pointer motion from the current routine's wait and the skip mode. A button
    // wait always gives "*OnButton", while a timed click wait (positive timer) falls to
    // "*Default"; for example, "\clk,0" sets timer -1, giving "*OnClick" with no skip. AdvanceTime
    // falls back to "*Default" when the pointer lacks the motion.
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

bool TKelScript::AutoAvailable() const {
    return thread_.Current().waitState != kWaitButton && !(settings_.lockMask & kLockAuto);
}

bool TKelScript::SkipAvailable() const {
    return thread_.Current().waitState != kWaitButton && !(settings_.lockMask & kLockSkip);
}

bool TKelScript::ReadSkipAvailable() {
    // Read skip additionally needs the current line to be already read.
    return SkipAvailable() && CurrentLineRead();
}

bool TKelScript::SceneSkipAvailable() {
    return !(settings_.lockMask & kLockJump) && thread_.Current().waitState != kWaitButton &&
           settings_.sceneSkipEnabled != 0 && Host().SceneSkipAvailable();
}

// False when the label is empty, jumps are locked, or the reader is already in that label.
// Otherwise it looks, skipping thread entry 0, for a routine whose first entry's label matches.
bool TKelScript::SceneReturnAvailable() const {
    const std::string& label = settings_.sceneReturnLabel;
    if ((settings_.lockMask & kLockJump) || label.empty()) return false;
    if (SameText(reader_.CurrentLabelName(), label)) return false;
    for (size_t i = 1; i < thread_.Count(); ++i) {
        if (SameText(thread_.At(i).At(0).label, label)) return true;
    }
    return false;
}

bool TKelScript::ReturnToScene() {
    if (!SceneReturnAvailable()) return false;
    // After the \ret, the wait of whichever routine is now current is cleared, so it runs on at
    // once.
    const bool returned = Execute("\\ret," + settings_.sceneReturnLabel);
    TScriptRoutine& r = thread_.Current();
    r.waitState = kWaitNone;
    r.timer = 0;
    r.secondTimer = 0;
    return returned;
}

bool TKelScript::ModeAvailable(uint8_t mode) {
    switch (mode) {
        case kSkipView:
            // View mode only checks its own lock bit; an unknown mode is never available.
            return !(settings_.lockMask & kLockView);
        case kSkipAuto:
            return AutoAvailable();
        case kSkipAll:
            return SkipAvailable();
        case kSkipRead:
            return ReadSkipAvailable();
        case kSkipSceneLoad:
        case kSkipSceneNoLoad:
            return SceneSkipAvailable();
        default:
            return false;
    }
}

void TKelScript::ApplyAction(const TSystemKeyAction& action, bool& skipClick) {
    const TSystemAction* a = SystemActionByCode(action.code);
    if (!a) return;
    int x = 0, y = 0;
    // Actions 1 to 3 are clicks. Action 1 uses the mouse position, 2 and 3 have no position, and 3
    // also sets skipClick, which puts the rest of this frame into fast mode. Actions 25 to 28 move
    // the pointer one step in x or y.
    switch (a->code) {
        case 1:  // click
            Host().MousePosition(x, y);
            Click(x, y, false);
            return;
        case 2:  // keyclick
            Click(kNoPosition, kNoPosition, false);
            return;
        case 3:  // skipclick
            Click(kNoPosition, kNoPosition, false);
            skipClick = true;
            return;
        case 24:  // scenereturn
            if (SceneReturnAvailable()) SetSystemRequest(kRequestSceneReturn);
            return;
        case 25:
            Host().NavigatePointer(-1, 0);
            return;
        case 26:
            Host().NavigatePointer(1, 0);
            return;
        case 27:
            Host().NavigatePointer(0, -1);
            return;
        case 28:
            Host().NavigatePointer(0, 1);
            return;
        case 29:  // custom: the key's own lock bits
            // The key's number is used as its own lock mask; for example, number 4 does nothing
            // while lockMask has bit 2 set.
            if (!(settings_.lockMask & static_cast<uint32_t>(action.number))) {
                SetSystemRequest(kRequestCustom, action.label);
            }
            return;
        default:
            break;
    }
    // Other actions come from the action table, as either a mode change (if that mode is
    // available) or a system request (if not locked).
    if (a->mode != kSkipNone) {
        if (ModeAvailable(a->mode)) SetSkipMode(a->mode);
    } else if (a->request != kRequestNone && !(settings_.lockMask & a->lock)) {
        SetSystemRequest(a->request);
    }
}

void TKelScript::Step(int elapsedMs, bool inputEnabled) {
    // The system request is cleared each frame, so a request lives for one step. Input is ignored
    // in view mode.
    systemRequest_ = kRequestNone;
    requestLabel_.clear();
    bool input = inputEnabled && settings_.skipMode != kSkipView;

    Host().UpdateInput();
    Host().ObjectInputFrame();

    bool sceneSkip = settings_.skipMode == kSkipSceneNoLoad;
    // The host is told about scene-skip display changes only when the state flips.
    if (sceneSkip != sceneSkipDisplay_) Host().ShowSceneSkip(sceneSkip);
    sceneSkipDisplay_ = sceneSkip;
    // Fast mode is recomputed from the mode each step; a skip click may raise it below.
    fastMode_ = settings_.skipMode >= kSkipAll;

    TSystemKeyAction action;
    if (inputEnabled) action = Host().PollSystemKeys();
    // Any action stops a running mode first; a click on that mode's checked system button must
    // then not start it again, so the button asks for the mode the step began with.
    modeAtInput_ = settings_.skipMode;
    // A key press during any mode ends that mode before the action runs, unless a stop position is
    // armed.
    if (action.code != 0 && settings_.skipMode != kSkipNone) EndSkipUnlessArmed();

    bool skipClick = false;
    if (input) {
        int x = 0, y = 0;
        Host().MousePosition(x, y);
        Host().PointerMoved(x, y);
        inInput_ = true;
        ApplyAction(action, skipClick);
        inInput_ = false;
    }
    if (skipClick) fastMode_ = true;

    // A button wait ends a skip, except in scene-skip mode, where ClickWait passes button waits
    // itself.
    if (!sceneSkipDisplay_ && Routine().waitState == kWaitButton) EndSkipUnlessArmed();

    const TScriptRoutine& r = Routine();
    // View mode discards clicks. Auto mode clicks only when the auto wait is zero, the routine
    // waits for a click or a message click with a timer not above zero, and no voice plays. Read
    // and full skip click any wait at or above kWaitTime. Scene modes click every frame.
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

    // The clock adds non-negative elapsed time in 64-bit arithmetic and is capped at kClockCap, so
    // a clock near the cap stays at the cap instead of wrapping.
    settings_.clock = static_cast<uint32_t>(std::min<int64_t>(
        int64_t{settings_.clock} + std::max(0, elapsedMs), TScriptSettings::kClockCap));
    if (holdFrames_ > 0) --holdFrames_;
    if (freezeFrames_ > 0) --freezeFrames_;
    // While frozen, elapsed time does not advance, but time carried in extraTime_ from ended waits
    // still does; for example, elapsed 16 plus carried 30 gives 46.
    int advance = (freezeFrames_ > 0 ? 0 : std::max(0, elapsedMs)) + extraTime_;
    extraTime_ = 0;

    TScriptRoutine& cur = Routine();
    // The clock and sound-time waits compare their timer with another clock (the script clock,
    // the channel's position): counting it down as well would end them early.
    if (cur.timer > 0 && cur.waitState != kWaitClock && cur.waitState != kWaitSoundTime) {
        // Only a positive timer counts down, and it stops at 0; an untimed -1 timer never reaches
        // zero this way. The second timer is counted down only together with it.
        cur.timer = std::max(0, cur.timer - advance);
        cur.secondTimer = std::max(0, cur.secondTimer - advance);
    }
    if (advance > 0) AdvanceTime(advance);
    // The auto wait counts down by the same advance.
    gAutoPlayWait = std::max(0, gAutoPlayWait - advance);

    RunCommands();
    // Fast mode clears the auto wait so it cannot hold back a later auto click.
    if (fastMode_) gAutoPlayWait = 0;
}

void TKelScript::AdvanceTime(int advance) {
    TScriptHost& host = Host();
    // The system buttons are updated with the lock mask first. The pending event label goes to the
    // system pointer once and is then cleared.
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
    // The executed count restarts each frame, and retired commands are released only when no
    // Execute call is in progress.
    executed_ = 0;
    if (executing_ == 0) reader_.ReleaseRetired();
    bool stopCalled = false;
    while (!ScriptErrorFlag()) {
        // The armed stop position is checked before each command, so the skip ends on the first
        // command at or past it.
        if (stopArmed_ && SameText(reader_.CurrentLabelName(), stopLabel_) &&
            reader_.LineOffset() >= stopOffset_) {
            stopArmed_ = false;
            StopSkip();
        }
        // With linesPerFrame 3, the loop breaks once executed_ reaches 3, after three commands.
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
            if (prepared && *prepared) {
                // Prepared before: straight to its dispatch (Execute's first case).
                const SplitEntry& kept = static_cast<const SplitEntry&>(**prepared);
                // A kept entry with no items is counted but does nothing.
                if (!kept.items.empty()) ExecuteEntry(kept);
            } else {
                Execute(command, prepared);
            }
            state = Routine().waitState;
        } else {
            // A stop wait calls its label on top of the waiting routine; once per step, so that
            // the label acts like a per-frame handler rather than a busy loop.
            if (r.waitState == kWaitStop && stopCalled) break;
            TestWait();
            // TestWait may call the stop label through CmdSub, making another routine current; the
            // loop then goes on to run that label's commands this frame.
            if (&r != &Routine()) {
                stopCalled = true;
                continue;
            }
            state = r.waitState;
        }
        // Any wait other than play ends the frame's commands; a play wait is resolved by TestWait
        // on the next pass.
        if (state != kWaitNone && state != kWaitPlay) break;
    }
}

void TKelScript::TestWait() {
    TScriptRoutine& r = Routine();
    switch (r.waitState) {
        case kWaitPlay:
            // The stop timer's remaining value goes to ResultStopInt, and the unused second timer
            // is carried into extraTime_ for the next frame's advance.
            calc_.SetInt("ResultStopInt", 0, r.timer);
            r.timer = 0;
            extraTime_ += std::max(0, r.secondTimer);
            r.secondTimer = 0;
            r.waitState = kWaitNone;
            break;
        case kWaitStop:
            // A stop wait ends when its timer reaches 0; until then, it calls its label each step
            // if the label exists. An untimed (-1) stop wait ends only through \play.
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
            // The clock wait's timer is an absolute clock target; for example, \time,5000 waits
            // until the clock is at least 5000.
            if (static_cast<int64_t>(settings_.clock) >= r.timer) r.waitState = kWaitNone;
            break;
        case kWaitSoundTime:
            // A sound-time wait also ends when the channel has stopped playing, even if the
            // position was never reached.
            if (!Host().ChannelPlaying(r.soundChannel) ||
                Host().ChannelPositionMs(r.soundChannel) >= r.timer) {
                r.waitState = kWaitNone;
            }
            break;
        case kWaitMessagePrint:
        case kWaitMessageClick:
            // Message waits follow the host's message state and end once the host reports neither
            // printing nor waiting for a click.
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
            // A button timer reaching 0 is a timeout: index 0 of the results is set to empty
            // values and the wait ends.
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
            // An unknown wait state is cleared.
            r.waitState = kWaitNone;
            break;
    }
}

// ---- clicks ----

void TKelScript::Click(int x, int y, bool automatic) {
    // Any click clears the auto wait, and a click by the player also stops skipping. Only a click
    // with a position can go to an object's click event, and when one handles it, the wait is left
    // untouched.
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
    // The result is recorded, then the routine jumps when it has a label. Without a label, the
    // wait ends only in scene-skip mode; otherwise the clock or sound wait goes on.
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
            // In scene-skip mode, the timers are zeroed so TestWait ends the stop wait on its next
            // pass; otherwise the click goes to the objects.
            if (sceneSkipDisplay_) {
                r.timer = 0;
                r.secondTimer = 0;
            } else {
                Host().ObjectClick(x, y, skipping);
            }
            break;
        case kWaitTime:
            // A click records the time left but ends a time wait only in scene-skip mode.
            SetResultClk(r.timer);
            if (sceneSkipDisplay_) r.waitState = kWaitNone;
            break;
        case kWaitClick:
            // A message still typing or waiting on a full page takes the click first: the player
            // sees the whole text before the click wait ends.
            if (Host().MessageState() != TMessageState::Idle) {
                Host().MessageClick(x, y, skipping);
                break;
            }
            // The unused second timer is carried into the next frame's advance.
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
            // Only a click with a position can hit a button. A hit stores the name and four
            // numbers and texts; in scene-skip mode, a miss ends the wait with -1 numbers.
            // Otherwise a miss during a skip ends the skip.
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
            // A click ends a sound wait and fades the channel out over kWavFadeMs.
            r.waitState = kWaitNone;
            Host().FadeOutChannel(r.soundChannel, kWavFadeMs);
            break;
        default:
            break;
    }
}

// ---- commands that wait ----

bool TKelScript::CmdWait(const Items& items) {
    // A time of zero or less sets no wait, and the next command runs at once.
    SetResultClk(0);
    TScriptRoutine& r = Routine();
    r.timer = EvalNumber(items, 1).integer;
    if (r.timer > 0) r.waitState = kWaitTime;
    return true;
}

// Time 0 makes the wait untimed (-1) and adds gAutoPlayWaitTime to the auto wait. An empty item 2
// makes the second timer equal the first; for example, "\clk,0" gives -1 and -1, and
// "\clk,500,200" gives 500 and 200. Item 3 is the jump label.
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
    // An empty item 1 resets the script clock to 0 with no wait. Otherwise item 1 is the absolute
    // clock target, item 3 the label, and item 2 is not read.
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
    // The channel is clamped to 0..LastChannel(); if that returns 7, channel 10 becomes 7.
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
    // The wait starts as printing, and TestWait moves it to the host's real message state.
    Routine().waitState = kWaitMessagePrint;
    return true;
}

bool TKelScript::CmdBtn(const Items& items) {
    int32_t time = EvalNumber(items, 1).integer;
    TScriptRoutine& r = Routine();
    // A time of 0 becomes -1, which Step never counts down, so the button wait has no timeout.
    r.timer = time == 0 ? -1 : time;
    r.waitState = kWaitButton;
    return true;
}

bool TKelScript::CmdStop(const Items& items) {
    // Without a label, the search runs from the top of the thread down, and the first routine in a
    // play or stop wait is put back into a stop wait.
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
    // The argument is item 4's trimmed text, passed unevaluated to the label through CmdSub.
    r.stopArgument = Trimmed(Item(items, 4));
    r.timer = time == 0 ? -1 : time;
    r.secondTimer = hasSecond ? second : r.timer;
    r.waitState = kWaitStop;
    return true;
}

bool TKelScript::CmdPlay(const Items&) {
    // Switches the topmost routine in a stop or play wait to play; TestWait then stores its
    // remaining timer in ResultStopInt.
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
    // Step decrements holdFrames_ before RunCommands, so a value of 2 ends this frame's commands,
    // skips the whole next frame and resumes on the one after; fast mode ignores this.
    if (!fastMode_) holdFrames_ = 2;
    return true;
}

}  // namespace suzuri
