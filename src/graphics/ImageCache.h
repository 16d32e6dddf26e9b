// The process-wide cache of decoded pictures, shared by the animated bitmaps that name the same
// image files again and again.
#pragma once

#include <memory>
#include <string>

#include "graphics/ARGB8888.h"
#include "storage/ResourceCache.h"

namespace suzuri {

class TARGB8888Manager : public TCache<TARGB8888> {
  public:
    TARGB8888Manager();

  protected:
    // ".bmp", ".jpg" and ".png" are decoded (from exactly `length` bytes when it is non-zero); a
    // picture that fails to decode gives null. Any other extension gives an empty image.
    std::unique_ptr<TARGB8888> Load(TMemoryStream& stream, size_t length,
                                    const std::string& key) override;
    // Decoded size: width × height × 4.
    size_t Size(const TARGB8888& image) const override;
};

// The image cache; its budget is 0 until the settings are first applied.
TARGB8888Manager& ImageCache();

}  // namespace suzuri
