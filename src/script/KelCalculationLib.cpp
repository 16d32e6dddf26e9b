#include "script/KelCalculationLib.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/Sjis.h"
#include "base/TextConv.h"

namespace suzuri {

namespace {

constexpr int kMaxNesting = 64;             // evaluations inside evaluations (index expressions)
constexpr int kMaxBrackets = 200;           // bracket groups inside bracket groups
constexpr int64_t kStepBudget = 20000;      // work units per top-level call
constexpr size_t kMaxTextLength = 1 << 20;  // longest text "+" and "&" may build
constexpr size_t kCacheLimit = 4096;
constexpr size_t kCacheTextLimit = 1024;

const char kCalcError[] = "計算中エラーが発生しました";
const char kBracketError[] = "カッコが正しく閉じられていません";
const char kUndefined[] = "未定義の変数：";

uint64_t NextCacheGeneration() {
    static uint64_t counter = 0;  // the engine's script side runs on one thread
    return ++counter;
}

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

std::string_view Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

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
    for (size_t i = open; i < s.size(); i += CharLength(s, i)) {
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
            out.emplace_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    out.emplace_back(s.substr(start));
    return out;
}

// A reference split into the name (blanks removed) and the texts of its bracket group.
struct Reference {
    std::string name;
    std::vector<std::string> indices;
};

Reference ParseReference(std::string_view token) {
    Reference r;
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
    if (!Trim(inner).empty()) r.indices = SplitArguments(inner);
    return r;
}

}  // namespace

namespace calc_detail {

enum class Op : uint8_t {
    None,
    Mul,
    Div,
    Mod,
    Add,
    Sub,
    Shl,
    Shr,
    And,
    Xor,
    Or,
    Eq,
    Ne,
    Le,
    Ge,
    Lt,
    Gt,
    LAnd,
    LOr,
    Assign
};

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
    if (t.empty() || t.size() > 2) return 0;
    for (const Entry& e : kOps) {
        if (t == e.text) {
            if (op) *op = e.op;
            return e.pass;
        }
    }
    return 0;
}

struct Compiled;

// The evaluator's working form of a value. An integer's text is mostly its decimal form, or two
// decimal forms joined by "+"; those are kept as numbers and only written out when a text is
// needed, which saves building strings that no one reads.
struct Val {
    enum Rep : uint8_t { Own, Decimal, DecimalPair };
    uint8_t type = kValueNone;
    Rep rep = Own;
    int32_t integer = 0;
    int32_t t1 = 0, t2 = 0;  // the numbers a Decimal or DecimalPair text stands for
    std::string text;        // with Own

    static Val Int(int32_t v) {
        Val out;
        out.type = kValueInteger;
        out.rep = Decimal;
        out.integer = v;
        out.t1 = v;
        return out;
    }
    static Val From(TReturnValue v) {
        Val out;
        out.type = v.type;
        out.integer = v.integer;
        out.text = std::move(v.text);
        return out;
    }
    bool IsNone() const { return type == kValueNone; }
    void SetInt(int32_t v) {
        type = kValueInteger;
        rep = Decimal;
        integer = v;
        t1 = v;
        text.clear();
    }
    void SetNone() {
        type = kValueNone;
        rep = Own;
        integer = 0;
        text.clear();
    }
    size_t TextSizeBound() const { return rep == Own ? text.size() : 24; }
    void AppendText(std::string& out) const {
        char buf[16];
        switch (rep) {
            case Own:
                out += text;
                break;
            case DecimalPair:
                out.append(buf, std::to_chars(buf, buf + sizeof buf, t1).ptr);
                out.append(buf, std::to_chars(buf, buf + sizeof buf, t2).ptr);
                break;
            case Decimal:
                out.append(buf, std::to_chars(buf, buf + sizeof buf, t1).ptr);
                break;
        }
    }
    std::string Text() const {
        if (rep == Own) return text;
        std::string out;
        AppendText(out);
        return out;
    }
    TReturnValue ToValue() && {
        if (rep == Own) return {type, integer, std::move(text)};
        return {type, integer, Text()};
    }
};

// A literal's working form: decimal texts that read back unchanged stay numbers.
Val LiteralVal(const TReturnValue& v) {
    if (v.type == kValueInteger && IntToText(v.integer) == v.text) return Val::Int(v.integer);
    return Val::From(v);
}

// A parsed token: a literal, or a variable reference with its index expressions.
struct Operand {
    enum Kind : uint8_t { Empty, Literal, Variable };
    std::string text;
    Kind kind = Empty;
    Val literal;
    std::string name;
    std::string folded;  // name as the tables compare it
    std::vector<std::string> indexTexts;
    mutable std::vector<std::unique_ptr<Compiled>> indexCompiled;  // filled on first use
    // The last lookup, valid while no table gained or lost a variable.
    mutable int cacheDepth = -1;
    mutable const TValue* cacheShared = nullptr;
    mutable uint64_t cacheGen[3] = {0, 0, 0};
    mutable TValue* cacheTable = nullptr;
    mutable TValueData* cacheData = nullptr;
    mutable TTableKind cacheKind = TTableKind::None;
    // The name's list in the index of each table (local, interpreter, shared), kept so that a
    // lookup after a table changed needs no hashing.
    struct IndexRef {
        TValue* table = nullptr;
        uint64_t epoch = 0;
        const std::vector<TValueData*>* list = nullptr;
    };
    mutable IndexRef lists[3];
};

struct Item {
    Op op = Op::None;
    Operand operand;  // when op is None
};

// Work done while the text was tokenised: "++"/"--" assignments and the unclosed-bracket report.
struct PreAction {
    bool bracketError = false;
    std::string text;
    std::unique_ptr<Compiled> compiled;
};

// The integer program of an expression that needs nothing but integers (see BuildFast). Each
// instruction reads its operands where they are when it runs, as the value stack resolves a token
// only when an operator takes it; an operand is a constant, a variable's element (a slot, looked
// up before the program runs) or the result of an earlier instruction (a register).
enum class FastKind : uint8_t { Const, Slot, Reg };

struct FastArg {
    FastKind kind = FastKind::Const;
    uint16_t index = 0;
};

struct FastIns {
    Op op = Op::None;
    FastArg l, r;  // with Assign, l is the slot written
    uint16_t dst = 0;
    // Filled by BindFast: where l and r are read, and with Assign where the value goes.
    const int32_t* lp = nullptr;
    const int32_t* rp = nullptr;
    int32_t* wp = nullptr;
    int32_t* dp = nullptr;
};

struct FastSlot {
    const Operand* operand = nullptr;
    bool read = false;
    bool write = false;
    uint8_t indexCount = 0;
    int32_t indices[4] = {0, 0, 0, 0};
    // An index that is a plain variable is read just before the program runs (which is the value
    // the evaluation would read, as long as the program writes no index variable): its operand,
    // and where its value is (filled by BindFast). A slot with one is dynamic.
    const Operand* indexVars[4] = {nullptr, nullptr, nullptr, nullptr};
    const int32_t* indexValues[4] = {nullptr, nullptr, nullptr, nullptr};
    bool dynamic = false;
    TValueArrayCustom* array = nullptr;  // filled by BindFast
    int32_t* element = nullptr;          // filled by BindFast, or before each run when dynamic
};

// Width of a result's text in numbers: a value's text is its decimal form (1), or two of them
// joined by "+" or "&" (2); anything else is not kept.
constexpr uint8_t kTextUnknown = 3;

struct FastProgram {
    std::vector<FastIns> ins;
    std::vector<FastSlot> slots;
    std::vector<int32_t> consts;
    std::vector<int32_t> regs, regT1, regT2;
    FastArg result;
    uint8_t resultWidth = kTextUnknown;
    int64_t steps = 0;  // what the ordinary evaluation charges to the step budget
    const int32_t* resultPtr = nullptr;
    bool dynamic = false;  // a slot is
    // The lookups BindFast made are good while these are unchanged.
    bool bound = false;
    bool usable = false;
    int depth = -1;
    const TValue* shared = nullptr;
    uint64_t gen[3] = {0, 0, 0};
};

struct Compiled {
    bool empty = false;
    bool single = false;  // no operator: the trimmed text is one token
    bool tooDeep = false;
    std::vector<PreAction> pre;
    std::vector<Item> items;
    // The integer program: built after the first evaluation (when every index and "++" text has
    // been compiled); given up after a few tries.
    enum FastState : uint8_t { FastUntried, FastBuilt, FastNever };
    FastState fastState = FastUntried;
    uint8_t fastTries = 0;
    std::unique_ptr<FastProgram> fast;
};

Operand MakeOperand(std::string text) {
    Operand op;
    op.text = std::move(text);
    const std::string& t = op.text;
    if (t.empty()) return op;
    if (t[0] == '"') {
        size_t close = t.find('"', 1);
        std::string_view body(t);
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
    op.folded.assign(FoldVariableName(op.name, buf, sizeof buf, spill));
    op.indexTexts = std::move(r.indices);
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
            if (len == 2) {
                cur.append(s.substr(i, 2));
                if (depth == 0) expectOperand = false;
                i += 2;
                continue;
            }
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
            if (depth != 0) {
                cur += static_cast<char>(c);
                ++i;
                continue;
            }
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
            if (expectOperand && c == '+') {
                ++i;
                continue;
            }
            if (expectOperand && c == '-') {
                tokens.push_back({"-1", false});
                tokens.push_back({"*", false});
                ++i;
                continue;
            }
            if ((c == '+' || c == '-') && next == static_cast<char>(c) && !tokens.empty()) {
                const std::string& t = tokens.back().text;
                PreAction a;
                a.text = t + "=" + t + (c == '+' ? "+1" : "-1");
                out_.pre.push_back(std::move(a));
                i += 2;
                expectOperand = false;
                continue;
            }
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
                if (!t.folded && PassOf(t.text) == pass && !next.empty() && i + 1 < tokens.size()) {
                    std::string merged = Postfix(std::move(next.back()), level);
                    merged += ';';
                    merged += Postfix(std::move(tokens[i + 1]), level);
                    merged += ';';
                    merged += t.text;
                    next.back() = {std::move(merged), true};
                    ++i;
                } else {
                    next.push_back(std::move(t));
                }
            }
            tokens = std::move(next);
        }
        return tokens.empty() ? std::string() : std::move(tokens.front().text);
    }

  private:
    // An operand's postfix text: a raw bracket group is tokenised and folded first.
    std::string Postfix(Tok t, int level) {
        if (t.folded || t.text.empty() || t.text[0] != '(') return std::move(t.text);
        size_t close = MatchingClose(t.text, 0);
        std::string_view inner(t.text);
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
        if (i + CharLength(text, i) >= text.size()) break;
        if (CharLength(text, i) == 2) continue;
        unsigned char ch = static_cast<unsigned char>(text[i]);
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
    if (c->tooDeep) return c;
    // Split at semicolons outside double quotes.
    bool quote = false;
    size_t start = 0;
    auto add = [&](std::string_view piece) {
        Item item;
        if (PassOf(piece, &item.op) == 0) item.operand = MakeOperand(std::string(piece));
        c->items.push_back(std::move(item));
    };
    for (size_t i = 0; i < postfix.size(); i += CharLength(postfix, i)) {
        if (CharLength(postfix, i) == 2) continue;
        if (postfix[i] == '"') quote = !quote;
        if (!quote && postfix[i] == ';') {
            add(std::string_view(postfix).substr(start, i - start));
            start = i + 1;
        }
    }
    add(std::string_view(postfix).substr(start));
    return c;
}

