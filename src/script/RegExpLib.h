// Regular expressions for scripts: a small Perl-style front end over PCRE2.
//
// Expressions are written as in Perl: "m/pattern/flags" (the "m" may be left out when the delimiter
// is "/"), "s/pattern/replacement/flags", "tr/from/to/flags" and, for splitting, "/pattern/flags".
// Any non-alphanumeric delimiter may stand for "/"; bracketing delimiters pair up as in Perl
// ("s{a}{b}"). Flags: g (all matches), i (ignore case), m (multi-line), s (dot matches line
// breaks), x (extended); tr takes c, d, s (and r, which changes nothing). Texts and results are
// CP932; matching runs on UTF-8 in PCRE2's UTF mode so that a two-byte character is never split.
// Text that is not valid CP932 never fails: each stray byte counts as one character and comes back
// unchanged (results are cut from the original bytes). The i flag folds ASCII letters only.
// Compiled expressions are cached, so calling the same expression on every line is cheap. A
// malformed expression, or a match that backtracks too long, gives ok=false with a CP932 error text
// that ends in ":" followed by the expression. docs/scripting.md describes the syntax for game
// makers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace suzuri {

struct RegExpResult {
    bool ok = true;                  // false: the expression could not be compiled or used
    std::string error;               // CP932 text of the fault when !ok
    std::vector<std::string> parts;  // matched parts / split pieces, CP932
};

// Match ("m/.../"): parts are the whole match followed by each capture group (with g: every
// match's whole text). Empty parts when there is no match.
RegExpResult RegExpMatch(std::string_view expression, std::string_view text);

// Substitution ("s/.../.../") or translation ("tr/.../.../"): nullopt when nothing matched (or no
// character of the text is in the tr search list); the substituted text otherwise.
struct RegExpSubst {
    bool ok = true;
    std::string error;
    std::optional<std::string> result;
};
RegExpSubst RegExpSubstitute(std::string_view expression, std::string_view text);

// Split ("/.../" or "m/.../"): the pieces of text between matches, at most `limit` pieces
// (0 = no limit); the last piece keeps the rest. As in Perl, a match must take at least one
// character past the start of the current piece, and without a limit empty pieces at the end are
// dropped. Groups do not add pieces. An empty text gives no pieces.
RegExpResult RegExpSplit(std::string_view expression, std::string_view text, size_t limit = 0);

}  // namespace suzuri
