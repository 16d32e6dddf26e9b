// The script interpreter: one thread of routines and blocks, stepped once per frame. A step
// handles system keys, skip and auto modes and clicks, moves time forward for the objects and
// executes script commands until a command waits or the per-frame budget is used up.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/ErrorLog.h"
#include "base/Stream.h"
#include "config/SystemActions.h"
#include "script/GameRecords.h"
#include "script/KelCalculationLib.h"
#include "script/KelPathLib.h"
#include "script/KelReaderLib.h"
#include "script/ObjectManager.h"
#include "script/ScriptData.h"
#include "script/ScriptHost.h"

namespace suzuri {

class TFieldSync;

// A command name as a number: lower-cased, "\" and characters below "!" dropped, up to four
// bytes packed little-endian; a longer name gives -1 and never matches a built-in.
int32_t CommandCode(std::string_view name);
constexpr int32_t CommandCodeOf(const char (&name)[5]) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(name[0])) |
                                static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 8 |
                                static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(name[3])) << 24);
}

// Single-byte characters to their full-width partners and back, as \zenc and \hanc do.
std::string ToFullWidth(std::string_view text);
std::string ToHalfWidth(std::string_view text);

// One value put through a format of text with one "%[-][width][.precision]" conversion (d, u, x,
// X for integers; s for texts; "%%" is a percent sign). Nullopt when the format does not fit the
// value: a conversion of the other kind, more than one conversion, or an unknown one.
std::optional<std::string> FormatValue(std::string_view format, const TReturnValue& value);

// A click without a position (a key or an automatic click).
constexpr int kNoPosition = -65536;

// The per-interpreter settings kept in save data as a 940-byte record.
struct TScriptSettings {
    static constexpr size_t kRecordSize = 940;
    static constexpr uint32_t kClockCap = 0x0FFFFFFF;  // the script clock stops here
    static constexpr int32_t kDefaultLinesPerFrame = 2048;
    uint32_t clock = 0;
    uint32_t lockMask = 0;
    uint8_t skipMode = kSkipNone;
    int32_t linesPerFrame = 0;
    std::array<std::string, 4> saveNames;  // up to 63 bytes each
    uint32_t inputLayerMask = 0;
    uint32_t outputLayerMask = 0;
    std::string loadScreenFile, saveScreenFile, menuFile, backLogFile, sceneReturnLabel;
    uint8_t sceneSkipEnabled = 0;
    uint8_t inputOption = 0;
    int32_t inputOptionValue = 0;
    int32_t navAlongWeight = 0;
    int32_t navCrossWeight = 0;
    int32_t systemLink = 0;

    void Save(TMemoryStream& stream) const;
    // Raises EReadError on short or malformed data, leaving the record unchanged.
    void Load(TMemoryStream& stream);
    void Sync(TFieldSync& sync);
};

// The file-watch block of the game state: a suspend switch and 64 lower-cased name patterns.
struct TFileWatchBlock {
    static constexpr size_t kPatterns = 64;
    static constexpr size_t kPatternSize = 16;
    uint8_t suspended = 0;
    std::array<std::string, kPatterns> patterns;
    void Save(TMemoryStream& stream) const;
    void Load(TMemoryStream& stream);
    void Sync(TFieldSync& sync);
    // Stores a lower-cased pattern (at most 15 bytes) in the first free slot; false when all
    // are used.
    bool Add(std::string_view pattern);
    // Empties every slot holding exactly this pattern.
    void Remove(std::string_view pattern);
    void Clear() { *this = TFileWatchBlock(); }
    // The first pattern contained in the lower-cased name; null when none.
    const std::string* Match(std::string_view lowerName) const;
};

// Receives every command line the interpreter executes, with the reader's position text.
class TCommandTrace {
  public:
    virtual ~TCommandTrace() = default;
    virtual void Command(std::string_view line, const std::string& position) = 0;
};

