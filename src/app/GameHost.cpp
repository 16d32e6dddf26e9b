#include "app/GameHost.h"

#include <algorithm>
#include <charconv>

#include "app/KelSystem.h"
#include "base/HostPath.h"
#include "input/InputLib.h"
#include "movie/MoviePlayer.h"
#include "objects/ButtonObject.h"
#include "objects/LayerObject.h"
#include "objects/MessageObject.h"
#include "script/KelScript.h"
#include "sound/Sound.h"

namespace suzuri {

namespace {

constexpr char kSceneSkipFile[] = "System\\SceneSkip\\SceneSkip.b";

}  // namespace

TGameHost::TGameHost(TInput* input, int screenWidth, int screenHeight, TSound* sound)
    : input_(input),
      sound_(sound),
      screenWidth_(screenWidth),
      screenHeight_(screenHeight),
      graphics_(std::make_unique<TScriptGraphics>(screenWidth, screenHeight, &transition_,
                                                  kStaticChannels, kStreamSlots)) {}

TGameHost::~TGameHost() = default;

void TGameHost::Attach(TKelScript& script) {
    script_ = &script;
    // The scene is what the objects draw: each composed frame, and the picture a freeze keeps.
    graphics_->Graphic().SetSceneCallback([this](TARGB8888CellDraw& cells, int /*priorityLimit*/) {
        if (screenDraw_) {
            screenDraw_(cells);
            return;
        }
        const uint32_t mask = script_->Settings().outputLayerMask;
        if (sceneSkipShown_) {
            sceneSkipLayer_.Draw(cells, mask, 0, 0);
            return;
        }
        // The view mode shows the scene alone: no upper layers, no pointers.
        const bool view = script_->SkipMode() == kSkipView;
        script_->Objects().DrawAll(cells, mask, kDrawingClasses, !view);
        if (!view) pointers_->Draw(cells, mask);
    });
    services_.input = input_;
    services_.systemKeys = &systemKeys_;
    services_.graphics = graphics_.get();
    services_.sound = sound_;
    services_.camera = &camera_;
    services_.pointers = pointers_;
    if (pointers_ == &ownPointers_) {
        // Pages the game script's messages commit go to the back-log store.
        services_.backLog = &backLogStore_;
        script.SetStatePart(TStateSection::GamePointer, &ownPointers_.GamePart());
        script.SetStatePart(TStateSection::SystemPointer, &ownPointers_.SystemPart());
    }
    script.SetStatePart(TStateSection::Camera, &cameraPart_);
    script.SetObjectServices(&services_);
    if (sound_) script.SetStatePart(TStateSection::Sound, &soundPart_);
    script.SetStatePart(TStateSection::Graphic, &graphicPart_);
    script.SetStatePart(TStateSection::SystemKeys, &systemKeyPart_);
    if (moviePart_) script.SetStatePart(TStateSection::Movie, moviePart_.get());
    // A game without the picture shows nothing in place of the scene.
    sceneSkipLayer_.LoadImage(kSceneSkipFile, "", false);
}

void TGameHost::SetMoviePlayer(TMoviePlayer* player) {
    services_.movie = player;
    moviePart_ = player ? std::make_unique<TMovieStatePart>(*player) : nullptr;
}

// A scene skip without loading: the objects, the pointers and the sound only note what the script
// asks them to load, show and play while the picture stands in for the scene; when it ends they
// take up what they were last asked for, and the scene is composed again.
void TGameHost::ShowSceneSkip(bool on) {
    if (!script_ || on == sceneSkipShown_) return;
    sceneSkipShown_ = on;
    if (on) {
        sceneSkipLayer_.Show();
        sceneSkipLayer_.SelectMotion(0, true);
        script_->Objects().StoreAll();
        pointers_->Remember();
        SetImageDeferred(true);
        SetSoundDeferred(true);
    } else {
        SetImageDeferred(false);
        SetSoundDeferred(false);
        sceneSkipLayer_.Hide();
        script_->Objects().RestoreAll();
        pointers_->Restore();
        if (sound_) sound_->Restore();
        Redraw();
    }
}

void TGameHost::BeginFrame(int64_t nowMs, int elapsedMs) {
    nowMs_ = nowMs;
    elapsedMs_ = elapsedMs;
    inputDue_ = true;
}

void TGameHost::UpdateInput() {
    // Reading the devices twice in one frame would turn every fresh press into a held key.
    if (!inputDue_ || !input_) return;
    inputDue_ = false;
    // The script's pointer settings ("inp" "ms" and "mh") reach the device every frame; handing
    // over an unchanged value would restart the idle time and the pointer would never hide.
    if (script_) {
        const TScriptSettings& s = script_->Settings();
        const bool show = s.inputOption == 1;
        if (input_->ShowCursorFlag() != show) input_->ShowCursor(show);
        const int delay = std::max(0, s.inputOptionValue);
        if (input_->CursorHideDelay() != delay) input_->SetCursorHideDelay(delay);
    }
    input_->Update(nowMs_, elapsedMs_);
}

TSystemKeyAction TGameHost::PollSystemKeys() {
    TSystemKeyAction action;
    // A movie stands in for the game's picture: no screen or action may open unseen behind it.
    if (!input_ || (services_.movie && services_.movie->Showing())) return action;
    const TSystemKeyData* key = systemKeys_.Triggered(*input_);
    if (!key) return action;
    // A binding's low byte is the key; the bits above it say how it is used.
    if (std::find(reservedKeys_.begin(), reservedKeys_.end(), key->code & 0xFF) !=
        reservedKeys_.end()) {
        return action;
    }
    action.code = SystemActionNumber(key->action);
    action.label = key->paramText;
    // The number (the lock bits of a "custom" key) is kept as the script wrote it; anything that
    // is not a plain decimal counts as no bits.
    const std::string& text = key->paramNumber;
    int32_t number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    action.number = ec == std::errc() && end == text.data() + text.size() ? number : 0;
    return action;
}

void TGameHost::MousePosition(int& x, int& y) {
    if (!input_) {
        x = y = 0;
        return;
    }
    x = input_->PointerX();
    y = input_->PointerY();
}

void TGameHost::AdvanceGraphicState(int ms) {
    graphics_->Advance(ms);
}

bool TGameHost::GamePointerHasMotion(const std::string& label) {
    return pointers_->GameHasMotion(label);
}

void TGameHost::AdvanceGamePointer(int ms, const std::string& label) {
    if (script_) pointers_->AdvanceGame(script_->Settings().outputLayerMask, ms, label);
}

void TGameHost::AdvanceSystemPointer(int ms, const std::string& eventLabel) {
    if (script_) pointers_->AdvanceSystem(script_->Settings().outputLayerMask, ms, eventLabel);
}

void TGameHost::AdvanceCamera(int ms) {
    camera_.AdvanceCamera(ms);
}

void TGameHost::AdvanceObjects(int ms) {
    if (!script_ || ms <= 0) return;
    // Layers below z 1000 follow the camera.
    script_->Objects().SetOffset(-camera_.X(), -camera_.Y());
    script_->Objects().TimeMoveAll(script_->Settings().outputLayerMask, ms, kDrawingClasses);
    if (sceneSkipShown_) sceneSkipLayer_.Update(script_->Settings().outputLayerMask, ms);
}

// The system images and buttons always follow the pointer; the game's images, messages, buttons
// and bars only while the script waits for a click or a choice, so that a scene that plays by
// itself does not light up under a resting pointer.
void TGameHost::PointerMoved(int x, int y) {
    if (!script_) return;
    TClassSet classes = ClassSet({kClassSystemImage, kClassSystemButton});
    const uint8_t wait = script_->Thread().Current().waitState;
    if (wait == kWaitClick || wait == kWaitMessageClick || wait == kWaitButton) {
        classes |= ClassSet({kClassImage, kClassMessage, kClassButton});
    }
    script_->Objects().MouseMoveAll(script_->Settings().inputLayerMask, x, y, classes);
}

void TGameHost::NavigatePointer(int dx, int dy) {
    if (!script_ || !input_) return;
    const int x = input_->PointerX();
    const int y = input_->PointerY();
    const auto [nx, ny] = script_->Objects().NavigatePointer(
        x, y, script_->Settings().inputLayerMask, screenWidth_, screenHeight_, dx, dy);
    if (nx != x || ny != y) input_->SetPointer(nx, ny);
}

void TGameHost::Redraw() {
    graphics_->Compose(false);
}

void TGameHost::OnReset() {
    if (input_) input_->Reset();
    graphics_->Reset();
    camera_.ResetCamera();
    systemKeys_.ClearBindings();
    // The system script is reset each time it starts: the game script's pointers stay.
    if (pointers_ == &ownPointers_) ownPointers_.Clear();
    // A reset in the middle of a scene skip: nothing is left to take up, but the layers and the
    // sound must stop only noting what they are asked.
    if (sceneSkipShown_) {
        sceneSkipShown_ = false;
        SetImageDeferred(false);
        SetSoundDeferred(false);
        sceneSkipLayer_.Hide();
    }
}

// The waits on messages look at the interpreter's message objects; their clicks complete or
// scroll the text.
TMessageState TGameHost::MessageState() {
    return script_ ? MessageObjectsState(*script_) : TMessageState::Idle;
}

void TGameHost::MessageClick(int /*x*/, int /*y*/, bool /*skipping*/) {
    if (script_) ClickMessageObjects(*script_, script_->Settings().inputLayerMask);
}

// The last button in creation order that takes the click (the buttons' own click test: enabled,
// not locked, under the pointer).
// A click on a system button runs its action and does not reach the script.
bool TGameHost::ObjectClickEvent(int x, int y) {
    return script_ && ClickSystemButton(*script_, x, y);
}

void TGameHost::TBackLogStore::CommitMessage(const TMessageLogEntry& e) {
    if (!script_) return;
    script_->Records().backLog.Add(e.text, e.speaker, e.voiceGain, e.voiceVolume, e.voiceSecondary,
                                   e.voiceStart, e.voice);
}

std::vector<uint32_t> TGameHost::CaptureThumbnail(int width, int height) {
    Redraw();
    const TARGB8888& screen = graphics_->ImageForCapture();
    if (screen.Empty() || width <= 0 || height <= 0) return {};
    TARGB8888 small;
    small.SetSize(width, height);
    small.StretchSmooth(&screen, 0, 0, width, height, 0, 0, screen.Width(), screen.Height());
    std::vector<uint32_t> pixels;
    pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = small.Row(y);
        for (int x = 0; x < width; ++x) pixels.push_back(row[x] | 0xFF000000u);
    }
    return pixels;
}

