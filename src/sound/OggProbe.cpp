/*
 * Checks that libvorbisfile works by opening a fixed non-Ogg buffer through a memory read
 * callback; a successful open counts as failure.
 */
#include "sound/OggProbe.h"

#include <vorbis/vorbisfile.h>

#include <cstring>

namespace suzuri {

namespace {

struct MemoryFile {
    const unsigned char* data;
    size_t size;
    size_t pos;
};

size_t Read(void* dst, size_t size, size_t count, void* source) {
    auto* f = static_cast<MemoryFile*>(source);
    size_t want = size * count;
    // Clamps the request to the bytes left, so reads at the end copy nothing and return 0.
    size_t n = want < f->size - f->pos ? want : f->size - f->pos;
    std::memcpy(dst, f->data + f->pos, n);
    f->pos += n;
    return size ? n / size : 0;
}

}  // namespace

bool OggDecoderWorks() {
    static const unsigned char notOgg[64] = "this is not an Ogg stream";
    MemoryFile file{notOgg, sizeof notOgg, 0};
    ov_callbacks callbacks{Read, nullptr, nullptr, nullptr};
    OggVorbis_File vf;
    int result = ov_open_callbacks(&file, &vf, nullptr, 0, callbacks);
    if (result == 0) {
        ov_clear(&vf);
        return false;
    }
    // A nonzero pos shows the callback was actually read.
    return result == OV_ENOTVORBIS && file.pos > 0;
}

}  // namespace suzuri
