/*
 * Provides a platform with no window system: a window that only records its caption, size and
 * flags, a display whose mode changes only resize that window, and dialogs answered from a
 * prepared list of words and echoed as UTF-8 text. One virtual clock is shared by the dialogs and
 * the audio. Each window pump first runs a hook that hands the current client size to the event
 * input source and starts its pump, then raises at most one close request. Show and ShowForm read
 * answers in order through one shared cursor, so words meant for message boxes and for forms stay
 * in step. CreateHeadlessPlatform reads the answers file before anything is built, so a bad file
 * fails first.
 */
#include "platform/headless/HeadlessPlatform.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>

#include "base/Error.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "platform/EventInputSource.h"
#include "platform/MemoryDisplay.h"
#include "platform/SingleInstance.h"
#include "platform/headless/HeadlessAudio.h"
#include "platform/headless/InputScript.h"

namespace suzuri {

namespace {

// ReadAnswersFile accepts only these words, compared after lower-casing, besides "id=value" field
// lines.
constexpr const char* kAnswerWords[] = {"yes",   "no",    "ok",   "exit", "cancel",
                                        "title", "start", "quit", "load", "close"};

// "id=value" with an id of letters, digits, '_', '.' and '-'.
bool IsFieldLine(std::string_view line) {
    // Only the part before the first '=' is checked, so the value may hold anything, including
    // more '=': "name=a=b" is a field line with id "name" and value "a=b".
    const size_t eq = line.find('=');
    // A line without '=' is a plain word; eq == 0 rejects "=value", whose id is empty.
    if (eq == std::string_view::npos || eq == 0) return false;
    for (char c : line.substr(0, eq)) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// The whole text must be one decimal number: from_chars takes a leading '-' but no '+' or blanks,
// so "-1" gives -1 while "+1", "12x" and values outside long give nullopt.
std::optional<long> ParseLong(std::string_view text) {
    if (text.empty()) return std::nullopt;
    long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Names printed for each control in the form echo; "?" is reached only for a value outside the
// listed kinds.
const char* KindName(FormControlKind kind) {
    switch (kind) {
        case FormControlKind::Label:
            return "label";
        case FormControlKind::Choice:
            return "choice";
        case FormControlKind::List:
            return "list";
        case FormControlKind::Slider:
            return "slider";
        case FormControlKind::Check:
            return "check";
        case FormControlKind::Text:
            return "text";
        case FormControlKind::Memo:
            return "memo";
        case FormControlKind::Button:
            return "button";
        case FormControlKind::Colour:
            return "colour";
        case FormControlKind::Picture:
            return "picture";
        case FormControlKind::Group:
            return "group";
    }
    return "?";
}

// Holds window state for the rest of the engine to query; nothing is drawn and no system window
// exists.
class HeadlessWindow : public Window {
  public:
    HeadlessWindow(std::string caption, int width, int height)
        : caption_(std::move(caption)), width_(width), height_(height) {}

    void SetCaption(std::string_view cp932) override { caption_ = cp932; }
    std::string Caption() const override { return caption_; }
    void SetIcon(int /*width*/, int /*height*/, const uint32_t* /*argb*/) override {}
    void SetClientSize(int width, int height) override {
        width_ = width;
        height_ = height;
    }
    int ClientWidth() const override { return width_; }
    int ClientHeight() const override { return height_; }
    void CentreOnScreen() override {}
    void Show() override {
        visible_ = true;
        minimised_ = false;
    }
    bool Visible() const override { return visible_; }
    // Without a desktop nothing restores the window; it counts as minimised until shown again.
    bool Minimised() const override { return minimised_; }
    void Minimise() override { minimised_ = true; }
    // Always reports success, as there is no real mode switch that could fail.
    bool SetFullScreen(bool on) override {
        fullScreen_ = on;
        return true;
    }
    bool FullScreen() const override { return fullScreen_; }
    void PumpEvents() override {
        if (onPump_) onPump_();
        // Several requests in one pump ask once; requests made by the handler wait for the next.
        bool close = closeRequests_ > 0;
        closeRequests_ = 0;
        // The counter is reset before Notify.
        if (close) Notify(WindowEvent::CloseRequest);
    }
    void RequestClose() override { ++closeRequests_; }
    // Called first in every pump: the input of the frame arrives there.
    void SetPumpHook(std::function<void()> hook) { onPump_ = std::move(hook); }

  private:
    std::function<void()> onPump_;
    std::string caption_;
    int width_;
    int height_;
    bool visible_ = false;
    bool minimised_ = false;
    bool fullScreen_ = false;
    int closeRequests_ = 0;
};

// Display modes map straight onto the headless window; frames handed to ShowFrame are dropped.
class HeadlessDisplay : public MemoryDisplay {
  public:
    explicit HeadlessDisplay(HeadlessWindow& window) : window_(window) {}

  protected:
    bool ApplyMode(bool fullScreen, int width, int height) override {
        window_.SetFullScreen(fullScreen);
        // In full screen the client size is left as it was, so it returns to the windowed size it
        // already had.
        if (!fullScreen) window_.SetClientSize(width, height);
        return true;
    }
    void ReleaseObjects() override {}
    bool RebuildObjects(int, int) override { return true; }
    void ShowFrame(const uint32_t*, int, int, const std::vector<RowRun>&) override {}

  private:
    HeadlessWindow& window_;
};

// Members are built in declaration order, not initialiser order: clock_ comes before dialogs_ and
// audio_, which take it, and window_ comes before display_, which keeps a reference to it.
class HeadlessPlatform : public Platform {
  public:
    HeadlessPlatform(const PlatformOptions& options, std::vector<std::string> answers)
        : window_(options.caption, options.width, options.height),
          display_(window_),
          dialogs_(std::move(answers), options.dialogEcho ? *options.dialogEcho : std::cerr,
                   &clock_),
          systemInfo_(CreateSystemInfo({ExecutablePath(), kSuzuriVersion, nullptr})),
          input_(options.width, options.height),
          opener_(options.dialogEcho ? *options.dialogEcho : std::cerr),
          audio_(clock_, options.audioCapture) {
        // Puts the display into window mode at the configured size before the first frame.
        display_.SetWindowMode(options.width, options.height);
        window_.SetPumpHook([this] {
            // The size is read again every pump, so a later SetClientSize reaches the input source
            // before that frame's input.
            input_.SetClientSize(window_.ClientWidth(), window_.ClientHeight());
            input_.BeginPump();
        });
    }
    // The hook captures this; it is cleared before any member, input_ among them, is destroyed.
    ~HeadlessPlatform() override { window_.SetPumpHook(nullptr); }
    bool Headless() const override { return true; }
    Clock& GetClock() override { return clock_; }
    Window& GetWindow() override { return window_; }
    Display& GetDisplay() override { return display_; }
    Dialogs& GetDialogs() override { return dialogs_; }
    SystemInfo& GetSystemInfo() override { return *systemInfo_; }
    InputSource& GetInputSource() override { return input_; }
    PadSource& GetPadSource() override { return pad_; }
    AudioOutput& GetAudioOutput() override { return audio_; }
    Clipboard& GetClipboard() override { return clipboard_; }
    DesktopOpener& GetOpener() override { return opener_; }

  private:
    VirtualClock clock_;
    HeadlessWindow window_;
    HeadlessDisplay display_;
    HeadlessDialogs dialogs_;
    std::unique_ptr<SystemInfo> systemInfo_;
    EventInputSource input_;
    RecordingOpener opener_;
    MemoryClipboard clipboard_;
    VirtualPad pad_;
    HeadlessAudio audio_;
};

}  // namespace

// Blank and '#' lines are skipped but still counted, so error messages name the real line of the
// file. A field line keeps its value as written and lower-cases only the id: "  Name=Taro \r"
// becomes "name=Taro". A word is stored lower-cased: "YES" becomes "yes".
std::vector<std::string> HeadlessDialogs::ReadAnswersFile(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    if (!in) throw EError(Utf8ToCp932("cannot read the answers file " + hostPath));
    std::vector<std::string> answers;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        size_t b = line.find_first_not_of(" \t\r");
        // Leading blanks are skipped first, so an indented "# note" is skipped too.
        if (b == std::string::npos || line[b] == '#') continue;
        size_t e = line.find_last_not_of(" \t\r");
        std::string answer = line.substr(b, e - b + 1);
        // Field lines are not checked against any form here; ApplyField checks them when a form
        // reads them.
        if (IsFieldLine(answer)) {
            const size_t eq = answer.find('=');
            answers.push_back(LowerAscii(answer.substr(0, eq)) + answer.substr(eq));
            continue;
        }
        std::string word = LowerAscii(answer);
        bool known = false;
        for (const char* w : kAnswerWords) known = known || word == w;
        if (!known) {
            throw EError(Utf8ToCp932(hostPath + ":" + std::to_string(number) +
                                     ": unknown answer \"" + Cp932ToUtf8(word) +
                                     "\" (expected yes, no, ok, exit, cancel, title, start, "
                                     "quit, load, close or a form field id=value)"));
        }
        answers.push_back(word);
    }
    return answers;
}

// Every dialog is echoed in full (caption, text, buttons with '*' on the default) before it is
// answered. The answer is the button whose word equals the next answer. Running out, a field line,
// or a word no button has all give the default button.
int HeadlessDialogs::Show(const DialogRequest& request) {
    echo_ << "[dialog] " << Cp932ToUtf8(request.caption) << "\n";
    echo_ << Cp932ToUtf8(request.text) << "\n";
    echo_ << "[buttons]";
    for (size_t i = 0; i < request.buttons.size(); ++i) {
        echo_ << (i == request.defaultButton ? " *" : " ") << "["
              << Cp932ToUtf8(request.buttons[i].text) << "]";
    }
    echo_ << "\n";
    // A dialog without buttons returns its closed result and takes no answer.
    if (request.buttons.empty()) {
        echo_ << "[answer] (none)\n";
        return request.closedResult;
    }
    // The default index is clamped to the last button: defaultButton 5 with two buttons picks
    // button 1.
    const DialogButton& fallback =
        request.buttons[std::min(request.defaultButton, request.buttons.size() - 1)];
    if (next_ >= answers_.size()) {
        echo_ << "[answer] " << fallback.word << " (default)\n";
        return fallback.result;
    }
    const std::string& word = answers_[next_++];
    // A field line is used up here as well, as it belongs to no message box.
    if (IsFieldLine(word)) {
        echo_ << "[answer] " << fallback.word << " (default; \"" << word
              << "\" fills a form, and this dialog is none)\n";
        return fallback.result;
    }
    for (const DialogButton& button : request.buttons) {
        if (button.word == word) {
            echo_ << "[answer] " << word << "\n";
            return button.result;
        }
    }
    // The word is used up all the same, so the answers stay in step with the dialogs.
    echo_ << "[answer] " << fallback.word << " (default; \"" << word
          << "\" is not an answer to this dialog)\n";
    return fallback.result;
}

// Only what an answer can reach is printed: hidden pages, hidden or unnamed controls, labels,
// groups and pictures are left out. Each line shows the id to use in an "id=value" answer.
void HeadlessDialogs::EchoForm(const Form& form) {
    echo_ << "[form] " << form.id << " " << Cp932ToUtf8(form.caption) << "\n";
    for (const FormPage& page : form.pages) {
        if (!page.visible) continue;
        echo_ << "[page] " << page.id;
        if (!page.title.empty()) echo_ << " " << Cp932ToUtf8(page.title);
        echo_ << "\n";
        for (const FormControl& c : page.controls) {
            if (!c.visible || c.id.empty()) continue;
            if (c.kind == FormControlKind::Label || c.kind == FormControlKind::Group ||
                c.kind == FormControlKind::Picture)
                continue;
            echo_ << "  " << c.id << " (" << KindName(c.kind) << (c.enabled ? "" : ", disabled")
                  << ")";
            if (!c.label.empty()) echo_ << " " << Cp932ToUtf8(c.label);
            switch (c.kind) {
                case FormControlKind::Choice:
                case FormControlKind::List:
                    echo_ << " = " << c.value;
                    // A list with no selection (-1) or any index out of range shows only the
                    // number, without an entry text.
                    if (c.value >= 0 && static_cast<size_t>(c.value) < c.items.size())
                        echo_ << " " << Cp932ToUtf8(c.items[static_cast<size_t>(c.value)]);
                    break;
                case FormControlKind::Slider:
                    echo_ << " = " << c.value << " " << Cp932ToUtf8(c.text);
                    break;
                case FormControlKind::Check:
                case FormControlKind::Colour:
                    echo_ << " = " << c.value;
                    break;
                case FormControlKind::Text:
                    echo_ << " = " << Cp932ToUtf8(c.text);
                    break;
                default:
                    break;
            }
            echo_ << "\n";
        }
    }
    echo_ << "[buttons]";
    // Only visible buttons are listed, each by the id its answer word must match.
    for (const FormControl& b : form.buttons) {
        if (!b.visible) continue;
        echo_ << (b.id == form.defaultButton ? " *" : " ") << b.id << "[" << Cp932ToUtf8(b.label)
              << "]";
    }
    echo_ << "\n";
}

// Every outcome is echoed as an "[answer]" line, with the reason when the line is ignored. A
// change calls logic.Changed after the new value is stored, and a button calls logic.Pressed. Only
// a press the logic accepts returns true.
bool HeadlessDialogs::ApplyField(Form& form, FormLogic& logic, const std::string& line,
                                 FormOutcome& outcome) {
    const size_t eq = line.find('=');
    const std::string id = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    auto refuse = [&](const std::string& why) {
        echo_ << "[answer] " << line << " (ignored: " << why << ")\n";
        return false;
    };
    // The value is looked up first as a page id, then as an index: "page=2" picks index 2 unless a
    // page has the id "2". It never closes the form.
    if (id == "page") {
        int index = form.PageIndex(value);
        if (index < 0) {
            if (auto n = ParseLong(value)) index = static_cast<int>(*n);
        }
        if (index < 0 || static_cast<size_t>(index) >= form.pages.size() ||
            !form.pages[static_cast<size_t>(index)].visible)
            return refuse("no such page is shown");
        echo_ << "[answer] " << line << "\n";
        // PageShown runs only when the page really changes.
        if (form.page != index) {
            form.page = index;
            logic.PageShown(form);
        }
        return false;
    }
    FormControl* c = form.Find(id);
    if (!c) return refuse("the form has no field of that name");
    bool onShownPage = true;  // the closing row's buttons belong to no page
    // Finds the page that holds the control; a control found among the closing buttons matches no
    // page and keeps the default.
    for (const FormPage& page : form.pages) {
        for (const FormControl& control : page.controls) {
            if (&control == c) onShownPage = page.visible;
        }
    }
    if (!onShownPage || !c->visible || !c->enabled) return refuse("the field is not available now");
    switch (c->kind) {
        case FormControlKind::Choice:
        case FormControlKind::List: {
            // -2 means not found yet, because -1 is a valid value for a list: it means no
            // selection.
            int index = -2;
            const std::string cp932 = Utf8ToCp932(value);
            for (size_t i = 0; i < c->items.size(); ++i) {
                // Entries are matched by their text in CP932; with duplicate texts the last one
                // wins. A number is tried only when no text matches.
                if (c->items[i] == cp932) index = static_cast<int>(i);
            }
            if (index == -2) {
                if (auto n = ParseLong(value)) index = static_cast<int>(*n);
            }
            // For three items, a list takes -1…2 and a choice takes 0…2, so "-1" clears a list and
            // is refused for a choice.
            const int lowest = c->kind == FormControlKind::List ? -1 : 0;
            if (index < lowest || index >= static_cast<int>(c->items.size()))
                return refuse("no such entry");
            c->value = index;
            break;
        }
        case FormControlKind::Slider: {
            auto n = ParseLong(value);
            // Both bounds are inclusive.
            if (!n || *n < c->minimum || *n > c->maximum) {
                return refuse("a position from " + std::to_string(c->minimum) + " to " +
                              std::to_string(c->maximum) + " is expected");
            }
            c->value = static_cast<int>(*n);
            break;
        }
        case FormControlKind::Check: {
            const std::string v = LowerAscii(value);
            if (v == "1" || v == "on") {
                c->value = 1;
            } else if (v == "0" || v == "off") {
                c->value = 0;
            } else {
                return refuse("1, 0, on or off is expected");
            }
            break;
        }
        case FormControlKind::Colour: {
            std::string_view v = value;
            int base = 10;
            // A leading '$' or '#' means hex, otherwise decimal: "$FF0000" stores 16711680 and
            // "255" stores 255. A lone "$" leaves v empty and is refused.
            if (!v.empty() && (v[0] == '$' || v[0] == '#')) {
                v.remove_prefix(1);
                base = 16;
            }
            unsigned long rgb = 0;
            auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), rgb, base);
            // from_chars into an unsigned value rejects '-', so negative colours fail here.
            if (v.empty() || ec != std::errc() || end != v.data() + v.size() || rgb > 0xFFFFFF)
                return refuse("a colour $RRGGBB is expected");
            c->value = static_cast<int>(rgb);
            break;
        }
        case FormControlKind::Text:
        case FormControlKind::Memo: {
            std::string text;
            // In a memo the two characters "\n" become a CR LF line break, so "a\nb" becomes
            // "a\r\nb". Text fields and any other backslash keep their characters as written.
            for (size_t i = 0; i < value.size(); ++i) {
                if (c->kind == FormControlKind::Memo && value[i] == '\\' && i + 1 < value.size() &&
                    value[i + 1] == 'n') {
                    text += "\r\n";
                    ++i;
                } else {
                    text += value[i];
                }
            }
            c->text = Utf8ToCp932(text);
            break;
        }
        case FormControlKind::Button:
            // Echoed before Pressed, so anything the logic prints comes after the answer line.
            echo_ << "[answer] " << line << "\n";
            if (logic.Pressed(form, *c)) {
                outcome.button = c->id;
                return true;
            }
            return false;
        default:
            return refuse("the field cannot be changed");
    }
    echo_ << "[answer] " << line << "\n";
    logic.Changed(form, *c);
    return false;
}

