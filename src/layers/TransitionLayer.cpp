/*
 * Adapts one TImageLib to the ITransitionLayer interface: StartTransition loads the file, places
 * it at the top depth, puts the snapshot in as its first image and shows it. The other methods
 * forward time, drawing, state saving and clearing to that same image layer.
 */
#include "layers/TransitionLayer.h"

#include <cstdint>

namespace suzuri {

namespace {

// The transition layer sits above every layer a script places.
constexpr int kTransitionZ = 65500;
// Mask with every bit set, passed to Update so that no part of the image is left out of the time
// advance.
constexpr uint32_t kAllLayers = 0xFFFFFFFFu;

}  // namespace

bool TImageTransitionLayer::StartTransition(const std::string& file, const TARGB8888& snapshot) {
    // A failed load returns false before the layer is moved or shown, so nothing is put on the
    // screen.
    if (!layer_.LoadImage(file, "", true)) return false;
    layer_.MoveTo(0, 0, kTransitionZ, 0);
    layer_.Animation().ReplaceImage(0, snapshot);
    layer_.SelectMotion(0, true);
    layer_.Show();
    return true;
}

void TImageTransitionLayer::ReplaceFirstImage(const TARGB8888& snapshot) {
    layer_.Animation().ReplaceImage(0, snapshot);
}

void TImageTransitionLayer::SetSoundChannels(int playChannel, int levelChannel) {
    layer_.SetSoundChannels(playChannel, levelChannel);
}

void TImageTransitionLayer::Advance(int elapsed) {
    layer_.Update(kAllLayers, elapsed);
}

void TImageTransitionLayer::Draw(TARGB8888CellDraw& cells, int mask) {
    layer_.Draw(cells, static_cast<uint32_t>(mask), 0, 0);
}

bool TImageTransitionLayer::Finished() const {
    return layer_.Animation().Finished();
}

void TImageTransitionLayer::Reset() {
    layer_.Clear();
}

void TImageTransitionLayer::SaveState(TMemoryStream& stream) {
    layer_.SaveState(stream);
}

void TImageTransitionLayer::LoadState(TMemoryStream& stream) {
    layer_.LoadState(stream);
}

}  // namespace suzuri
