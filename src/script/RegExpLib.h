// Regular expressions for scripts: a small Perl-style front end over PCRE2.
//
// Expressions are written as in Perl: "m/pattern/flags" (the "m" may be left out when the delimiter
// is "/"), "s/pattern/replacement/flags", "tr/from/to/flags" and, for splitting, "/pattern/flags".
// Any non-alphanumeric delimiter may stand for "/"; bracketing delimiters pair up as in Perl
// ("s{a}{b}"). Flags: g (all matches), i (ignore case), m (multi-line), s (dot matches line breaks),
// x (extended). Texts and results are CP932; matching runs on UTF-8 in PCRE2's UTF mode so that a
// two-byte character is never split.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace suzuri {

struct RegExpResult {
    bool ok = true;             // false: the expression could not be compiled or used
    std::string error;          // CP932 text of the fault when !ok
    std::vector<std::string> parts;  // matched parts / split pieces, CP932
};

// Match ("m/.../"): parts are the whole match followed by each capture group (with g: every
// match's whole text). Empty parts when there is no match.
RegExpResult RegExpMatch(std::string_view expression, std::string_view text);

// Substitution ("s/.../.../") or translation ("tr/.../.../"): nullopt when nothing matched (or
// nothing was translated); the substituted text otherwise.
struct RegExpSubst {
    bool ok = true;
    std::string error;
    std::optional<std::string> result;
};
RegExpSubst RegExpSubstitute(std::string_view expression, std::string_view text);

// Split ("/.../" or "m/.../"): the pieces of text between matches, at most `limit` pieces
// (0 = no limit); the last piece keeps the rest.
RegExpResult RegExpSplit(std::string_view expression, std::string_view text, size_t limit = 0);

}  // namespace suzuri