// Turns a compiled expression into an integer program, walking its postfix items as Run does and
// keeping, for every stack entry, where its value will be. Fails on anything Run would treat
// other than as plain integers: string literals, empty tokens, a missing operand, an assignment
// to something other than a variable token, indices that are not literals, a full stack, or a
// part not compiled yet (Run compiles indices and "++" texts when it first reaches them).
class FastBuilder {
  public:
    explicit FastBuilder(FastProgram& p) : p_(p) {}

    struct Entry {
        bool token = false;  // still the operand itself, read when an operator takes it
        const Operand* operand = nullptr;
        FastArg arg;  // when not a token
        uint8_t width = 1;
    };

    // Adds c, run as Run runs it; its final value is stored in *result unless result is null.
    bool Add(const Compiled& c, Entry* result) {
        if (c.empty || c.tooDeep) return false;
        p_.steps += 1;  // Run's own step
        if (c.single) {
            Entry e{true, &c.items[0].operand, {}, 1};
            if (!Resolve(e)) return false;
            if (result) *result = e;
            return true;
        }
        for (const PreAction& a : c.pre) {
            if (a.bracketError || !a.compiled || !Add(*a.compiled, nullptr)) return false;
        }
        std::vector<Entry> stack;
        for (const Item& item : c.items) {
            if (item.op == Op::None) {
                if (stack.size() >= static_cast<size_t>(TBasicValueStack<Val>::kCapacity))
                    return false;
                if (item.operand.kind == Operand::Empty) return false;
                stack.push_back({true, &item.operand, {}, 1});
                continue;
            }
            if (stack.size() < 2) return false;
            Entry& right = stack[stack.size() - 1];
            Entry& left = stack[stack.size() - 2];
            if (!Resolve(right)) return false;
            FastIns ins;
            ins.op = item.op;
            ins.r = right.arg;
            if (item.op == Op::Assign) {
                if (!left.token) return false;
                int slot = Slot(*left.operand, false);
                if (slot < 0) return false;
                ins.l = {FastKind::Slot, static_cast<uint16_t>(slot)};
                p_.ins.push_back(ins);
                left = {false, nullptr, Const(1), 1};  // an assignment's value is 1
                stack.pop_back();
                continue;
            }
            if (!Resolve(left)) return false;
            ins.l = left.arg;
            ins.dst = static_cast<uint16_t>(stack.size() - 2);
            uint8_t width = left.width;
            if (item.op == Op::Add || item.op == Op::And) {
                width = (left.width == 1 && right.width == 1) ? 2 : kTextUnknown;
            }
            p_.ins.push_back(ins);
            left = {false, nullptr, {FastKind::Reg, ins.dst}, width};
            regCount_ = std::max<size_t>(regCount_, ins.dst + 1u);
            stack.pop_back();
        }
        if (stack.size() != 1 || !Resolve(stack[0])) return false;
        if (result) *result = stack[0];
        return true;
    }

    size_t RegCount() const { return regCount_; }

  private:
    FastArg Const(int32_t v) {
        p_.consts.push_back(v);
        return {FastKind::Const, static_cast<uint16_t>(p_.consts.size() - 1)};
    }

    // A token becomes a constant or a slot read when an operator takes it.
    bool Resolve(Entry& e) {
        if (!e.token) return true;
        const Operand& op = *e.operand;
        e.token = false;
        if (op.kind == Operand::Literal) {
            if (op.literal.type != kValueInteger) return false;
            e.arg = Const(op.literal.integer);
            e.width = op.literal.rep == Val::Decimal ? 1 : kTextUnknown;
            return true;
        }
        int slot = Slot(op, true);
        if (slot < 0) return false;
        e.arg = {FastKind::Slot, static_cast<uint16_t>(slot)};
        e.width = 1;
        return true;
    }

    // A variable element read or written: its indices must be literals (evaluated here once) or
    // plain variables (at most four indices then).
    int Slot(const Operand& op, bool read) {
        if (op.kind != Operand::Variable || p_.slots.size() >= 0xFFFF) return -1;
        FastSlot slot;
        slot.operand = &op;
        slot.read = read;
        slot.write = !read;
        for (const std::unique_ptr<Compiled>& index : op.indexCompiled) {
            if (!index || !index->single) return -1;
            const Operand& term = index->items[0].operand;
            // EvalIndices keeps the last four.
            if (slot.indexCount == 4) {
                if (slot.dynamic) return -1;
                std::copy(slot.indices + 1, slot.indices + 4, slot.indices);
                --slot.indexCount;
            }
            if (term.kind == Operand::Literal) {
                slot.indices[slot.indexCount++] = term.literal.integer;
                p_.steps += 1;  // the index expression's Run
            } else if (term.kind == Operand::Variable && term.indexTexts.empty() &&
                       op.indexCompiled.size() <= 4) {
                slot.indexVars[slot.indexCount++] = &term;
                slot.dynamic = true;
                p_.dynamic = true;
                p_.steps += 2;  // the index expression's Run and its read
            } else {
                return -1;
            }
        }
        p_.steps += 1;  // the read or the write
        p_.slots.push_back(slot);
        return static_cast<int>(p_.slots.size() - 1);
    }

