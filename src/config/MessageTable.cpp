/*
 * Keeps the message table and the application title in one process-wide state that is built on
 * first use. Placeholders are expanded in a single left-to-right pass that builds a fresh output
 * string.
 */
#include "config/MessageTable.h"

#include "base/KeyValue.h"
#include "base/Sjis.h"

namespace suzuri {

namespace {

struct MessageState {
    TKeyValueText table;
    std::string title{kDefaultApplicationTitle};
};

MessageState& State() {
    static MessageState state;
    return state;
}

bool StartsWithText(std::string_view s, size_t at, std::string_view word) {
    // A placeholder cut off by the end of the text does not match.
    return s.size() - at >= word.size() && SameText(s.substr(at, word.size()), word);
}

}  // namespace

void LoadMessageTable(std::string_view text) {
    State().table.Parse(text);
}

void ClearMessageTable() {
    State().table.Clear();
}

std::string MessageText(std::string_view key) {
    return State().table.Get(key);
}

const std::string& ApplicationTitle() {
    return State().title;
}

void SetApplicationTitle(std::string title) {
    State().title = std::move(title);
}

std::string ExpandPlaceholders(std::string_view text) {
    static constexpr std::string_view kApp = "%%%app";
    static constexpr std::string_view kLineBreak = "%%%n";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (StartsWithText(text, i, kApp)) {
            out += ApplicationTitle();
            i += kApp.size();
        } else if (StartsWithText(text, i, kLineBreak)) {
            out += '\n';
            i += kLineBreak.size();
        } else {
            // Other text advances one whole character at a time, so a match can start only at a
            // character boundary. With the default title, "Quit %%%APP?%%%n" becomes "Quit
            // Suzuri?" followed by a line break.
            size_t n = CharLength(text, i);
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace suzuri
