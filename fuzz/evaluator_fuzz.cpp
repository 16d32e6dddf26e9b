// The expression evaluator on untrusted expression text, against tables holding variables of each
// type, arrays and an owning object array. The same text is evaluated twice (the second time from
// the cached folded form), then resolved and assigned as a reference, at a local depth (errors
// reported) and at 0 (reporting off).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/ErrorLog.h"
#include "script/KelCalculationLib.h"

namespace {

void SetUpOnce() {
    static bool done = [] {
        // The error log is written to the working folder: keep it out of the way.
        std::string dir = "/tmp/suzuri-fuzz-evaluator-" + std::to_string(::getpid());
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        return true;
    }();
    (void)done;
}

void Check(const suzuri::TReturnValue& v) {
    // A value is one of the five types; a failure (type 4) carries no text.
    if (v.type > suzuri::kValueNone) std::abort();
    if (v.type == suzuri::kValueNone && !v.text.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace suzuri;
    SetUpOnce();
    TObjectArrayCallbacks callbacks;
    callbacks.create = [](const std::string&, const std::string&) { return true; };
    callbacks.release = [](const std::string&) { return true; };
    TKelCalculation calc(callbacks);
    // A few of the predefined kinds: a read-only integer and a writable result array.
    calc.Declare(TTableKind::Interpreter, "ResultClkInt", "", true, kAccessRead, kValueInteger, 0);
    calc.Declare(TTableKind::Interpreter, "ResultInt(16)", "", true, 3, kValueInteger, 0);
    calc.DeclareTyped(TTableKind::Interpreter, "int", "x", 0);
    calc.DeclareTyped(TTableKind::Interpreter, "int", "a(4,5)", 0);
    calc.DeclareTyped(TTableKind::Interpreter, "str", "s(3)", 0);
    calc.DeclareTyped(TTableKind::Interpreter, "obj", "o", 0);
    calc.DeclareTyped(TTableKind::Shared, "int", "g", 0);
    calc.DeclareTyped(TTableKind::Local, "int", "i", 1);
    calc.DeclareTyped(TTableKind::Local, "lay", "bg(2)", 1);
    calc.SetInt("x", 0, 3);
    calc.SetStr("s", 1, "12");
    calc.SetObj("o", 0, "0_sys,0");

    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (int depth : {1, 0}) {
        // Reporting is exercised once; the error log file makes it the slow part.
        calc.SetErrorReporting(depth == 1);
        Check(calc.Evaluate(text, depth));
        Check(calc.Evaluate(text, depth));
        Check(calc.Resolve(TReturnValue::Token(std::string(text)), depth));
        calc.AssignInt(text, depth, 7);
    }
    // The tables stay consistent and save and load back.
    TMemoryStream saved;
    calc.SaveTable(TTableKind::Interpreter, saved);
    saved.Seek(0);
    calc.LoadTable(TTableKind::Interpreter, saved);
    calc.DropLocals(0);
    ClearErrorLog();
    ClearScriptErrorFlag();
    return 0;
}
