// TScriptGraphics: the screen of one interpreter. Owns the screen transition manager of the game's
// screen size (which the "eff" object drives), advances and resets the transitions with the
// interpreter, and composes and presents frames.
#pragma once

#include <memory>

#include "graphics/ARGB8888.h"
#include "graphics/KelGraphic.h"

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
    // True when the presenter found the display lost for good.
    bool DisplayLost() const;
    // The "mb" switch: redrawn bands approach the new picture smoothly.
    bool MixBlend() const { return graphic_.FadeRequest(); }
    TKelGraphic& Graphic() { return graphic_; }
    // The channel counts the "dc" and "sc" commands are checked against.
    int StaticChannels() const { return staticChannels_; }
    int StreamChannels() const { return streamChannels_; }
    const TKelGraphic& Graphic() const { return graphic_; }

  private:
    TKelGraphic graphic_;
    std::unique_ptr<TDisplayPresenter> presenter_;
    Display* presenterDisplay_ = nullptr;
    int staticChannels_;
    int streamChannels_;
};

}  // namespace suzuri
