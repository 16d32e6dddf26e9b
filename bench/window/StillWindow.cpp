// The window benchmark's anchor: the least an SDL program pays to keep a still picture on screen
// at a frame rate. One window of the given size, one streaming texture filled once, and every
// frame a copy and a present, paced by sleeping until the next frame. It ends after the given
// number of seconds.
//
// With "wake" it opens nothing and only sleeps to the start of every frame: the floor of any
// program that wakes once a frame on this machine (the kernel's wake-up and task switch), which a
// still screen cannot go below.
//
//   suzuri_still_window WIDTH HEIGHT FPS SECONDS
//   suzuri_still_window wake FPS SECONDS
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Sleeps to the start of the next frame; a frame that ran late starts the count again.
void SleepToNextFrame(uint32_t& next, uint32_t interval) {
    next += interval;
    const int32_t wait = static_cast<int32_t>(next - SDL_GetTicks());
    if (wait > 0) {
        SDL_Delay(static_cast<uint32_t>(wait));
    } else {
        next = SDL_GetTicks();
    }
}

int WakeOnly(int fps, int seconds) {
    if (fps <= 0 || seconds <= 0) return 2;
    const uint32_t interval = 1000u / static_cast<uint32_t>(fps);
    const uint32_t end = SDL_GetTicks() + static_cast<uint32_t>(seconds) * 1000u;
    uint32_t next = SDL_GetTicks();
    while (static_cast<int32_t>(SDL_GetTicks() - end) < 0) {
        SleepToNextFrame(next, interval);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "wake") == 0) {
        return WakeOnly(std::atoi(argv[2]), std::atoi(argv[3]));
    }
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT FPS SECONDS | wake FPS SECONDS\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    const int fps = std::atoi(argv[3]);
    const int seconds = std::atoi(argv[4]);
    if (width <= 0 || height <= 0 || fps <= 0 || seconds <= 0) return 2;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window =
        SDL_CreateWindow("still", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                        SDL_TEXTUREACCESS_STREAMING, width, height)
                                    : nullptr;
    if (!texture) {
        std::fprintf(stderr, "window: %s\n", SDL_GetError());
        return 1;
    }
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0xFF336699u);
    SDL_UpdateTexture(texture, nullptr, pixels.data(), width * 4);

    const uint32_t interval = 1000u / static_cast<uint32_t>(fps);
    const uint32_t end = SDL_GetTicks() + static_cast<uint32_t>(seconds) * 1000u;
    uint32_t next = SDL_GetTicks();
    bool running = true;
    while (running && static_cast<int32_t>(SDL_GetTicks() - end) < 0) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) running = false;
        }
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        SleepToNextFrame(next, interval);
    }
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