class TKelScript {
  public:
    using Items = std::vector<std::string>;
    using Handler = bool (TKelScript::*)(const Items& items);
    using SaveHook = std::function<void(TMemoryStream& stream)>;
    using LoadHook = std::function<void(TMemoryStream& stream)>;

    // host may be null (every operation then takes its default); parent is the game script for
    // the system script.
    explicit TKelScript(TScriptHost* host = nullptr, TKelScript* parent = nullptr);
    ~TKelScript();
    TKelScript(const TKelScript&) = delete;
    TKelScript& operator=(const TKelScript&) = delete;

    void Reset();

    // Executes one command line; false when it failed (a script error was reported).
    bool Execute(std::string_view line);
    // The same for a command the reader handed out, with the place where its prepared form is
    // kept (null: none).
    bool Execute(std::string_view line, std::shared_ptr<TPreparedCommand>* prepared);
    // Executes each non-empty piece between backslashes as "\" + piece; false if any failed.
    bool ExecuteText(std::string_view text);

    // One frame. elapsedMs is clamped to 1..500 by the caller (the frame loop).
    void Step(int elapsedMs, bool inputEnabled);
    void Click(int x, int y, bool automatic);

    void StopSkip();
    int SystemRequest() const { return systemRequest_; }
    const std::string& RequestLabel() const { return requestLabel_; }
    void SetSystemRequest(int request, std::string label = {});

    // Thread save data.
    void SaveThread(TMemoryStream& stream) const { thread_.SaveToStream(stream); }
    void LoadThread(TMemoryStream& stream) { thread_.LoadFromStream(stream); }

    // The whole game state in stream order; sections plugged in by the parts that own them.
    void SetStatePart(TStateSection section, TGameStatePart* part);
    void SetSaveHook(SaveHook save, LoadHook load);
    void SaveGameState(TMemoryStream& stream);
    // False on damaged data; the previous state is then restored. The fault is a script error,
    // or only an error log line when `reportErrors` is off (a save file the player chose).
    bool LoadGameState(TMemoryStream& stream, bool reportErrors = true);

    // Save files and system data. The system script saves and loads the game script's state.
    // Save: the system data first ("SystemData.dat", then its ".bak"), then the snapshot with a
    // thumbnail and the save names into "SaveData\" + name; false (the previous file untouched)
    // when it cannot be written. Load: false, with nothing changed, when the file is missing or
    // damaged.
    bool SaveGame(const std::string& name, bool compress = true);
    bool LoadGame(const std::string& name);
    // The shared variables, the file log and the read-text log. Saving before the game has
    // started (StartSystemData) reports success without writing. Loading changes nothing when the
    // file is missing or damaged.
    bool SaveSystemData(const std::string& file);
    bool LoadSystemData(const std::string& file);
    // At start: "SystemData.dat", else its ".bak"; from then on system data is written.
    bool StartSystemData();
    // What the game keeps beside the snapshot (the game script's, also for the system script).
    TGameRecords& Records() { return parent_ ? parent_->Records() : *records_; }
    // The game's code key (low 24 bits of the CodeKey setting).
    static uint32_t CodeKey();
    // The game script (this one unless this is the system script).
    TKelScript& GameScript() { return parent_ ? *parent_ : *this; }
    // The read-text log: whether the current line of the current label was read before.
    bool CurrentLineRead();
    // After the read-text log was changed by hand ("slog" "s", "cc").
    void ReadLogChanged() { GameScript().ForgetReadPositions(); }
    // Counts a load of a resolved file name against the watch patterns (the file log).
    void CountFileLoad(const std::string& name);

