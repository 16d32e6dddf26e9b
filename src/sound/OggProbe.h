// Whether the Ogg Vorbis decoder can start: the start-up's library check asks this.
#pragma once

namespace suzuri {

// Opens a small buffer that is not Ogg data through the decoder's callback interface; a working
// decoder reads it and answers "not Vorbis". Any other outcome means it cannot be used.
bool OggDecoderWorks();

}  // namespace suzuri