bool TGameHost::SelectSaveExists(bool refresh) {
    if (refresh || selectSaveQuestions_ == 0) {
        selectSave_ = SaveFileExists(kSelectSaveFile);
        selectSaveQuestions_ = 40;
    }
    --selectSaveQuestions_;
    return selectSave_;
}

void TGameHost::UpdateSystemButtons(uint32_t lockMask) {
    if (script_) suzuri::UpdateSystemButtons(*script_, lockMask);
}

std::optional<TButtonHit> TGameHost::ButtonAt(int x, int y) {
    if (!script_) return std::nullopt;
    TKelObjectDataCustom* hit = script_->Objects().HitTest(script_->Settings().inputLayerMask, x, y,
                                                           ClassSet({kClassButton}));
    if (!hit) return std::nullopt;
    TButtonHit result;
    result.name = hit->Name();
    if (auto* layer = dynamic_cast<TLayerObject*>(hit)) {
        const TImageLib::Fields& f = layer->Layer().State();
        for (size_t i = 0; i < 4; ++i) {
            result.numbers[i] = f.userInts[i];
            result.texts[i] = f.userTexts[i];
        }
    }
    return result;
}

void TGameHost::RestartFrameTimer() {
    if (restartFrameTimer_) restartFrameTimer_();
}

