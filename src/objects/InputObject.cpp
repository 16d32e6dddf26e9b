// The "inp" object (kind 30): what the player pressed and where the pointer is.
//
// "k" code (ResultInt(0) = 1 when the query for the code is true), "kl" kind (ResultInt(0..) =
// the codes matching the query kind), "sc" (1 when a click reached the script this frame), "mp"
// (pointer x, y), "mw" (wheel this frame: 1 up, -1 down, 0) answer with or without a leading
// "?"; "smp" x, y moves the pointer; "bs" direction ("up", "down", "left", "right", any case)
// moves it one navigation step among the objects' anchors; "bsv" along, across sets the
// navigation weights ("?bsv" answers them); "gbc" and "gsc" answer the first clicked button and the
// first changed scroll bar. "ms" flag shows the system mouse cursor when 1 and hides it otherwise
// (a game that draws its own pointer); "mh" ms is the idle time after which the cursor hides (0:
// never); both are kept with the saved game and handed to the device every frame. "sk" percent
// is the game pads' stick dead zone. Without an input device every other command is unknown.
#include <charconv>
#include <string>
#include <vector>

#include "base/Sjis.h"
#include "input/GamePad.h"
#include "input/InputLib.h"
#include "layers/ButtonLib.h"
#include "layers/ImageScrollBar.h"
#include "objects/BarObject.h"
#include "objects/ButtonObject.h"
#include "objects/ObjectServices.h"
#include "script/KelCalculationLib.h"
#include "script/KelScript.h"
#include "script/ObjectArgs.h"

