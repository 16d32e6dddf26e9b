// A form dialog as a backend draws it: pages of controls (lists, sliders, check boxes, text fields,
// buttons, colour swatches, pictures, text blocks) and a row of closing buttons. The form says
// what is shown; what the controls mean, and what a change does, belongs to a `FormLogic` above
// the platform. Backends only fill the controls' values from the player (or an answers file) and
// call the logic back, so the same form runs in a window, full screen, and headless.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace suzuri {

enum class FormControlKind {
    Label,    // text (`text`), optionally coloured
    Choice,   // drop-down list: `items`, `value` = index
    List,     // list box: `items`, `value` = index or -1 (nothing selected)
    Slider,   // `value` between `minimum` and `maximum`; `text` is the label beside it
    Check,    // check box: `value` 0 or 1
    Text,     // one-line text field: `text`
    Memo,     // multi-line text: `text` (read-only unless `editable`)
    Button,   // pressed: FormLogic::Pressed
    Colour,   // colour swatch with a picker: `value` = 0xRRGGBB
    Picture,  // `pixels` (ARGB, `width` × `height`)
    Group,    // a heading that starts a framed group of the controls after it
};

struct FormControl {
    std::string id;  // ASCII; the name an answers file uses
    FormControlKind kind = FormControlKind::Label;
    std::string label;               // CP932: shown beside or on the control
    std::string text;                // CP932
    std::vector<std::string> items;  // CP932
    int value = 0;
    int minimum = 0;
    int maximum = 10;
    bool visible = true;
    bool enabled = true;
    bool editable = true;    // Memo
    bool sameLine = false;   // placed to the right of the control before it
    bool activated = false;  // List: the entry was double-clicked (acts as the default button)
    bool focus = false;      // Text: has the keyboard when the form opens; Enter in it is the
                             // default button
    int width = 0;           // Picture size; for other kinds a width in points (0: the backend's)
    int height = 0;
    uint32_t colour = 0;  // Label text colour as 0xRRGGBB; 0: the theme's
    std::vector<uint32_t> pixels;
    uint32_t revision = 0;  // Picture: bumped when `pixels` change
};

// A control of that kind with its id and label; every other field keeps its default.
inline FormControl MakeControl(std::string id, FormControlKind kind, std::string label = {}) {
    FormControl c;
    c.id = std::move(id);
    c.kind = kind;
    c.label = std::move(label);
    return c;
}

struct FormPage {
    std::string id;     // ASCII
    std::string title;  // CP932 tab name
    bool visible = true;
    std::vector<FormControl> controls;
};

struct Form {
    std::string id;       // ASCII, printed by the headless backend
    std::string caption;  // CP932
    int width = 480;      // points
    int height = 360;
    // One page with an empty title shows no tabs.
    std::vector<FormPage> pages;
    int page = 0;  // the page shown; backends keep it in step with the player's choice
    // The closing row. A button's id is also the answer word that presses it.
    std::vector<FormControl> buttons;
    std::string defaultButton;  // Enter (and a double-clicked list entry)
    std::string closeButton;    // Escape and the close box; the form closes whatever it answers
    // The answer when none can be had (headless with no answer left for it).
    std::string fallbackButton;
    int tickMs = 0;  // FormLogic::Tick interval; 0 for none
    // Text (CP932) a logic wants on the clipboard; the backend puts it there and clears it.
    std::string clipboard;

    FormControl* Find(std::string_view id);
    const FormControl* Find(std::string_view id) const;
    // The index of the page with this id, or -1.
    int PageIndex(std::string_view id) const;
    // The page shown, made visible and valid: the first visible page when it is not.
    void ClampPage();
};

class FormLogic {
  public:
    virtual ~FormLogic() = default;
    // The player changed a control; its new value is already in it.
    virtual void Changed(Form& form, FormControl& control) = 0;
    // A button (in a page or the closing row) was pressed; true closes the form with it.
    virtual bool Pressed(Form& form, FormControl& button) = 0;
    // Every `tickMs` while the form is shown, with the time gone since the last call.
    virtual void Tick(Form& /*form*/, int /*elapsedMs*/) {}
    // Another page was chosen (`form.page` holds it).
    virtual void PageShown(Form& /*form*/) {}
};

// The result of a form: the id of the button that closed it.
struct FormOutcome {
    std::string button;
};

// The form as it looks now, drawn as the window shows it at its own size (ARGB, width × height),
// offscreen: SDL's software renderer on a memory surface, so no display is needed. Empty, with
// `error` set, when it cannot be drawn.
std::vector<uint32_t> DrawFormPicture(const Form& form, int& width, int& height,
                                      std::string& error);

}  // namespace suzuri
