/*
 * Turns an expression text into postfix items. Compile first checks whether the text has any
 * operator; if not, it keeps the trimmed text as a single operand. Otherwise Compiler::Tokenise
 * splits the text into depth-0 tokens, and Fold merges operators pass by pass into one
 * semicolon-joined postfix text, opening round-bracket operands recursively through Postfix.
 * Compile then cuts that text at semicolons outside quotes into operator items and MakeOperand
 * operands. The Compiler writes its "++"/"--" pre-actions, the bracket error and the too-deep flag
 * straight into the Compiled it was given.
 */
#include "script/ExpressionCompiler.h"

#include "base/Sjis.h"
// Compiled forms own their integer programs.
#include "script/IntegerProgram.h"

namespace suzuri::calc_detail {

namespace {

// Fold sets tooDeep once it is called at a nesting level above this.
constexpr int kMaxBrackets = 200;  // bracket groups inside bracket groups

bool IsOperatorChar(unsigned char c) {
    switch (c) {
        case '!':
        case '%':
        case '&':
        case '*':
        case '+':
        case '-':
        case '/':
        case '<':
        case '=':
        case '>':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

// Drops every byte up to the space, inner ones included, so "a b" becomes "ab".
std::string RemoveBlanks(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (static_cast<unsigned char>(c) > ' ') out += c;
    return out;
}

// Position of the bracket that closes the group opening at open (round and square brackets
// nest, double quotes hide both), or npos when it never closes.
size_t MatchingClose(std::string_view s, size_t open) {
    int depth = 0;
    bool quote = false;
    // Scanning starts on the opening bracket itself, so depth is 1 after the first step. Example:
    // "a(b[c])" opened at 1 gives depth 1, 2, 1, then 0 at index 6. Any closer matches any opener.
    for (size_t i = open; i < s.size(); i += CharLength(s, i)) {
        // Two-byte characters are stepped over whole, so their second byte is never read as a
        // bracket or quote.
        if (CharLength(s, i) == 2) continue;
        char c = s[i];
        if (c == '"') {
            quote = !quote;
        } else if (!quote && (c == '(' || c == '[')) {
            ++depth;
        } else if (!quote && (c == ')' || c == ']')) {
            if (--depth == 0) return i;
        }
    }
    return std::string_view::npos;
}

// Splits at commas outside quotes and brackets.
std::vector<std::string> SplitArguments(std::string_view s) {
    std::vector<std::string> out;
    int depth = 0;
    bool quote = false;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); i += CharLength(s, i)) {
        if (CharLength(s, i) == 2) continue;
        char c = s[i];
        if (c == '"') {
            quote = !quote;
        } else if (!quote && (c == '(' || c == '[')) {
            ++depth;
        } else if (!quote && (c == ')' || c == ']')) {
            --depth;
        } else if (!quote && depth == 0 && c == ',') {
            // The pieces are not trimmed. Example: "1,(2,3),\"a,b\"" gives "1", "(2,3)" and
            // "\"a,b\"".
            out.emplace_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    // The text after the last comma is always added, so an empty text still gives one empty piece.
    out.emplace_back(s.substr(start));
    return out;
}

}  // namespace

std::string_view Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

Reference ParseReference(std::string_view token) {
    Reference r;
    // The name ends at the first single-byte round or square bracket or double quote, or else at
    // the end of the token.
    size_t stop = token.size();
    for (size_t i = 0; i < token.size(); i += CharLength(token, i)) {
        char c = token[i];
        if (CharLength(token, i) == 1 && (c == '(' || c == '[' || c == '"')) {
            stop = i;
            break;
        }
    }
    r.name = RemoveBlanks(token.substr(0, stop));
    size_t open = std::string_view::npos;
    bool quote = false;
    // Finds the first bracket outside quotes; text after its matching close is ignored.
    for (size_t i = stop; i < token.size(); i += CharLength(token, i)) {
        if (CharLength(token, i) == 2) continue;
        char c = token[i];
        if (c == '"') quote = !quote;
        if (!quote && (c == '(' || c == '[')) {
            open = i;
            break;
        }
    }
    if (open == std::string_view::npos) return r;
    size_t close = MatchingClose(token, open);
    std::string_view inner = token.substr(
        open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
    // A blank-only group leaves indices empty. Example: "a [1, 2]" gives name "a" and indices "1"
    // and " 2".
    if (!Trim(inner).empty()) r.indices = SplitArguments(inner);
    return r;
}

// The pass (1 tightest .. 7 loosest) an operator token folds in, or 0.
int PassOf(std::string_view t, Op* op = nullptr) {
    struct Entry {
        const char* text;
        Op op;
        int pass;
    };
    static const Entry kOps[] = {
        {"*", Op::Mul, 1},   {"/", Op::Div, 1},  {"%", Op::Mod, 1},    {"+", Op::Add, 2},
        {"-", Op::Sub, 2},   {"<<", Op::Shl, 3}, {">>", Op::Shr, 3},   {"&", Op::And, 4},
        {"^", Op::Xor, 4},   {"|", Op::Or, 4},   {"==", Op::Eq, 5},    {"!=", Op::Ne, 5},
        {"<=", Op::Le, 5},   {">=", Op::Ge, 5},  {"<", Op::Lt, 5},     {">", Op::Gt, 5},
        {"&&", Op::LAnd, 6}, {"||", Op::LOr, 6}, {"=", Op::Assign, 7},
    };
    // Every operator in the table is one or two characters, so longer or empty tokens are never
    // operators.
    if (t.empty() || t.size() > 2) return 0;
    for (const Entry& e : kOps) {
        if (t == e.text) {
            if (op) *op = e.op;
            return e.pass;
        }
    }
    return 0;
}

// A literal's working form: decimal texts that read back unchanged stay numbers.
Val LiteralVal(const TReturnValue& v) {
    // Only an integer whose text equals IntToText of its value becomes a Decimal Val with no
    // stored text; any other spelling keeps its own text through From.
    if (v.type == kValueInteger && IntToText(v.integer) == v.text) return Val::Int(v.integer);
    return Val::From(v);
}

Operand MakeOperand(std::string text) {
    Operand op;
    op.text = std::move(text);
    const std::string& t = op.text;
    if (t.empty()) return op;
    if (t[0] == '"') {
        size_t close = t.find('"', 1);
        std::string_view body(t);
        // The body runs to the next double quote, or to the end when none follows.
        body = body.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        // Three single quotes are how a double quote is written inside a string.
        std::string s;
        s.reserve(body.size());
        for (size_t p = 0; p < body.size();) {
            if (body.substr(p, 3) == "'''") {
                s += '"';
                p += 3;
            } else {
                s += body[p++];
            }
        }
        op.kind = Operand::Literal;
        op.literal = Val::From(TReturnValue::String(std::move(s)));
        return op;
    }
    char c = t[0];
    // A leading sign or '$' only suggests a number; text that ParseInt64Literal rejects falls
    // through to a variable reference.
    if ((c >= '0' && c <= '9') || c == '$' || c == '+' || c == '-') {
        if (auto v = ParseInt64Literal(t)) {
            op.kind = Operand::Literal;
            op.literal = LiteralVal({kValueInteger, LiteralToInt32(*v), t});
            return op;
        }
    }
    Reference r = ParseReference(t);
    op.kind = Operand::Variable;
    op.name = std::move(r.name);
    char buf[64];
    std::string spill;
    // The folded name may be written into buf or spill, so it is copied into the operand before
    // both go out of scope.
    op.folded.assign(FoldVariableName(op.name, buf, sizeof buf, spill));
    op.indexTexts = std::move(r.indices);
    // One empty slot per index text, matching indexTexts in length.
    op.indexCompiled.resize(op.indexTexts.size());
    return op;
}

// Tokenising and folding into postfix text.
class Compiler {
  public:
    explicit Compiler(Compiled& out) : out_(out) {}

    struct Tok {
        std::string text;
        bool folded;  // already postfix; never opened again as a bracket group
    };

    void Tokenise(std::string_view s, std::vector<Tok>& tokens) {
        int depth = 0;
        bool quote = false;
        // True at the start and after each operator: a '+' or '-' seen then is unary.
        bool expectOperand = true;
        std::string cur;
        auto flush = [&] {
            if (!cur.empty()) tokens.push_back({std::move(cur), false});
            cur.clear();
        };
        size_t n = s.size();
        for (size_t i = 0; i < n;) {
            size_t len = CharLength(s, i);
            unsigned char c = static_cast<unsigned char>(s[i]);
            // A two-byte character always joins the current token, even inside brackets or quotes.
            if (len == 2) {
                cur.append(s.substr(i, 2));
                if (depth == 0) expectOperand = false;
                i += 2;
                continue;
            }
            // An open quote counts as one depth level, so operators and blanks inside a string
            // stay in the token.
            if (c == '"') {
                depth += quote ? -1 : 1;
                quote = !quote;
                cur += static_cast<char>(c);
                expectOperand = false;
                ++i;
                continue;
            }
            if (!quote && (c == '(' || c == '[' || c == ')' || c == ']')) {
                depth += (c == '(' || c == '[') ? 1 : -1;
                cur += static_cast<char>(c);
                expectOperand = false;
                ++i;
                continue;
            }
            // Inside a group every byte is kept, blanks included; ParseReference and Postfix deal
            // with them later.
            if (depth != 0) {
                cur += static_cast<char>(c);
                ++i;
                continue;
            }
            // Blanks at depth 0 separate nothing; they are dropped.
            if (c < '!') {
                ++i;
                continue;
            }
            if (!IsOperatorChar(c)) {
                cur += static_cast<char>(c);
                expectOperand = false;
                ++i;
                continue;
            }
            flush();
            char next = i + 1 < n ? s[i + 1] : '\0';
            // A unary plus is dropped. A prefix "++" therefore leaves only its operand, both signs
            // being taken as unary.
            if (expectOperand && c == '+') {
                ++i;
                continue;
            }
            // A unary minus becomes "-1 *", which folds in the tightest pass. Example: "-2+3"
            // folds to "-1;2;*;3;+".
            if (expectOperand && c == '-') {
                tokens.push_back({"-1", false});
                tokens.push_back({"*", false});
                ++i;
                continue;
            }
            // A postfix "x++" records "x=x+1" as a pre-action. The operand token stays, and the
            // next operator is read as binary.
            if ((c == '+' || c == '-') && next == static_cast<char>(c) && !tokens.empty()) {
                const std::string& t = tokens.back().text;
                PreAction a;
                a.text = t + "=" + t + (c == '+' ? "+1" : "-1");
                out_.pre.push_back(std::move(a));
                i += 2;
                expectOperand = false;
                continue;
            }
            // At the end of the text next is '\0', so the pair never matches and the operator is
            // taken as one character.
            std::string pair{static_cast<char>(c), next};
            if (next && (pair == "==" || pair == "!=" || pair == "<<" || pair == ">>" ||
                         pair == "<=" || pair == ">=" || pair == "&&" || pair == "||")) {
                tokens.push_back({pair, false});
                i += 2;
            } else {
                tokens.push_back({std::string(1, static_cast<char>(c)), false});
                ++i;
            }
            expectOperand = true;
        }
        flush();
        // Unbalanced brackets or an unclosed quote are reported once, as a pre-action with
        // bracketError set.
        if (depth != 0) {
            PreAction a;
            a.bracketError = true;
            out_.pre.push_back(std::move(a));
        }
    }

    // Folds a token list into the postfix text of its first remaining token.
    std::string Fold(std::vector<Tok> tokens, int level) {
        if (level > kMaxBrackets) {
            out_.tooDeep = true;
            return {};
        }
        for (int pass = 1; pass <= 7 && !out_.tooDeep; ++pass) {
            std::vector<Tok> next;
            next.reserve(tokens.size());
            for (size_t i = 0; i < tokens.size(); ++i) {
                Tok& t = tokens[i];
                // An operator merges only when there is a token to its left and one to its right;
                // otherwise it stays as it is.
                if (!t.folded && PassOf(t.text) == pass && !next.empty() && i + 1 < tokens.size()) {
                    std::string merged = Postfix(std::move(next.back()), level);
                    merged += ';';
                    merged += Postfix(std::move(tokens[i + 1]), level);
                    merged += ';';
                    merged += t.text;
                    next.back() = {std::move(merged), true};
                    // The right operand is used up. Each merge replaces the left token, so
                    // equal-pass operators group from the left: "1-2-3" becomes "1;2;-;3;-".
                    ++i;
                } else {
                    next.push_back(std::move(t));
                }
            }
            tokens = std::move(next);
        }
        // Only the first token left after pass 7 is returned; any tokens after it are dropped.
        return tokens.empty() ? std::string() : std::move(tokens.front().text);
    }

  private:
    // An operand's postfix text: a raw bracket group is tokenised and folded first.
    std::string Postfix(Tok&& t, int level) {
        // Only unfolded tokens starting with '(' are opened. Names with index brackets such as
        // "a[1]" stay raw for ParseReference.
        if (t.folded || t.text.empty() || t.text[0] != '(') return std::move(t.text);
        size_t close = MatchingClose(t.text, 0);
        std::string_view inner(t.text);
        // An unclosed group runs to the end of the token. Its own pre-actions go into the same
        // Compiled.
        inner =
            inner.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        std::vector<Tok> tokens;
        Tokenise(inner, tokens);
        return Fold(std::move(tokens), level + 1);
    }

    Compiled& out_;
};

std::unique_ptr<Compiled> Compile(std::string_view text) {
    auto c = std::make_unique<Compiled>();
    if (text.empty()) {
        c->empty = true;
        return c;
    }
    // The last character is not examined: "x-" is still one token.
    bool plain = true;
    for (size_t i = 0; i < text.size(); i += CharLength(text, i)) {
        // The break keeps the last character out of the check, and a one-character text is always
        // plain.
        if (i + CharLength(text, i) >= text.size()) break;
        if (CharLength(text, i) == 2) continue;
        unsigned char ch = static_cast<unsigned char>(text[i]);
        // Square brackets, quotes and '!' alone-free text still count as plain, so "a[1+2]" stays
        // a single operand whose index is compiled later.
        if (IsOperatorChar(ch) || ch == '(' || ch == ')') {
            plain = false;
            break;
        }
    }
    if (plain) {
        c->single = true;
        c->items.push_back({Op::None, MakeOperand(std::string(Trim(text)))});
        return c;
    }
    Compiler compiler(*c);
    std::vector<Compiler::Tok> tokens;
    compiler.Tokenise(text, tokens);
    std::string postfix = compiler.Fold(std::move(tokens), 0);
    // A too-deep form keeps no items, only the flag and any pre-actions already recorded.
    if (c->tooDeep) return c;
    // Split at semicolons outside double quotes.
    bool quote = false;
    size_t start = 0;
    auto add = [&](std::string_view piece) {
        Item item;
        // Pieces that are operator texts become op items; anything else, an empty piece included,
        // becomes an operand.
        if (PassOf(piece, &item.op) == 0) item.operand = MakeOperand(std::string(piece));
        c->items.push_back(std::move(item));
    };
    for (size_t i = 0; i < postfix.size(); i += CharLength(postfix, i)) {
        if (CharLength(postfix, i) == 2) continue;
        // Semicolons inside string literals must not split the postfix text, so quotes are
        // tracked.
        if (postfix[i] == '"') quote = !quote;
        if (!quote && postfix[i] == ';') {
            add(std::string_view(postfix).substr(start, i - start));
            start = i + 1;
        }
    }
    // The final piece is always added, so a non-plain text gives at least one item.
    add(std::string_view(postfix).substr(start));
    return c;
}

}  // namespace suzuri::calc_detail