    FastProgram& p_;
    size_t regCount_ = 0;
};

}  // namespace calc_detail

using calc_detail::Compiled;
using calc_detail::Op;
using calc_detail::Operand;
using calc_detail::Val;

// Sets up the step budget for a call from outside and reports an aborted evaluation once.
struct TKelCalculation::TopLevel {
    explicit TopLevel(TKelCalculation& c) : calc(c), outer(c.nesting_ == 0) {
        if (outer) {
            calc.budget_ = kStepBudget;
            calc.aborted_ = false;
        }
    }
    // True when this call is the outermost one and the work was cut short.
    bool Aborted() const { return outer && calc.aborted_; }
    void Finish(TReturnValue& result) {
        if (!Aborted()) return;
        calc.aborted_ = false;
        calc.Report(kCalcError);
        result = TReturnValue::None();
    }
    TKelCalculation& calc;
    bool outer;
};

namespace {
struct NestGuard {
    explicit NestGuard(int& n) : n(n) { ++n; }
    ~NestGuard() { --n; }
    int& n;
};
}  // namespace

TKelCalculation::TKelCalculation(TObjectArrayCallbacks callbacks)
    : callbacks_(std::make_shared<TObjectArrayCallbacks>(std::move(callbacks))),
      ownShared_(std::make_unique<TValue>(callbacks_)),
      shared_(ownShared_.get()),
      interp_(std::make_unique<TValue>(callbacks_)),
      local_(std::make_unique<TValue>(callbacks_)),
      cacheGeneration_(NextCacheGeneration()) {}

TKelCalculation::~TKelCalculation() = default;

void TKelCalculation::Report(std::string_view message, std::string_view detail) const {
    if (!reportErrors_ || aborted_) return;
    ReportError(SysText(message) + std::string(detail));
}

bool TKelCalculation::Step() {
    if (aborted_) return false;
    if (--budget_ < 0 || nesting_ > kMaxNesting) {
        aborted_ = true;
        return false;
    }
    return true;
}

void TKelCalculation::SetErrorReporting(bool on) {
    reportErrors_ = on;
    shared_->SetReportErrors(on);
    interp_->SetReportErrors(on);
    local_->SetReportErrors(on);
}

void TKelCalculation::UseSharedTable(TValue* table) {
    shared_ = table ? table : ownShared_.get();
}

TValue* TKelCalculation::TableOrNull(TTableKind kind) const {
    switch (kind) {
        case TTableKind::Shared:
            return shared_;
        case TTableKind::Interpreter:
            return interp_.get();
        case TTableKind::Local:
            return local_.get();
        default:
            return nullptr;
    }
}

TValue& TKelCalculation::Table(TTableKind kind) {
    if (kind == TTableKind::Local) Settle();
    TValue* t = TableOrNull(kind);
    if (!t) throw EError("no such variable table");
    return *t;
}

TKelCalculation::Found TKelCalculation::Find(std::string_view name, int depth) const {
    char buf[64];
    std::string spill;
    return FindFolded(FoldVariableName(name, buf, sizeof buf, spill), depth);
}

TKelCalculation::Found TKelCalculation::FindFolded(std::string_view folded, int depth) const {
    if (depth >= 0 && depth < TValue::kKeptDepth) {
        if (TValueData* d = local_->FindFolded(folded, depth)) {
            return {TTableKind::Local, local_.get(), d};
        }
    }
    if (TValueData* d = interp_->FindFolded(folded, 0)) {
        return {TTableKind::Interpreter, interp_.get(), d};
    }
    if (TValueData* d = shared_->FindFolded(folded, 0)) return {TTableKind::Shared, shared_, d};
    return {};
}

TKelCalculation::Found TKelCalculation::FindCached(const Operand& op, int depth) const {
    // Only the locals of this depth can hide a variable from it.
    uint64_t g0 = local_->DepthGeneration(depth), g1 = interp_->Generation(),
             g2 = shared_->Generation();
    if (op.cacheDepth != depth || op.cacheShared != shared_ || op.cacheGen[0] != g0 ||
        op.cacheGen[1] != g1 || op.cacheGen[2] != g2) {
        // As FindFolded, through the name's lists in the three indices.
        auto find = [&](size_t k, TValue* table, int at) -> TValueData* {
            Operand::IndexRef& ref = op.lists[k];
            if (ref.table != table || ref.epoch != table->IndexEpoch() || !ref.list) {
                ref.list = table->IndexList(op.folded);
                ref.table = table;
                ref.epoch = table->IndexEpoch();
                if (!ref.list) return table->FindFolded(op.folded, at);
            }
            return TValue::FindInList(*ref.list, at);
        };
        Found f;
        TValueData* d = nullptr;
        if (depth >= 0 && depth < TValue::kKeptDepth && (d = find(0, local_.get(), depth))) {
            f = {TTableKind::Local, local_.get(), d};
        } else if ((d = find(1, interp_.get(), 0))) {
            f = {TTableKind::Interpreter, interp_.get(), d};
        } else if ((d = find(2, shared_, 0))) {
            f = {TTableKind::Shared, shared_, d};
        }
        op.cacheDepth = depth;
        op.cacheShared = shared_;
        op.cacheGen[0] = g0;
        op.cacheGen[1] = g1;
        op.cacheGen[2] = g2;
        op.cacheKind = f.kind;
        op.cacheTable = f.table;
        op.cacheData = f.data;
    }
    return {op.cacheKind, op.cacheTable, op.cacheData};
}

TTableKind TKelCalculation::Lookup(std::string_view name, int depth) const {
    SettleFor(depth);
    return Find(name, depth).kind;
}

// --- evaluation -------------------------------------------------------------------------------

namespace {

// Applies an operator with the result replacing l; false when the operator fails.
bool Apply(Op op, Val& l, const Val& r) {
    uint32_t a = static_cast<uint32_t>(l.integer), b = static_cast<uint32_t>(r.integer);
    // Most results keep L's text and become integers: only the numbers change.
    auto integer = [&](uint32_t v) {
        l.type = kValueInteger;
        l.integer = static_cast<int32_t>(v);
        return true;
    };
    auto joined = [&](uint32_t v) {
        l.integer = static_cast<int32_t>(v);
        if (l.rep == Val::Decimal && r.rep == Val::Decimal) {
            l.rep = Val::DecimalPair;
            l.t2 = r.t1;
            return true;
        }
        if (l.TextSizeBound() + r.TextSizeBound() > kMaxTextLength) return false;
        if (l.rep != Val::Own) {
            l.text = l.Text();
            l.rep = Val::Own;
        }
        r.AppendText(l.text);
        return true;
    };
    auto compare = [&](auto pred) {
        int c;
        if (l.type == kValueString || l.type == kValueObject) {
            c = (l.rep == Val::Own && r.rep == Val::Own) ? CompareText(l.text, r.text)
                                                         : CompareText(l.Text(), r.Text());
        } else {
            c = l.integer < r.integer ? -1 : (l.integer > r.integer ? 1 : 0);
        }
        return integer(pred(c) ? 1 : 0);
    };
    switch (op) {
        case Op::Add:
            return joined(a + b);
        case Op::And:
            return joined(a & b);
        case Op::Sub:
            return integer(a - b);
        case Op::Mul:
            return integer(a * b);
        case Op::Or:
            return integer(a | b);
        case Op::Xor:
            return integer(a ^ b);
        case Op::Shl:
            return integer(a << (b & 31));
        case Op::Shr:
            return integer(a >> (b & 31));
        case Op::Div:
            if (r.integer == 0) return integer(0);
            // The one quotient that does not fit wraps around, as the other operators do.
            if (r.integer == -1) return integer(0u - a);
            return integer(static_cast<uint32_t>(l.integer / r.integer));
        case Op::Mod:
            if (r.integer == 0 || r.integer == -1) return integer(0);
            return integer(static_cast<uint32_t>(l.integer % r.integer));
        case Op::Eq:
            return compare([](int c) { return c == 0; });
        case Op::Ne:
            return compare([](int c) { return c != 0; });
        case Op::Lt:
            return compare([](int c) { return c < 0; });
        case Op::Gt:
            return compare([](int c) { return c > 0; });
        case Op::Le:
            return compare([](int c) { return c <= 0; });
        case Op::Ge:
            return compare([](int c) { return c >= 0; });
        case Op::LAnd:
        case Op::LOr: {
            if (l.type != kValueInteger || r.type != kValueInteger) return false;
            bool v = op == Op::LAnd ? (l.integer == 1 && r.integer == 1)
                                    : (l.integer == 1 || r.integer == 1);
            return integer(v ? 1 : 0);
        }
        default:
            return false;
    }
}

}  // namespace

