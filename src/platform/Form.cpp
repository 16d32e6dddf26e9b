/*
 * Looks up controls by id across every page and then the closing row, finds a page by id, and
 * keeps the shown page on a visible one.
 */
#include "platform/Form.h"

namespace suzuri {

namespace {

// One body serves both Find overloads, and the return type follows F's constness. Page controls
// are searched before the closing row, so a duplicate id finds the page control.
template <typename F>
auto FindIn(F& form, std::string_view id) -> decltype(&form.buttons[0]) {
    for (auto& page : form.pages) {
        for (auto& control : page.controls) {
            if (control.id == id) return &control;
        }
    }
    for (auto& button : form.buttons) {
        if (button.id == id) return &button;
    }
    return nullptr;
}

}  // namespace

FormControl* Form::Find(std::string_view id) {
    return FindIn(*this, id);
}

const FormControl* Form::Find(std::string_view id) const {
    return FindIn(*this, id);
}

int Form::PageIndex(std::string_view id) const {
    for (size_t i = 0; i < pages.size(); ++i) {
        if (pages[i].id == id) return static_cast<int>(i);
    }
    return -1;
}

void Form::ClampPage() {
    if (page >= 0 && static_cast<size_t>(page) < pages.size() &&
        pages[static_cast<size_t>(page)].visible)
        return;
    for (size_t i = 0; i < pages.size(); ++i) {
        if (pages[i].visible) {
            page = static_cast<int>(i);
            return;
        }
    }
    page = 0;
}

}  // namespace suzuri
