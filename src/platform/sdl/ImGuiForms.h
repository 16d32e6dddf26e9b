// Form dialogs drawn with Dear ImGui on an SDL renderer: inside the game window as a modal nested
// loop, or offscreen into a picture (the headless runner's dialog shots) through SDL's software
// renderer on a memory surface, which needs no display. Only this backend's .cpp files include
// SDL or ImGui headers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Form.h"

struct SDL_Window;
struct SDL_Renderer;

namespace suzuri {

class ImGuiForms {
  public:
    ImGuiForms();
    ~ImGuiForms();
    ImGuiForms(const ImGuiForms&) = delete;
    ImGuiForms& operator=(const ImGuiForms&) = delete;

    // Shows the form over what `backdrop` draws (the game's last picture) until a button closes
    // it. Events of the window are the form's meanwhile; closing the window counts as the form's
    // close box. A hidden window is shown once the first frame of the form is drawn.
    // `stop`, asked every frame, closes the form as its close box when it says so.
    FormOutcome RunModal(SDL_Window* window, SDL_Renderer* renderer, Form& form, FormLogic& logic,
                         const std::function<void()>& backdrop, const std::function<bool()>& stop);

    // The ImGui context, its font atlas and the drawing (ImGuiForms.cpp).
    class Painter;

  private:
    std::unique_ptr<Painter> painter_;
};

}  // namespace suzuri