Compiled& TKelCalculation::CompiledFor(std::string_view text) {
    // A cheap first look: a loop evaluates the same few texts over and over.
    size_t quick = text.size();
    if (!text.empty())
        quick = quick * 31 + static_cast<unsigned char>(text.front()) * 7 +
                static_cast<unsigned char>(text.back());
    RecentText& recent = recent_[quick % recent_.size()];
    if (recent.compiled && recent.text == text) return *recent.compiled;
    auto it = cache_.find(text);
    if (it == cache_.end()) {
        if (cache_.size() >= kCacheLimit && nesting_ == 0) {
            cache_.clear();
            recent_.fill({});
            cacheGeneration_ = NextCacheGeneration();
        }
        it = cache_.emplace(std::string(text), calc_detail::Compile(text)).first;
    }
    recent.text.assign(text);
    recent.compiled = it->second.get();
    return *recent.compiled;
}

Compiled* TKelCalculation::CompiledFor(TCompiledRef& ref) {
    if (ref.text_.size() > kCacheTextLimit) return nullptr;
    if (ref.compiled_ && ref.generation_ == cacheGeneration_) return ref.compiled_;
    Compiled& c = CompiledFor(ref.text_);
    ref.compiled_ = &c;
    ref.generation_ = cacheGeneration_;
    return &c;
}

bool TKelCalculation::EvalIndices(const Operand& op, int depth, Indices& out) {
    out.count = 0;
    for (size_t i = 0; i < op.indexTexts.size(); ++i) {
        auto& c = op.indexCompiled[i];
        if (!c) {
            budget_ -= static_cast<int64_t>(op.indexTexts[i].size() / 16);
            c = calc_detail::Compile(op.indexTexts[i]);
        }
        int32_t value;
        if (c->single && c->items[0].operand.kind == Operand::Literal) {
            // A literal index such as ParamInt(0): Run's step, without building its value.
            if (!Step()) return false;
            value = c->items[0].operand.literal.integer;
        } else {
            Val v = Run(*c, depth);
            if (v.IsNone()) return false;
            value = v.integer;
        }
        if (out.count == 4) {
            std::copy(out.values + 1, out.values + 4, out.values);
            --out.count;
        }
        out.values[out.count++] = value;
    }
    return true;
}

Val TKelCalculation::ResolveOperand(const Operand& op, int depth) {
    Val v;
    ResolveOperandInto(op, depth, v);
    return v;
}

void TKelCalculation::ResolveOperandInto(const Operand& op, int depth, Val& out) {
    if (op.kind == Operand::Literal) {
        out = op.literal;
        return;
    }
    out.SetNone();
    if (op.kind == Operand::Empty) {
        out.type = kValueToken;
        out.text = op.text;
        return;
    }
    if (!Step()) return;
    NestGuard guard(nesting_);
    Indices idx;
    if (!op.indexTexts.empty() && !EvalIndices(op, depth, idx)) return;
    Found f = FindCached(op, depth);
    if (!f.data) {
        Report(kUndefined, op.text);
        return;
    }
    int64_t e = f.table->CheckRead(f.data, op.name, idx.Span(), false);
    if (e < 0) return;
    TValueArrayCustom& array = *f.data->array;
    if (array.elementType == kValueInteger)
        out.SetInt(static_cast<TValueArrayInteger&>(array).At(static_cast<int32_t>(e)));
    else
        out = Val::From(array.Read(static_cast<int32_t>(e)));
}

bool TKelCalculation::AssignOperand(const Operand& op, int depth, const Val& value) {
    if (op.kind != Operand::Variable || !Step()) return false;
    NestGuard guard(nesting_);
    Indices idx;
    if (!op.indexTexts.empty() && !EvalIndices(op, depth, idx)) return false;
    Found f = FindCached(op, depth);
    if (!f.data) return false;
    TValueArrayCustom& array = *f.data->array;
    if (array.elementType == kValueInteger) {
        int64_t e = f.table->CheckWrite(f.data, op.name, idx.Span(), false);
        if (e < 0) return false;
        static_cast<TValueArrayInteger&>(array).At(static_cast<int32_t>(e)) = value.integer;
        return true;
    }
    return f.table->WriteElement(f.data, op.name, idx.Span(), Val(value).ToValue(), false);
}

Val TKelCalculation::Run(Compiled& c, int depth) {
    if (!Step()) return {};
    NestGuard guard(nesting_);
    if (c.empty) return {};
    if (c.tooDeep) {
        aborted_ = true;
        return {};
    }
    if (c.single) {
        Val v = ResolveOperand(c.items[0].operand, depth);
        if (v.IsNone()) Report(kCalcError);
        return v;
    }
    for (calc_detail::PreAction& a : c.pre) {
        if (a.bracketError) {
            Report(kBracketError);
            continue;
        }
        if (!a.compiled) {
            budget_ -= static_cast<int64_t>(a.text.size() / 16);
            a.compiled = calc_detail::Compile(a.text);
        }
        Run(*a.compiled, depth);
    }
    using Stack = TBasicValueStack<Val>;
    // Turns an entry that still holds a token into the token's value, in place.
    auto resolve = [&](Stack::Entry& e) {
        if (e.value.type != kValueToken) return;
        if (e.source) {
            ResolveOperandInto(*static_cast<const Operand*>(e.source), depth, e.value);
        } else {
            Operand temp = calc_detail::MakeOperand(e.value.Text());
            ResolveOperandInto(temp, depth, e.value);
        }
        e.source = nullptr;
    };
    Stack stack;
    bool failed = false;
    for (const calc_detail::Item& item : c.items) {
        if (aborted_) {
            failed = true;
            break;
        }
        if (item.op == Op::None) {
            // The token's text stays with its parsed form; the entry only points to it.
            if (Stack::Entry* e = stack.PushDefault(&item.operand)) e->value.type = kValueToken;
            continue;
        }
        // Operands are worked on where they lie: the right one on top, the left one below it.
        // A missing operand is "none", which makes the operator fail.
        if (stack.Count() < 2) {
            if (stack.Count() == 1) resolve(stack.Top(0));
            failed = true;
            break;
        }
        Stack::Entry& right = stack.Top(0);
        Stack::Entry& left = stack.Top(1);
        resolve(right);
        if (item.op == Op::Assign) {
            bool ok = !right.value.IsNone() && left.value.type == kValueToken;
            if (ok) {
                if (left.source) {
                    ok = AssignOperand(*static_cast<const Operand*>(left.source), depth,
                                       right.value);
                } else {
                    Operand temp = calc_detail::MakeOperand(left.value.Text());
                    ok = AssignOperand(temp, depth, right.value);
                }
            }
            if (!ok) {
                failed = true;
                break;
            }
            left.value.SetInt(1);
            left.source = nullptr;
            stack.Drop();
            continue;
        }
        resolve(left);
        if (right.value.IsNone() || left.value.IsNone() ||
            !Apply(item.op, left.value, right.value)) {
            failed = true;
            break;
        }
        stack.Drop();
    }
    if (failed || stack.Count() != 1) {
        Report(kCalcError);
        return {};
    }
    Stack::Entry& last = stack.Top(0);
    resolve(last);
    if (last.value.IsNone()) Report(kCalcError);
    return std::move(last.value);
}

