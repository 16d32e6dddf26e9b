// The compiled form of an expression: its tokens parsed into operands (literals, and variable
// references with their index texts) in postfix order, one pass per precedence level, with the
// "++"/"--" assignments and bracket errors found while tokenising. The evaluator runs this form;
// the integer program built from it lives in IntegerProgram.h.
#pragma once

#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/KelCalculationLib.h"

namespace suzuri::calc_detail {

struct Compiled;
struct FastProgram;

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

struct Compiled {
    bool empty = false;
    bool single = false;  // no operator: the trimmed text is one token
    bool tooDeep = false;
    std::vector<PreAction> pre;
    std::vector<Item> items;
    // The integer program (IntegerProgram.h, which whoever destroys a compiled form includes):
    // built after the first evaluation (when every index and "++" text has been compiled); given
    // up after a few tries.
    enum FastState : uint8_t { FastUntried, FastBuilt, FastNever };
    FastState fastState = FastUntried;
    uint8_t fastTries = 0;
    std::unique_ptr<FastProgram> fast;
};

// Blanks (bytes up to the space) cut from both ends.
std::string_view Trim(std::string_view s);

// A reference split into the name (blanks removed) and the texts of its bracket group.
struct Reference {
    std::string name;
    std::vector<std::string> indices;
};
Reference ParseReference(std::string_view token);

// A token's parsed form: a string or integer literal, or else a variable reference.
Operand MakeOperand(std::string text);
// Tokenises and folds a text; an empty text gives an empty form, one without operators (the last
// character aside) a single operand.
std::unique_ptr<Compiled> Compile(std::string_view text);

}  // namespace suzuri::calc_detail