    int CallDepth() const { return thread_.Depth(); }
    // Composes the current picture again (after a load or a reset).
    void DrawPicture() { Host().Redraw(); }
    // A load command took its time: the frame loop does not count it as elapsed.
    void RestartFrameTimer() { Host().RestartFrameTimer(); }
    TScriptThread& Thread() { return thread_; }
    TKelReader& Reader() { return reader_; }
    TKelCalculation& Calculation() { return calc_; }
    TKelPath& Path() { return path_; }
    TKelScript* Parent() const { return parent_; }
    TKelObjectManager& Objects() { return objects_; }
    // What the parts above give this interpreter's objects; null until they plug in.
    void SetObjectServices(TObjectServices* services) { objectServices_ = services; }
    TObjectServices* ObjectServices() const { return objectServices_; }
    // The game system's plug-in kinds (null: none); they must outlive this interpreter's objects.
    void SetKindSource(const TObjectKindSource* source) { kindSource_ = source; }
    const TObjectKindSource* KindSource() const { return kindSource_; }
    // Off (null) by default; the trace must outlive the interpreter or be taken off again.
    void SetTrace(TCommandTrace* trace) { trace_ = trace; }
    TScriptSettings& Settings() { return settings_; }
    TFileWatchBlock& FileWatch() { return fileWatch_; }

    uint8_t SkipMode() const { return settings_.skipMode; }
    // The run mode as the player's input of this frame found it (before that input stopped it);
    // outside the input step, the mode.
    uint8_t ModeAtInput() const { return inInput_ ? modeAtInput_ : settings_.skipMode; }
    void SetSkipMode(uint8_t mode);
    bool FastMode() const { return fastMode_; }
    uint32_t LockMask() const { return settings_.lockMask; }
    void SetLockMask(uint32_t mask) { settings_.lockMask = mask; }
    int32_t LinesPerFrame() const { return settings_.linesPerFrame; }
    // A value below 1 means the default of 2048.
    void SetLinesPerFrame(int32_t lines);
    uint32_t ScriptClock() const { return settings_.clock; }
    int HoldFrames() const { return holdFrames_; }
    // As `\draw` does: no command runs for the rest of this frame and the next (after a modal
    // window, so the game's picture catches up before the script goes on).
    void HoldTwoFrames() { holdFrames_ = 2; }
    // Set after returning from a system screen: time stands still for two frames.
    void FreezeTime() { freezeFrames_ = 2; }
    int ExtraTime() const { return extraTime_; }
    bool Clicked() const { return clicked_; }
    bool SceneSkipDisplay() const { return sceneSkipDisplay_; }
    void SetPendingEventLabel(std::string label) { pendingEventLabel_ = std::move(label); }
    // A free text the script keeps for itself ("sys" "v"); not part of the saved game.
    const std::string& FreeText() const { return freeText_; }
    void SetFreeText(std::string text) { freeText_ = std::move(text); }
    // 1 while the read-text log is suspended ("slog" "lk"); kept in the game state.
    uint8_t ReadTextSwitch() const { return readTextSwitch_; }
    void SetReadTextSwitch(uint8_t on) {
        // Lines entered while recording was suspended are reported again once it resumes.
        if (on != readTextSwitch_) ForgetReadPositions();
        readTextSwitch_ = on;
    }
    // Commands executed in the last step.
    int ExecutedInStep() const { return executed_; }

    // Skipping ends once the reader reaches this label at or past the line offset.
    void ArmStopPosition(std::string label, int lineOffset);
    bool StopPositionArmed() const { return stopArmed_; }

    // Process-wide milliseconds before auto mode's next click.
    static int AutoPlayWait();
    static void SetAutoPlayWait(int ms);
    // The AutoPlayWaitTime setting added by a click wait without time limit.
    static void SetAutoPlayWaitTime(int ms);