// Answers are read until one closes the form. Field lines are applied one by one, and each moves
// the clock on by kFormAnswerMs, prints any clipboard text the form set, and ticks forms that have
// a timer. A visible button word presses that button; "close" presses the close button. Every
// return except a field-line close goes through close(), which calls the watcher with the form as
// it stands then.
FormOutcome HeadlessDialogs::ShowForm(Form& form, FormLogic& logic) {
    // The page is clamped before the echo, so the echo shows the page that answers act on.
    form.ClampPage();
    EchoForm(form);
    FormOutcome outcome;
    auto close = [&](const std::string& button, const char* note) {
        outcome.button = button;
        echo_ << "[answer] " << button << note << "\n";
        if (formWatcher_) formWatcher_(form);
        return outcome;
    };
    while (true) {
        // Checked before each answer: a stop presses the close button and takes no answer.
        if (StopRequested()) {
            if (FormControl* b = form.Find(form.closeButton)) logic.Pressed(form, *b);
            return close(form.closeButton, " (stopped by a signal)");
        }
        if (next_ >= answers_.size()) return close(form.fallbackButton, " (default)");
        const std::string& line = answers_[next_];
        if (IsFieldLine(line)) {
            ++next_;
            FormOutcome pressed;
            const bool closed = ApplyField(form, logic, line, pressed);
            // The clock moves once per field line, applied or refused, so the game's sound moves
            // on while the form is filled.
            if (clock_) clock_->Pass(kFormAnswerMs);
            if (!form.clipboard.empty()) {
                echo_ << "[clipboard]\n" << Cp932ToUtf8(form.clipboard) << "\n";
                form.clipboard.clear();
            }
            if (closed) {
                outcome = pressed;
                if (formWatcher_) formWatcher_(form);
                return outcome;
            }
            // The tick is always kFormAnswerMs, whatever tickMs holds, matching the time the clock
            // just moved.
            if (form.tickMs > 0) logic.Tick(form, static_cast<int>(kFormAnswerMs));
            continue;
        }
        FormControl* button = nullptr;
        // Only visible buttons count; with duplicate ids the last one wins.
        for (FormControl& b : form.buttons) {
            if (b.visible && b.id == line) button = &b;
        }
        // "close" is accepted even when the form has no button with that id.
        if (line != "close" && !button) {
            // Not this form's word: the dialogs after it take it.
            return close(form.fallbackButton, " (default)");
        }
        const std::string word = line;
        ++next_;
        if (word == "close") {
            if (FormControl* b = form.Find(form.closeButton)) logic.Pressed(form, *b);
            return close(form.closeButton, " (close box)");
        }
        // The word is used up even though the disabled button does nothing.
        if (!button->enabled) {
            echo_ << "[answer] " << word << " (ignored: the button is disabled)\n";
            continue;
        }
        // When the logic refuses the press, the loop goes on with the next answer.
        if (logic.Pressed(form, *button)) return close(word, "");
        echo_ << "[answer] " << word << " (the form stays open)\n";
    }
}

// Without an answers file the list is empty, so every dialog and form takes its default.
std::unique_ptr<Platform> CreateHeadlessPlatform(const PlatformOptions& options) {
    std::vector<std::string> answers;
    if (!options.answersFile.empty())
        answers = HeadlessDialogs::ReadAnswersFile(options.answersFile);
    return std::make_unique<HeadlessPlatform>(options, std::move(answers));
}

}  // namespace suzuri