TReturnValue TKelCalculation::Evaluate(std::string_view expression, int depth) {
    SettleFor(depth);
    if (expression.size() > kCacheTextLimit) {
        TopLevel top(*this);
        budget_ -= static_cast<int64_t>(expression.size() / 16);
        std::unique_ptr<Compiled> c = calc_detail::Compile(expression);
        TReturnValue v = Run(*c, depth).ToValue();
        top.Finish(v);
        return v;
    }
    return EvaluateCompiled(CompiledFor(expression), depth);
}

TKelCalculation::TNumber TKelCalculation::EvaluateNumber(std::string_view expression, int depth) {
    SettleFor(depth);
    if (expression.size() > kCacheTextLimit) {
        TReturnValue v = Evaluate(expression, depth);
        return {v.type, v.integer};
    }
    return EvaluateNumberCompiled(CompiledFor(expression), depth);
}

TReturnValue TKelCalculation::Evaluate(TCompiledRef& ref, int depth) {
    SettleFor(depth);
    Compiled* c = CompiledFor(ref);
    return c ? EvaluateCompiled(*c, depth) : Evaluate(ref.text_, depth);
}

void TKelCalculation::EvaluateInto(TCompiledRef& ref, int depth, TReturnValue& out) {
    SettleFor(depth);
    Compiled* c =
        ref.compiled_ && ref.generation_ == cacheGeneration_ ? ref.compiled_ : CompiledFor(ref);
    if (c) {
        EvaluateCompiledInto(*c, depth, out);
    } else {
        out = Evaluate(ref.text_, depth);
    }
}

TKelCalculation::TNumber TKelCalculation::EvaluateNumber(TCompiledRef& ref, int depth) {
    SettleFor(depth);
    // The common case first: a kept compiled form with its integer program. EvaluateNumberCompiled
    // written out, since every loop condition and \cal comes this way.
    Compiled* c =
        ref.compiled_ && ref.generation_ == cacheGeneration_ ? ref.compiled_ : CompiledFor(ref);
    if (!c) return EvaluateNumber(ref.text_, depth);
    if (calc_detail::FastProgram* p = FastFor(*c)) {
        FastResult r;
        if (RunFast<false>(*p, depth, r)) return {kValueInteger, r.integer};
    }
    return EvaluateNumberSlow(*c, depth);
}

TReturnValue TKelCalculation::EvaluateCompiled(Compiled& c, int depth) {
    TReturnValue v;
    EvaluateCompiledInto(c, depth, v);
    return v;
}

void TKelCalculation::EvaluateCompiledInto(Compiled& c, int depth, TReturnValue& out) {
    if (calc_detail::FastProgram* p = FastFor(c)) {
        FastResult r;
        if (RunFast<true>(*p, depth, r)) {
            char buf[32];
            char* end = std::to_chars(buf, buf + 16, r.t1).ptr;
            if (p->resultWidth == 2) end = std::to_chars(end, buf + sizeof buf, r.t2).ptr;
            out.type = kValueInteger;
            out.integer = r.integer;
            out.text.assign(buf, end);
            return;
        }
    }
    if (!ReadPlainVariable(c, depth, out)) out = EvaluateSlow(c, depth);
}

bool TKelCalculation::ReadPlainVariable(Compiled& c, int depth, TReturnValue& out) {
    // A text or object variable named alone, as the ordinary evaluation reads it when nothing
    // can go wrong: it is found, readable, and its first element is the one meant.
    if (!fastPath_ || nesting_ != 0 || !c.single) return false;
    const Operand& op = c.items[0].operand;
    if (op.kind != Operand::Variable || !op.indexTexts.empty()) return false;
    Found f = FindCached(op, depth);
    if (!f.data || !(f.data->access & kAccessRead) || f.data->array->elementType == kValueInteger) {
        return false;
    }
    out = f.data->array->Read(0);
    // As a top-level evaluation leaves it: a fresh budget less its two steps.
    aborted_ = false;
    budget_ = kStepBudget - 2;
    return true;
}

TReturnValue TKelCalculation::EvaluateSlow(Compiled& c, int depth) {
    TopLevel top(*this);
    TReturnValue v = Run(c, depth).ToValue();
    top.Finish(v);
    if (c.fastState == Compiled::FastUntried) BuildFast(c);
    return v;
}

TKelCalculation::TNumber TKelCalculation::EvaluateNumberCompiled(Compiled& c, int depth) {
    if (calc_detail::FastProgram* p = FastFor(c)) {
        FastResult r;
        if (RunFast<false>(*p, depth, r)) return {kValueInteger, r.integer};
    }
    return EvaluateNumberSlow(c, depth);
}

TKelCalculation::TNumber TKelCalculation::EvaluateNumberSlow(Compiled& c, int depth) {
    TopLevel top(*this);
    Val v = Run(c, depth);
    if (top.Aborted()) {
        TReturnValue none;
        top.Finish(none);
        return {};
    }
    if (c.fastState == Compiled::FastUntried) BuildFast(c);
    return {v.type, v.integer};
}

// --- the integer program -----------------------------------------------------------------------

calc_detail::FastProgram* TKelCalculation::FastFor(Compiled& c) {
    // Only a top-level evaluation runs it: the step budget and the nesting start afresh there.
    if (!fastPath_ || nesting_ != 0 || c.fastState != Compiled::FastBuilt) return nullptr;
    return c.fast.get();
}

void TKelCalculation::BuildFast(Compiled& c) {
    auto p = std::make_unique<calc_detail::FastProgram>();
    calc_detail::FastBuilder builder(*p);
    calc_detail::FastBuilder::Entry result;
    // Operands are numbered in 16 bits; texts short enough to be cached stay far below that.
    if (builder.Add(c, &result) && p->steps <= kStepBudget && p->consts.size() <= 0xFFFF) {
        p->result = result.arg;
        p->resultWidth = result.width;
        p->regs.assign(std::max<size_t>(builder.RegCount(), 1), 0);
        p->regT1.assign(p->regs.size(), 0);
        p->regT2.assign(p->regs.size(), 0);
        c.fast = std::move(p);
        c.fastState = Compiled::FastBuilt;
        return;
    }
    // A part that was not reached yet (an index behind a failed operator) may be compiled by a
    // later evaluation; anything else will not change.
    if (++c.fastTries >= 3) c.fastState = Compiled::FastNever;
}

bool TKelCalculation::BindFast(calc_detail::FastProgram& p, int depth) {
    for (calc_detail::FastSlot& slot : p.slots) {
        Found f = FindCached(*slot.operand, depth);
        if (!f.data) return false;
        TValueArrayCustom& array = *f.data->array;
        if (array.elementType != kValueInteger) return false;
        if (slot.read && !(f.data->access & kAccessRead)) return false;
        if (slot.write && !(f.data->access & kAccessWrite)) return false;
        slot.array = &array;
        slot.element = nullptr;
        for (size_t k = 0; k < slot.indexCount; ++k) {
            if (!slot.indexVars[k]) continue;
            Found v = FindCached(*slot.indexVars[k], depth);
            if (!v.data || v.data->array->elementType != kValueInteger ||
                !(v.data->access & kAccessRead) || ElementNumber(*v.data->array, {}) != 0) {
                return false;
            }
            slot.indexValues[k] = &static_cast<TValueArrayInteger&>(*v.data->array).At(0);
        }
        if (slot.dynamic) continue;
        int64_t e = ElementNumber(array, {slot.indices, slot.indexCount});
        if (e < 0) return false;
        slot.element = &static_cast<TValueArrayInteger&>(array).At(static_cast<int32_t>(e));
    }
    auto address = [&](calc_detail::FastArg a) -> int32_t* {
        switch (a.kind) {
            case calc_detail::FastKind::Const:
                return &p.consts[a.index];
            case calc_detail::FastKind::Slot:
                return p.slots[a.index].element;
            case calc_detail::FastKind::Reg:
                return &p.regs[a.index];
        }
        return nullptr;
    };
    for (calc_detail::FastIns& ins : p.ins) {
        ins.rp = address(ins.r);
        if (ins.op == Op::Assign) {
            ins.wp = address(ins.l);
        } else {
            ins.lp = address(ins.l);
            ins.dp = &p.regs[ins.dst];
        }
    }
    p.resultPtr = address(p.result);
    return true;
}

