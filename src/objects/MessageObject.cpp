// The "msg" object (kind 7, display class 2): owns one message layer and drives it with the
// message commands, then the layer commands. A click on it goes to its layer (completing or
// scrolling the text) and never selects it. Its pages go to the back-log store of the game
// services when there is one.
#include "objects/MessageObject.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/ErrorLog.h"
#include "base/TextConv.h"
#include "layers/MessageLib.h"
#include "objects/LayerObject.h"
#include "objects/ObjectServices.h"
#include "script/KelCalculationLib.h"
#include "script/KelReaderLib.h"
#include "script/KelScript.h"
#include "script/ObjectArgs.h"

namespace suzuri {

namespace {

// Declared ahead so the live list below can hold pointers to the class before its definition.
class TMessageObject;

// The live message objects in creation order, for the waits on messages.
std::vector<TMessageObject*>& LiveMessages() {
    // A function-local static is built on first use, so it exists before any msg object registers
    // itself. It holds the objects of every interpreter; the two functions at the end keep only
    // those whose owner matches.
    static std::vector<TMessageObject*> live;
    return live;
}

// Owns a TMessageLib as its layer and serves as that layer's host, so the layer can commit log
// pages, lengthen the auto-play wait and ask whether the interpreter is skipping.
class TMessageObject : public TLayerObject, public IMessageHost {
  public:
    // The layer gets the sound service from the owner's game services. The host is set and the
    // object is listed only after the base class has stored the layer.
    TMessageObject(const TObjectKind& kind, std::string name, TKelScript& owner)
        : TLayerObject(
              kind, std::move(name),
              std::make_unique<TMessageLib>(GameService(owner, &TGameObjectServices::sound))),
          owner_(owner) {
        Message().SetHost(this);
        LiveMessages().push_back(this);
    }
    // Leaving the live list here keeps the message waits and clicks from reaching a destroyed
    // object.
    ~TMessageObject() override { std::erase(LiveMessages(), this); }

    // The downcast relies on layer_ holding the TMessageLib made in the constructor.
    TMessageLib& Message() { return static_cast<TMessageLib&>(*layer_); }
    TKelScript& Owner() { return owner_; }

    // Only the message layer's own state goes to the stream, and the save always reports success.
    bool SaveToStream(TMemoryStream& stream) override {
        Message().SaveState(stream);
        return true;
    }
    bool LoadFromStream(TMemoryStream& stream) override {
        Message().LoadState(stream);
        return true;
    }
    // The click always goes to the layer through the mask, whatever the coordinates. Returning
    // false means the object is never selected by it.
    bool HitClick(uint32_t layerMask, int /*x*/, int /*y*/) override {
        Message().Click(layerMask);
        return false;
    }
    // The host pointers are reset on both sides only after the base swap succeeds. Without this, a
    // layer could still report to the object it came from.
    bool SwapContents(TKelObjectDataCustom& other) override {
        if (!TLayerObject::SwapContents(other)) return false;
        Message().SetHost(this);
        static_cast<TMessageObject&>(other).Message().SetHost(&static_cast<TMessageObject&>(other));
        return true;
    }

    // IMessageHost.
    void CommitLog(const TMessageLogEntry& entry) override {
        // With no back-log store in the game services, the entry is dropped without an error.
        if (IMessageLogStore* store = GameService(owner_, &TGameObjectServices::backLog)) {
            store->CommitMessage(entry);
        }
    }
    void AddAutoWait(int ms) override {
        // The wait is a static of TKelScript, so the extra milliseconds apply process-wide, not
        // just to this interpreter.
        TKelScript::SetAutoPlayWait(TKelScript::AutoPlayWait() + ms);
    }
    // Any skip mode other than kSkipNone counts as skipping.
    bool Skipping() override { return owner_.SkipMode() != kSkipNone; }