namespace suzuri {

namespace {

TInput* InputOf(const TObjectCall& call) {
    return GameService(call.script, &TGameObjectServices::input);
}

// The first object in creation order for which `layerOf` gives a layer: ResultObj(0) its name,
// ResultInt(0..3) and ResultStr(0..3) the layer's numbers and texts; no results when none does.
template <typename LayerOf>
void AnswerFirst(TKelScript& script, LayerOf layerOf) {
    TKelCalculation& calc = script.Calculation();
    calc.ClearResults();
    TKelObjectManager& objects = script.Objects();
    for (size_t i = 0; i < objects.Count(); ++i) {
        const TImageLib* layer = layerOf(objects.At(i));
        if (!layer) continue;
        const TImageLib::Fields& f = layer->State();
        calc.SetObj("ResultObj", 0, objects.At(i).Name());
        for (int k = 0; k < 4; ++k) {
            calc.SetInt("ResultInt", k, f.userInts[static_cast<size_t>(k)]);
            calc.SetStr("ResultStr", k, f.userTexts[static_cast<size_t>(k)]);
        }
        return;
    }
}

// The first button whose clicked pulse is on.
void AnswerClickedButton(TKelScript& script) {
    AnswerFirst(script, [](TKelObjectDataCustom& object) -> const TImageLib* {
        TButtonLib* button = ButtonLayerOf(object);
        return button && button->Clicked() ? button : nullptr;
    });
}

// The same for the first scroll bar whose value the player changed in this frame; its numbers
// and texts are those of its track.
void AnswerChangedBar(TKelScript& script) {
    AnswerFirst(script, [](TKelObjectDataCustom& object) -> const TImageLib* {
        TImageScrollBar* bar = ScrollBarOf(object);
        return bar && bar->Changed() ? &bar->Track() : nullptr;
    });
}

TObjectCommandResult InputQuery(const TObjectCall& call) {
    // The buttons' and bars' questions need no input device.
    if (call.code == CommandCodeOf("gbc\0")) {
        AnswerClickedButton(call.script);
        return TObjectCommandResult::Handled;
    }
    if (call.code == CommandCodeOf("gsc\0")) {
        AnswerChangedBar(call.script);
        return TObjectCommandResult::Handled;
    }
    TInput* input = InputOf(call);
    if (!input) return TObjectCommandResult::UnknownCommand;
    const TObjectArgs args(call);
    switch (call.code) {
        case CommandCodeOf("k\0\0\0"):
            args.Answer(input->Query(args.Int(1)) ? 1 : 0);
            return TObjectCommandResult::Handled;
        case CommandCodeOf("kl\0\0"): {
            std::vector<int32_t> codes;
            for (const std::string& text : input->KeysMatching(args.Int(1) & kCodeKindMask)) {
                int32_t code = 0;
                std::from_chars(text.data(), text.data() + text.size(), code);
                codes.push_back(code);
            }
            args.AnswerInts(codes);
            return TObjectCommandResult::Handled;
        }
        case CommandCodeOf("sc\0\0"):
            args.Answer(call.script.Clicked() ? 1 : 0);
            return TObjectCommandResult::Handled;
        case CommandCodeOf("mp\0\0"):
            args.AnswerInts({input->PointerX(), input->PointerY()});
            return TObjectCommandResult::Handled;
        case CommandCodeOf("bsv\0"):
            args.AnswerInts(
                {call.script.Objects().AlongWeight(), call.script.Objects().CrossWeight()});
            return TObjectCommandResult::Handled;
        case CommandCodeOf("mw\0\0"):
            args.Answer(input->KeyState(kKeyWheelUp) ? 1 : input->KeyState(kKeyWheelDown) ? -1 : 0);
            return TObjectCommandResult::Handled;
        default:
            return TObjectCommandResult::UnknownCommand;
    }
}

TObjectCommandResult InputCommand(const TObjectCall& call) {
    TInput* input = InputOf(call);
    if (!input) return InputQuery(call);
    const TObjectArgs args(call);
    switch (call.code) {
        case CommandCodeOf("smp\0"):
            input->SetPointer(args.Int(1), args.Int(2));
            return TObjectCommandResult::Handled;
        case CommandCodeOf("bs\0\0"): {
            const std::string direction = LowerAscii(args.Text(1));
            const int dx = direction == "left" ? -1 : direction == "right" ? 1 : 0;
            const int dy = direction == "up" ? -1 : direction == "down" ? 1 : 0;
            if (dx != 0 || dy != 0) call.script.NavigatePointer(dx, dy);
            return TObjectCommandResult::Handled;
        }
        case CommandCodeOf("bsv\0"):
            call.script.Objects().SetNavigationWeights(args.Int(1), args.Int(2));
            return TObjectCommandResult::Handled;
        case CommandCodeOf("ms\0\0"):
            call.script.Settings().inputOption = args.Int(1) == 1 ? 1 : 0;
            return TObjectCommandResult::Handled;
        case CommandCodeOf("mh\0\0"):
            call.script.Settings().inputOptionValue = args.Int(1);
            return TObjectCommandResult::Handled;
        case CommandCodeOf("sk\0\0"):
            if (TPadDevices* pad = GamePadDevice()) pad->SetDeadZone(args.Int(1));
            return TObjectCommandResult::Handled;
        default:
            break;
    }
    return InputQuery(call);
}

constexpr TObjectCommandInfo kWords[] = {{"smp"}, {"bs"}, {"bsv"}, {"ms"}, {"mh"}, {"sk"}};
constexpr TObjectCommandInfo kQueries[] = {{"gbc"}, {"gsc"}, {"k"},   {"kl"},
                                           {"sc"},  {"mp"},  {"bsv"}, {"mw"}};
const TObjectCommandSet kInputQueryWords{kQueries};
// A command the input object does not know is answered as a query.
const TObjectCommandSet kInputWords{kWords, &kInputQueryWords};

const TObjectKindRegistration kInput{{.name = "inp",
                                      .code = 30,
                                      .command = &InputCommand,
                                      .query = &InputQuery,
                                      .commandWords = &kInputWords,
                                      .queryWords = &kInputQueryWords}};

}  // namespace

}  // namespace suzuri