bool TKelCalculation::PlaceDynamicSlots(calc_detail::FastProgram& p) {
    for (calc_detail::FastSlot& slot : p.slots) {
        if (!slot.dynamic) continue;
        for (size_t k = 0; k < slot.indexCount; ++k) {
            if (slot.indexValues[k]) slot.indices[k] = *slot.indexValues[k];
        }
        int64_t e = ElementNumber(*slot.array, {slot.indices, slot.indexCount});
        if (e < 0) return false;
        slot.element = &static_cast<TValueArrayInteger&>(*slot.array).At(static_cast<int32_t>(e));
    }
    // An index read ahead must be the value the evaluation would read: nothing may write to it.
    for (const calc_detail::FastSlot& written : p.slots) {
        if (!written.write) continue;
        for (const calc_detail::FastSlot& slot : p.slots) {
            for (size_t k = 0; k < slot.indexCount; ++k) {
                if (slot.indexValues[k] == written.element) return false;
            }
        }
    }
    for (calc_detail::FastIns& ins : p.ins) {
        using calc_detail::FastKind;
        if (ins.r.kind == FastKind::Slot) ins.rp = p.slots[ins.r.index].element;
        if (ins.l.kind == FastKind::Slot) {
            if (ins.op == Op::Assign) {
                ins.wp = p.slots[ins.l.index].element;
            } else {
                ins.lp = p.slots[ins.l.index].element;
            }
        }
    }
    if (p.result.kind == calc_detail::FastKind::Slot) p.resultPtr = p.slots[p.result.index].element;
    return true;
}

template <bool kText>
bool TKelCalculation::RunFast(calc_detail::FastProgram& p, int depth, FastResult& out) {
    if (kText && p.resultWidth > 2) return false;
    // The lookups depend on the local variables of this depth and on the two other tables.
    uint64_t g0 = local_->DepthGeneration(depth), g1 = interp_->Generation(),
             g2 = shared_->Generation();
    if (!p.bound || p.depth != depth || p.shared != shared_ || p.gen[0] != g0 || p.gen[1] != g1 ||
        p.gen[2] != g2) {
        p.usable = BindFast(p, depth);
        p.bound = true;
        p.depth = depth;
        p.shared = shared_;
        p.gen[0] = g0;
        p.gen[1] = g1;
        p.gen[2] = g2;
    }
    if (!p.usable || (p.dynamic && !PlaceDynamicSlots(p))) return false;
    // As a top-level call would: a fresh budget less the steps the ordinary evaluation takes.
    aborted_ = false;
    budget_ = kStepBudget - p.steps;
    ++fastRuns_;
    using calc_detail::FastKind;
    for (const calc_detail::FastIns& ins : p.ins) {
        const int32_t rv = *ins.rp;
        if (ins.op == Op::Assign) {
            *ins.wp = rv;
            continue;
        }
        const int32_t lv = *ins.lp;
        const uint32_t a = static_cast<uint32_t>(lv), b = static_cast<uint32_t>(rv);
        uint32_t v = 0;
        switch (ins.op) {
            case Op::Add:
                v = a + b;
                break;
            case Op::And:
                v = a & b;
                break;
            case Op::Sub:
                v = a - b;
                break;
            case Op::Mul:
                v = a * b;
                break;
            case Op::Or:
                v = a | b;
                break;
            case Op::Xor:
                v = a ^ b;
                break;
            case Op::Shl:
                v = a << (b & 31);
                break;
            case Op::Shr:
                v = a >> (b & 31);
                break;
            case Op::Div:
                // As Apply: 0 for a zero divisor, wrap-around for -1.
                v = rv == 0 ? 0u : rv == -1 ? 0u - a : static_cast<uint32_t>(lv / rv);
                break;
            case Op::Mod:
                v = (rv == 0 || rv == -1) ? 0u : static_cast<uint32_t>(lv % rv);
                break;
            case Op::Eq:
                v = lv == rv;
                break;
            case Op::Ne:
                v = lv != rv;
                break;
            case Op::Lt:
                v = lv < rv;
                break;
            case Op::Gt:
                v = lv > rv;
                break;
            case Op::Le:
                v = lv <= rv;
                break;
            case Op::Ge:
                v = lv >= rv;
                break;
            case Op::LAnd:
                v = lv == 1 && rv == 1;
                break;
            case Op::LOr:
                v = lv == 1 || rv == 1;
                break;
            default:
                break;
        }
        *ins.dp = static_cast<int32_t>(v);
        if constexpr (kText) {
            // The result keeps L's text; "+" and "&" join R's to it.
            int32_t lt1 = lv, lt2 = 0;
            if (ins.l.kind == FastKind::Reg) {
                lt1 = p.regT1[ins.l.index];
                lt2 = p.regT2[ins.l.index];
            }
            int32_t rt1 = ins.r.kind == FastKind::Reg ? p.regT1[ins.r.index] : rv;
            p.regT1[ins.dst] = lt1;
            p.regT2[ins.dst] = (ins.op == Op::Add || ins.op == Op::And) ? rt1 : lt2;
        }
    }
    out.integer = *p.resultPtr;
    if constexpr (kText) {
        out.t1 = out.integer;
        out.t2 = 0;
        if (p.result.kind == FastKind::Reg) {
            out.t1 = p.regT1[p.result.index];
            out.t2 = p.regT2[p.result.index];
        }
    }
    return true;
}

TReturnValue TKelCalculation::Resolve(const TReturnValue& value, int depth) {
    if (value.type != kValueToken) return value;
    SettleFor(depth);
    TopLevel top(*this);
    Operand op = calc_detail::MakeOperand(value.text);
    TReturnValue v = ResolveOperand(op, depth).ToValue();
    top.Finish(v);
    return v;
}

bool TKelCalculation::Assign(std::string_view reference, int depth, const TReturnValue& value) {
    SettleFor(depth);
    TopLevel top(*this);
    Operand op = calc_detail::MakeOperand(std::string(Trim(reference)));
    bool ok = AssignOperand(op, depth, Val::From(value));
    TReturnValue dummy;
    if (top.Aborted()) {
        top.Finish(dummy);
        return false;
    }
    return ok;
}

bool TKelCalculation::AssignInt(std::string_view reference, int depth, int32_t value) {
    return Assign(reference, depth, TReturnValue::Integer(value));
}

// --- declarations and table access -------------------------------------------------------------

bool TKelCalculation::Declare(TTableKind table, std::string_view declaration,
                              std::string_view objectKind, bool reference, uint16_t access,
                              uint8_t elementType, int depth) {
    SettleFor(depth);
    TValue* t = TableOrNull(table);
    if (!t || depth < 0 || depth >= TValue::kKeptDepth || elementType > kValueObject) return false;
    Reference ref = ParseReference(declaration);
    if (ref.name.empty() || Find(ref.name, depth).kind != TTableKind::None) return false;
    std::vector<int32_t> written;
    for (size_t i = 0; i < ref.indices.size() && i < 4; ++i)
        written.push_back(std::max<int32_t>(Evaluate(ref.indices[i], depth).integer, 1));
    // Declared dimensions are stored from the last one (D1) backwards.
    std::vector<int32_t> dims(written.rbegin(), written.rend());
    int64_t count = 1;
    for (int32_t d : dims) {
        count *= d;
        if (count > kMaxArrayElements) {
            Report("配列の要素数が大きすぎます:", ref.name);
            return false;
        }
    }
    t->Add(ref.name, elementType, dims, table == TTableKind::Local ? depth : 0, access, objectKind,
           reference);
    return true;
}

