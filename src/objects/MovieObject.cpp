// The "show" object (kind 17, display class 11): the game system's movie player
// (movie/MoviePlayer.h), shared by both interpreters. Without a player (a tool, a test without
// one) every command is unknown.
//
// "i" (unload; volume 255, not skippable), "l" file (load from "movie\" beside the packs; a
// failure reports "\l:ムービーファイルのロードに失敗：" + file), "p" (play or resume), "s" (stop,
// back to the start), "v" volume (0–255), "sk" ms (seek), "pp" v (pause when 1, resume when 0),
// "ss" v (a click or key may skip the movie when 1), "tt" (ResultInt(0) = the length in ms).
// Queries: "?l" (ResultStr(0) = the file, ResultInt(0) = 1 when loaded), "?p" (0 stopped,
// 1 playing, 2 paused), "?v", "?sk" (position in ms), "?pp" (1 while paused), "?ss".
#include "objects/MovieObject.h"

#include <string>

#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/FieldSync.h"
#include "base/TextConv.h"
#include "movie/MoviePlayer.h"
#include "objects/ObjectServices.h"
#include "script/GameRecords.h"
#include "script/KelScript.h"
#include "script/ObjectArgs.h"

namespace suzuri {

namespace {

// The record's state byte: the play state in bits 0–1, the skip flag in bit 4.
constexpr uint8_t kStateMask = 0x03;
constexpr uint8_t kSkippableBit = 0x10;

std::string LoadFailure(const std::string& file) {
    return SysText(u8"\\l:ムービーファイルのロードに失敗：") + file;
}

TMoviePlayer* PlayerOf(const TObjectCall& call) {
    return GameService(call.script, &TGameObjectServices::movie);
}

TObjectCommandResult MovieCommand(const TObjectCall& call) {
    TMoviePlayer* player = PlayerOf(call);
    if (!player) return TObjectCommandResult::UnknownCommand;
    const TObjectArgs args(call);
    switch (call.code) {
        case CommandCodeOf("i\0\0\0"):
            player->Clear();
            break;
        case CommandCodeOf("l\0\0\0"): {
            const std::string file = args.Text(1);
            const bool loaded = player->Load(file);
            // Opening a movie is no frame time.
            call.script.RestartFrameTimer();
            if (!loaded) ReportError(LoadFailure(file));
            break;
        }
        case CommandCodeOf("p\0\0\0"):
            player->Play();
            break;
        case CommandCodeOf("s\0\0\0"):
            player->Stop();
            break;
        case CommandCodeOf("v\0\0\0"):
            player->SetVolume(args.Int(1));
            break;
        case CommandCodeOf("sk\0\0"):
            player->Seek(args.Int(1));
            call.script.RestartFrameTimer();
            break;
        case CommandCodeOf("pp\0\0"):
            player->Pause(args.Int(1) != 0);
            break;
        case CommandCodeOf("ss\0\0"):
            player->SetSkippable(args.Int(1) != 0);
            break;
        case CommandCodeOf("tt\0\0"):
            args.Answer(player->LengthMs());
            break;
        default:
            return TObjectCommandResult::UnknownCommand;
    }
    return TObjectCommandResult::Handled;
}

TObjectCommandResult MovieQuery(const TObjectCall& call) {
    TMoviePlayer* player = PlayerOf(call);
    if (!player) return TObjectCommandResult::UnknownCommand;
    const TObjectArgs args(call);
    switch (call.code) {
        case CommandCodeOf("l\0\0\0"):
            args.Answer(player->Loaded() ? 1 : 0);
            call.script.Calculation().SetStr("ResultStr", 0, player->File());
            break;
        case CommandCodeOf("p\0\0\0"):
            args.Answer(static_cast<int32_t>(player->State()));
            break;
        case CommandCodeOf("v\0\0\0"):
            args.Answer(player->Volume());
            break;
        case CommandCodeOf("sk\0\0"):
            args.Answer(player->PositionMs());
            break;
        case CommandCodeOf("pp\0\0"):
            args.Answer(player->State() == TMovieState::Paused ? 1 : 0);
            break;
        case CommandCodeOf("ss\0\0"):
            args.Answer(player->Skippable() ? 1 : 0);
            break;
        default:
            return TObjectCommandResult::UnknownCommand;
    }
    return TObjectCommandResult::Handled;
}

// The movie's file is not a game file (it lies in "movie\" beside the packs): the check looks
// for it there itself.
constexpr TObjectCommandInfo kWords[] = {{"i", 0}, {"l"},  {"p"},  {"s"}, {"v"},
                                         {"sk"},   {"pp"}, {"ss"}, {"tt"}};
constexpr TObjectCommandInfo kQueries[] = {{"l"}, {"p"}, {"v"}, {"sk"}, {"pp"}, {"ss"}};
const TObjectCommandSet kMovieWords{kWords};
const TObjectCommandSet kMovieQueryWords{kQueries};

const TObjectKindRegistration kMovie{{.name = "show",
                                      .code = 17,
                                      .displayClass = kClassMovie,
                                      .command = &MovieCommand,
                                      .query = &MovieQuery,
                                      .commandWords = &kMovieWords,
                                      .queryWords = &kMovieQueryWords}};

}  // namespace

void TMovieStatePart::Save(TMemoryStream& stream) {
    const TMovieSnapshot snapshot = player_.Snapshot();
    TMovieRecord record;
    record.file = snapshot.file;
    record.positionMs = snapshot.positionMs;
    record.volume = snapshot.volume;
    record.state = static_cast<uint8_t>(static_cast<uint8_t>(snapshot.state) |
                                        (snapshot.skippable ? kSkippableBit : 0));
    TFieldSync sync = TFieldSync::Writer(stream);
    record.Sync(sync);
}

void TMovieStatePart::Load(TMemoryStream& stream) {
    TMovieRecord record;
    TFieldSync sync = TFieldSync::Reader(stream);
    record.Sync(sync);
    const uint8_t state = record.state & kStateMask;
    if ((record.state & ~(kStateMask | kSkippableBit)) != 0 || state > 2 || record.volume < 0 ||
        record.volume > 255 || record.positionMs < 0) {
        throw EError(SysText(u8"ムービーの記録が壊れています"));
    }
    TMovieSnapshot snapshot;
    snapshot.file = record.file;
    snapshot.positionMs = record.positionMs;
    snapshot.volume = record.volume;
    snapshot.state = static_cast<TMovieState>(state);
    snapshot.skippable = (record.state & kSkippableBit) != 0;
    if (!player_.Restore(snapshot)) WriteErrorLog(LoadFailure(record.file));
}

}  // namespace suzuri
