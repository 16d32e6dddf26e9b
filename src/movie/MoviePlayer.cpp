/*
 * Drives one movie from the frame loop. Load opens a decoder over a file in the movie folder, and
 * Update moves position_ on by the elapsed time, asks the decoder for the picture at that time and
 * feeds decoded sound into queue_. The device's audio thread pulls that sound through Fill into a
 * streaming ring made by StartSound, so every use of queue_ and queueRead_ holds soundLock_. Play,
 * Pause, Stop and Seek change state_ and start or halt the ring. Present and Picture draw the
 * decoder's current picture, and Snapshot and Restore carry the saved fields across a load.
 */
#include "movie/MoviePlayer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/Error.h"
#include "base/HostPath.h"
#include "base/Sjis.h"
#include "config/SystemData.h"
#include "platform/Display.h"
#include "sound/Sound.h"
#include "sound/SoundDevice.h"
#include "storage/GameFiles.h"

namespace suzuri {

// Characters are stepped by CharLength, so a separator only ends a component when it stands as a
// one-byte character; "op\intro.mpg" gives the parts "op" and "intro.mpg".
std::optional<std::string> MovieHostPath(const std::string& dataFolder, const std::string& name) {
    if (name.empty() || dataFolder.empty()) return std::nullopt;
    // Components split the way game paths are (a trail byte 0x5C is no separator).
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < name.size();) {
        const size_t n = CharLength(name, i);
        const char c = name[i];
        if (n == 1 && (c == '\\' || c == '/')) {
            parts.emplace_back();
        } else if (n == 1 && c == ':') {
            return std::nullopt;  // a drive or stream name
        } else {
            parts.back().append(name, i, n);
        }
        i += n;
    }
    for (const std::string& part : parts) {
        if (part.empty() || part == "." || part == "..") return std::nullopt;
    }
    // The name passed on is the script's string unchanged, separators included, once every
    // component has passed.
    return HostPathFor("movie\\" + name, dataFolder);
}

// Clamping to at least 1 keeps the buffer that Picture builds from being empty.
TMoviePlayer::TMoviePlayer(int width, int height, TSound* sound)
    : width_(std::max(width, 1)), height_(std::max(height, 1)), sound_(sound) {}

TMoviePlayer::~TMoviePlayer() {
    StopSound();
}

TDDSD7* TMoviePlayer::Device() const {
    // Null when there is no sound object or its device has no channel kMovieDeviceChannel; each
    // sound path checks this, so a silent player still moves its pictures.
    if (!sound_ || sound_->Device().ChannelCount() <= kMovieDeviceChannel) return nullptr;
    return &sound_->Device();
}

void TMoviePlayer::Clear() {
    StopSound();
    decoder_.reset();
    file_.clear();
    state_ = TMovieState::Stopped;
    position_ = 0;
    volume_ = 255;
    skippable_ = false;
    pictureDirty_ = true;
}

// Resets like Clear but keeps volume_ and skippable_, which Restore sets before calling Load.
bool TMoviePlayer::Load(const std::string& name) {
    StopSound();
    decoder_.reset();
    file_.clear();
    state_ = TMovieState::Stopped;
    position_ = 0;
    pictureDirty_ = true;
    if (SystemData().movieDecoder == 0) {
        // Movies are skipped: the name is kept for the queries, nothing is decoded.
        file_ = name;
        return true;
    }
    const auto path = MovieHostPath(GameDataFolderPath(), name);
    if (!path) return false;
    try {
        // Any EError from opening the movie or decoding its first picture leaves decoder_ empty
        // and file_ cleared, so Loaded() reports false.
        decoder_ = std::make_unique<TMovieDecoder>(TFileMovieSource::Open(*path));
    } catch (const EError&) {
        return false;
    }
    file_ = name;
    return true;
}

int32_t TMoviePlayer::LengthMs() const {
    return decoder_ ? static_cast<int32_t>(decoder_->DurationMs()) : 0;
}

void TMoviePlayer::Play() {
    if (!decoder_) return;
    // A paused movie resumes through Pause(false), which restarts the channel at the device's own
    // position instead of building a new ring.
    if (state_ == TMovieState::Paused) {
        Pause(false);
        return;
    }
    if (state_ == TMovieState::Playing) return;
    if (Finished()) {
        position_ = 0;
        decoder_->Seek(0);
        pictureDirty_ = true;
    }
    state_ = TMovieState::Playing;
    StartSound();
}

void TMoviePlayer::Stop() {
    StopSound();
    state_ = TMovieState::Stopped;
    // The decoder is only sought back when the position has moved, so stopping a movie already at
    // its start skips the seek.
    if (decoder_ && position_ != 0) {
        decoder_->Seek(0);
        pictureDirty_ = true;
    }
    position_ = 0;
}

