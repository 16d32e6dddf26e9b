// The plug-in kind (code 34): objects built from a library's ObjectCreate, commands forwarded to
// its ObjectOP with the argument block of include/suzuri/plugin.h.
#include "objects/PluginObjects.h"

#include <suzuri/plugin.h>

#include <cstring>
#include <optional>
#include <utility>

#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "platform/DynamicLibrary.h"
#include "script/KelScript.h"
#include "script/ObjectArgs.h"
#include "storage/ScriptDiskPath.h"

namespace suzuri {

// Stops the build if SuzuriPluginArgs changes size, since each plug-in library reads the block
// with its own copy of the layout.
static_assert(sizeof(SuzuriPluginArgs) == 2080, "the argument block is 8 integers and 8 strings");

namespace {

// Every plug-in kind shares this one code; the kinds are told apart by their names.
constexpr uint8_t kPluginKindCode = 34;
// One byte of each slot is kept for the closing zero.
constexpr size_t kMaxText = SUZURI_PLUGIN_STRING_SIZE - 1;

// Text put into a slot or the command buffer: at most 255 bytes, never half a character.
void CopyText(char* slot, std::string_view text) {
    // Walks whole characters: CharLength gives the byte count of the character at n, and the walk
    // stops before a character that would pass 255 bytes. For example, with 254 bytes taken and a
    // two-byte character next, n stays 254. No zero is written here, because every caller zeroes
    // its buffer first.
    size_t n = 0;
    while (n < text.size()) {
        const size_t step = CharLength(text, n);
        if (n + step > kMaxText) break;
        n += step;
    }
    std::memcpy(slot, text.data(), n);
}

class TKelObjectDataDLLObject : public TKelObjectDataCustom {
  public:
    // There is one plug-in object per script object. ObjectCreate gives the handle that is passed
    // to every later call, and ObjectDestroy frees it when the object goes.
    TKelObjectDataDLLObject(const TObjectKind& kind, std::string name, TScriptObjectDLL& library)
        : TKelObjectDataCustom(kind, std::move(name)),
          library_(library),
          handle_(library.objectCreate()) {}
    ~TKelObjectDataDLLObject() override { library_.objectDestroy(handle_); }

    // The base part is set up before the plug-in's ObjectInit runs on the handle.
    void Initialize() override {
        TKelObjectDataCustom::Initialize();
        library_.objectInit(handle_);
    }
    std::string GetStateText() const override { return "ObjectName(" + library_.Name() + ")"; }

    // Forwards one command line; the plug-in's answer as the handler's.
    TObjectCommandResult Forward(const TObjectCall& call) {
        // Zeroed so that items left out reach the plug-in as 0 and as empty strings, and so that
        // each copied text ends with a zero.
        SuzuriPluginArgs block;
        std::memset(&block, 0, sizeof block);
        const TObjectArgs args(call);
        // Item i (counted from 1) goes to slot i−1, both as its integer and as its text.
        for (size_t i = 1; i <= SUZURI_PLUGIN_SLOTS; ++i) {
            if (!args.Has(i)) continue;
            const TReturnValue value = args.Value(i);
            block.ints[i - 1] = value.integer;
            CopyText(block.strings[i - 1], value.text);
        }
        char command[SUZURI_PLUGIN_STRING_SIZE] = {};
        // Item 0 is the command word; a line without items sends an empty text.
        if (!call.items.empty()) CopyText(command, TrimScriptText(call.items[0]));
        const int32_t result = library_.objectOp(handle_, command, &block);
        if (result == SUZURI_PLUGIN_UNKNOWN) return TObjectCommandResult::UnknownCommand;
        // Only this answer turns the block into the script's results. The old results are cleared,
        // then only non-zero integers and non-empty strings are set: ints {5, 0, …} set ResultInt
        // 0 alone.
        if (result == SUZURI_PLUGIN_RESULTS) {
            TKelCalculation& calc = call.script.Calculation();
            calc.ClearResults();
            for (int j = 0; j < SUZURI_PLUGIN_SLOTS; ++j) {
                if (block.ints[j] != 0) calc.SetInt("ResultInt", j, block.ints[j]);
                // A slot the plug-in left without its zero is read to 255 bytes only.
                const size_t length = ::strnlen(block.strings[j], kMaxText);
                if (length > 0) calc.SetStr("ResultStr", j, std::string(block.strings[j], length));
            }
        } else if (result != SUZURI_PLUGIN_HANDLED) {
            // Handled, but the answer is none the engine knows: the block is not read.
            ReportError(SysText(u8"プラグインの結果が不正です：") + std::to_string(result) + " " +
                        call.line);
        }
        // Every answer but "unknown" counts as handled, including one reported as invalid.
        return TObjectCommandResult::Handled;
    }

