// TMessageLib: the layer that types out message text. Its own animation is the window skin; the
// text goes into a text surface (TMessageText) that the skin's "*messurface" element shows, or
// that is drawn straight above the layer when there is no skin. Adds the text opacity fades, the
// speaker and voice, and the log text handed to the back-log.
#pragma once

#include <cstdint>
#include <string>

#include "layers/ImageLib.h"
#include "layers/MessageText.h"

namespace suzuri {

class TSound;

inline constexpr size_t kMessageNameMax = 127;
inline constexpr int kMessageOpacityFull = 1024;
inline constexpr int kMessageVoiceFadeMs = 500;

// What a message hands to the back-log when its page is committed.
struct TMessageLogEntry {
    std::string text;                            // the log text: the page's text with its tags
    std::string speaker;                         // "ac"
    std::string voice;                           // the resolved voice file of "wf"
    std::string nameWindow;                      // "nsw"
    int32_t speakerNumber = 0;                   // "ns"
    int32_t voiceStart = 0, voiceSecondary = 0;  // "sk", "sv"
    int32_t voiceVolume = 255, voiceGain = 0;    // "wv", "agc"
};

// The back-log store as a message sees it: where committed pages go.
class IMessageLogStore {
  public:
    virtual ~IMessageLogStore() = default;
    virtual void CommitMessage(const TMessageLogEntry& entry) = 0;
};

// What a message layer asks of the parts above it. Every call has a harmless default: a layer
// with no host commits nothing, never skips and adds no auto-mode wait.
class IMessageHost {
  public:
    virtual ~IMessageHost() = default;
    // A page with text goes to the back-log store.
    virtual void CommitLog(const TMessageLogEntry& /*entry*/) {}
    // Milliseconds added to the auto mode's wait (per character and per full page).
    virtual void AddAutoWait(int /*ms*/) {}
    // The interpreter is skipping: voices are not started.
    virtual bool Skipping() { return false; }
};

class TMessageLib : public TImageLib {
  public:
    // The message's own numbers and switches that travel in its saved state.
    struct Extra {
        int32_t opacity = 0;
        int32_t opacityRate = 0;
        int32_t fadeRate = 1024000;
        uint8_t autoEnable = 0;
        std::string speaker, voice, nameWindow;
        int32_t speakerNumber = 0;
        int32_t voiceStart = 0, voiceSecondary = 0, voiceVolume = 255, voiceGain = 0;
    };

    explicit TMessageLib(TSound* sound = nullptr);
    ~TMessageLib() override;

    void Clear() override;
    void Update(uint32_t mask, int elapsed) override;
    void Draw(TARGB8888CellDraw& cells, uint32_t mask, int offsetX, int offsetY) override;
    void Show() override;
    void Hide() override;
    void Enable() override;
    void Disable() override;

    void SetHost(IMessageHost* host) { host_ = host; }

    // Appends text (carriage returns become "[n]"); enables the layer when the auto-enable
    // switch is on or it is enabled; with a speed of 0 the text is typed at once.
    void SetMessage(std::string_view text);
    void AppendTag(std::string_view tag) { text_.AppendTag(tag); }
    void ClearPage();
    void Complete() { text_.Complete(); }
    // A click through the mouse mask: typing completes (full opacity), a full page scrolls.
    void Click(uint32_t mask);
    void SetArea(int x1, int y1, int x2, int y2) { text_.SetArea(x1, y1, x2, y2); }
    void SetAreaSize(int w, int h) { SetArea(0, 0, w, h); }
    void SetVertical(bool on) { text_.SetVertical(on); }
    void SetLineStart(int value) { text_.SetLineStart(value); }
    void SetFadeTime(int ms);
    void SetSpeaker(std::string name);
    // Resolves the file and keeps its name; plays it on the layer's voice channel unless play is
    // false, the interpreter skips or the speaker's voice is muted.
    void SetVoice(const std::string& file, bool play);
    void SetTagMasks(int a, int b, int c) { text_.SetTagMasks(a, b, c); }
    void SetPageCheck(bool on) { text_.SetPageCheck(on); }
    void SetAutoWait(bool on) { text_.SetAutoWait(on); }
    void SetAutoEnable(bool on) { extra_.autoEnable = on ? 1 : 0; }
    void SetUseConfiguredSpeed(bool on) { text_.SetUseConfiguredSpeed(on); }
    void SetScrollAtOnce(bool on) { text_.SetScrollAtOnce(on); }
    void SetSpeakerNumber(int n) { extra_.speakerNumber = n; }
    void SetNameWindow(std::string text);
    void SetVoiceSettings(int start, int secondary, int volume, int gain);

    int MessageState() const { return text_.State(); }
    // Commits the log text to the host when it holds text, and empties it either way.
    void FlushLog();
    bool HasLogText() const { return HasVisibleText(text_.LogText()); }

    const TMessageText& Text() const { return text_; }
    TMessageText& Text() { return text_; }
    const Extra& Message() const { return extra_; }

    // The image layer's state, then the message block and texts.
    void SaveState(TMemoryStream& stream);
    // EError (the layer unchanged, the stream where it was) on damaged or truncated data.
    void LoadState(TMemoryStream& stream);

  protected:
    void ClearOwner() override;
    // LoadState in two steps, for a layer with a block of its own after this one.
    struct SavedMessage {
        SavedState image;
        Extra extra;
        TMessageText::SavedState text;
    };
    static SavedMessage ReadMessageState(TMemoryStream& stream);
    void ApplyMessageState(SavedMessage state);

  private:
    void StartRise();
    void StartFall();
    void FadeVoice();

    TMessageText text_;
    Extra extra_;
    IMessageHost* host_ = nullptr;
    TSound* sound_;
    bool restoring_ = false;
};

}  // namespace suzuri
