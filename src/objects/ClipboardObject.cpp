// The "clip" object (kind 32): text and pictures between the game and the platform's clipboard.
// "ct" puts a text, "pt" answers the clipboard's text, "gt" what it holds (2 a picture, 1 text,
// 0 nothing), "cb" puts a game image file as a picture, "cl" and "pl" move a string list's whole
// text, "ci" is accepted and does nothing. Where the clipboard lives is the platform's business:
// the desktop's for text, the engine's own for pictures in a window (SDL2 has no picture
// clipboard), memory headless.
#include <string>

#include "base/Error.h"
#include "base/ErrorLog.h"
#include "graphics/ARGB8888.h"
#include "objects/ObjectServices.h"
#include "objects/StringListText.h"
#include "platform/Platform.h"
#include "script/KelCalculationLib.h"
#include "script/KelScript.h"
#include "script/ObjectArgs.h"
#include "storage/GameFiles.h"

namespace suzuri {

namespace {

// The object a list argument names; null when there is none.
TKelObjectDataCustom* NamedObject(const TObjectCall& call, const TObjectArgs& args) {
    const std::string name = args.Text(1);
    return name.empty() ? nullptr : call.script.Objects().Find(name);
}

// "cb": the picture of a game image file; false when it cannot be read.
bool PutPicture(Clipboard& clipboard, const std::string& file) {
    TARGB8888 image;
    try {
        auto stream = LoadGameFile(file);
        if (!stream || !image.LoadFromStream(stream.get(), file) || image.Empty()) return false;
    } catch (const EError& e) {
        WriteErrorLog(e.what());
        return false;
    }
    ClipboardPicture picture;
    picture.width = image.Width();
    picture.height = image.Height();
    picture.argb.reserve(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
    for (int y = 0; y < image.Height(); ++y) {
        picture.argb.insert(picture.argb.end(), image.Row(y), image.Row(y) + image.Width());
    }
    return clipboard.SetPicture(picture);
}

TObjectCommandResult ClipboardCommand(const TObjectCall& call) {
    Platform* platform = GameService(call.script, &TGameObjectServices::platform);
    if (!platform) return TObjectCommandResult::UnknownCommand;
    Clipboard& clipboard = platform->GetClipboard();
    const TObjectArgs args(call);
    switch (call.code) {
        case CommandCodeOf("ct\0\0"):
            clipboard.SetText(args.Text(1));
            break;
        case CommandCodeOf("pt\0\0"):
            args.AnswerText(clipboard.Text().value_or(std::string()));
            break;
        case CommandCodeOf("gt\0\0"):
            args.Answer(clipboard.HasPicture() ? 2 : clipboard.HasText() ? 1 : 0);
            break;
        case CommandCodeOf("cb\0\0"):
            // A missing or damaged image leaves the clipboard as it was.
            PutPicture(clipboard, args.Resolve(args.Text(1)));
            break;
        case CommandCodeOf("cl\0\0"):
            if (TKelObjectDataCustom* list = NamedObject(call, args)) {
                if (auto text = StringListText(*list)) clipboard.SetText(*text);
            }
            break;
        case CommandCodeOf("pl\0\0"):
            if (TKelObjectDataCustom* list = NamedObject(call, args)) {
                if (auto text = clipboard.Text()) SetStringListText(*list, *text);
            }
            break;
        case CommandCodeOf("ci\0\0"):
            break;
        default:
            return TObjectCommandResult::UnknownCommand;
    }
    return TObjectCommandResult::Handled;
}

constexpr TObjectCommandInfo kWords[] = {{"ct"}, {"pt"}, {"gt"}, {"cb", -1, 0b10},
                                         {"cl"}, {"pl"}, {"ci"}};
const TObjectCommandSet kClipboardWords{kWords};

const TObjectKindRegistration kClipboard{
    {.name = "clip", .code = 32, .command = &ClipboardCommand, .commandWords = &kClipboardWords}};

}  // namespace

}  // namespace suzuri