  private:
    TScriptObjectDLL& library_;
    int32_t handle_;
};

// The kind's context is the TScriptObjectDLL that built the kind row.
std::unique_ptr<TKelObjectDataCustom> CreatePluginObject(const TObjectKind& kind, std::string name,
                                                         TKelScript& /*owner*/) {
    auto* library = static_cast<TScriptObjectDLL*>(kind.context);
    return std::make_unique<TKelObjectDataDLLObject>(kind, std::move(name), *library);
}

// Every object of a plug-in kind is made by CreatePluginObject, so the cast holds. Queries are
// forwarded through here in the same way.
TObjectCommandResult PluginCommand(const TObjectCall& call) {
    return static_cast<TKelObjectDataDLLObject&>(call.object).Forward(call);
}

// Looks up an exported function. A missing one raises EError, with its name put in place of "%s"
// in the game's text.
template <typename F>
F Entry(const DynamicLibrary& library, const char* name) {
    F entry = library.Function<F>(name);
    if (!entry) {
        std::string text = SysText(u8"関数(%s)の所得に失敗しました");
        text.replace(text.find("%s"), 2, name);
        throw EError(text);
    }
    return entry;
}

}  // namespace

TScriptObjectDLL::TScriptObjectDLL(const std::string& hostPath, const std::string& shownPath,
                                   std::string kindName)
    : fileName_(hostPath), name_(std::move(kindName)) {
    std::string why;
    // On failure, the loader's reason goes to the error log as CP932, then EError names shownPath.
    // A throw from any step in this constructor leaves the destructor unrun, so _DLLFinalize is
    // not called, while library_ is still destroyed with the partly built object.
    library_ = DynamicLibrary::Load(hostPath, &why);
    if (!library_) {
        WriteErrorLog("[ERROR]:" + Utf8ToCp932(why));
        throw EError("Not Found ObjectDLL \r\n(" + shownPath + ")");
    }
    const auto initialize = Entry<Void>(*library_, "_DLLInitialize");
    finalize_ = Entry<Void>(*library_, "_DLLFinalize");
    objectCreate = Entry<Create>(*library_, "ObjectCreate");
    objectDestroy = Entry<Destroy>(*library_, "ObjectDestroy");
    objectInit = Entry<Init>(*library_, "ObjectInit");
    // ObjectTimeMove is not kept, but a library without it is refused.
    Entry<Void>(*library_, "ObjectTimeMove");
    objectOp = Entry<Op>(*library_, "ObjectOP");
    // The row's name refers to name_, and context points back here for CreatePluginObject. The
    // record is neither copied nor moved, which keeps both valid.
    kind_ = TObjectKind{.name = name_,
                        .code = kPluginKindCode,
                        .displayClass = kClassNone,
                        .create = &CreatePluginObject,
                        .command = &PluginCommand,
                        .query = &PluginCommand,
                        .context = this};
    // _DLLInitialize runs only after every entry has been found.
    initialize();
}

TScriptObjectDLL::~TScriptObjectDLL() {
    if (finalize_) finalize_();
}

void TKelDLLCustomObject::Load(const std::array<std::string, kSlots>& files,
                               const std::array<std::string, kSlots>& kinds) {
    for (int i = 0; i < kSlots; ++i) {
        const std::string& file = files[static_cast<size_t>(i)];
        if (file.empty()) continue;
        // nullopt means the path leaves the game folder. An empty path means the file is not
        // there, and that slot is skipped.
        const std::optional<std::string> host = GameFolderFile(file);
        if (!host) {
            WriteErrorLog(SysText(u8"[ERROR]:プラグインはゲームフォルダの中にしか置けません：") +
                          file);
            throw EError("Not Found ObjectDLL \r\n(" + file + ")");
        }
        if (host->empty()) continue;
        // Kind names are lower-cased here, to match FindKind's lower-case look-up.
        libraries_.push_back(std::make_unique<TScriptObjectDLL>(
            *host, Utf8ToCp932(*host), LowerAscii(kinds[static_cast<size_t>(i)])));
    }
}

// Pops from the front, so libraries unload in the order they were loaded.
void TKelDLLCustomObject::Release() {
    while (!libraries_.empty()) libraries_.pop_front();
}

const TObjectKind* TKelDLLCustomObject::FindKind(std::string_view lowerName) const {
    // Scans the whole list and keeps the last match, so a later slot with the same kind name wins;
    // returns null when none matches.
    const TObjectKind* found = nullptr;
    for (const auto& library : libraries_) {
        if (library->Name() == lowerName) found = &library->Kind();
    }
    return found;
}

}  // namespace suzuri
