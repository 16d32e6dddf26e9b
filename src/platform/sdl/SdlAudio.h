// The SDL2 audio output: SDL's default device at 44 100 Hz, 16-bit, stereo, pulled from SDL's audio
// thread. Only the .cpp includes SDL.
#pragma once

#include <memory>

#include "platform/AudioOutput.h"

namespace suzuri {

// Opening it starts SDL's audio part (SDL_AUDIODRIVER chooses the driver); with no driver or no
// device, Open fails with SDL's reason and the engine goes on silent.
std::unique_ptr<AudioOutput> CreateSdlAudioOutput();

}  // namespace suzuri
