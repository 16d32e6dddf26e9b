// One movie opened with FFmpeg's libraries through our own read and seek calls: its pictures in
// order of time, each drawn to fit a given size, and its sound converted to the engine's PCM
// format (44 100 Hz, 16-bit, stereo). Single-threaded: the player calls it from the frame loop.
//
// Bad data never crashes or hangs it: a movie that cannot be opened, has no picture stream or
// whose first picture cannot be decoded raises EError; damage further on ends the pictures or the
// sound early. Only container formats that cannot reach other files are read (no playlists or
// references), and every nested open is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "movie/MovieSource.h"

namespace suzuri {

class TMovieDecoder {
  public:
    // Pictures larger than this on either side are refused.
    static constexpr int kMaxSide = 4096;

    // Opens the movie and decodes its first picture; EError (with the reason, ASCII) otherwise.
    explicit TMovieDecoder(std::unique_ptr<TMovieSource> source);
    ~TMovieDecoder();
    TMovieDecoder(const TMovieDecoder&) = delete;
    TMovieDecoder& operator=(const TMovieDecoder&) = delete;

    // The picture size as shown (pixel aspect applied to the width).
    int Width() const;
    int Height() const;
    // The length the container gives, 0 when it gives none.
    int64_t DurationMs() const;
    bool HasSound() const;

    // Moves on to the picture shown at `ms`: the last one starting at or before it (pictures in
    // between are decoded and passed over). True when the picture changed. Earlier times need
    // Seek.
    bool PictureAt(int64_t ms);
    int64_t PictureMs() const;
    // No picture follows the current one; then PicturesEndMs is where the last one ends.
    bool PicturesEnded() const;
    int64_t PicturesEndMs() const;
    // Draws the current picture into `pixels` (0xAARRGGBB, `pitch` pixels a row) scaled to fit
    // width × height with its aspect kept, centred, black around it.
    void DrawPicture(uint32_t* pixels, int width, int height, int pitch);

    // Decodes sound until `ms` of it is ready or the movie's sound ends.
    void DecodeSoundTo(int64_t ms);
    // Appends the sound decoded so far (interleaved stereo samples) to `out` and forgets it.
    void TakeSound(std::vector<int16_t>& out);
    // Where the sound decoded so far ends (taken or not).
    int64_t SoundReadyMs() const;
    bool SoundEnded() const;

    // Goes to `ms` (clamped at 0): the picture shown there and the sound from there. False when
    // the movie cannot seek; it then stays where it was.
    bool Seek(int64_t ms);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace suzuri
