// Control flow (\if, \then, \else, \end and its names, \for, \case, \ans, \brk, \cnt) and
// jumps and calls (\go, \jmp, \sub, \ret), with the labels met as commands and the
// SelfFileName and SelfFilePath variables that follow the reader.
#include <algorithm>
#include <memory>

#include "base/ErrorLog.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "script/KelScript.h"
#include "script/KelScriptItems.h"

namespace suzuri {

using script_detail::IsLabelText;
using script_detail::Item;
using script_detail::Trimmed;

namespace {

// The folder part of a game path, with its final backslash.
std::string FolderOf(std::string_view path) {
    size_t cut = 0;
    for (size_t i = 0; i < path.size(); i += CharLength(path, i)) {
        if (path[i] == '\\') cut = i + 1;
    }
    return std::string(path.substr(0, cut));
}

}  // namespace

// ---- labels, the reader's place and blocks ----

bool TKelScript::CmdLabel() {
    bool ok = true;
    if (Routine().Count() > 1) {
        ReportError(SysText(u8"\\if～\\fi/\\for～\\next間にラベルを設置しないでください"));
        ok = false;
    }
    UpdateSelfFile();
    return ok;
}

void TKelScript::UpdateSelfFileSlow() {
    // Both variables are read-only to scripts: while the interpreter table keeps its variables,
    // they still hold what was written last. The sections of the loaded lines known to lie in
    // that file need no look at the name.
    uint64_t tableGeneration = calc_.InterpreterGeneration();
    int label = reader_.CurrentLabelIndex();
    if (selfReaderGeneration_ != reader_.Generation() || selfFileGeneration_ != tableGeneration) {
        selfLabels_.fill(kNoSelfLabel);
        selfReaderGeneration_ = reader_.Generation();
    } else if (std::find(selfLabels_.begin(), selfLabels_.end(), label) != selfLabels_.end()) {
        return;
    }
    std::string_view file = reader_.CurrentLabelFile();
    if (file.empty()) file = reader_.FileName();
    if (selfFileGeneration_ != tableGeneration || selfFile_ != file) {
        calc_.SetStr("SelfFileName", 0, file);
        calc_.SetStr("SelfFilePath", 0, FolderOf(file));
        selfFile_.assign(file);
        selfFileGeneration_ = tableGeneration;
        selfLabels_.fill(kNoSelfLabel);
    }
    selfLabels_[nextSelfLabel_] = label;
    nextSelfLabel_ = (nextSelfLabel_ + 1) % selfLabels_.size();
}

bool TKelScript::Jump(std::string_view label, const std::string& file, bool self) {
    if (!self && file.empty()) return false;
    if (!reader_.Jump(self ? std::string_view("self") : std::string_view(file), label)) {
        return false;
    }
    UpdateSelfFile();
    return true;
}

TScriptBlock& TKelScript::OpenBlock(uint8_t kind) {
    TScriptBlock& b = Routine().AddNew();
    b.kind = kind;
    b.fileName = reader_.FileName();
    b.label = reader_.CurrentLabelName();
    b.lineOffset = reader_.LineOffset();
    b.charPosition = reader_.CharPosition();
    return b;
}

// ---- control flow ----

bool TKelScript::BlocksFull() {
    if (Routine().Count() < maxBlocks_) return false;
    ReportError(SysText(u8"制御命令の入れ子が深すぎます"));
    return true;
}

bool TKelScript::CmdIf(const Items& items) {
    if (BlocksFull()) return false;
    bool skipped = Routine().Skipping();
    TScriptBlock& b = OpenBlock(skipped ? kBlockIfSkipped : kBlockIfError);
    if (skipped) return true;
    TKelCalculation::TNumber v = EvalNumber(items, 1);
    if (v.type != kValueInteger) {
        ReportError(SysText(u8"if：評価式が間違っています：") + Trimmed(Item(items, 1)));
        return false;
    }
    b.texts[0] = IntToText(v.integer);
    b.kind = v.integer == 1 ? kBlockIfRun : kBlockIfSkip;
    return true;
}

bool TKelScript::CmdThen(const Items&) {
    TScriptRoutine& r = Routine();
    TScriptBlock& b = r.Last();
    if (b.kind == kBlockIfRun || b.kind == kBlockIfSkip) {
        b.kind = b.texts[0] == "1" ? kBlockIfRun : kBlockIfSkip;
        return true;
    }
    if (b.kind == kBlockIfSkipped || r.Skipping()) return true;
    ReportError(SysText(u8"\\else：\\if～\\fiの中でしか使用できません"));
    return false;
}

bool TKelScript::CmdElse(const Items&) {
    TScriptRoutine& r = Routine();
    TScriptBlock& b = r.Last();
    switch (b.kind) {
        case kBlockIfRun:
        case kBlockIfSkip:
            b.kind = b.texts[0] == "0" ? kBlockIfRun : kBlockIfSkip;
            return true;
        case kBlockCaseRun:
        case kBlockCaseSeek:
            b.kind = b.texts[1] == "1" ? kBlockCaseSeek : kBlockCaseRun;
            return true;
        case kBlockIfSkipped:
        case kBlockCaseSkipped:
            return true;
        default:
            if (r.Skipping()) return true;
            ReportError(SysText(u8"\\else：対となる\\if,\\caseがみつかりません"));
            return false;
    }
}

bool TKelScript::CmdEnd(const Items&) {
    TScriptRoutine& r = Routine();
    if (r.Count() <= 1) {
        ReportError(SysText(u8"\\end : 対となる制御命令(\\if,\\for,\\swit)が見つかりません"));
        return false;
    }
    TScriptBlock& b = r.Last();
    if (b.kind == kBlockForRun || b.kind == kBlockForContinue) {
        // The compiled forms are made when the loop opens; a loop loaded from a save makes them
        // here, once.
        if (!b.refsReady) {
            b.refs[0].Reset(TrimScriptText(b.texts[0]));
            b.refs[1].Reset(TrimScriptText(b.texts[1]));
            b.refsReady = true;
        }
        const int depth = CallDepth();
        if (!b.refs[1].Text().empty()) calc_.EvaluateNumber(b.refs[1], depth);
        if (!b.refs[0].Text().empty() && IsOne(calc_.EvaluateNumber(b.refs[0], depth))) {
            // Back to the command after the \for; the loop may have been left through \go.
            bool back = GoBackTo(b);
            if (back) {
                b.kind = kBlockForRun;
                return true;
            }
        }
    }
    // An \if whose condition failed (kind 0) is closed too, so that it cannot swallow the
    // \fi of the block around it.
    r.Truncate(r.Count() - 1);
    return true;
}

bool TKelScript::CmdFor(const Items& items) {
    if (BlocksFull()) return false;
    bool skipped = Routine().Skipping();
    TScriptBlock& b = OpenBlock(skipped ? kBlockForSkipped : kBlockForLeave);
    if (skipped) return true;
    std::string init = Trimmed(Item(items, 1));
    std::string cond = Trimmed(Item(items, 2));
    std::string step = Trimmed(Item(items, 3));
    if (!Trimmed(Item(items, 4)).empty()) {
        cond.clear();
        step.clear();
    } else if (init.empty() && cond.empty()) {
        // Texts here are built by assign and append: GCC 12 at -O3 gives a false -Wrestrict for
        // a short literal assigned or concatenated into a std::string.
        cond.assign(1, '1');
    } else if (cond.empty()) {
        cond = init;
        step.clear();
    } else if (!init.empty()) {
        EvalNumber(init);
    }
    b.texts[0] = cond;
    b.texts[1] = step;
    b.refs[0].Reset(cond);
    b.refs[1].Reset(step);
    b.refsReady = true;
    b.kind = !cond.empty() && IsOne(calc_.EvaluateNumber(b.refs[0], CallDepth())) ? kBlockForRun
                                                                                  : kBlockForLeave;
    return true;
}

bool TKelScript::CmdCase(const Items& items) {
    if (BlocksFull()) return false;
    bool skipped = Routine().Skipping();
    TScriptBlock& b = OpenBlock(skipped ? kBlockCaseSkipped : kBlockCaseSeek);
    if (skipped) return true;
    TReturnValue v = Eval(items, 1);
    if (v.type == kValueInteger) {
        b.texts[0] = IntToText(v.integer);
    } else if (v.type == kValueString || v.type == kValueObject) {
        std::string& quoted = b.texts[0];
        quoted.clear();
        quoted.reserve(v.text.size() + 2);
        quoted.push_back('"');
        quoted.append(v.text);
        quoted.push_back('"');
    }
    b.texts[1].assign(1, '0');
    return true;
}

bool TKelScript::CmdAns(const Items& items) {
    TScriptRoutine& r = Routine();
    TScriptBlock& b = r.Last();
    if (b.kind == kBlockCaseRun || b.kind == kBlockCaseSeek) {
        b.kind = kBlockCaseSeek;
        for (size_t i = 1; i < items.size(); ++i) {
            std::string value = Trimmed(items[i]);
            if (value.empty() || b.texts[0].empty()) continue;
            std::string test;
            test.reserve(b.texts[0].size() + value.size() + 4);
            test.append(b.texts[0]).append(std::string_view(" == ")).append(value);
            if (IsTrue(test)) {
                b.kind = kBlockCaseRun;
                b.texts[1].assign(1, '1');
                break;
            }
        }
        return true;
    }
    if (b.kind == kBlockCaseSkipped || r.Skipping()) return true;
    ReportError(SysText(u8"\\ans：対応する\\caseが見つかりません"));
    return false;
}

// ---- jumps and calls ----

bool TKelScript::CmdGo(const Items& items) {
    std::string label = LabelArgument(Item(items, 1));
    bool self = false;
    std::string file = FileArgument(Item(items, 2), self);
    if (!Jump(label, file, self)) {
        ReportError(SysText(u8"\\go：ジャンプ先が見つかりません：") + label + ":" + file);
        return false;
    }
    DropRoutinesAbove(1);
    return true;
}

bool TKelScript::CmdJmp(const Items& items) {
    std::string label = LabelArgument(Item(items, 1));
    bool self = false;
    std::string file = FileArgument(Item(items, 2), self);
    if (!Jump(label, file, self)) {
        ReportError(SysText(u8"\\jmp：ジャンプ先が見つかりません：") + label + ":" + file);
        return false;
    }
    Routine().Truncate(1);
    return true;
}

bool TKelScript::CmdSub(const Items& items) {
    // A command of the script (the usual case) has its trimmed items and compiled forms at hand.
    const SplitEntry* entry = Prepared(items);
    std::string_view label = TrimmedItem(items, 1);
    std::string evaluatedLabel;
    if (!label.empty() && !IsLabelText(label)) {
        evaluatedLabel = Eval(label).text;
        label = evaluatedLabel;
    }
    std::string_view fileItem = TrimmedItem(items, 2);
    bool self = fileItem.empty() || SameText(fileItem, "self");
    std::string file;
    if (!self) file = FileArgument(Item(items, 2), self);
    int depth = CallDepth();
    if (thread_.Count() >= maxRoutines_) {
        ReportError(SysText(u8"\\subの呼び出しが深すぎます：") + std::string(label));
        return false;
    }
    // The new routine's base block holds where the call returns to; it is taken back when the
    // jump fails. A call made again from the same place keeps the texts of the place.
    size_t callerCount = thread_.Count();
    TScriptRoutine& routine = thread_.PushCall();
    TScriptBlock& ret = routine.At(0);
    const uint64_t generation = reader_.Generation();
    const int callerLabel = reader_.CurrentLabelIndex();
    if (ret.placeGeneration != generation || ret.placeLabel != callerLabel) {
        ret.fileName = reader_.FileName();
        ret.label = reader_.CurrentLabelView();
        ret.placeGeneration = generation;
        ret.placeLabel = callerLabel;
    }
    ret.lineOffset = reader_.LineOffset();
    ret.charPosition = reader_.CharPosition();
    // The current label is the first of its name, the one GoBackTo would look up.
    ret.labelIndex = callerLabel;
    ret.labelGeneration = generation;
    bool jumped;
    if (self && evaluatedLabel.empty() && entry) {
        // A call to a label written in the command: its index is kept with the command.
        if (entry->labelGeneration != reader_.Generation()) {
            entry->labelIndex = reader_.FindLabel(label);
            entry->labelGeneration = reader_.Generation();
        }
        jumped = reader_.JumpToLabelIndex(entry->labelIndex);
        if (jumped) UpdateSelfFile();
    } else {
        jumped = Jump(label, file, self);
    }
    if (!jumped) {
        thread_.Truncate(callerCount);
        ReportError(SysText(u8"\\sub：不明なファイル名かラベル：") + std::string(label) + ":" +
                    file);
        return false;
    }

    // Arguments are read at the caller's depth; text that is no expression passes as it is.
    TKelCalculation::TCallArguments args(calc_);
    for (size_t i = 0, n = entry ? entry->used : items.size();
         i < TKelCalculation::TCallArguments::kMax && 3 + i < n; ++i) {
        std::string_view arg = entry ? entry->trimmed[3 + i] : TrimmedItem(items, 3 + i);
        args.Add(arg, arg.empty() || !entry ? nullptr : &entry->refs[3 + i], depth);
    }
    args.Bind(depth + 1);
    return true;
}

bool TKelScript::CmdRet(const Items& items) {
    auto noSub = [this](std::string_view label) {
        ReportError(SysText(u8"\\ret : 対となる\\subが見つかりません : ") + std::string(label));
        return false;
    };
    size_t count = thread_.Count();
    // The usual return, to the routine's own caller.
    if (TrimmedItem(items, 1).empty()) return (count > 1 && ReturnTo(count - 1)) || noSub("");
    std::string label = LabelArgument(Item(items, 1));
    size_t target = 0;
    if (label.empty()) {
        if (count > 1) target = count - 1;
    } else {
        for (size_t i = count; i-- > 1;) {
            if (SameText(thread_.At(i).At(0).label, label)) {
                target = i;
                break;
            }
        }
    }
    return (target != 0 && ReturnTo(target)) || noSub(label);
}

bool TKelScript::ReturnTo(size_t routineIndex) {
    // The routine (and with it back) stays until DropRoutinesAbove, after its last use.
    if (!GoBackTo(thread_.At(routineIndex).At(0))) return false;
    DropRoutinesAbove(routineIndex);
    UpdateSelfFile();
    return true;
}

bool TKelScript::GoBackToLoading(const TScriptBlock& block) {
    if (!reader_.Load(block.fileName, false)) return false;
    if (block.labelGeneration != reader_.Generation()) {
        block.labelIndex = reader_.FindLabel(block.label);
        block.labelGeneration = reader_.Generation();
    }
    return reader_.GoToLabelIndex(block.labelIndex, block.lineOffset, block.charPosition);
}

bool TKelScript::CmdBrk(const Items&) {
    TScriptRoutine& r = Routine();
    for (size_t i = r.Count(); i-- > 0;) {
        uint8_t k = r.At(i).kind;
        if (k >= kBlockForSkipped && k <= kBlockForContinue) {
            r.At(i).kind = kBlockForLeave;
            return true;
        }
    }
    ReportError(SysText(u8"\\brkは\\for～\\nextの中でしか使用できません"));
    return false;
}

bool TKelScript::CmdCnt(const Items&) {
    TScriptRoutine& r = Routine();
    for (size_t i = r.Count(); i-- > 0;) {
        uint8_t k = r.At(i).kind;
        if (k >= kBlockForSkipped && k <= kBlockForContinue) {
            r.At(i).kind = kBlockForContinue;
            return true;
        }
    }
    ReportError(SysText(u8"\\cntは\\for～\\nextの中でしか使用できません"));
    return false;
}

}  // namespace suzuri
