/*
 * Opens SDL game controllers and plain joysticks into one list whose index is the pad number, and
 * reads each one into a TPadState. In that state, axes 0-7 hold analog values, axes 8-11 hold
 * points of view, and a pressed button is set to 0x80. Open starts the subsystems once and puts
 * force-feedback pads first. DevicesChanged, run on plug events, drops detached pads and appends
 * newly seen ones. Every public method and the destructor hold one mutex over the list.
 */
#include "platform/sdl/SdlPads.h"

#include <SDL.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace suzuri {

namespace {

// The point-of-view value of a hat, in hundredths of degrees clockwise from up.
int32_t HatToPov(Uint8 hat) {
    // Any combination not listed reads as centred; for example, up and down together (bits 1|4)
    // give kPadPovCentred.
    switch (hat) {
        case SDL_HAT_UP:
            return 0;
        case SDL_HAT_RIGHTUP:
            return 4500;
        case SDL_HAT_RIGHT:
            return 9000;
        case SDL_HAT_RIGHTDOWN:
            return 13500;
        case SDL_HAT_DOWN:
            return 18000;
        case SDL_HAT_LEFTDOWN:
            return 22500;
        case SDL_HAT_LEFT:
            return 27000;
        case SDL_HAT_LEFTUP:
            return 31500;
        default:
            return kPadPovCentred;
    }
}

class SdlPadSource : public PadSource {
  public:
    ~SdlPadSource() override {
        std::lock_guard lock(lock_);
        for (Pad& p : pads_) Close(p);
        pads_.clear();
        // Quits only when this object's Open started the subsystems.
        if (started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK);
    }

