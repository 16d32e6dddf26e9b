// The two pointer layers an interpreter owns, addressed by scripts as the "csr" object (the game
// pointer: a mark that shows what the script waits for, "*OnClick", "*OnMessage", …) and the
// "scsr" object (the system pointer: it plays "*OnQuickSave", "*OnQuickLoad", … once such an
// action completes). Both are image layers placed by their own layer commands, on the screen
// (the camera does not move them) and in z order with everything else, so a pointer meant to be
// on top takes a high z; they are not drawn in the view mode. The frame step picks their
// motions, and the game state stream saves them.
#pragma once

#include <cstdint>
#include <string>

#include "layers/ImageLib.h"
#include "script/ScriptHost.h"

namespace suzuri {

class TARGB8888CellDraw;
class TSound;

inline constexpr uint8_t kSystemPointerKind = 11;
inline constexpr uint8_t kGamePointerKind = 12;

class TPointerLayers {
  public:
    explicit TPointerLayers(TSound* sound = nullptr) : game_(sound), system_(sound) {}
    TPointerLayers(const TPointerLayers&) = delete;
    TPointerLayers& operator=(const TPointerLayers&) = delete;

    TImageLib& Game() { return game_; }
    TImageLib& System() { return system_; }

    bool GameHasMotion(const std::string& label) const { return game_.MotionIndex(label) >= 0; }
    // The game pointer shows `label` (kept running when it already shows it) and moves on.
    void AdvanceGame(uint32_t layerMask, int ms, const std::string& label);
    // A non-empty event label starts that motion of the system pointer from its beginning.
    void AdvanceSystem(uint32_t layerMask, int ms, const std::string& eventLabel);
    // Both layers' draw commands, in screen coordinates (no camera).
    void Draw(TARGB8888CellDraw& cells, uint32_t layerMask);
    void Clear();
    void Remember();
    void Restore();

    // The two sections of the game state stream.
    TGameStatePart& GamePart() { return gamePart_; }
    TGameStatePart& SystemPart() { return systemPart_; }

  private:
    class TLayerPart : public TGameStatePart {
      public:
        explicit TLayerPart(TImageLib& layer) : layer_(layer) {}
        void Save(TMemoryStream& stream) override { layer_.SaveState(stream); }
        void Load(TMemoryStream& stream) override { layer_.LoadState(stream); }

      private:
        TImageLib& layer_;
    };

    TImageLib game_;
    TImageLib system_;
    TLayerPart gamePart_{game_};
    TLayerPart systemPart_{system_};
};

}  // namespace suzuri
