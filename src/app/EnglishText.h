// English beside the engine's Japanese messages, for game makers who do not read Japanese. The
// messages themselves never change (the error log, ERRORLOG.txt and the error display keep them
// byte for byte); the runner and the script check print an English line after each one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace suzuri {

// One message the engine writes, by a key of its own: the Japanese words as they stand in the
// message (UTF-8) and their English.
struct TEnglishPhrase {
    std::string_view key;
    std::string_view japanese;
    std::string_view english;
};

// Every phrase known, longest Japanese first within a message's reading (see EnglishLine).
const TEnglishPhrase* EnglishPhrases(size_t& count);

// The English line for a message in UTF-8: its known phrases replaced by their English, the
// full-width colon and brackets by ASCII ones, and the rest (file names, labels, commands) kept.
// Nullopt when the message holds no known phrase (it is English already, or unknown).
std::optional<std::string> EnglishLine(std::string_view utf8Message);

// Whether English lines are wanted: "--lang en" or "--lang ja" when given (the value must be one
// of those; anything else is reported by the caller as a bad command line), else the locale
// (LC_ALL, then LC_MESSAGES, then LANG: the first that is set and not empty) — a locale starting
// with "ja" means Japanese only.
bool WantEnglishLines(std::string_view langOption);

// "  (en) " followed by the English of the message and a line end; empty when there is none or
// English is not wanted.
std::string EnglishNote(std::string_view utf8Message, bool wanted);

}  // namespace suzuri
