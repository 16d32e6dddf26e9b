// Arbitrary bytes as a movie file through FFmpeg's probing and decoding on our read and seek
// calls: open, pictures over two seconds drawn into a small frame, the sound, a seek back and on.
// A damaged file must give EError or play what it can, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/Error.h"
#include "movie/MovieDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace suzuri;
    std::unique_ptr<TMovieDecoder> movie;
    try {
        movie = std::make_unique<TMovieDecoder>(std::make_unique<TMemoryMovieSource>(data, size));
    } catch (const EError&) {
        return 0;
    }
    std::vector<uint32_t> pixels(64 * 48);
    std::vector<int16_t> sound;
    for (int ms = 0; ms <= 2000; ms += 250) {
        if (movie->PictureAt(ms)) movie->DrawPicture(pixels.data(), 64, 48, 64);
        movie->DecodeSoundTo(ms + 500);
        movie->TakeSound(sound);
        sound.clear();
    }
    movie->Seek(movie->DurationMs() / 3);
    movie->PictureAt(movie->PictureMs() + 100);
    movie->DrawPicture(pixels.data(), 48, 64, 48);
    movie->DecodeSoundTo(movie->SoundReadyMs() + 300);
    return 0;
}
