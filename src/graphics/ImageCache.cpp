#include "graphics/ImageCache.h"

#include <exception>

#include "base/Sjis.h"

namespace suzuri {

TARGB8888Manager::TARGB8888Manager() {
    // The register of live images is created on first use; touching it here creates it before
    // this cache, so at exit it is destroyed after the cache has freed its images.
    TARGB8888::LiveImages();
}

std::unique_ptr<TARGB8888> TARGB8888Manager::Load(TMemoryStream& stream, size_t length,
                                                  const std::string& key) {
    auto image = std::make_unique<TARGB8888>();
    std::string ext = LowerAscii(FileExtension(key));
    if (ext != ".bmp" && ext != ".jpg" && ext != ".png") return image;
    try {
        bool loaded;
        if (length != 0) {
            TMemoryStream bytes = ResourceBytes(stream, length);
            loaded = image->LoadFromStream(&bytes, ext);
        } else {
            loaded = image->LoadFromStream(&stream, ext);
        }
        // A JPEG without its markers or one the decoder rejected loads nothing without raising.
        if (!loaded) return nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
    return image;
}

size_t TARGB8888Manager::Size(const TARGB8888& image) const {
    return static_cast<size_t>(image.Width()) * static_cast<size_t>(image.Height()) * 4;
}

TARGB8888Manager& ImageCache() {
    static TARGB8888Manager cache;
    return cache;
}

}  // namespace suzuri