    // What the player may start now; keys, system buttons and the menu ask the same. The modes
    // need their lock bit clear and no button choice running; read-text skip also needs the
    // current line read before, scene skip to be enabled ("sys" "ss"), and scene return a
    // scene-return label other than the current one that a routine of the thread was called from.
    bool AutoAvailable() const;
    // Whether the interpreter runs this command code itself (control flow and the general
    // commands); any other command goes to the objects in scope.
    bool IsScriptCommand(int32_t code) const;
    bool SkipAvailable() const;
    bool ReadSkipAvailable();
    bool SceneSkipAvailable();
    bool SceneReturnAvailable() const;
    // Whether the run mode (view, auto, the skips) may start now.
    bool ModeAvailable(uint8_t mode);
    // Returns to the scene-return label ("\ret" to it) with the wait cleared; false when scene
    // return is not available.
    bool ReturnToScene();

    // The game-pointer motion for the current wait (before the fallback to "*Default").
    std::string PointerMotion() const;

    // Far beyond any real script, these limits stop a runaway recursion or a loop that never
    // closes its blocks before it eats all memory.
    static constexpr size_t kMaxRoutines = 10000;
    static constexpr size_t kMaxBlocks = 10000;
    void SetNestingLimits(size_t routines, size_t blocks) {
        maxRoutines_ = routines;
        maxBlocks_ = blocks;
    }

    // Extra commands (object-free built-ins of other folders) plug into the handler table.
    void AddHandler(std::string_view name, Handler handler);

    // One pointer navigation step left (-1, 0), right, up (0, -1) or down among the anchors.
    void NavigatePointer(int dx, int dy) { Host().NavigatePointer(dx, dy); }

    // Whether the select save exists; kept for 40 questions unless `refresh` asks again.
    bool SelectSaveExists(bool refresh) { return Host().SelectSaveExists(refresh); }

    // Runs a system action as a bound key would (a system button's click).
    void RunSystemAction(const TSystemKeyAction& action) {
        bool skipClick = false;
        ApplyAction(action, skipClick);
    }

  private:
    TScriptRoutine& Routine() { return thread_.Current(); }
    TScriptHost& Host() { return *host_; }

    // The frame step, skip and auto, waits and clicks (KelScriptStep.cpp).
    bool SkipEndAllowed() const { return !stopArmed_; }
    void EndSkipUnlessArmed();
    void ApplyAction(const TSystemKeyAction& action, bool& skipClick);
    void AdvanceTime(int advance);
    void RunCommands();
    // Tests whether the current wait is over; sets the state to 0 when it is.
    void TestWait();
    void ClickWait(int x, int y, bool automatic);

    // Dispatch and arguments.

    std::string LabelArgument(const std::string& item);
    // "" for the loaded file ("self"), else the resolved name; false when evaluation failed.
    std::string FileArgument(const std::string& item, bool& self);
    TReturnValue Eval(std::string_view expression);
    // Eval without the text of the result.
    TKelCalculation::TNumber EvalNumber(std::string_view expression);
    bool IsTrue(std::string_view expression);
    // The same for item i of a command: the current command's items evaluate through the compiled
    // forms kept with its split form.
    TReturnValue Eval(const Items& items, size_t i);
    TKelCalculation::TNumber EvalNumber(const Items& items, size_t i);
    // Eval of item i into a kept value (ArgValues): its text keeps its storage.
    void EvalInto(const Items& items, size_t i, TReturnValue& out);
    // Values the text commands evaluate their arguments into, kept from command to command so
    // that their texts are not made anew each time. A command run from within another's
    // evaluation takes the ones after those in use.
    class ArgValues {
      public:
        explicit ArgValues(TKelScript& script) : script_(script), first_(script.argValuesUsed_) {}
        ~ArgValues() { script_.argValuesUsed_ = first_; }
        ArgValues(const ArgValues&) = delete;
        ArgValues& operator=(const ArgValues&) = delete;
        TReturnValue& Next();