TValueData* TKelCalculation::DeclareLocal(std::string_view name, uint8_t elementType,
                                          std::span<const int32_t> dims, uint16_t access,
                                          int depth) {
    SettleFor(depth);
    if (name.empty() || depth < 0 || depth >= TValue::kKeptDepth || elementType > kValueString)
        return nullptr;
    char buf[64];
    std::string spill;
    std::string_view folded = FoldVariableName(name, buf, sizeof buf, spill);
    if (local_->FindFolded(folded, depth) || !AbsentOutsideLocals(folded)) return nullptr;
    int64_t count = 1;
    for (int32_t d : dims) {
        count *= std::max<int32_t>(d, 1);
        if (count > kMaxArrayElements) return nullptr;
    }
    return local_->Add(name, elementType, dims, depth, access, "", false);
}

bool TKelCalculation::DeclareTyped(TTableKind table, std::string_view typeWord,
                                   std::string_view declaration, int depth) {
    if (SameText(typeWord, "int"))
        return Declare(table, declaration, "", true, 255, kValueInteger, depth);
    if (SameText(typeWord, "str"))
        return Declare(table, declaration, "", true, 255, kValueString, depth);
    if (SameText(typeWord, "obj"))
        return Declare(table, declaration, "", true, 255, kValueObject, depth);
    return Declare(table, declaration, typeWord, false, 253, kValueObject, depth);
}

TReturnValue TKelCalculation::Read(TTableKind table, std::string_view name,
                                   std::span<const int32_t> indices, bool force, int depth) {
    SettleFor(depth);
    TValue* t = TableOrNull(table);
    if (!t) return {};
    TReturnValue out;
    TValueData* d = t->Find(name, table == TTableKind::Local ? depth : 0);
    if (!t->ReadElement(d, name, indices, force, out)) return {};
    return out;
}

bool TKelCalculation::Write(TTableKind table, std::string_view name,
                            std::span<const int32_t> indices, const TReturnValue& value, bool force,
                            int depth) {
    SettleFor(depth);
    TValue* t = TableOrNull(table);
    if (!t) return false;
    TValueData* d = t->Find(name, table == TTableKind::Local ? depth : 0);
    return t->WriteElement(d, name, indices, value, force);
}

bool TKelCalculation::Clear(TTableKind table, std::string_view name, bool force, int depth) {
    SettleFor(depth);
    TValue* t = TableOrNull(table);
    if (!t) return false;
    TValueData* d = t->Find(name, table == TTableKind::Local ? depth : 0);
    return t->ClearVariable(d, name, force);
}

bool TKelCalculation::Delete(std::string_view name, int depth, bool force) {
    SettleFor(depth);
    Found f = Find(name, depth);
    if (!f.data) return false;
    if (!force && !(f.data->access & kAccessDelete)) return false;
    f.table->Remove(f.data, true);
    return true;
}

namespace {
constexpr std::string_view kParamNames[3] = {"ParamCount", "ParamInt", "ParamStr"};
constexpr uint8_t kParamTypes[3] = {kValueInteger, kValueInteger, kValueString};
constexpr int32_t kParamSlots = 16;
}  // namespace

bool TKelCalculation::IsParameterFrame(int depth) const {
    if (local_->CountAt(depth) != 3 || local_->Count() < 3) return false;
    size_t first = local_->Count() - 3;
    for (size_t i = 0; i < 3; ++i) {
        const TValueData& v = local_->At(first + i);
        const TValueArrayCustom& a = *v.array;
        if (v.depth != depth || v.access != kAccessRead || a.elementType != kParamTypes[i] ||
            a.name != kParamNames[i] || a.count != (i == 0 ? 1 : kParamSlots) ||
            a.dims[0] != a.count) {
            return false;
        }
    }
    return true;
}

void TKelCalculation::Settle() const {
    if (pendingDrop_ < 0) return;
    int depth = pendingDrop_ - 1;
    pendingDrop_ = -1;
    const_cast<TKelCalculation*>(this)->DropLocalsNow(depth);
}

bool TKelCalculation::PendingFrameLast() const {
    size_t n = local_->Count();
    if (n < 3) return false;
    for (size_t i = 0; i < 3; ++i) {
        if (&local_->At(n - 3 + i) != pendingFrame_[i]) return false;
    }
    return true;
}

void TKelCalculation::DropLocals(int depth) {
    Settle();
    // A returning routine whose only locals are its parameters leaves them where they are: the
    // depths that run next do not see them, and a call at the same depth takes them as they are.
    if (depth >= 0 && local_->DeepestDepth() == depth + 1 && IsParameterFrame(depth + 1)) {
        pendingDrop_ = depth + 1;
        size_t first = local_->Count() - 3;
        for (size_t i = 0; i < 3; ++i) pendingFrame_[i] = &local_->At(first + i);
        return;
    }
    DropLocalsNow(depth);
}

void TKelCalculation::DropLocalsNow(int depth) {
    // A routine whose only locals are its parameters hands them to the next call at its depth:
    // the expressions of a routine called again and again then keep their lookups.
    for (int deepest = local_->DeepestDepth(); deepest > depth && IsParameterFrame(deepest);
         deepest = local_->DeepestDepth()) {
        if (!local_->KeepDeepest(deepest)) break;
    }
    local_->DropDeeper(depth);
}

bool TKelCalculation::BindCallParameters(int depth, std::span<const TReturnValue> params) {
    static constexpr std::string_view kFolded[3] = {"paramcount", "paramint", "paramstr"};
    static constexpr int32_t kSixteen[1] = {kParamSlots};
    TValueData* vars[3] = {nullptr, nullptr, nullptr};
    if (depth >= 0 && depth < TValue::kKeptDepth) {
        // As DeclareLocal: a name visible from the interpreter or shared table is not declared.
        uint64_t interpGeneration = interp_->Generation();
        uint64_t sharedGeneration = shared_->Generation();
        ParamNames& n = paramNames_;
        if (n.interpGeneration != interpGeneration || n.sharedGeneration != sharedGeneration ||
            n.shared != shared_) {
            for (size_t i = 0; i < 3; ++i) {
                n.absent[i] =
                    !interp_->FindFolded(kFolded[i], 0) && !shared_->FindFolded(kFolded[i], 0);
            }
            n.interpGeneration = interpGeneration;
            n.sharedGeneration = sharedGeneration;
            n.shared = shared_;
        }
        // The parameters of the last call at this depth, when they were its only locals: still
        // in the table, or kept aside.
        bool allAbsent = n.absent[0] && n.absent[1] && n.absent[2];
        std::span<TValueData* const> kept;
        if (allAbsent && pendingDrop_ == depth && PendingFrameLast()) {
            // As they were left, and still the last variables: the table reads as if they had
            // been dropped and declared again.
            pendingDrop_ = -1;
            for (TValueData* v : pendingFrame_) v->array->ClearElements();
            kept = pendingFrame_;
        } else {
            Settle();
        }
        if (allAbsent && kept.empty() && local_->CountAt(depth) == 0) {
            kept = local_->RestoreKept(depth);
        }
        if (kept.size() == 3) std::copy(kept.begin(), kept.end(), vars);
        // Nor is one already declared at this depth (a new routine normally has no locals yet).
        bool anyLocal = local_->CountAt(depth) != 0;
        for (size_t i = 0; i < 3 && kept.size() != 3; ++i) {
            if (!n.absent[i] || (anyLocal && local_->FindFolded(kFolded[i], depth))) continue;
            std::span<const int32_t> dims;
            if (i != 0) dims = kSixteen;
            vars[i] =
                local_->Add(kParamNames[i], kParamTypes[i], dims, depth, kAccessRead, "", false);
        }
    }
    bool ok = true;
    // Elements of the variables declared here are stored directly; anything else (a name written
    // by name, an index past the sixteen, a text too long) takes the checked way with its report.
    auto writeInt = [&](size_t k, std::span<const int32_t> idx, int32_t value) {
        if (vars[k] && (idx.empty() || idx[0] < kSixteen[0])) {
            static_cast<TValueArrayInteger&>(*vars[k]->array).At(idx.empty() ? 0 : idx[0]) = value;
        } else if (vars[k]) {
            ok = local_->WriteInt(vars[k], kParamNames[k], idx, value, true) && ok;
        } else {
            ok = Write(TTableKind::Local, kParamNames[k], idx, TReturnValue::Integer(value), true,
                       depth) &&
                 ok;
        }
    };
    auto writeText = [&](std::span<const int32_t> idx, const std::string& text) {
        if (vars[2] && idx[0] < kSixteen[0] && text.size() <= kMaxElementText) {
            static_cast<TValueArrayString&>(*vars[2]->array).Set(idx[0], text);
        } else if (vars[2]) {
            ok = local_->WriteText(vars[2], kParamNames[2], idx, text, true) && ok;
        } else {
            ok = Write(TTableKind::Local, kParamNames[2], idx, TReturnValue::String(text), true,
                       depth) &&
                 ok;
        }
    };
    int32_t count = static_cast<int32_t>(std::min<size_t>(params.size(), INT32_MAX));
    writeInt(0, {}, count);
    for (int32_t i = 0; i < count; ++i) {
        const TReturnValue& param = params[static_cast<size_t>(i)];
        if (param.IsNone()) continue;
        int32_t idx[1] = {i};
        writeInt(1, idx, param.integer);
        writeText(idx, param.text);
    }
    return ok;
}

