// The image layer that plays animated transitions: a ".b" file whose first picture is replaced by
// the frozen screen, so that the animation moves the old picture away (`\fdo` with a ".b" file).
#pragma once

#include <string>

#include "graphics/KelGraphic.h"
#include "layers/ImageLib.h"

namespace suzuri {

class TSound;

class TImageTransitionLayer : public ITransitionLayer {
  public:
    explicit TImageTransitionLayer(TSound* sound = nullptr) : layer_(sound) {}

    bool StartTransition(const std::string& file, const TARGB8888& snapshot) override;
    void ReplaceFirstImage(const TARGB8888& snapshot) override;
    void SetSoundChannels(int playChannel, int levelChannel) override;
    void Advance(int elapsed) override;
    void Draw(TARGB8888CellDraw& cells, int mask) override;
    bool Finished() const override;
    void Reset() override;
    void SaveState(TMemoryStream& stream) override;
    void LoadState(TMemoryStream& stream) override;

    TImageLib& Layer() { return layer_; }

  private:
    TImageLib layer_;
};

}  // namespace suzuri