      private:
        TKelScript& script_;
        size_t first_;
    };
    struct SplitEntry;
    // The split form of items when they are the current command's (a command of the script),
    // with its items' compiled forms made; else null.
    const SplitEntry* Prepared(const Items& items) {
        if (!current_ || &current_->items != &items) return nullptr;
        if (current_->refs.empty()) MakeItemRefs();
        return current_;
    }
    TKelCalculation::TCompiledRef* ItemRef(const Items& items, size_t i) {
        const SplitEntry* entry = i < items.size() ? Prepared(items) : nullptr;
        return entry ? &entry->refs[i] : nullptr;
    }
    void MakeItemRefs();  // one reference per item of the current command
    // An item of the command without blanks at both ends; from the prepared form when items are
    // the current command's.
    std::string_view TrimmedItem(const Items& items, size_t i) const {
        if (current_ && &current_->items == &items) {
            return i < current_->trimmed.size() ? current_->trimmed[i] : std::string_view();
        }
        return i < items.size() ? TrimScriptText(items[i]) : std::string_view();
    }
    // A condition holds when it gives the integer 1.
    static bool IsOne(TKelCalculation::TNumber v) {
        return v.type == kValueInteger && v.integer == 1;
    }
    // The items up to the last one that is not blank (the split pads the list with blank ones).
    size_t UsedItems(const Items& items) const {
        return current_ && &current_->items == &items ? current_->used : items.size();
    }
    void SetResultClk(int32_t value);

    // Control flow and jumps (KelScriptFlow.cpp).
    // SelfFileName and SelfFilePath after a jump; the sections last seen in the same file cost
    // only this look.
    void UpdateSelfFile() {
        if (selfReaderGeneration_ == reader_.Generation() &&
            selfFileGeneration_ == calc_.InterpreterGeneration()) {
            const int label = reader_.CurrentLabelIndex();
            if (selfLabels_[0] == label || selfLabels_[1] == label || selfLabels_[2] == label ||
                selfLabels_[3] == label) {
                return;
            }
        }
        UpdateSelfFileSlow();
    }
    void UpdateSelfFileSlow();
    void DropRoutinesAbove(size_t keep) {
        thread_.Truncate(keep);
        calc_.DropLocals(thread_.Depth());
    }
    bool Jump(std::string_view label, const std::string& file, bool self);
    bool ReturnTo(size_t routineIndex);
    // Loads the block's file (unless loaded) and goes to its place; false when either fails.
    // Inline: a loop goes back on every round, a return on every call.
    bool GoBackTo(const TScriptBlock& block) {
        // A label index taken from the lines still loaded also means the block's file is loaded.
        if (block.labelGeneration == reader_.Generation()) {
            return reader_.GoBackToLabelIndex(block.labelIndex, block.lineOffset,
                                              block.charPosition);
        }
        return GoBackToLoading(block);
    }
    bool GoBackToLoading(const TScriptBlock& block);
    TScriptBlock& OpenBlock(uint8_t kind);
    // Reports an error when the routine cannot open another block.
    bool BlocksFull();
    bool CmdIf(const Items& items);
    bool CmdThen(const Items& items);
    bool CmdElse(const Items& items);
    bool CmdEnd(const Items& items);
    bool CmdFor(const Items& items);
    bool CmdCase(const Items& items);
    bool CmdAns(const Items& items);
    // Jumps.
    bool CmdGo(const Items& items);
    bool CmdJmp(const Items& items);
    bool CmdSub(const Items& items);
    bool CmdRet(const Items& items);
    bool CmdBrk(const Items& items);
    bool CmdCnt(const Items& items);
    // Commands that wait (KelScriptStep.cpp).
    bool CmdWait(const Items& items);
    bool CmdClk(const Items& items);
    bool CmdTime(const Items& items);
    bool CmdSndt(const Items& items);
    bool CmdWav(const Items& items);
    bool CmdMsg(const Items& items);
    bool CmdBtn(const Items& items);
    bool CmdStop(const Items& items);
    bool CmdPlay(const Items& items);
    bool CmdDraw(const Items& items);
    // General (KelScriptCommands.cpp).
    // A command no built-in handles goes to the objects in the scope.
    bool ScopeCommand(const Items& items, const std::string& line);
    bool CmdCal(const Items& items);
    bool CmdVar(const Items& items);
    bool CmdScp(const Items& items);
    bool CmdSrct(const Items& items);
    bool CmdThrd(const Items& items);
    bool CmdNothing(const Items& items);
    // Variables, labels and files.
    bool CmdDel(const Items& items);
    bool CmdInit(const Items& items);
    bool CmdVexs(const Items& items);
    bool CmdLexs(const Items& items);
    bool CmdFexs(const Items& items);
    bool CmdVget(const Items& items);
    bool CmdVset(const Items& items);
    // Integers and texts exchange values; objects exchange their contents.
    bool CmdSwap(const Items& items);
    // Texts.
    bool CmdLen(const Items& items);
    bool CmdHlen(const Items& items);
    bool CmdPos(const Items& items);
    bool CmdHpos(const Items& items);
    bool CmdCopy(const Items& items);
    bool CmdHcpy(const Items& items);
    bool CmdUpc(const Items& items);
    bool CmdLowc(const Items& items);
    bool CmdTrim(const Items& items);
    bool CmdRep(const Items& items);
    bool CmdDiv(const Items& items);
    bool CmdZenc(const Items& items);
    bool CmdHanc(const Items& items);
    bool CmdFobj(const Items& items);
    bool CmdFmt(const Items& items);
    bool CmdBmat(const Items& items);
    bool CmdBspl(const Items& items);
    bool CmdBsub(const Items& items);
    // "{raw}" literally, anything else as an expression.
    std::string PatternArgument(const std::string& item);
    // ResultInt := the count, ResultStr := the first 16 parts.
    void ResultStrings(const std::vector<std::string>& parts);
    void ResultInt(int32_t value);
    void ResultStr(const std::string& value);
    void AddGeneralHandlers();

