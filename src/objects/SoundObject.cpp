// The sound-channel objects: "snd" (kind 4) drives one stream slot, "dsnd" (kind 5) one static
// channel. Element i of the predefined arrays snd and dsnd controls channel i: the channel is the
// number after the last "," of the object's name. Without a sound object (a tool, a test without
// one) every command is unknown.
//
// A static channel knows only "l", "i", "p", "s", "v" and "?l", "?p", "?v"; the rest are
// commands of stream slots.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/ErrorLog.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "objects/ObjectServices.h"
#include "script/KelScript.h"
#include "script/ObjectArgs.h"
#include "sound/Sound.h"

namespace suzuri {

namespace {

// Kind 4 objects are stream slots; the other channel kind (5) is a static channel.
constexpr uint8_t kStreamKindCode = 4;

// The channel an object drives: the number after the last "," of its name; −1 for none.
int ChannelOfName(const std::string& name) {
    // The last comma counts: "snd,3" gives 3 and "a,b,12" gives 12. A name with no comma, nothing
    // after the comma, or a non-digit (as in "snd,1a") gives −1.
    const size_t comma = name.rfind(',');
    if (comma == std::string::npos || comma + 1 >= name.size()) return -1;
    int value = 0;
    for (size_t i = comma + 1; i < name.size(); ++i) {
        // Keeps value*10 within int range: once value is past 100000, the name gives −1.
        if (name[i] < '0' || name[i] > '9' || value > 100000) return -1;
        value = value * 10 + (name[i] - '0');
    }
    return value;
}

class TSoundChannelObject : public TKelObjectDataCustom {
  public:
    // The channel is read from the name once, when the object is made; sound may be null.
    TSoundChannelObject(const TObjectKind& kind, std::string name, TSound* sound)
        : TKelObjectDataCustom(kind, std::move(name)),
          sound_(sound),
          channel_(ChannelOfName(Name())) {}

    // The kind code, not the name, decides between stream calls and static calls.
    bool Stream() const { return KindCode() == kStreamKindCode; }
    TSound* Sound() const { return sound_; }
    int Channel() const { return channel_; }
    // The file as the script gave it, answered by "?l".
    const std::string& File() const { return file_; }
    void SetFile(std::string file) { file_ = std::move(file); }
    // The channel's status (0 none, 1 stopped, 2 once, 3 looping), volume and group, whichever
    // kind of channel it is.
    int Status() const {
        // Status, Volume and Group each ask the sound for the stream slot or the static channel
        // with the object's number.
        return Stream() ? sound_->StreamStatus(channel_) : sound_->SoundStatus(channel_);
    }
    int Volume() const {
        return Stream() ? sound_->StreamVolume(channel_) : sound_->SoundVolume(channel_);
    }
    int Group() const {
        return Stream() ? sound_->StreamGroup(channel_) : sound_->SoundGroup(channel_);
    }

    std::string GetStateText() const override {
        // Without a sound service, there is no state text.
        if (!sound_) return {};
        std::string text("file(");
        text += file_;
        text += ") state(";
        text += std::to_string(Status());
        text += ") vol(";
        text += std::to_string(Volume());
        text += ") type(";
        text += std::to_string(Group());
        text += ')';
        return text;
    }
    // The channels' own state travels in the sound section of the game state; the object keeps
    // the file name its script used.
    bool SaveToStream(TMemoryStream& stream) override {
        // At most 0xFFFF bytes of the file name are written.
        stream.WriteString16(file_.substr(0, 0xFFFF));
        return true;
    }
    bool LoadFromStream(TMemoryStream& stream) override {
        file_ = stream.ReadString16();
        return true;
    }
    // Swaps the channels inside the sound along with the file names, so each object keeps the
    // channel state that goes with its file. Returns false when the other object is not a channel
    // object or there is no sound.
    bool SwapContents(TKelObjectDataCustom& other) override {
        auto* o = dynamic_cast<TSoundChannelObject*>(&other);
        if (!o || !sound_) return false;
        if (Stream()) {
            // Which swap runs is decided by this object's kind.
            sound_->SwapStreams(channel_, o->channel_);
        } else {
            sound_->Swap(channel_, o->channel_);
        }
        std::swap(file_, o->file_);
        return true;
    }