// Pausing halts the channel but keeps wave_ and queue_, so resuming plays on from where the device
// stopped.
void TMoviePlayer::Pause(bool on) {
    if (!decoder_) return;
    TDDSD7* device = Device();
    if (on && state_ == TMovieState::Playing) {
        state_ = TMovieState::Paused;
        if (device && wave_) device->Stop(kMovieDeviceChannel);
    } else if (!on && state_ == TMovieState::Paused) {
        state_ = TMovieState::Playing;
        if (device && wave_) {
            device->PlayLoop(kMovieDeviceChannel, device->Position(kMovieDeviceChannel));
        }
    }
}

void TMoviePlayer::Seek(int32_t ms) {
    if (!decoder_) return;
    // Clamped to 0 and, when the length is known, to it: with a 60000 ms movie, Seek(-5) goes to 0
    // and Seek(90000) to 60000.
    int64_t target = std::max<int32_t>(ms, 0);
    if (decoder_->DurationMs() > 0) target = std::min(target, decoder_->DurationMs());
    const bool sounding = wave_ != nullptr;
    // The ring is torn down before the decoder moves, so the audio thread cannot play samples from
    // the old place; if the decoder refuses, position_ is left as it was.
    StopSound();
    if (!decoder_->Seek(target)) return;
    position_ = target;
    pictureDirty_ = true;
    if (sounding || state_ != TMovieState::Stopped) StartSound();
    // A paused movie keeps its ring filled from the new place, silent until it resumes.
    if (state_ == TMovieState::Paused && Device() && wave_) Device()->Stop(kMovieDeviceChannel);
}

void TMoviePlayer::SetVolume(int32_t volume) {
    volume_ = std::clamp(volume, 0, 255);
    ApplyVolume();
}

// A known length decides first; otherwise the pictures must be over and passed, and then any sound
// must be over too. With pictures ending at 10000 ms and sound decoded to 10400 ms, the movie
// finishes at position 10400.
bool TMoviePlayer::Finished() const {
    if (!decoder_) return true;
    const int64_t length = decoder_->DurationMs();
    if (length > 0 && position_ >= length) return true;
    if (!decoder_->PicturesEnded() || position_ < decoder_->PicturesEndMs()) return false;
    // The pictures are over; the sound may go on a little longer.
    if (!decoder_->HasSound()) return true;
    return decoder_->SoundEnded() && position_ >= decoder_->SoundReadyMs();
}

void TMoviePlayer::Update(int elapsedMs) {
    if (!decoder_ || state_ != TMovieState::Playing) return;
    position_ += std::max(elapsedMs, 0);
    if (decoder_->PictureAt(position_)) pictureDirty_ = true;
    FeedSound();
    // Called every frame so a change of the BGM group's volume reaches the movie's channel.
    ApplyVolume();
    if (Finished()) {
        StopSound();
        state_ = TMovieState::Stopped;
        const int64_t length = decoder_->DurationMs();
        // At the end the position is cut back to the length, so PositionMs never reports past it.
        if (length > 0) position_ = std::min(position_, length);
    }
}

// Only the state changes; position and decoder stay, so Snapshot records where the movie was
// skipped.
bool TMoviePlayer::Skip() {
    if (!Showing() || !skippable_) return false;
    StopSound();
    state_ = TMovieState::Stopped;
    return true;
}

void TMoviePlayer::FeedSound() {
    if (!decoder_ || !decoder_->HasSound()) return;
    // Sound is decoded up to one second ahead of the picture.
    decoder_->DecodeSoundTo(position_ + kSoundLeadMs);
    decoded_.clear();
    // Decoded samples are taken even without a ring, so they are dropped instead of piling up in
    // the decoder.
    decoder_->TakeSound(decoded_);
    if (decoded_.empty() || !wave_) return;
    std::lock_guard guard(soundLock_);
    // Once the read index reaches half the queue, the played part is erased: with 10000 samples
    // queued and 6000 read, 6000 go and the index returns to 0.
    if (queueRead_ > 0 && queueRead_ * 2 >= queue_.size()) {
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<ptrdiff_t>(queueRead_));
        queueRead_ = 0;
    }
    queue_.insert(queue_.end(), decoded_.begin(), decoded_.end());
}

void TMoviePlayer::StartSound() {
    TDDSD7* device = Device();
    if (!device || !decoder_ || !decoder_->HasSound()) return;
    // A fresh ring each start: its first half-fill comes when the cursor reaches the second half.
    wave_ = device->CreateStreamWave(
        kRingFrames * kBytesPerFrame,
        [this](TDDSDWave& wave, int, size_t length, size_t offset) { Fill(wave, length, offset); });
    {
        std::lock_guard guard(soundLock_);
        queue_.clear();
        queueRead_ = 0;
    }
    FeedSound();
    // The whole ring is filled at offset 0 before PlayLoop, so playback opens with decoded sound,
    // or with silence where none is queued yet.
    Fill(*wave_, wave_->Size(), 0);
    // Resetting to 1 makes ApplyVolume send the attenuation to the fresh channel unless it happens
    // to be 1.
    appliedVolume_ = 1;
    ApplyVolume();
    device->SetWave(kMovieDeviceChannel, wave_);
    device->PlayLoop(kMovieDeviceChannel, 0);
}