  private:
    TKelScript& owner_;
};

std::unique_ptr<TKelObjectDataCustom> CreateMessage(const TObjectKind& kind, std::string name,
                                                    TKelScript& owner) {
    return std::make_unique<TMessageObject>(kind, std::move(name), owner);
}

// The message layer of a msg object, or of any other layer object whose layer is one (a button).
TMessageLib* MessageOf(const TObjectCall& call) {
    // Either cast can fail: the object is not a layer object, or its layer is not a message layer.
    // The null result makes both command functions answer UnknownCommand.
    auto* object = dynamic_cast<TLayerObject*>(&call.object);
    return object ? dynamic_cast<TMessageLib*>(&object->Layer()) : nullptr;
}

// A text argument: one beginning with "{" is taken as written inside its outer braces, any other
// is evaluated.
std::string TextArgument(const TObjectCall& call, size_t i) {
    return TObjectArgs(call).Expanded(i);
}

// snprintf truncates to the 64-byte buffer. A format with one %d ignores b: Formatted("[n,%d]", 5)
// gives "[n,5]", and Formatted("[p,%d,%d]", 3, 4) gives "[p,3,4]".
std::string Formatted(const char* format, int a, int b = 0) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

}  // namespace

TObjectCommandResult MessageCommand(const TObjectCall& call) {
    TMessageLib* layer = MessageOf(call);
    if (!layer) return TObjectCommandResult::UnknownCommand;
    TMessageLib& m = *layer;
    const TObjectArgs args(call);
    // A reference to the current voice settings. Each of sk, sv, wv and agc replaces one of the
    // four values and passes the other three back unchanged.
    const TMessageLib::Extra& e = m.Message();
    switch (call.code) {
        case CommandCodeOf("t\0\0\0"):
            m.SetMessage(TextArgument(call, 1));
            break;
        case CommandCodeOf("o\0\0\0"): {
            // The flag may already be set by an earlier failure. Only an error raised by this
            // evaluation is reported, and then the message is left unchanged.
            const bool failedBefore = ScriptErrorFlag();
            const TReturnValue v = args.Value(1);
            if (!failedBefore && ScriptErrorFlag()) {
                std::string message = SysText(u8"\\o：不正な値が入力されました：");
                // The raw script text of the argument is quoted, or nothing when the argument is
                // missing.
                message += call.items.size() > 1 ? call.items[1] : std::string();
                ReportError(message);
                break;
            }
            // A string result is shown as is, and an integer is turned into its decimal text, so
            // 42 becomes "42".
            m.SetMessage(v.type == kValueString ? v.text : std::to_string(v.integer));
            break;
        }
        case CommandCodeOf("n\0\0\0"):
            m.SetMessage(Formatted("[n,%d]", args.Int(1)));
            break;
        case CommandCodeOf("tp\0\0"):
            m.SetMessage(Formatted("[p,%d,%d]", args.Int(1), args.Int(2)));
            break;
        case CommandCodeOf("w\0\0\0"):
            m.AppendTag(Formatted("w,%d", args.Int(1)));
            break;
        case CommandCodeOf("cc\0\0"):
            m.ClearPage();
            break;
        case CommandCodeOf("mc\0\0"):
            // A mask with every bit set clicks through every layer bit.
            m.Click(0xFFFFFFFFu);
            break;
        case CommandCodeOf("ts\0\0"):
            m.SetArea(args.Int(1), args.Int(2), args.Int(3), args.Int(4));
            break;
        case CommandCodeOf("ls\0\0"):
            m.SetVertical(args.Int(1) != 0);
            break;
        case CommandCodeOf("ac\0\0"):
            m.SetSpeaker(args.Text(1));
            break;
        case CommandCodeOf("wf\0\0"):
            m.SetVoice(args.Resolve(args.Text(1)), args.IntOr(2, 1) != 0);
            // Restarting the frame timer keeps the time spent starting the voice out of the frame.
            call.script.RestartFrameTimer();
            break;
        case CommandCodeOf("sk\0\0"):
            m.SetVoiceSettings(args.Int(1), e.voiceSecondary, e.voiceVolume, e.voiceGain);
            break;
        case CommandCodeOf("sv\0\0"):
            m.SetVoiceSettings(e.voiceStart, args.Int(1), e.voiceVolume, e.voiceGain);
            break;
        case CommandCodeOf("wv\0\0"):
            m.SetVoiceSettings(e.voiceStart, e.voiceSecondary, args.Int(1), e.voiceGain);
            break;
        case CommandCodeOf("agc\0"):
            m.SetVoiceSettings(e.voiceStart, e.voiceSecondary, e.voiceVolume, args.Int(1));
            break;
        case CommandCodeOf("lg\0\0"):
            m.FlushLog();
            break;
        case CommandCodeOf("ap\0\0"):
            // Only exactly 1 turns the mode on; 0, 2 or -1 all turn it off.
            m.SetAutoWait(args.Int(1) == 1);
            break;
        case CommandCodeOf("as\0\0"):
            m.SetAutoEnable(args.Int(1) == 1);
            break;
        case CommandCodeOf("ns\0\0"):
            m.SetSpeakerNumber(args.Int(1));
            break;
        case CommandCodeOf("nsw\0"):
            m.SetNameWindow(args.Text(1));
            break;
        case CommandCodeOf("gt\0\0"):
            args.Answer(m.HasLogText() ? 1 : 0);
            break;
        default:
            // Unknown words go on to the layer commands, and their result, unknown included, is
            // returned as it stands.
            return LayerCommand(call);
    }
    return TObjectCommandResult::Handled;
}

TObjectCommandResult MessageQuery(const TObjectCall& call) {
    TMessageLib* layer = MessageOf(call);
    if (!layer) return TObjectCommandResult::UnknownCommand;
    TMessageLib& m = *layer;
    const TObjectArgs args(call);
    switch (call.code) {
        case CommandCodeOf("mc\0\0"):
            args.Answer(m.MessageState());
            break;
        case CommandCodeOf("ap\0\0"):
            args.Answer(m.Text().AutoWait() ? 1 : 0);
            break;
        case CommandCodeOf("tp\0\0"):
            args.AnswerInts({m.Text().Get().x, m.Text().Get().y});
            break;
        case CommandCodeOf("as\0\0"):
            args.Answer(m.Message().autoEnable);
            break;
        case CommandCodeOf("ns\0\0"):
            args.Answer(m.Message().speakerNumber);
            break;
        case CommandCodeOf("nsw\0"):
            args.AnswerText(m.Message().nameWindow);
            break;
        default:
            // Unknown queries fall through to the layer queries in the same way.
            return LayerQuery(call);
    }
    return TObjectCommandResult::Handled;
}

namespace {

constexpr TObjectCommandInfo kWords[] = {
    {"t"},     {"o"},  {"n"},  {"tp"},          {"w"},  {"cc", 0}, {"mc", 0},
    {"ts", 4}, {"ls"}, {"ac"}, {"wf", 2, 0b10}, {"sk"}, {"sv"},    {"wv"},
    {"agc"},   {"lg"}, {"ap"}, {"as"},          {"ns"}, {"nsw"},   {"gt"}};
constexpr TObjectCommandInfo kQueries[] = {{"mc"}, {"ap"}, {"tp"}, {"as"}, {"ns"}, {"nsw"}};

}  // namespace

// Each set is chained to the layer's words, so the script check also accepts the layer commands
// these fall through to.
const TObjectCommandSet kMessageWords{kWords, &kLayerWords};
const TObjectCommandSet kMessageQueryWords{kQueries, &kLayerQueryWords};

namespace {

// Built during static initialisation, which registers kind 7 with its factory, handlers and word
// sets.
const TObjectKindRegistration kMessage{{.name = "msg",
                                        .code = 7,
                                        .displayClass = kClassMessage,
                                        .create = &CreateMessage,
                                        .command = &MessageCommand,
                                        .query = &MessageQuery,
                                        .commandWords = &kMessageWords,
                                        .queryWords = &kMessageQueryWords}};

}  // namespace

// A typing object ends the scan at once with Printing. A full page is only remembered, because a
// later object may still be typing.
TMessageState MessageObjectsState(TKelScript& script) {
    bool full = false;
    for (TMessageObject* m : LiveMessages()) {
        if (&m->Owner() != &script) continue;
        const int state = m->Message().MessageState();
        if (state == kMessageTyping) return TMessageState::Printing;
        if (state == kMessagePageFull) full = true;
    }
    return full ? TMessageState::WaitingClick : TMessageState::Idle;
}

void ClickMessageObjects(TKelScript& script, uint32_t mask) {
    for (TMessageObject* m : LiveMessages()) {
        // Objects of other interpreters in the shared list are skipped.
        if (&m->Owner() == &script) m->Message().Click(mask);
    }
}

}  // namespace suzuri
