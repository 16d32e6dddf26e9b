/*
 * Turns input-script text into frame-stamped events, then replays them into the event input source
 * and the virtual pad as frames pass, and runs the optional auto-click. Parse lower-cases each
 * line, splits it into words, and lets ParseLine turn one line into one or more events: a click or
 * key becomes presses in FRAME and releases in FRAME+1. The first bad line becomes an EError
 * naming the script and line. The events are then stable-sorted by frame, so Deliver walks them
 * with one cursor and hands out each one exactly once. The pad's state is locked because the
 * script writes it and ReadPad reads it.
 */
#include "platform/headless/InputScript.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "base/Error.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "platform/EventInputSource.h"

namespace suzuri {

TPadState VirtualPad::Centred() {
    TPadState s;
    // Values from index 8 on are the point-of-view values, which start centred; the others keep
    // TPadState's defaults.
    for (size_t i = 8; i < s.axes.size(); ++i) s.axes[i] = kPadPovCentred;
    return s;
}

bool VirtualPad::ReadPad(int index, TPadState& out) {
    // Only pad 0 exists; any other index reads nothing.
    if (index != 0) return false;
    std::lock_guard lock(lock_);
    out = state_;
    return true;
}

// Out-of-range buttons are ignored; a pressed button reads as 0x80 and a released one as 0.
void VirtualPad::SetButton(int button, bool down) {
    if (button < 0 || button >= kPadButtons) return;
    std::lock_guard lock(lock_);
    state_.buttons[static_cast<size_t>(button)] = down ? 0x80 : 0;
}

void VirtualPad::SetValue(int index, int32_t value) {
    if (index < 0 || index >= kPadAxisValues) return;
    std::lock_guard lock(lock_);
    state_.axes[static_cast<size_t>(index)] = value;
}

namespace {

// Coordinates far outside any picture are still accepted; beyond this they are a typo.
constexpr long kCoordinateLimit = 1000000;

// Carries the message without file or line; Parse catches it and adds both.
struct LineError {
    std::string text;
};

[[noreturn]] void Fail(std::string text) {
    throw LineError{std::move(text)};
}

// A whole word as a number in [lo, hi]; decimal, or hex with 0x. A leading '+' is allowed.
long Number(const std::string& word, long lo, long hi, const char* what) {
    // The sign is stripped by hand, so '+' works and a sign may come before hex: "-0x10" parses to
    // 16 and becomes -16.
    std::string_view v = word;
    bool negative = false;
    if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
        negative = v[0] == '-';
        v.remove_prefix(1);
    }
    int base = 10;
    // The size > 2 test makes a bare "0x" fall through to decimal parsing and fail.
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        base = 16;
        v.remove_prefix(2);
    }
    long n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n, base);
    // v.empty() catches a lone "+" or "-"; a value too large for long also ends here as "must be a
    // number".
    if (v.empty() || ec != std::errc() || end != v.data() + v.size()) {
        Fail(std::string(what) + " must be a number, not \"" + word + "\"");
    }
    if (negative) n = -n;
    if (n < lo || n > hi) {
        Fail(std::string(what) + " " + word + " is out of range " + std::to_string(lo) + "…" +
             std::to_string(hi));
    }
    return n;
}

// Gives the code sent as a Key event for the button. Fail never returns, so an unknown name never
// reaches the end of the function.
int MouseButton(const std::string& word) {
    if (word == "left") return 1;
    if (word == "right") return 2;
    if (word == "middle") return 4;
    Fail("unknown mouse button \"" + word + "\" (expected left, right or middle)");
}

// The counts include the frame and action words: "5 click 10 20" has four.
void NeedWords(const std::vector<std::string>& w, size_t lo, size_t hi, const char* usage) {
    if (w.size() < lo || w.size() > hi) Fail(std::string("expected \"FRAME ") + usage + "\"");
}

// from stays 0 until an auto-click line is read; frames start at 1, so 0 can mean no line.
struct AutoClickLine {
    long from = 0;
    long max = 0;
    long until = 0;
};

