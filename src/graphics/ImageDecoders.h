// The file decoders behind TARGB8888::LoadFromStream. Each reads from the stream's position.
#pragma once

#include <functional>
#include <string>

#include "base/Stream.h"

namespace suzuri {

class TARGB8888;

// Raises EError("Bitmapの読み込みに失敗") on anything it cannot read.
void DecodeBmp(TMemoryStream& stream, TARGB8888& image);
// False when no FF D8 FF ... FF D9 run is found (stream position restored) or the decoder
// rejected the data (after `notice` with the broken-JPEG text).
bool DecodeJpeg(TMemoryStream& stream, TARGB8888& image,
                const std::function<void(const std::string&)>& notice);
// Raises EError on a PNG that libpng rejects.
void DecodePng(TMemoryStream& stream, TARGB8888& image);
void EncodeBmp32(const TARGB8888& image, TMemoryStream& stream);

}  // namespace suzuri