// Channels as the waits of \sndt and \wav number them: the stream slots, then the static
// channels.
bool TGameHost::VoicePlaying() {
    return sound_ && sound_->VoicePlaying();
}

bool TGameHost::ChannelPlaying(int channel) {
    if (!sound_) return false;
    if (channel < kStreamSlots) return sound_->StreamStatus(channel) >= 2;
    return sound_->SoundStatus(channel - kStreamSlots) >= 2;
}

int TGameHost::ChannelPositionMs(int channel) {
    if (!sound_) return 0;
    if (channel < kStreamSlots) {
        return static_cast<int>(sound_->StreamPlayPosition(channel) * 1000 + 0.5);
    }
    return sound_->SoundPositionMs(channel - kStreamSlots);
}

void TGameHost::FadeOutChannel(int channel, int ms) {
    if (!sound_) return;
    if (channel < kStreamSlots) {
        sound_->SetStreamVolume(channel, 0, ms);
    } else {
        // A static channel has no fade: it stops.
        sound_->StopSound(channel - kStreamSlots);
    }
}

int TGameHost::LastChannel() {
    return kStreamSlots + kStaticChannels - 1;
}

void TGameHost::TSoundPart::Save(TMemoryStream& stream) {
    sound_->SaveState(stream);
}

void TGameHost::TSoundPart::Load(TMemoryStream& stream) {
    sound_->LoadState(stream);
}

}  // namespace suzuri
