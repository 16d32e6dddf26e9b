// The "csr" (kind 12) and "scsr" (kind 11) objects: the layer commands and queries of "img",
// addressed to the interpreter's game-pointer and system-pointer layers. The layers belong to
// the game script; the system script's objects reach the same two.
#include "objects/PointerObject.h"

#include <span>
#include <vector>

#include "graphics/CellDraw.h"
#include "objects/LayerObject.h"
#include "objects/ObjectServices.h"

namespace suzuri {

void TPointerLayers::AdvanceGame(uint32_t layerMask, int ms, const std::string& label) {
    // false keeps a motion that is already showing running, so calling this each frame with the
    // same label does not reset it.
    game_.SelectMotionByName(label, false);
    game_.Update(layerMask, ms);
}

void TPointerLayers::AdvanceSystem(uint32_t layerMask, int ms, const std::string& eventLabel) {
    // With an empty label, the current system motion just moves on; true restarts the named motion
    // from its beginning.
    if (!eventLabel.empty()) system_.SelectMotionByName(eventLabel, true);
    system_.Update(layerMask, ms);
}

void TPointerLayers::Draw(TARGB8888CellDraw& cells, uint32_t layerMask) {
    // The game layer is drawn first, then the system layer, both at offset 0,0 with no camera.
    game_.Draw(cells, layerMask, 0, 0);
    system_.Draw(cells, layerMask, 0, 0);
}

void TPointerLayers::Clear() {
    game_.Clear();
    system_.Clear();
}

void TPointerLayers::Remember() {
    // Remember and Restore act on both layers together, so the two stay in step.
    game_.Remember();
    system_.Remember();
}

void TPointerLayers::Restore() {
    game_.Restore();
    system_.Restore();
}

namespace {

TImageLib* PointerLayerOf(const TObjectCall& call) {
    TPointerLayers* layers = GameService(call.script, &TGameObjectServices::pointers);
    if (!layers) return nullptr;
    // Kind code kGamePointerKind addresses the game layer; the "scsr" row's code addresses the
    // system layer. Null when the interpreter has no pointer service, which makes every command
    // and query unknown.
    return call.object.KindCode() == kGamePointerKind ? &layers->Game() : &layers->System();
}

TObjectCommandResult PointerCommand(const TObjectCall& call) {
    TImageLib* layer = PointerLayerOf(call);
    return layer ? LayerCommandOn(call, *layer) : TObjectCommandResult::UnknownCommand;
}

TObjectCommandResult PointerQuery(const TObjectCall& call) {
    TImageLib* layer = PointerLayerOf(call);
    return layer ? LayerQueryOn(call, *layer) : TObjectCommandResult::UnknownCommand;
}

// Both rows share the "img" layer word lists, so both take the same commands and queries.
const TObjectKindRegistration kPointers{std::span<const TObjectKind>(std::vector<TObjectKind>{
    {.name = "scsr",
     .code = kSystemPointerKind,
     .displayClass = kClassSystemPointer,
     .command = &PointerCommand,
     .query = &PointerQuery,
     .commandWords = &kLayerWords,
     .queryWords = &kLayerQueryWords},
    {.name = "csr",
     .code = kGamePointerKind,
     .displayClass = kClassGamePointer,
     .command = &PointerCommand,
     .query = &PointerQuery,
     .commandWords = &kLayerWords,
     .queryWords = &kLayerQueryWords},
})};

}  // namespace

}  // namespace suzuri
