// The "bar" object (kind 9, display class 3): owns one scroll bar (layers/ImageScrollBar) and the
// pointer's left button from the input device, which drags its thumb. Commands: "l" thumb, track,
// type (1: vertical) loads it; "p" x, y, z places it; "v" and "mv" set the value and the maximum
// (a script's own change does not count for inp's "gsc"); "i", "e", "d", "in", "out", "dc", "sc",
// "ui", "us" as for layers, on both of its layers. Its numbers and texts ("ui", "us") live on the
// track.
#include <memory>
#include <string>

#include "base/ErrorLog.h"
#include "base/TextConv.h"
#include "input/InputLib.h"
#include "layers/ImageScrollBar.h"
#include "objects/BarObject.h"
#include "objects/LayerObject.h"
#include "objects/ObjectServices.h"
#include "script/KelCalculationLib.h"
#include "script/KelScript.h"
#include "script/ObjectArgs.h"

namespace suzuri {

namespace {

// The bar is held through a unique_ptr so SwapContents can exchange two objects' bars without
// copying them.
class TBarObject : public TKelObjectDataCustom {
  public:
    // The bar gets the owner's sound service; the input service is kept for reading the left
    // button, and a null one counts as the button being up.
    TBarObject(const TObjectKind& kind, std::string name, TKelScript& owner)
        : TKelObjectDataCustom(kind, std::move(name)),
          bar_(std::make_unique<TImageScrollBar>(GameService(owner, &TGameObjectServices::sound))),
          input_(GameService(owner, &TGameObjectServices::input)) {}

    TImageScrollBar& Bar() { return *bar_; }

    void Initialize() override {
        TKelObjectDataCustom::Initialize();
        bar_->Clear();
    }
    // "xyza(x,y,z,alpha)file(thumb,track)show(0|1)".
    std::string GetStateText() const override {
        // With the bar at 10, 20, 5 and alpha 255 this gives
        // "xyza(10,20,5,255)file(thumb,track)show(1)"; a comma follows each of the three
        // coordinates, so alpha needs none of its own.
        std::string text("xyza(");
        for (int v : {bar_->X(), bar_->Y(), bar_->Z()}) {
            text += std::to_string(v);
            text += ',';
        }
        text += std::to_string(bar_->Track().State().alpha);
        text += ")file(";
        text += bar_->ThumbFile();
        text += ",";
        text += bar_->TrackFile();
        text += bar_->Visible() ? ")show(1)" : ")show(0)";
        return text;
    }
    bool SaveToStream(TMemoryStream& stream) override {
        bar_->SaveState(stream);
        return true;
    }
    bool LoadFromStream(TMemoryStream& stream) override {
        bar_->LoadState(stream);
        return true;
    }
    void TimeMove(int elapsedMs, uint32_t layerMask) override {
        bar_->BarUpdate(layerMask, elapsedMs);
    }
    // A bar with z at or above kUpperLayerZ is drawn in screen coordinates and only when upper
    // layers are asked for; others are shifted back by the object's offset.
    void Draw(TARGB8888CellDraw& cells, uint32_t layerMask, bool includeUpper) override {
        if (Upper()) {
            if (includeUpper) bar_->BarDraw(cells, layerMask, 0, 0);
        } else {
            bar_->BarDraw(cells, layerMask, -OffsetX(), -OffsetY());
        }
    }
    void MouseMove(uint32_t layerMask, int x, int y) override {
        // The drag button is passed only while the device reports the left button down, so
        // releasing it ends the drag on the next move.
        const bool held = input_ && input_->KeyState(kKeyMouseLeft);
        bar_->BarMouseMove(layerMask, held ? kBarDragButton : 0, LocalX(x), LocalY(y));
    }
    bool HitClick(uint32_t layerMask, int x, int y) override {
        return bar_->BarClick(layerMask, LocalX(x), LocalY(y));
    }
    void RestoreState() override { bar_->Restore(); }
    void StoreState() override { bar_->Remember(); }
    // Returns false when the other object is not a bar, leaving both unchanged.
    bool SwapContents(TKelObjectDataCustom& other) override {
        auto* o = dynamic_cast<TBarObject*>(&other);
        if (!o) return false;
        std::swap(bar_, o->bar_);
        return true;
    }

  private:
    bool Upper() const { return bar_->Z() >= kUpperLayerZ; }
    // Upper bars ignore the object's offset: with an offset of 100, x 150 becomes 50 for a normal
    // bar and stays 150 for an upper one.
    int LocalX(int x) const { return Upper() ? x : x - OffsetX(); }
    int LocalY(int y) const { return Upper() ? y : y - OffsetY(); }

    std::unique_ptr<TImageScrollBar> bar_;
    TInput* input_;
};

std::unique_ptr<TKelObjectDataCustom> CreateBar(const TObjectKind& kind, std::string name,
                                                TKelScript& owner) {
    return std::make_unique<TBarObject>(kind, std::move(name), owner);
}

// The bar as the target of the shared settings commands: masks and channels reach both layers,
// the numbers and texts live on the track.
class TBarSettings : public ILayerSettings {
  public:
    explicit TBarSettings(TImageScrollBar& bar) : bar_(bar) {}
    const TImageLib::Fields& Settings() const override { return bar_.Track().State(); }
    void SetMasks(int mouse, int draw) override { bar_.SetMasks(mouse, draw); }
    void SetSoundChannels(int staticChannel, int streamChannel) override {
        bar_.SetVolumeChannels(staticChannel, streamChannel);
    }
    void SetUserInt(int index, int value) override { bar_.Track().SetUserInt(index, value); }
    void SetUserText(int index, std::string text) override {
        bar_.Track().SetUserText(index, std::move(text));
    }