bool TKelCalculation::AbsentOutsideLocals(std::string_view folded) const {
    uint64_t interpGeneration = interp_->Generation();
    uint64_t sharedGeneration = shared_->Generation();
    for (const AbsentName& a : absentNames_) {
        if (a.interpGeneration == interpGeneration && a.sharedGeneration == sharedGeneration &&
            a.shared == shared_ && a.folded == folded) {
            return true;
        }
    }
    if (interp_->FindFolded(folded, 0) || shared_->FindFolded(folded, 0)) return false;
    AbsentName& slot = absentNames_[nextAbsentName_];
    nextAbsentName_ = (nextAbsentName_ + 1) % absentNames_.size();
    slot.folded.assign(folded);
    slot.interpGeneration = interpGeneration;
    slot.sharedGeneration = sharedGeneration;
    slot.shared = shared_;
    return true;
}

TValueData* TKelCalculation::FindInterp(std::string_view name) const {
    uint32_t hash = 2166136261u;  // FNV-1a: names are short, and similar names must spread
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    NameSlot& slot = nameCache_[hash % nameCache_.size()];
    uint64_t generation = interp_->Generation();
    if (slot.generation == generation && slot.name == name) return slot.data;
    slot.data = interp_->Find(name, 0);
    slot.name.assign(name);
    slot.generation = generation;
    return slot.data;
}

bool TKelCalculation::SetInt(std::string_view name, int32_t index, int32_t value) {
    int32_t idx[1] = {index};
    return interp_->WriteElement(FindInterp(name), name, idx, TReturnValue::Integer(value), true);
}

bool TKelCalculation::SetStr(std::string_view name, int32_t index, std::string_view value) {
    int32_t idx[1] = {index};
    return interp_->WriteText(FindInterp(name), name, idx, value, true);
}

bool TKelCalculation::SetObj(std::string_view name, int32_t index, std::string_view value) {
    int32_t idx[1] = {index};
    return interp_->WriteText(FindInterp(name), name, idx, value, true);
}

void TKelCalculation::ClearResults() {
    static constexpr std::string_view kNames[3] = {"ResultStr", "ResultInt", "ResultObj"};
    if (resultsGeneration_ != interp_->Generation()) {
        for (size_t i = 0; i < 3; ++i) results_[i] = interp_->Find(kNames[i], 0);
        resultsGeneration_ = interp_->Generation();
    }
    for (size_t i = 0; i < 3; ++i) interp_->ClearVariable(results_[i], kNames[i], true);
}

void TKelCalculation::SetResultInt(int32_t value) {
    ClearResults();
    const int32_t first[1] = {0};
    interp_->WriteInt(results_[1], "ResultInt", first, value, true);
}

void TKelCalculation::SetResultStr(std::string_view value) {
    ClearResults();
    const int32_t first[1] = {0};
    interp_->WriteText(results_[0], "ResultStr", first, value, true);
}

void TKelCalculation::ResetVariables(int32_t streamSlots, int32_t staticChannels) {
    pendingDrop_ = -1;  // the table is emptied below
    interp_->Clear();
    local_->Clear();
    TValue& t = *interp_;
    auto add = [&](const char* name, uint8_t type, int32_t count, uint16_t access,
                   std::string_view kind = {}, bool reference = true) {
        int32_t dims[1] = {count};
        return t.Add(name, type, dims, 0, access, kind, reference);
    };
    static const char* const kSystemObjects[] = {
        "sys", "dat", "sdat", "eff",  "csr", "scsr", "log", "cam",  "rep",  "path", "show",
        "tcp", "dlg", "flog", "math", "cfg", "misc", "inp", "skey", "clip", "dlgs", "ext"};
    for (const char* name : kSystemObjects) add(name, kValueObject, 1, kAccessRead, name, false);
    add("llog", kValueObject, 1, kAccessRead, "slog", false);
    add("snd", kValueObject, streamSlots, kAccessRead, "snd", false);
    add("dsnd", kValueObject, staticChannels, kAccessRead, "dsnd", false);
    add("ResultInt", kValueInteger, 16, kAccessRead | kAccessWrite);
    add("ResultStr", kValueString, 16, kAccessRead | kAccessWrite);
    add("ResultObj", kValueObject, 16, kAccessRead | kAccessWrite);
    add("ResultStopInt", kValueInteger, 1, kAccessRead);
    add("ResultClkInt", kValueInteger, 1, kAccessRead);
    add("ResultBtn", kValueObject, 1, kAccessRead);
    add("ResultBtnInt", kValueInteger, 4, kAccessRead);
    add("ResultBtnStr", kValueString, 4, kAccessRead);
    add("NULL", kValueObject, 1, kAccessRead);
    add("NIL", kValueObject, 1, kAccessRead);
    const std::pair<const char*, const char*> kSaveNames[] = {
        {"_SelectSaveFilename", "SelectSaveData.svd"},
        {"_BackUpSaveFilename", "BackUpSaveData.svd"},
        {"_QuickSaveFilename", "QuickSaveData.svd"}};
    for (auto [name, file] : kSaveNames)
        add(name, kValueString, 1, kAccessRead)->array->Write(0, TReturnValue::String(file));
    add("SelfFilePath", kValueString, 1, kAccessRead);
    add("SelfFileName", kValueString, 1, kAccessRead);
    static const char* const kLocks[] = {"_lkScreen", "_lkSave", "_lkLoad",  "_lkConfig",
                                         "_lkLog",    "_lkView", "_lkAuto",  "_lkSkip",
                                         "_lkJump",   "_lkMenu", "_lkReset", "_lkMinimize"};
    for (int i = 0; i < 12; ++i)
        add(kLocks[i], kValueInteger, 1, kAccessRead)
            ->array->Write(0, TReturnValue::Integer(1 << i));
    static const char* const kSoundTypes[] = {"_stBGM", "_stVOICE", "_stSE"};
    for (int i = 0; i < 3; ++i)
        add(kSoundTypes[i], kValueInteger, 1, kAccessRead)
            ->array->Write(0, TReturnValue::Integer(i));
}

void TKelCalculation::SaveTable(TTableKind kind, TMemoryStream& stream) const {
    if (kind == TTableKind::Local) Settle();
    TValue* t = TableOrNull(kind);
    if (!t) throw EError("no such variable table");
    t->Save(stream);
}

void TKelCalculation::LoadTable(TTableKind kind, TMemoryStream& stream) {
    Table(kind).Load(stream);
}

}  // namespace suzuri