void ParseLine(const std::vector<std::string>& w, std::vector<InputEvent>& out,
               AutoClickLine& autoClick) {
    using K = InputEvent::Kind;
    const long frame = Number(w[0], 1, 1L << 40, "the frame");
    if (w.size() < 2) Fail("an action must follow the frame");
    const std::string& action = w[1];
    // a and b are narrowed to int; the range checks on every value keep them small enough to fit.
    auto add = [&](long f, K kind, long a, long b) {
        out.push_back({f, kind, static_cast<int>(a), static_cast<int>(b)});
    };
    auto x = [&](size_t i) { return Number(w[i], -kCoordinateLimit, kCoordinateLimit, "X"); };
    auto y = [&](size_t i) { return Number(w[i], -kCoordinateLimit, kCoordinateLimit, "Y"); };
    if (action == "click") {
        NeedWords(w, 4, 5, "click X Y [left|right|middle]");
        // With no button word, the left button is used.
        const int button = w.size() == 5 ? MouseButton(w[4]) : 1;
        const long px = x(2), py = y(3);
        add(frame, K::Pointer, px, py);
        add(frame, K::Key, button, 1);
        // The pointer is set again in FRAME+1, so the release happens at (X, Y) even if another
        // line moved the pointer in between.
        add(frame + 1, K::Pointer, px, py);
        add(frame + 1, K::Key, button, 0);
    } else if (action == "down" || action == "up") {
        NeedWords(w, 5, 5, "down|up left|right|middle X Y");
        const int button = MouseButton(w[2]);
        add(frame, K::Pointer, x(3), y(4));
        add(frame, K::Key, button, action == "down");
    } else if (action == "move") {
        NeedWords(w, 4, 4, "move X Y");
        add(frame, K::Pointer, x(2), y(3));
    } else if (action == "key") {
        NeedWords(w, 3, 6, "key VK [ctrl] [alt] [shift]");
        const long vk = Number(w[2], 1, 255, "the key");
        std::vector<int> mods;
        for (size_t i = 3; i < w.size(); ++i) {
            // Modifier names map to their virtual-key numbers; 0 marks an unknown word.
            int m = w[i] == "ctrl" ? 17 : w[i] == "alt" ? 18 : w[i] == "shift" ? 16 : 0;
            if (!m) Fail("unknown modifier \"" + w[i] + "\" (expected ctrl, alt or shift)");
            if (std::find(mods.begin(), mods.end(), m) != mods.end()) {
                Fail("modifier \"" + w[i] + "\" given twice");
            }
            mods.push_back(m);
        }
        // Modifiers go down in the order given before the key, and come up in reverse after it:
        // "10 key 65 ctrl shift" gives 17, 16, 65 down in frame 10, then 65, 16, 17 up in frame
        // 11.
        for (int m : mods) add(frame, K::Key, m, 1);
        add(frame, K::Key, vk, 1);
        add(frame + 1, K::Key, vk, 0);
        for (auto it = mods.rbegin(); it != mods.rend(); ++it) add(frame + 1, K::Key, *it, 0);
    } else if (action == "keydown" || action == "keyup") {
        NeedWords(w, 3, 3, "keydown|keyup VK");
        add(frame, K::Key, Number(w[2], 1, 255, "the key"), action == "keydown");
    } else if (action == "wheel") {
        NeedWords(w, 3, 3, "wheel ±N");
        const long n = Number(w[2], -1000, 1000, "the wheel steps");
        if (n == 0) Fail("the wheel steps must not be 0");
        add(frame, K::Wheel, n, 0);
    } else if (action == "pad") {
        NeedWords(w, 4, 4, "pad BUTTON down|up");
        const long button = Number(w[2], 1, kPadButtons, "the pad button");
        if (w[3] != "down" && w[3] != "up") {
            Fail("expected down or up after the pad button, not \"" + w[3] + "\"");
        }
        // Script buttons count from 1; the event and VirtualPad::SetButton count from 0.
        add(frame, K::PadButton, button - 1, w[3] == "down");
    } else if (action == "axis") {
        NeedWords(w, 4, 4, "axis N VALUE");
        const long index = Number(w[2], 0, kPadAxisValues - 1, "the axis");
        add(frame, K::PadValue, index, Number(w[3], -32768, 32767, "the axis value"));
    } else if (action == "auto-click") {
        NeedWords(w, 2, 5, "auto-click [MAX] [until LAST]");
        // A frame is always at least 1, so a non-zero from means an earlier line was already read.
        if (autoClick.from) Fail("only one auto-click line is allowed");
        AutoClickLine line{frame, InputScript::kDefaultAutoClicks, 0};
        size_t i = 2;
        // MAX is optional and is taken when the word is not "until": "100 auto-click until 500"
        // keeps the default MAX, and "100 auto-click 20" allows 20 clicks.
        if (i < w.size() && w[i] != "until") line.max = Number(w[i++], 1, 1000000, "MAX");
        if (i < w.size()) {
            if (w[i] != "until" || i + 2 != w.size()) {
                Fail("expected \"FRAME auto-click [MAX] [until LAST]\"");
            }
            line.until = Number(w[i + 1], 1, 1L << 40, "LAST");
            if (line.until < frame) Fail("LAST must not come before FRAME");
        }
        autoClick = line;
    } else {
        Fail("unknown action \"" + action +
             "\" (expected click, down, up, move, key, keydown, keyup, wheel, pad, axis or "
             "auto-click)");
    }
}

}  // namespace