  private:
    TSound* sound_;
    int channel_;
    std::string file_;
};

std::unique_ptr<TKelObjectDataCustom> CreateChannel(const TObjectKind& kind, std::string name,
                                                    TKelScript& owner) {
    // The sound service is looked up when the object is made. It is null when the interpreter has
    // none, and then every command to the object is unknown.
    return std::make_unique<TSoundChannelObject>(kind, std::move(name),
                                                 GameService(owner, &TGameObjectServices::sound));
}

TSoundChannelObject* ChannelObject(const TObjectCall& call) {
    auto* object = dynamic_cast<TSoundChannelObject*>(&call.object);
    // Null when call.object is not a channel object or was made without a sound, which turns every
    // command and query into unknown.
    return object && object->Sound() ? object : nullptr;
}

// "eq": the fade time, then up to eight gains 0…255; four gains or fewer shape the four-point
// curve, more the eight-point one. Gains left out stay at 255 (unchanged).
void Equalise(TSound& sound, int channel, const TObjectArgs& args) {
    // Item 1 is the fade time; items 2–9 are the gains.
    const int fade = args.Int(1);
    // last is the position of the highest gain given (1–8), or 0 when none is given. Gains at
    // items 2 and 4 give last 3 and the four-point curve {a, 255, b, 255}; a gain at item 7 gives
    // last 6 and the eight-point curve.
    int last = 0;
    for (size_t i = 2; i <= 9; ++i) {
        if (args.Has(i)) last = static_cast<int>(i) - 1;
    }
    if (last <= 4) {
        std::array<int, 4> g;
        for (size_t i = 0; i < 4; ++i) g[i] = args.IntOr(i + 2, 255);
        sound.SetStreamCurve4(channel, fade, g);
    } else {
        std::array<int, 8> g;
        for (size_t i = 0; i < 8; ++i) g[i] = args.IntOr(i + 2, 255);
        sound.SetStreamCurve8(channel, fade, g);
    }
}

int Milliseconds(double seconds) {
    // Rounds to the nearest millisecond: 0.0016 s gives 2.
    return static_cast<int>(std::lround(seconds * 1000));
}

// 0 not playing, 1 playing once, 2 looping.
int PlayState(int status) {
    // Statuses 0 (none) and 1 (stopped) give 0, 2 (once) gives 1, and 3 (looping) gives 2.
    return status >= 2 ? status - 1 : 0;
}

TObjectCommandResult SoundCommand(const TObjectCall& call) {
    TSoundChannelObject* object = ChannelObject(call);
    if (!object) return TObjectCommandResult::UnknownCommand;
    TSound& sound = *object->Sound();
    const int ch = object->Channel();
    const bool stream = object->Stream();
    const TObjectArgs args(call);
    switch (call.code) {
        case CommandCodeOf("l\0\0\0"): {
            const std::string file = args.Text(1);
            // The name is resolved to a path only for loading; the name as given is what "?l"
            // answers and what the object saves.
            const std::string path = args.Resolve(file);
            // A stream load keeps the slot's current group; a static channel always loads into
            // kGroupSE.
            const bool loaded = stream ? sound.LoadStream(ch, path, 0, false, object->Group())
                                       : sound.LoadSound(ch, path, 0, false, kGroupSE);
            // The name is kept even when the load fails.
            object->SetFile(file);
            call.script.RestartFrameTimer();
            // A failed load is reported, not raised, and the command still counts as handled.
            if (!loaded) {
                ReportError(SysText(stream ? u8"\\l：サウンドデータのロードに失敗："
                                           : u8"\\l:サウンドデータのロードに失敗：") +
                            file);
            }
            return TObjectCommandResult::Handled;
        }
        case CommandCodeOf("i\0\0\0"):
            // The remembered file name is dropped along with the channel's sound.
            object->SetFile({});
            if (stream) {
                sound.ClearStream(ch);
            } else {
                sound.Clear(ch);
            }
            return TObjectCommandResult::Handled;
        case CommandCodeOf("p\0\0\0"):
            if (stream) {
                // Passes true only when item 1 is exactly 1; any other value passes false.
                sound.PlayStream(ch, args.Int(1) == 1);
            } else {
                sound.Play(ch, args.Int(1) == 1);
            }
            return TObjectCommandResult::Handled;
        case CommandCodeOf("s\0\0\0"):
            // A static channel ignores the item. On a stream slot, 0 calls StopStream and any
            // other value calls HaltStream.
            if (!stream) {
                sound.StopSound(ch);
            } else if (args.Int(1) == 0) {
                sound.StopStream(ch);
            } else {
                sound.HaltStream(ch);
            }
            return TObjectCommandResult::Handled;
        case CommandCodeOf("v\0\0\0"):
            if (stream) {
                // A stream slot passes two items, a static channel one.
                sound.SetStreamVolume(ch, args.Int(1), args.Int(2));
            } else {
                sound.SetSoundVolume(ch, args.Int(1));
            }
            return TObjectCommandResult::Handled;
        default:
            break;
    }
    // The words past this point exist only for stream slots, so a static channel answers unknown.
    if (!stream) return TObjectCommandResult::UnknownCommand;
    switch (call.code) {
        case CommandCodeOf("t\0\0\0"):
            sound.SetStreamGroup(ch, args.Int(1));
            break;
        case CommandCodeOf("sk\0\0"):
            sound.SeekStream(ch, args.Int(1));
            break;
        case CommandCodeOf("tt\0\0"):
            // "tt" is a command that answers: the stream's length in milliseconds.
            args.Answer(Milliseconds(sound.StreamDuration(ch)));
            break;
        case CommandCodeOf("sv\0\0"):
            sound.SkipStreamSilence(ch, args.Int(1));
            break;
        case CommandCodeOf("agc\0"):
            sound.SetStreamAutoGain(ch, args.Int(1));
            break;
        case CommandCodeOf("eq\0\0"):
            Equalise(sound, ch, args);
            break;
        default:
            return TObjectCommandResult::UnknownCommand;
    }
    return TObjectCommandResult::Handled;
}

TObjectCommandResult SoundQuery(const TObjectCall& call) {
    TSoundChannelObject* object = ChannelObject(call);
    if (!object) return TObjectCommandResult::UnknownCommand;
    TSound& sound = *object->Sound();
    const int ch = object->Channel();
    const bool stream = object->Stream();
    const TObjectArgs args(call);
    switch (call.code) {
        case CommandCodeOf("l\0\0\0"):
            // Answers the name as the script gave it, not the resolved path.
            args.AnswerText(object->File());
            return TObjectCommandResult::Handled;
        case CommandCodeOf("p\0\0\0"):
            // Answers the play state mapped from the channel status: 0, 1 or 2.
            args.Answer(PlayState(object->Status()));
            return TObjectCommandResult::Handled;
        case CommandCodeOf("v\0\0\0"):
            args.Answer(object->Volume());
            return TObjectCommandResult::Handled;
        default:
            break;
    }
    // Like the commands, the remaining queries apply only to stream slots.
    if (!stream) return TObjectCommandResult::UnknownCommand;
    switch (call.code) {
        case CommandCodeOf("t\0\0\0"):
            args.Answer(sound.StreamGroup(ch));
            break;
        case CommandCodeOf("sk\0\0"):
            // Answers the play position in milliseconds, rounded as "tt" is.
            args.Answer(Milliseconds(sound.StreamPlayPosition(ch)));
            break;
        case CommandCodeOf("agc\0"):
            args.Answer(sound.StreamAutoGain(ch));
            break;
        default:
            return TObjectCommandResult::UnknownCommand;
    }
    return TObjectCommandResult::Handled;
}

// One word list serves both kinds, though a static channel handles only "l", "i", "p", "s" and
// "v".
constexpr TObjectCommandInfo kWords[] = {{"l", 1, 0b10}, {"i", 0}, {"p"},  {"s"},   {"v"}, {"t"},
                                         {"sk"},         {"tt"},   {"sv"}, {"agc"}, {"eq"}};
constexpr TObjectCommandInfo kQueries[] = {{"l"}, {"p"}, {"v"}, {"t"}, {"sk"}, {"agc"}};
const TObjectCommandSet kSoundWords{kWords};
const TObjectCommandSet kSoundQueryWords{kQueries};

// Both rows share the same creator and handlers and differ only in name and code; the code decides
// stream or static.
const TObjectKind kSoundKinds[] = {
    {.name = "snd",
     .code = kStreamKindCode,
     .create = &CreateChannel,
     .command = &SoundCommand,
     .query = &SoundQuery,
     .commandWords = &kSoundWords,
     .queryWords = &kSoundQueryWords},
    {.name = "dsnd",
     .code = 5,
     .create = &CreateChannel,
     .command = &SoundCommand,
     .query = &SoundQuery,
     .commandWords = &kSoundWords,
     .queryWords = &kSoundQueryWords},
};
const TObjectKindRegistration kSound{kSoundKinds};

}  // namespace

}  // namespace suzuri