    TScriptHost defaultHost_;
    TScriptHost* host_;
    TKelScript* parent_;
    TCommandTrace* trace_ = nullptr;
    // Before calc_: the variable tables create their objects here.
    TKelObjectManager objects_;
    TObjectServices* objectServices_ = nullptr;
    const TObjectKindSource* kindSource_ = nullptr;
    TScriptThread thread_;
    TKelReader reader_;
    TKelCalculation calc_;
    TKelPath path_;
    TScriptSettings settings_;
    TFileWatchBlock fileWatch_;
    uint8_t readTextSwitch_ = 0;
    // The game script's records; null in the system script, which uses its parent's.
    std::unique_ptr<TGameRecords> records_;
    bool systemDataStarted_ = false;
    // The furthest line recorded for the last few label keys, so that lines already read cost no
    // table lookup: a loop that calls a routine enters two sections in turn.
    struct ReadPosition {
        std::string key;
        int32_t line = -1;
    };
    std::array<ReadPosition, 4> readPositions_;
    size_t nextReadPosition_ = 0;
    void ForgetReadPositions();
    // Records a line reached; true when it had not been read before.
    bool RecordReadPosition(const std::string& key, int line);

    std::unordered_map<int32_t, Handler> handlers_;
    // A built-in flow or jump command as a plain function: called without a member pointer's
    // adjustment and virtual check.
    using BuiltinFn = bool (*)(TKelScript& script, const Items& items);
    template <Handler F>
    static bool CallBuiltin(TKelScript& script, const Items& items) {
        return (script.*F)(items);
    }
    // A command's split form: its items, code and handler. The reader keeps it with the command's
    // place in the script; commands that come from elsewhere (a text, a test) find it in a small
    // direct-mapped cache by text. Execute holds a reference for the whole command, so a nested
    // command or a load that drops the entry cannot pull the items from under its handler.
    struct SplitEntry : TPreparedCommand {
        std::string text;
        Items items;
        std::vector<std::string_view> trimmed;  // items without blanks at both ends
        size_t used = 0;                        // items up to the last one that is not blank
        int32_t code = 0;
        uint8_t builtin = 0;  // which flow or jump command the code is, 0 for none
        bool label = false;
        Handler handler = nullptr;           // null when no built-in handles the code
        BuiltinFn builtinHandler = nullptr;  // the flow or jump command's own, else null
        bool flow = false;                   // runs in skipped regions too
        uint64_t handlersGeneration = 0;
        // One per item, made on the first evaluation of an item.
        mutable std::vector<TKelCalculation::TCompiledRef> refs;
        // The label a call names, as an index into the reader's labels of labelGeneration.
        mutable int labelIndex = -1;
        mutable uint64_t labelGeneration = 0;
    };
    static constexpr size_t kSplitCacheSize = 64;
    std::array<std::shared_ptr<SplitEntry>, kSplitCacheSize> splitCache_;
    uint64_t handlersGeneration_ = 1;
    std::shared_ptr<SplitEntry> Split(std::string_view text);
    std::shared_ptr<SplitEntry> SplitCached(std::string_view text);
    // Runs a split command. Inline: the step runs every command of the script through here.
    bool ExecuteEntry(const SplitEntry& entry) {
        const SplitEntry* outer = current_;
        current_ = &entry;
        ++executing_;
        struct Restore {
            TKelScript& s;
            const SplitEntry* outer;
            ~Restore() {
                s.current_ = outer;
                --s.executing_;
            }
        } restore{*this, outer};
        if (trace_) TraceCommand(entry);
        const bool errorBefore = ScriptErrorFlag();
        bool ok = true;
        if (entry.flow || !Routine().Skipping()) {
            ok = entry.builtinHandler ? entry.builtinHandler(*this, entry.items)
                 : entry.label        ? CmdLabel()
                                      : CmdOther(entry);
        }
        if (!errorBefore && ScriptErrorFlag()) {
            CommandFailed();
            ok = false;
        }
        return ok;
    }
    void TraceCommand(const SplitEntry& entry);
    // Logs the place of a command that reported an error.
    void CommandFailed();
    // A label met as a command, and a command of neither the flow nor the jump kind.
    bool CmdLabel();
    bool CmdOther(const SplitEntry& entry);
    // The command being executed (its split form), for handlers that use what was prepared.
    const SplitEntry* current_ = nullptr;
    int executing_ = 0;  // commands running, nested ones included
    std::array<TGameStatePart*, 17> parts_{};
    SaveHook saveHook_;
    LoadHook loadHook_;

