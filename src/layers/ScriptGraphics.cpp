/*
 * Serves as one interpreter's screen around a single TKelGraphic: Advance and Reset pass time and
 * resets to it, Compose issues the scene and renders it, and Present shows the frame through a
 * presenter that is built on first use for the given display.
 */
#include "layers/ScriptGraphics.h"

#include "graphics/DisplayPresenter.h"

namespace suzuri {

TScriptGraphics::TScriptGraphics(int width, int height, ITransitionLayer* layer, int staticChannels,
                                 int streamChannels)
    : graphic_(layer), staticChannels_(staticChannels), streamChannels_(streamChannels) {
    graphic_.SetScreenSize(width, height);
}

TScriptGraphics::~TScriptGraphics() = default;

void TScriptGraphics::Advance(int ms) {
    graphic_.Advance(ms);
}

void TScriptGraphics::Reset() {
    graphic_.ResetAll();
    graphic_.SetSoundChannels(0, 0);
}

void TScriptGraphics::Compose(bool halfLine) {
    graphic_.IssueScene();
    graphic_.Render(halfLine);
}

void TScriptGraphics::Present(Display& display, bool force, bool halfLine) {
    // A presenter serves one display, so a first call or a new display builds a fresh one and
    // forces a full frame onto it.
    if (!presenter_ || presenterDisplay_ != &display) {
        presenter_ = std::make_unique<TDisplayPresenter>(display);
        presenterDisplay_ = &display;
        force = true;
    }
    graphic_.Present(*presenter_, force, halfLine);
}

const TARGB8888& TScriptGraphics::ImageForCapture() const {
    return graphic_.ImageForCapture();
}

bool TScriptGraphics::DisplayLost() const {
    return presenter_ && presenter_->BackBufferLost();
}

}  // namespace suzuri
