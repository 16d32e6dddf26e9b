// The game's movie player: one movie at a time from the "movie\" folder beside the packs, its
// picture shown in place of the game's while it plays or is paused, its sound on a channel of
// the sound device of its own (volume 0–255 within the BGM group), its time moved on by the frame
// loop (so a headless run decodes on the virtual clock and its shots and sound capture see the
// movie), and the state a save keeps.
//
// With `MovieDecoder` 0 nothing is decoded: a load keeps the name only and play does nothing, so
// a script that waits for the movie's end goes on at once.
//
// Threads: everything runs on the frame loop's thread but the sound fill, which the device calls
// on its audio thread; it takes decoded sound from a queue guarded by its own mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "movie/MovieDecoder.h"

namespace suzuri {

class Display;
class TDDSD7;
class TDDSDWave;
class TSound;

enum class TMovieState : uint8_t { Stopped = 0, Playing = 1, Paused = 2 };

// What a save keeps of the player.
struct TMovieSnapshot {
    std::string file;  // as the script named it; empty when none is loaded
    int32_t positionMs = 0;
    int32_t volume = 255;
    TMovieState state = TMovieState::Stopped;
    bool skippable = false;
};

// The host path of "movie\" + `name` in the data folder `dataFolder` (a host path), components
// matched without regard to case; nullopt for a name that is empty, absolute, has a drive or a
// "." or ".." component, i.e. that could leave the movie folder.
std::optional<std::string> MovieHostPath(const std::string& dataFolder, const std::string& name);

class TMoviePlayer {
  public:
    // How far the sound is decoded ahead of the picture: more than a frame can last.
    static constexpr int kSoundLeadMs = 1000;
    // The device ring of the movie's sound, in frames.
    static constexpr size_t kRingFrames = 8192;

    // The picture is fitted into width × height. `sound` (may be null: silent) gives the device
    // and the BGM group's volume; it must outlive the player.
    TMoviePlayer(int width, int height, TSound* sound);
    ~TMoviePlayer();
    TMoviePlayer(const TMoviePlayer&) = delete;
    TMoviePlayer& operator=(const TMoviePlayer&) = delete;

    // Unloads the movie and resets volume and the skip flag.
    void Clear();
    // Loads the movie (the previous one goes), stopped at its start. False, with nothing loaded,
    // when the name leaves the movie folder, the file is missing or it is no playable movie.
    bool Load(const std::string& name);
    // Plays from the current position (from the start once it has reached the end); resumes a
    // paused movie.
    void Play();
    // Stops and goes back to the start.
    void Stop();
    void Pause(bool on);
    // Goes to `ms` (clamped to the movie), keeping the state.
    void Seek(int32_t ms);
    void SetVolume(int32_t volume);
    void SetSkippable(bool on) { skippable_ = on; }

    // One frame: the movie's time moves on by `elapsedMs` while it plays; it stops at its end.
    void Update(int elapsedMs);
    // Playing or paused: the display shows the movie, not the game.
    bool Showing() const { return state_ != TMovieState::Stopped; }
    // The player's click or key: stops a skippable movie that is showing; true then.
    bool Skip();
    // Draws the movie's picture into the display's back buffer and presents it, when it changed
    // or `force`.
    void Present(Display& display, bool force);
    // The picture as Present draws it (0xAARRGGBB, width × height).
    std::vector<uint32_t> Picture() const;

    const std::string& File() const { return file_; }
    bool Loaded() const { return decoder_ != nullptr; }
    TMovieState State() const { return state_; }
    int32_t PositionMs() const { return static_cast<int32_t>(position_); }
    // 0 while none is loaded, or while the length is not known.
    int32_t LengthMs() const;
    int32_t Volume() const { return volume_; }
    bool Skippable() const { return skippable_; }

    TMovieSnapshot Snapshot() const;
    // Puts the player into a saved state (the movie loaded again and moved to its position).
    // False when the saved movie cannot be loaded: the player is then cleared.
    bool Restore(const TMovieSnapshot& snapshot);

  private:
    bool Finished() const;
    void FeedSound();
    void StartSound();
    void StopSound();
    void ApplyVolume();
    void Fill(TDDSDWave& wave, size_t length, size_t offset);
    TDDSD7* Device() const;

    int width_;
    int height_;
    TSound* sound_;
    std::unique_ptr<TMovieDecoder> decoder_;
    std::string file_;
    TMovieState state_ = TMovieState::Stopped;
    int64_t position_ = 0;
    int32_t volume_ = 255;
    int appliedVolume_ = 1;  // device attenuation last set (1: none yet)
    bool skippable_ = false;
    bool pictureDirty_ = true;

    std::shared_ptr<TDDSDWave> wave_;
    std::mutex soundLock_;
    std::vector<int16_t> queue_;  // decoded sound not yet in the device's ring
    size_t queueRead_ = 0;
    std::vector<int16_t> decoded_;    // scratch of the frame loop's thread
    std::vector<uint8_t> fillBytes_;  // scratch of the audio thread
};

}  // namespace suzuri