void TMoviePlayer::StopSound() {
    TDDSD7* device = Device();
    if (device && wave_) {
        device->Stop(kMovieDeviceChannel);
        // After this the device never calls Fill again for this ring.
        device->DetachStreamFill(*wave_);
    }
    wave_.reset();
    std::lock_guard guard(soundLock_);
    queue_.clear();
    queueRead_ = 0;
}

// Runs on the audio thread. The buffer starts as zeros and takes at most length / 2 samples from
// the queue: asked for 4096 bytes with 1500 samples queued, it writes 3000 bytes of sound and 1096
// of silence.
void TMoviePlayer::Fill(TDDSDWave& wave, size_t length, size_t offset) {
    TDDSD7* device = Device();
    if (!device) return;
    fillBytes_.assign(length, 0);
    {
        std::lock_guard guard(soundLock_);
        const size_t samples = std::min(length / 2, queue_.size() - queueRead_);
        if (samples > 0) {
            std::memcpy(fillBytes_.data(), queue_.data() + queueRead_, samples * 2);
            queueRead_ += samples;
        }
    }
    device->WriteStream(wave, offset, fillBytes_.data(), fillBytes_.size());
}

void TMoviePlayer::ApplyVolume() {
    TDDSD7* device = Device();
    if (!device) return;
    const int attenuation = StaticChannelAttenuation(volume_, sound_->GroupVolume(kGroupBGM));
    // The device is only called when the attenuation differs from the last one set.
    if (attenuation == appliedVolume_) return;
    device->SetVolume(kMovieDeviceChannel, attenuation);
    appliedVolume_ = attenuation;
}

void TMoviePlayer::Present(Display& display, bool force) {
    if (!force && !pictureDirty_) return;
    auto surface = display.LockBackBuffer();
    if (!surface) return;
    // Only a 32-bit surface whose rows hold its width is drawn; otherwise the buffer is still
    // unlocked and presented and the picture counts as shown.
    if (surface->bitsPerPixel == 32 && surface->pixels && surface->width > 0 &&
        surface->height > 0 && surface->pitch >= surface->width * 4) {
        auto* pixels = static_cast<uint32_t*>(surface->pixels);
        // The surface pitch is in bytes; DrawPicture takes it in pixels.
        const int pitch = surface->pitch / 4;
        if (decoder_) {
            decoder_->DrawPicture(pixels, surface->width, surface->height, pitch);
        } else {
            for (int y = 0; y < surface->height; ++y) {
                std::fill_n(pixels + static_cast<ptrdiff_t>(y) * pitch, surface->width,
                            0xFF000000u);
            }
        }
    }
    display.UnlockBackBuffer();
    display.Present(true);
    pictureDirty_ = false;
}

std::vector<uint32_t> TMoviePlayer::Picture() const {
    // The buffer starts opaque black, so with no decoder the picture is a black width_ × height_
    // frame with a pitch equal to its width.
    std::vector<uint32_t> pixels(static_cast<size_t>(width_) * static_cast<size_t>(height_),
                                 0xFF000000u);
    if (decoder_) decoder_->DrawPicture(pixels.data(), width_, height_, width_);
    return pixels;
}

TMovieSnapshot TMoviePlayer::Snapshot() const {
    TMovieSnapshot s;
    s.file = file_;
    // Positions past INT32_MAX are saved as INT32_MAX.
    s.positionMs = static_cast<int32_t>(std::min<int64_t>(position_, INT32_MAX));
    s.volume = volume_;
    s.state = state_;
    s.skippable = skippable_;
    return s;
}

// Clear comes first, then volume and skip flag, since Load leaves those two alone. A failed Load
// clears again, resetting them too.
bool TMoviePlayer::Restore(const TMovieSnapshot& snapshot) {
    Clear();
    volume_ = std::clamp(snapshot.volume, 0, 255);
    skippable_ = snapshot.skippable;
    if (snapshot.file.empty()) return true;
    if (!Load(snapshot.file)) {
        Clear();
        return false;
    }
    // When movies are skipped the name is kept and the player stays stopped.
    if (!decoder_) return true;  // movies are skipped
    // Seeking before Play makes Play start at the saved position; a paused save is reached by
    // playing and then pausing.
    if (snapshot.positionMs > 0) Seek(snapshot.positionMs);
    if (snapshot.state != TMovieState::Stopped) {
        Play();
        if (snapshot.state == TMovieState::Paused) Pause(true);
    }
    ApplyVolume();
    return true;
}

}  // namespace suzuri
