// The base of the kinds that own one layer (img, msg): the per-frame operations reach the layer
// with the object's camera offset, layers at z 1000 or more stay put on screen and are drawn only
// with the upper layers; the layer commands and queries work on any of them.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "layers/ImageLib.h"
#include "script/ObjectManager.h"

namespace suzuri {

inline constexpr int kUpperLayerZ = 1000;

class TLayerObject : public TKelObjectDataCustom {
  public:
    TLayerObject(const TObjectKind& kind, std::string name, std::unique_ptr<TImageLib> layer)
        : TKelObjectDataCustom(kind, std::move(name)), layer_(std::move(layer)) {}

    TImageLib& Layer() { return *layer_; }
    const TImageLib& Layer() const { return *layer_; }

    void Initialize() override {
        TKelObjectDataCustom::Initialize();
        layer_->Clear();
    }
    // "xyza(x,y,z,alpha)file(file,extra)show(0|1)motion(n,name)".
    std::string GetStateText() const override;
    bool SaveToStream(TMemoryStream& stream) override {
        layer_->SaveState(stream);
        return true;
    }
    bool LoadFromStream(TMemoryStream& stream) override {
        layer_->LoadState(stream);
        return true;
    }
    void TimeMove(int elapsedMs, uint32_t layerMask) override {
        layer_->Update(layerMask, elapsedMs);
    }
    void Draw(TARGB8888CellDraw& cells, uint32_t layerMask, bool includeUpper) override {
        if (Upper()) {
            if (includeUpper) layer_->Draw(cells, layerMask, 0, 0);
        } else {
            layer_->Draw(cells, layerMask, -OffsetX(), -OffsetY());
        }
    }
    void MouseMove(uint32_t layerMask, int x, int y) override {
        layer_->MouseMove(layerMask, LocalX(x), LocalY(y));
    }
    bool HitClick(uint32_t /*layerMask*/, int x, int y) override {
        return layer_->HitTest(LocalX(x), LocalY(y));
    }
    // The anchor point on the screen: layers below z 1000 are shown moved by the camera.
    bool NavigationAnchor(uint32_t layerMask, int& x, int& y) const override {
        if (!layer_->NavigationPoint(layerMask, x, y)) return false;
        if (!Upper()) {
            x += OffsetX();
            y += OffsetY();
        }
        return true;
    }
    void RestoreState() override { layer_->Restore(); }
    void StoreState() override { layer_->Remember(); }
    bool SwapContents(TKelObjectDataCustom& other) override {
        auto* o = dynamic_cast<TLayerObject*>(&other);
        if (!o) return false;
        std::swap(layer_, o->layer_);
        return true;
    }

  protected:
    bool Upper() const { return layer_->State().z >= kUpperLayerZ; }
    int LocalX(int x) const { return Upper() ? x : x - OffsetX(); }
    int LocalY(int y) const { return Upper() ? y : y - OffsetY(); }

    std::unique_ptr<TImageLib> layer_;
};

// The static and stream channel counts that a layer's "dc" and "sc" are checked against: the
// screen's, else the sound system's.
int LayerStaticChannels(TKelScript& script);
int LayerStreamChannels(TKelScript& script);

// What the settings commands every layer owner shares ("in", "out", "dc", "sc", "ui", "us") work
// on: one image layer, or the two layers of a scroll bar at once.
class ILayerSettings {
  public:
    virtual ~ILayerSettings() = default;
    // The masks, channels, numbers and texts as they are now.
    virtual const TImageLib::Fields& Settings() const = 0;
    virtual void SetMasks(int mouse, int draw) = 0;
    virtual void SetSoundChannels(int staticChannel, int streamChannel) = 0;
    virtual void SetUserInt(int index, int value) = 0;
    virtual void SetUserText(int index, std::string text) = 0;
};

// Runs one of those commands on `target` (a channel out of range reports "\dc:…" or "\sc:…" and
// changes nothing); false for any other command.
bool LayerSettingCommand(const TObjectCall& call, ILayerSettings& target);
// Answers one of their queries from `settings`; false for any other query.
bool LayerSettingQuery(const TObjectCall& call, const TImageLib::Fields& settings);

// The words of LayerSettingCommand and LayerSettingQuery, and of the layer commands and queries
// (which fall through to the settings), for the script check.
extern const TObjectCommandSet kLayerSettingWords;
extern const TObjectCommandSet kLayerSettingQueryWords;
extern const TObjectCommandSet kLayerWords;
extern const TObjectCommandSet kLayerQueryWords;

// The layer commands ("l", "e", "p", "a", …) and their queries, for any layer object; unknown
// for other objects and other commands.
TObjectCommandResult LayerCommand(const TObjectCall& call);
TObjectCommandResult LayerQuery(const TObjectCall& call);
// The same on a layer the object does not own (the interpreter's pointer layers).
TObjectCommandResult LayerCommandOn(const TObjectCall& call, TImageLib& layer);
TObjectCommandResult LayerQueryOn(const TObjectCall& call, TImageLib& layer);

}  // namespace suzuri
