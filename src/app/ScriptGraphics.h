// READY: the interface below is fixed; other parts may compile against it.
//
// TScriptGraphics: the graphic state of one interpreter. Owns the screen transition manager of the
// game's screen size, runs the commands of the "eff" object, advances and resets the transitions
// with the interpreter, composes and presents frames, and carries the transition state block in
// the game state stream.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/Stream.h"
#include "graphics/ARGB8888.h"
#include "graphics/KelGraphic.h"
#include "script/ScriptHost.h"

namespace suzuri {

class Display;
class TDisplayPresenter;

class TScriptGraphics {
  public:
    static constexpr int kDefaultWidth = 800;
    static constexpr int kDefaultHeight = 600;
    static constexpr int kDefaultStaticChannels = 15;
    static constexpr int kDefaultStreamChannels = 16;

    // `layer` plays animated transitions (".b" files); without one (or when the file cannot be
    // played) an animated fade-out is a cross-fade of the same time, and a fade-in never takes an
    // animation. The channel counts bound the "dc" and "sc" commands.
    explicit TScriptGraphics(int width = kDefaultWidth, int height = kDefaultHeight,
                             ITransitionLayer* layer = nullptr,
                             int staticChannels = kDefaultStaticChannels,
                             int streamChannels = kDefaultStreamChannels);
    ~TScriptGraphics();
    TScriptGraphics(const TScriptGraphics&) = delete;
    TScriptGraphics& operator=(const TScriptGraphics&) = delete;

    // One command line sent to an object of kind "eff". Arguments are evaluated by the owner's
    // calculator; queries clear the results and write ResultInt(0); rule pictures are found
    // through the owner's folders. Errors go through the script error report. Fade modes 0 and 1
    // both take a file: none gives a cross-fade (fade-in), a picture a rule wipe, a ".b" file
    // the animated transition.
    TObjectCommandResult EffectCommand(TKelScript& owner, const std::string& object,
                                       const std::vector<std::string>& items,
                                       const std::string& line);

    // Time advance of the transitions (the interpreter's AdvanceGraphicState).
    void Advance(int ms);
    // The interpreter reset: no transition, black background, default channels.
    void Reset();
    // Renders the frame into the screen image: the scene callback of Graphic() issues the scene's
    // commands (commands added to Graphic().Cells() before the call are drawn as well), then the
    // transition is applied.
    void Compose(bool halfLine);
    // Shows the composed frame on the display (only the changed rows unless `force`).
    void Present(Display& display, bool force, bool halfLine);
    // The picture a screenshot or save thumbnail takes.
    const TARGB8888& ImageForCapture() const;
    // The graphic section of the game state stream: the 284-byte transition block (and the
    // transition layer's state).
    TGameStatePart& StatePart();

    // True when the presenter found the display lost for good.
    bool DisplayLost() const;
    // The "mb" switch: redrawn bands approach the new picture smoothly.
    bool MixBlend() const { return graphic_.FadeRequest(); }
    TKelGraphic& Graphic() { return graphic_; }
    const TKelGraphic& Graphic() const { return graphic_; }

  private:
    class TStatePart : public TGameStatePart {
      public:
        explicit TStatePart(TKelGraphic& graphic) : graphic_(graphic) {}
        void Save(TMemoryStream& stream) override;
        void Load(TMemoryStream& stream) override;

      private:
        TKelGraphic& graphic_;
    };

    TKelGraphic graphic_;
    TStatePart statePart_;
    std::unique_ptr<TDisplayPresenter> presenter_;
    Display* presenterDisplay_ = nullptr;
    ITransitionLayer* layer_;
    int staticChannels_;
    int streamChannels_;
};

}  // namespace suzuri