    bool Open() override {
        std::lock_guard lock(lock_);
        // A second Open neither starts anything nor rescans.
        if (started_) return true;
        // On failure started_ stays false, so a later Open can try again.
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK) != 0) return false;
        started_ = true;
        // Pads with force feedback come first, as the pad numbering has always had them.
        const bool haptics = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
        std::vector<Pad> withFeedback, rest;
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            Pad p = OpenPad(i);
            // A device that cannot be opened gets no pad number.
            if (!p.joystick) continue;
            bool feedback = haptics && SDL_JoystickIsHaptic(p.joystick) == SDL_TRUE;
            (feedback ? withFeedback : rest).push_back(p);
        }
        if (haptics) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
        pads_ = std::move(withFeedback);
        // Within each group, SDL's device order is kept.
        pads_.insert(pads_.end(), rest.begin(), rest.end());
        return true;
    }

    void DevicesChanged() override {
        std::lock_guard lock(lock_);
        // Device news before Open is ignored.
        if (!started_) return;
        // Removing a detached pad shifts the numbers of the pads after it down by one.
        std::erase_if(pads_, [](Pad& p) {
            if (SDL_JoystickGetAttached(p.joystick)) return false;
            Close(p);
            return true;
        });
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            // Instance ids stay the same when device indices move, so a device already held is not
            // opened twice.
            const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
            const bool known = std::any_of(pads_.begin(), pads_.end(), [id](const Pad& p) {
                return SDL_JoystickInstanceID(p.joystick) == id;
            });
            if (known) continue;
            Pad p = OpenPad(i);
            // New pads go last, whether or not they have force feedback.
            if (p.joystick) pads_.push_back(p);
        }
    }

    int PadCount() override {
        std::lock_guard lock(lock_);
        return static_cast<int>(pads_.size());
    }

    std::string PadName(int index) override {
        std::lock_guard lock(lock_);
        if (index < 0 || static_cast<size_t>(index) >= pads_.size()) return {};
        return pads_[static_cast<size_t>(index)].name;
    }

    bool ReadPad(int index, TPadState& out) override {
        std::lock_guard lock(lock_);
        if (index < 0 || static_cast<size_t>(index) >= pads_.size()) return false;
        const Pad& p = pads_[static_cast<size_t>(index)];
        // A pad that is unplugged but not yet removed reads false and leaves `out` untouched.
        if (!SDL_JoystickGetAttached(p.joystick)) return false;
        out = TPadState{};
        // Points of view start centred, because 0 would mean up.
        out.axes[8] = out.axes[9] = out.axes[10] = out.axes[11] = kPadPovCentred;
        if (p.controller)
            ReadController(p.controller, out);
        else
            ReadJoystick(p.joystick, out);
        return true;
    }

  private:
    // `controller` is set only for a game controller; its `joystick` then belongs to the
    // controller and is closed with it.
    struct Pad {
        SDL_GameController* controller = nullptr;
        SDL_Joystick* joystick = nullptr;
        std::string name;
    };

    // Device `index` as a game controller when SDL knows its layout, else as a joystick; no
    // joystick when it cannot be opened.
    static Pad OpenPad(int index) {
        Pad p;
        if (SDL_IsGameController(index)) {
            p.controller = SDL_GameControllerOpen(index);
            if (p.controller) p.joystick = SDL_GameControllerGetJoystick(p.controller);
        } else {
            p.joystick = SDL_JoystickOpen(index);
        }
        if (p.joystick) {
            const char* name = SDL_JoystickName(p.joystick);
            p.name = name ? name : "";
        }
        return p;
    }

    static void Close(Pad& p) {
        if (p.controller) {
            SDL_GameControllerClose(p.controller);
        } else if (p.joystick) {
            SDL_JoystickClose(p.joystick);
        }
        // Nulling both pointers makes a second Close do nothing.
        p.controller = nullptr;
        p.joystick = nullptr;
    }

    // A known layout: sticks and triggers on the six axes, the face, shoulder and menu buttons
    // in the usual order, the direction pad as the first point of view.
    static void ReadController(SDL_GameController* c, TPadState& out) {
        // The index in this table is the TPadState axis; axes 6 and 7 stay 0 for a controller.
        const SDL_GameControllerAxis axes[6] = {
            SDL_CONTROLLER_AXIS_LEFTX,       SDL_CONTROLLER_AXIS_LEFTY,
            SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_RIGHTX,
            SDL_CONTROLLER_AXIS_RIGHTY,      SDL_CONTROLLER_AXIS_TRIGGERRIGHT};
        for (size_t i = 0; i < 6; ++i) out.axes[i] = SDL_GameControllerGetAxis(c, axes[i]);
        const SDL_GameControllerButton buttons[] = {SDL_CONTROLLER_BUTTON_A,
                                                    SDL_CONTROLLER_BUTTON_B,
                                                    SDL_CONTROLLER_BUTTON_X,
                                                    SDL_CONTROLLER_BUTTON_Y,
                                                    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
                                                    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
                                                    SDL_CONTROLLER_BUTTON_BACK,
                                                    SDL_CONTROLLER_BUTTON_START,
                                                    SDL_CONTROLLER_BUTTON_LEFTSTICK,
                                                    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
                                                    SDL_CONTROLLER_BUTTON_GUIDE};
        for (size_t i = 0; i < std::size(buttons); ++i) {
            // The index in this table is the button number. The direction pad is left out here and
            // goes into the point of view below.
            if (SDL_GameControllerGetButton(c, buttons[i])) out.buttons[i] = 0x80;
        }
        // The direction buttons are combined into hat bits; for example, up and right give
        // SDL_HAT_RIGHTUP, which becomes 4500.
        Uint8 hat = SDL_HAT_CENTERED;
        if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_UP)) hat |= SDL_HAT_UP;
        if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN)) hat |= SDL_HAT_DOWN;
        if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT)) hat |= SDL_HAT_LEFT;
        if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) hat |= SDL_HAT_RIGHT;
        out.axes[8] = HatToPov(hat);
    }

    // Any other joystick: its first six axes, then two sliders, its hats and buttons in order.
    static void ReadJoystick(SDL_Joystick* j, TPadState& out) {
        // Capped at 8 so that axes cannot spill into the point-of-view slots 8-11.
        const int axes = std::min(SDL_JoystickNumAxes(j), 8);
        for (int i = 0; i < axes; ++i) out.axes[static_cast<size_t>(i)] = SDL_JoystickGetAxis(j, i);
        // At most four hats, in slots 8-11.
        const int hats = std::min(SDL_JoystickNumHats(j), 4);
        for (int i = 0; i < hats; ++i) {
            out.axes[static_cast<size_t>(8 + i)] = HatToPov(SDL_JoystickGetHat(j, i));
        }
        // Buttons beyond kPadButtons are ignored.
        const int buttons = std::min(SDL_JoystickNumButtons(j), kPadButtons);
        for (int i = 0; i < buttons; ++i) {
            if (SDL_JoystickGetButton(j, i)) out.buttons[static_cast<size_t>(i)] = 0x80;
        }
    }

    std::mutex lock_;
    bool started_ = false;
    std::vector<Pad> pads_;
};

}  // namespace

// Nothing in SDL is touched until Open is called.
std::unique_ptr<PadSource> CreateSdlPadSource() {
    return std::make_unique<SdlPadSource>();
}

}  // namespace suzuri