    int systemRequest_ = kRequestNone;
    std::string requestLabel_;
    std::string freeText_;
    int holdFrames_ = 0;
    int freezeFrames_ = 0;
    int extraTime_ = 0;
    bool clicked_ = false;
    bool fastMode_ = false;
    bool sceneSkipDisplay_ = false;
    bool targetParent_ = false;
    std::string pendingEventLabel_;
    int executed_ = 0;
    // What SelfFileName was last set to, and the interpreter table's generation then.
    std::string selfFile_;
    uint64_t selfFileGeneration_ = 0;
    uint64_t selfReaderGeneration_ = 0;
    static constexpr int kNoSelfLabel = -2;  // -1 is "no label"
    std::array<int, 4> selfLabels_{kNoSelfLabel, kNoSelfLabel, kNoSelfLabel, kNoSelfLabel};
    size_t nextSelfLabel_ = 0;

    // ArgValues' store; each value has its own allocation so that references stay valid.
    std::vector<std::unique_ptr<TReturnValue>> argValues_;
    size_t argValuesUsed_ = 0;
    size_t maxRoutines_ = kMaxRoutines;
    size_t maxBlocks_ = kMaxBlocks;
    bool stopArmed_ = false;
    uint8_t modeAtInput_ = kSkipNone;
    bool inInput_ = false;
    std::string stopLabel_;
    int stopOffset_ = 0;
};

}  // namespace suzuri