InputScript InputScript::Parse(std::string_view text, const std::string& name) {
    InputScript script;
    std::istringstream in{std::string(text)};
    std::string line;
    AutoClickLine autoClick;
    for (long number = 1; std::getline(in, line); ++number) {
        // Lower-casing before splitting makes actions, button names and modifiers case-blind.
        std::istringstream words(LowerAscii(line));
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        // Words are never empty, so w[0][0] is safe.
        if (w.empty() || w[0][0] == '#') continue;
        try {
            ParseLine(w, script.events_, autoClick);
        } catch (const LineError& e) {
            throw EError(Utf8ToCp932(name + ":" + std::to_string(number) + ": " + e.text));
        }
    }
    script.autoFrom_ = autoClick.from;
    script.autoMax_ = autoClick.max;
    script.autoUntil_ = autoClick.until;
    // A stable sort keeps file order inside each frame, since a click or key adds its releases to
    // FRAME+1 among lines read earlier or later.
    std::stable_sort(script.events_.begin(), script.events_.end(),
                     [](const InputEvent& a, const InputEvent& b) { return a.frame < b.frame; });
    return script;
}

// The whole file is read raw, and its path names the source in error messages.
InputScript InputScript::Load(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    if (!in) throw EError(Utf8ToCp932("cannot read the input file " + hostPath));
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str(), hostPath);
}

void InputScript::Deliver(long frame, EventInputSource& input, VirtualPad* pad) {
    using K = InputEvent::Kind;
    // Every event up to and including this frame is delivered, so a frame that was skipped is
    // caught up at once.
    for (; next_ < events_.size() && events_[next_].frame <= frame; ++next_) {
        const InputEvent& e = events_[next_];
        switch (e.kind) {
            case K::Pointer:
                input.SetPointer(e.a, e.b);
                break;
            case K::Key:
                input.SetKey(e.a, e.b != 0);
                break;
            case K::Wheel:
                input.AddWheel(e.a);
                break;
            case K::PadButton:
                // Without a pad, pad events are still used up but have no effect.
                if (pad) pad->SetButton(e.a, e.b != 0);
                break;
            case K::PadValue:
                if (pad) pad->SetValue(e.a, e.b);
                break;
        }
    }
}

void InputScript::AutoClick(long frame, bool waiting, EventInputSource& input) {
    // Loop passes that ran no frame ask again for the same frame: one step a frame.
    if (frame == autoLastFrame_) return;
    autoLastFrame_ = frame;
    // A pending release always comes first, even when the auto-click window has closed since the
    // press.
    if (autoPressed_) {
        input.SetKey(1, false);
        autoPressed_ = false;
        return;
    }
    if (!autoFrom_ || frame < autoFrom_ || (autoUntil_ && frame > autoUntil_)) return;
    // autoClicks_ counts presses. With from 100, MAX 2 and waiting every frame: press in 100,
    // release in 101, press in 102, release in 103, and nothing after that.
    if (!waiting || autoClicks_ >= autoMax_) return;
    input.SetKey(1, true);
    autoPressed_ = true;
    ++autoClicks_;
}

}  // namespace suzuri
