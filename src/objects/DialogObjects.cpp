// The "dlg" object (kind 22): the name-entry dialog over the interpreter's text-dialog record
// (caption, prompt, text, maximum length), and the "dlgs" object (kind 33): colour, message box,
// font settings, file open and save, free text and the list viewer/editor. Each dialog blocks the
// game until it closes, answers in the result variables and then forgets the input state, so the
// click or key that closed the window never reaches the game. The windows themselves are the
// game system's (IScriptDialogs); the message box is the platform's own question and notice.
#include <cstdio>
#include <string>

#include "config/MessageTable.h"
#include "input/InputLib.h"
#include "objects/ListObject.h"
#include "objects/ObjectServices.h"
#include "objects/ScriptDialogs.h"
#include "platform/Dialogs.h"
#include "platform/Platform.h"
#include "script/GameRecords.h"
#include "script/KelCalculationLib.h"
#include "script/KelScript.h"
#include "script/ObjectArgs.h"

namespace suzuri {

namespace {

// Without an input service nothing is reset.
void ForgetInput(TKelScript& script) {
    if (TInput* input = GameService(script, &TGameObjectServices::input)) input->Reset();
}

// "c", "t", "p" and "l" fill the script's text-dialog record; note that "c" writes the prompt and
// "t" the caption. "i" resets the record to its defaults, and "e" shows the dialog from it. The
// record lasts between calls, so fields set earlier are what "e" shows.
TObjectCommandResult TextDialogCommand(const TObjectCall& call) {
    const TObjectArgs args(call);
    TTextDialogRecord& record = call.script.Records().textDialog;
    switch (call.code) {
        case CommandCodeOf("c\0\0\0"):
            record.prompt = args.Text(1);
            break;
        case CommandCodeOf("t\0\0\0"):
            record.caption = args.Text(1);
            break;
        case CommandCodeOf("p\0\0\0"):
            record.text = args.Text(1);
            break;
        case CommandCodeOf("l\0\0\0"):
            record.maxLength = args.Int(1);
            break;
        case CommandCodeOf("i\0\0\0"):
            record = TTextDialogRecord();
            break;
        case CommandCodeOf("e\0\0\0"): {
            IScriptDialogs* dialogs = GameService(call.script, &TGameObjectServices::scriptDialogs);
            // Without the dialogs service, "e" is unknown, and nothing is cleared or reset.
            if (!dialogs) return TObjectCommandResult::UnknownCommand;
            TKelCalculation& calc = call.script.Calculation();
            // ResultInt 0 is 1 when the dialog was confirmed. Only then is ResultStr 0 set, with
            // the text read back from record.text after NameEntry returns.
            calc.ClearResults();
            const bool ok = dialogs->NameEntry(record);
            calc.SetInt("ResultInt", 0, ok ? 1 : 0);
            if (ok) calc.SetStr("ResultStr", 0, record.text);
            ForgetInput(call.script);
            if (call.script.SkipMode() == kSkipNone) call.script.HoldTwoFrames();
            break;
        }
        default:
            return TObjectCommandResult::UnknownCommand;
    }
    return TObjectCommandResult::Handled;
}

// An empty title stands for the application's.
std::string TitleOr(const std::string& title) {
    return title.empty() ? ApplicationTitle() : title;
}

// Each case checks the service it needs, so the message box works with a platform even without a
// dialogs service. Only handled codes reach ForgetInput, so an unknown code leaves the input as it
// is.
TObjectCommandResult StandardDialogCommand(const TObjectCall& call) {
    const TObjectArgs args(call);
    TKelCalculation& calc = call.script.Calculation();
    IScriptDialogs* dialogs = GameService(call.script, &TGameObjectServices::scriptDialogs);
    switch (call.code) {
        case CommandCodeOf("c\0\0\0"): {
            if (!dialogs) return TObjectCommandResult::UnknownCommand;
            const uint32_t preset = static_cast<uint32_t>(args.Int(1));
            const TColourAnswer answer = dialogs->ChooseColour(preset);
            // A cancelled choice keeps the preset colour. ResultInt 1 gets the colour as an
            // integer. ResultStr 0 gets "$" and at least six lower-case hex digits, so 0xFF8000
            // gives "$ff8000"; a colour above 0xFFFFFF prints more digits, up to eight, which the
            // 16-byte buffer holds.
            const uint32_t colour = answer.confirmed ? answer.colour : preset;
            calc.ClearResults();
            calc.SetInt("ResultInt", 0, answer.confirmed ? 1 : 0);
            calc.SetInt("ResultInt", 1, static_cast<int32_t>(colour));
            char text[16];
            std::snprintf(text, sizeof text, "$%.6x", colour);
            calc.SetStr("ResultStr", 0, text);
            break;
        }
        case CommandCodeOf("d\0\0\0"): {
            Platform* platform = GameService(call.script, &TGameObjectServices::platform);
            if (!platform) return TObjectCommandResult::UnknownCommand;
            Dialogs& box = platform->GetDialogs();
            const std::string text = args.Text(1);
            const std::string title = TitleOr(args.Text(2));
            const std::string button1 = args.Text(3);
            const std::string button2 = args.Text(4);
            // When a second button text is given, the platform asks a question and its answer is
            // returned. Otherwise a notice is shown and the answer is always 1.
            int answer = 1;
            if (!button2.empty()) {
                answer = box.Question(title, text, button1, button2);
            } else {
                box.Notice(title, text, button1);
            }
            args.Answer(answer);
            break;
        }
        case CommandCodeOf("f\0\0\0"): {
            if (!dialogs) return TObjectCommandResult::UnknownCommand;
            TFontDialogRequest request;
            const int32_t font = args.Int(1);
            // A font number outside 0..7 falls back to font 0. A glyph width or height of zero or
            // less keeps the request's own value.
            request.font = font >= 0 && font <= 7 ? font : 0;
            request.title = TitleOr(args.Text(2));
            request.okText = args.Text(3);
            request.cancelText = args.Text(4);
            request.sample = args.Text(5);
            if (const int32_t w = args.Int(6); w > 0) request.glyphWidth = w;
            if (const int32_t h = args.Int(7); h > 0) request.glyphHeight = h;
            args.Answer(dialogs->FontSettings(request) ? 1 : 0);
            break;
        }
        case CommandCodeOf("o\0\0\0"):
        case CommandCodeOf("s\0\0\0"): {
            if (!dialogs) return TObjectCommandResult::UnknownCommand;
            TFileDialogRequest request;
            // "o" and "s" share this path and differ only in the save flag.
            request.save = call.code == CommandCodeOf("s\0\0\0");
            request.file = args.Text(1);
            request.title = args.Text(2);
            request.folder = args.Text(3);
            request.extension = args.Text(4);
            request.filter = args.Text(5);
            const TFileDialogAnswer answer = dialogs->ChooseFile(request);
            calc.ClearResults();
            calc.SetInt("ResultInt", 0, answer.confirmed ? 1 : 0);
            // Cancelled, the window's file name is still the one it was given.
            calc.SetStr("ResultStr", 0, answer.confirmed ? answer.file : request.file);
            break;
        }
        case CommandCodeOf("t\0\0\0"): {
            if (!dialogs) return TObjectCommandResult::UnknownCommand;
            TTextEntryRequest request;
            request.text = args.Text(1);
            request.title = TitleOr(args.Text(2));
            request.group = args.Text(3);
            request.button1 = args.Text(4);
            request.button2 = args.Text(5);
            const TTextEntryAnswer answer = dialogs->EnterText(request);
            calc.ClearResults();
            // ResultInt 0 is 1 when the first button was chosen. It is also 1 whenever no second
            // button text was given, whatever the answer says.
            calc.SetInt("ResultInt", 0, answer.button1 || request.button2.empty() ? 1 : 0);
            calc.SetStr("ResultStr", 0, answer.text);
            break;
        }
        case CommandCodeOf("sl\0\0"): {
            if (!dialogs) return TObjectCommandResult::UnknownCommand;
            TListEditRequest request;
            // The lines come from the named object when it is found. An empty or unknown name
            // leaves the request's lines as constructed.
            if (const std::string name = args.Text(1); !name.empty()) {
                if (TKelObjectDataCustom* object = call.script.Objects().Find(name))
                    request.lines = ListLinesOf(*object);
            }
            request.title = TitleOr(args.Text(2));
            request.group = args.Text(3);
            request.copyText = args.Text(4);
            request.okText = args.Text(5);
            request.cancelText = args.Text(6);
            // Only an exact 1 makes the list editable; any other value leaves it read-only.
            request.editable = args.Int(7) == 1;
            request.minWidth = args.Int(8);
            request.minHeight = args.Int(9);
            args.Answer(dialogs->EditLines(request) ? 1 : 0);
            break;
        }
        default:
            return TObjectCommandResult::UnknownCommand;
    }
    // Only the handled cases reach this line, each after its window has closed.
    ForgetInput(call.script);
    return TObjectCommandResult::Handled;
}

// For the script check: the words above, with the items each reads.
constexpr TObjectCommandInfo kTextDialogWords[] = {
    {"c", 1}, {"t", 1}, {"p", 1}, {"l", 1}, {"i", 0}, {"e", 0},
};
// Item counts as each case reads them: "c" reads one, "d" four, "f" seven, "o", "s" and "t" five
// each, and "sl" nine.
constexpr TObjectCommandInfo kStandardDialogWords[] = {
    {"c", 1}, {"d", 4}, {"f", 7}, {"o", 5}, {"s", 5}, {"t", 5}, {"sl", 9},
};
const TObjectCommandSet kTextDialogSet{kTextDialogWords};
const TObjectCommandSet kStandardDialogSet{kStandardDialogWords};

// "dlg" and "dlgs" each register a command handler and its word set, with no query handler.
const TObjectKindRegistration kTextDialog{
    {.name = "dlg", .code = 22, .command = &TextDialogCommand, .commandWords = &kTextDialogSet}};
const TObjectKindRegistration kStandardDialogs{{.name = "dlgs",
                                                .code = 33,
                                                .command = &StandardDialogCommand,
                                                .commandWords = &kStandardDialogSet}};

}  // namespace

}  // namespace suzuri