  private:
    TImageScrollBar& bar_;
};

// Null when the call's object is not a bar, so commands and queries answer UnknownCommand.
TImageScrollBar* BarOf(const TObjectCall& call) {
    auto* object = dynamic_cast<TBarObject*>(&call.object);
    return object ? &object->Bar() : nullptr;
}

TObjectCommandResult BarCommand(const TObjectCall& call) {
    TImageScrollBar* bar = BarOf(call);
    if (!bar) return TObjectCommandResult::UnknownCommand;
    const TObjectArgs args(call);
    switch (call.code) {
        case CommandCodeOf("l\0\0\0"): {
            const std::string thumb = args.Text(1);
            const std::string trackFile = args.Text(2);
            // Both names are resolved before loading, and a nonzero third argument makes the bar
            // vertical; the error message gives the names as the script wrote them.
            if (!bar->LoadBar(args.Resolve(thumb), args.Resolve(trackFile), args.Int(3) != 0)) {
                std::string message = SysText(u8"\\l：画像にロードに失敗：");
                message += thumb;
                message += ":";
                message += trackFile;
                ReportError(message);
            }
            break;
        }
        case CommandCodeOf("p\0\0\0"):
            bar->SetBarPosition(args.Int(1), args.Int(2), args.Int(3));
            break;
        case CommandCodeOf("v\0\0\0"):
            bar->SetValue(args.Int(1));
            // Clearing the change flag after a script's own SetValue or SetMaximum keeps it from
            // reading as a change for inp's "gsc".
            bar->ClearChanged();
            break;
        case CommandCodeOf("mv\0\0"):
            bar->SetMaximum(args.Int(1));
            bar->ClearChanged();
            break;
        case CommandCodeOf("i\0\0\0"):
            bar->Clear();
            break;
        case CommandCodeOf("e\0\0\0"):
            bar->BarEnable();
            break;
        case CommandCodeOf("d\0\0\0"):
            bar->BarDisable();
            break;
        default: {
            // Other codes go to the shared layer settings through TBarSettings, which points masks
            // and channels at both layers and numbers and texts at the track.
            TBarSettings settings(*bar);
            return LayerSettingCommand(call, settings) ? TObjectCommandResult::Handled
                                                       : TObjectCommandResult::UnknownCommand;
        }
    }
    return TObjectCommandResult::Handled;
}

TObjectCommandResult BarQuery(const TObjectCall& call) {
    TImageScrollBar* bar = BarOf(call);
    if (!bar) return TObjectCommandResult::UnknownCommand;
    const TObjectArgs args(call);
    const TImageLib::Fields& f = bar->Track().State();
    TKelCalculation& calc = call.script.Calculation();
    switch (call.code) {
        case CommandCodeOf("v\0\0\0"):
        case CommandCodeOf("mv\0\0"):
            // Only a shown bar answers.
            calc.ClearResults();
            if (bar->Visible()) {
                args.Answer(call.code == CommandCodeOf("v\0\0\0") ? bar->Value() : bar->Maximum());
            }
            break;
        case CommandCodeOf("l\0\0\0"):
            calc.ClearResults();
            // The two file names come back in ResultStr 0 and 1, as loaded.
            calc.SetStr("ResultStr", 0, bar->ThumbFile());
            calc.SetStr("ResultStr", 1, bar->TrackFile());
            break;
        case CommandCodeOf("p\0\0\0"):
            args.AnswerInts({bar->X(), bar->Y(), bar->Z()});
            break;
        case CommandCodeOf("e\0\0\0"):
            // Enabled is read from the track alone.
            args.Answer(bar->Track().Enabled() ? 1 : 0);
            break;
        default:
            return LayerSettingQuery(call, f) ? TObjectCommandResult::Handled
                                              : TObjectCommandResult::UnknownCommand;
    }
    return TObjectCommandResult::Handled;
}

// Each word comes with the number of arguments its command reads; the shared layer words are
// chained on through kLayerSettingWords.
constexpr TObjectCommandInfo kWords[] = {{"l", 3, 0b110}, {"p", 3}, {"v", 1}, {"mv", 1},
                                         {"i", 0},        {"e", 0}, {"d", 0}};
constexpr TObjectCommandInfo kQueries[] = {{"v"}, {"mv"}, {"l"}, {"p"}, {"e"}};
const TObjectCommandSet kBarWords{kWords, &kLayerSettingWords};
const TObjectCommandSet kBarQueryWords{kQueries, &kLayerSettingQueryWords};

// Registers the kind as "bar" with code 9 in the button display class, tying its factory, command
// and query handlers and word lists together.
const TObjectKindRegistration kBar{{.name = "bar",
                                    .code = 9,
                                    .displayClass = kClassButton,
                                    .create = &CreateBar,
                                    .command = &BarCommand,
                                    .query = &BarQuery,
                                    .commandWords = &kBarWords,
                                    .queryWords = &kBarQueryWords}};

}  // namespace

// Lets code outside this file reach an object's scroll bar; null for objects of any other kind.
TImageScrollBar* ScrollBarOf(TKelObjectDataCustom& object) {
    auto* bar = dynamic_cast<TBarObject*>(&object);
    return bar ? &bar->Bar() : nullptr;
}

}  // namespace suzuri
