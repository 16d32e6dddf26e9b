// The "cfg" object (kind 28): the player's settings as a script reads and changes them, so that a
// game can build its own settings screens. Each code sets its setting through a value rule, "?" +
// code answers the live value and "d" + code the game's default (System\etc\Config.txt). A set
// that changes a value marked so raises the settings-changed request, after which the game system
// applies the settings (volumes, full screen, fonts, caches, the pack checksum test).
#include <algorithm>
#include <array>
#include <string>

#include "base/ErrorLog.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "config/SystemActions.h"
#include "config/SystemData.h"
#include "script/KelCalculationLib.h"
#include "script/KelScript.h"
#include "script/ObjectArgs.h"

namespace suzuri {

namespace {

// Sets how a value is adjusted before it is stored. Unchanged keeps it, the AtLeast rules raise it
// to a floor, NonZeroIsOne makes it 0 or 1, and the Clamp rules hold it within 0..3 or 0..255.
enum class TValueRule {
    Unchanged,
    AtLeast10,
    AtLeast8192,
    AtLeast0,
    NonZeroIsOne,
    Clamp3,
    Clamp255
};

// One plain integer setting. It holds the command code, a pointer to the TSystemData member it
// writes and reads, the rule applied on a set, and whether a changed value raises the
// apply-settings request.
struct TSettingCode {
    int32_t code;
    int32_t TSystemData::*field;
    TValueRule rule;
    bool raisesRequest;
};

// FindSetting searches this table in order and returns the first match. A row makes its code
// settable, answerable with "?" and readable from the defaults with "d". For example, "fps" has a
// floor of 10, so setting 5 stores 10, and it raises no request.
constexpr TSettingCode kSettings[] = {
    {CommandCodeOf("fs\0\0"), &TSystemData::fullScreen, TValueRule::Unchanged, true},
    {CommandCodeOf("cm\0\0"), &TSystemData::colorMode, TValueRule::Unchanged, true},
    {CommandCodeOf("fps\0"), &TSystemData::fpsLimit, TValueRule::AtLeast10, false},
    {CommandCodeOf("il\0\0"), &TSystemData::interlace, TValueRule::Unchanged, false},
    {CommandCodeOf("sb\0\0"), &TSystemData::streamLength, TValueRule::AtLeast8192, false},
    {CommandCodeOf("cs\0\0"), &TSystemData::cacheSize, TValueRule::AtLeast0, true},
    {CommandCodeOf("md\0\0"), &TSystemData::movieDecoder, TValueRule::NonZeroIsOne, false},
    {CommandCodeOf("crc\0"), &TSystemData::crcCheck, TValueRule::Unchanged, true},
    {CommandCodeOf("sm\0\0"), &TSystemData::surfaceMemory, TValueRule::Unchanged, false},
    {CommandCodeOf("ttm\0"), &TSystemData::taskTrayMode, TValueRule::Clamp3, false},
    {CommandCodeOf("vb\0\0"), &TSystemData::bgmVolume, TValueRule::Clamp255, true},
    {CommandCodeOf("vv\0\0"), &TSystemData::voiceVolume, TValueRule::Clamp255, true},
    {CommandCodeOf("vs\0\0"), &TSystemData::seVolume, TValueRule::Clamp255, true},
    {CommandCodeOf("vbm\0"), &TSystemData::bgmMute, TValueRule::Unchanged, true},
    {CommandCodeOf("vvm\0"), &TSystemData::voiceMute, TValueRule::Unchanged, true},
    {CommandCodeOf("vsm\0"), &TSystemData::seMute, TValueRule::Unchanged, true},
    {CommandCodeOf("ms\0\0"), &TSystemData::messageSpeed, TValueRule::Unchanged, false},
    {CommandCodeOf("ma\0\0"), &TSystemData::messageAlpha, TValueRule::Clamp255, true},
    {CommandCodeOf("mtw\0"), &TSystemData::autoPlayWaitTime, TValueRule::Unchanged, false},
    {CommandCodeOf("mcw\0"), &TSystemData::autoPlayClickTime, TValueRule::Unchanged, false},
};

using TFontInts = std::array<int32_t, kFontCount>;
// A font setting that holds one integer per font, kFontCount in all. It is read as a whole array
// and written item by item.
struct TFontCode {
    int32_t code;
    TFontInts TSystemData::*field;
};
constexpr TFontCode kFontInts[] = {
    {CommandCodeOf("faa\0"), &TSystemData::fontAA},
    {CommandCodeOf("fst\0"), &TSystemData::fontStyle},
    {CommandCodeOf("fsc\0"), &TSystemData::fontStyleColor},
};
// These codes are handled outside the tables: the font names are strings, one per font, and the
// actor voice volume and mute take an actor name as argument 1.
constexpr int32_t kFontNames = CommandCodeOf("fn\0\0");
constexpr int32_t kActorVolume = CommandCodeOf("cvv\0");
constexpr int32_t kActorMute = CommandCodeOf("cvm\0");

// Worked values: Clamp255 turns 300 into 255 and -4 into 0, and AtLeast8192 turns 4096 into 8192.
// The final return is reached only for a value outside the enumerators.
int32_t ApplyRule(TValueRule rule, int32_t v) {
    switch (rule) {
        case TValueRule::Unchanged:
            return v;
        case TValueRule::AtLeast10:
            return std::max(v, 10);
        case TValueRule::AtLeast8192:
            return std::max(v, 8192);
        case TValueRule::AtLeast0:
            return std::max(v, 0);
        case TValueRule::NonZeroIsOne:
            return v != 0 ? 1 : 0;
        case TValueRule::Clamp3:
            return std::clamp(v, 0, 3);
        case TValueRule::Clamp255:
            return std::clamp(v, 0, 255);
    }
    return v;
}

const TSettingCode* FindSetting(int32_t code) {
    for (const TSettingCode& s : kSettings) {
        if (s.code == code) return &s;
    }
    return nullptr;
}

const TFontCode* FindFontInts(int32_t code) {
    for (const TFontCode& f : kFontInts) {
        if (f.code == code) return &f;
    }
    return nullptr;
}

// True for every code the set and query paths handle. The "d" form uses this check, so only these
// codes are read from the defaults record.
bool KnownCode(int32_t code) {
    return FindSetting(code) || FindFontInts(code) || code == kFontNames || code == kActorVolume ||
           code == kActorMute;
}

// The code without its leading "d" (the default form), or 0 when the code has none.
int32_t WithoutDefaultPrefix(int32_t code) {
    // The test expects the first letter in the low byte. Shifting right by 8 drops that letter and
    // moves the rest down, so "dfs" becomes "fs".
    const auto u = static_cast<uint32_t>(code);
    if ((u & 0xFF) != 'd') return 0;
    return static_cast<int32_t>(u >> 8);
}

// The first actor with a voice-list entry equal to the name (ASCII case ignored) or "*"; -1 when
// none has one.
int FindActor(const TSystemData& s, const std::string& name) {
    // Actors are tried in index order, and each actor's entries in list order. A "*" entry on an
    // earlier actor therefore matches every name before any later actor is checked.
    for (int a = 0; a < kActorCount; ++a) {
        for (const std::string& entry : s.actorVoiceList[static_cast<size_t>(a)]) {
            if (entry == "*" || SameText(entry, name)) return a;
        }
    }
    return -1;
}

// The actor named by argument 1, or -1 after reporting the name. `form` is the command as written
// ("", "?" or "d" before the code).
int ActorOf(const TObjectArgs& args, const TSystemData& s, std::string_view form, int32_t code) {
    const std::string name = args.Text(1);
    const int actor = FindActor(s, name);
    if (actor >= 0) return actor;
    // The message names the command as written, for example "\?cvv" for a query, then gives the
    // fixed text and the unmatched name.
    std::string message = "\\";
    message += form;
    message += code == kActorVolume ? "cvv" : "cvm";
    message += SysText(u8"：指定された名前が登録されていません：");
    message += name;
    ReportError(message);
    return -1;
}

// Answers the value of `code` from a record: "?" reads the live one, "d" the defaults.
bool Answer(const TObjectCall& call, const TSystemData& s, int32_t code, std::string_view form) {
    // Returns false only for a code that none of the branches handle. The query handler turns that
    // into an unknown command, while the "d" path ignores the result.
    const TObjectArgs args(call);
    TKelCalculation& calc = call.script.Calculation();
    if (const TSettingCode* setting = FindSetting(code)) {
        args.Answer(s.*(setting->field));
        return true;
    }
    if (const TFontCode* font = FindFontInts(code)) {
        const TFontInts& values = s.*(font->field);
        // One answer per font, in font order.
        args.AnswerInts(std::span<const int32_t>(values.data(), values.size()));
        return true;
    }
    if (code == kFontNames) {
        // The results are cleared first, and then each font's name goes to ResultStr at index 0
        // through kFontCount-1, instead of through the argument answer.
        calc.ClearResults();
        for (int i = 0; i < kFontCount; ++i) {
            calc.SetStr("ResultStr", i, s.fontName[static_cast<size_t>(i)]);
        }
        return true;
    }
    if (code == kActorVolume || code == kActorMute) {
        // Actors are looked up in the live record's voice table: the defaults record has none.
        const int actor = ActorOf(args, SystemData(), form, code);
        // An unknown actor has already been reported. The call still counts as answered, but with
        // nothing set.
        if (actor < 0) return true;
        const auto& values = code == kActorVolume ? s.actorVolume : s.actorMute;
        args.Answer(values[static_cast<size_t>(actor)]);
        return true;
    }
    return false;
}

TObjectCommandResult ConfigCommand(const TObjectCall& call) {
    // Writes go straight to the live record. `changed` records whether any stored value differed
    // from its new one, and `raises` records whether this kind of setting asks for the apply
    // request.
    TSystemData& s = SystemData();
    const TObjectArgs args(call);
    bool changed = false;
    bool raises = false;
    if (const TSettingCode* setting = FindSetting(call.code)) {
        const int32_t value = ApplyRule(setting->rule, args.Int(1));
        int32_t& stored = s.*(setting->field);
        // The comparison happens after the rule, so setting a volume of 255 to 300 counts as no
        // change.
        changed = stored != value;
        stored = value;
        raises = setting->raisesRequest;
    } else if (const TFontCode* font = FindFontInts(call.code)) {
        TFontInts& values = s.*(font->field);
        for (int i = 0; i < kFontCount; ++i) {
            const size_t item = static_cast<size_t>(i) + 1;
            // A missing item leaves that font's value untouched, so a call can change only the
            // first fonts.
            if (!args.Has(item)) continue;
            const int32_t value = args.Int(item);
            // Once `changed` is true it stays true, and the short-circuit only skips the
            // comparison.
            changed = changed || values[static_cast<size_t>(i)] != value;
            values[static_cast<size_t>(i)] = value;
        }
        raises = true;
    } else if (call.code == kFontNames) {
        for (int i = 0; i < kFontCount; ++i) {
            const size_t item = static_cast<size_t>(i) + 1;
            if (!args.Has(item)) continue;
            std::string name = args.Text(item);
            std::string& stored = s.fontName[static_cast<size_t>(i)];
            // A name equal to the stored one, ignoring case, keeps the stored spelling and is not
            // a change.
            if (SameText(stored, name)) continue;
            stored = std::move(name);
            changed = true;
        }
        raises = true;
    } else if (call.code == kActorVolume || call.code == kActorMute) {
        // Actor values are stored without a rule, and `raises` stays false here, so they never
        // raise the request.
        const int actor = ActorOf(args, s, "", call.code);
        if (actor < 0) return TObjectCommandResult::Handled;
        auto& values = call.code == kActorVolume ? s.actorVolume : s.actorMute;
        values[static_cast<size_t>(actor)] = args.Int(2);
    } else if (const int32_t code = WithoutDefaultPrefix(call.code); code != 0 && KnownCode(code)) {
        Answer(call, DefaultSystemData(), code, "d");
        return TObjectCommandResult::Handled;
    } else {
        return TObjectCommandResult::UnknownCommand;
    }
    // The request is raised at most once per call, and only when a value actually changed for a
    // setting marked to raise it.
    if (changed && raises) call.script.SetSystemRequest(kRequestApplyConfig);
    return TObjectCommandResult::Handled;
}

// The "?" form answers from the live record and passes any code it does not know back as unknown.
TObjectCommandResult ConfigQuery(const TObjectCall& call) {
    return Answer(call, SystemData(), call.code, "?") ? TObjectCommandResult::Handled
                                                      : TObjectCommandResult::UnknownCommand;
}

// Kind 28 is registered with a command handler and a query handler only. Neither word table is
// given.
const TObjectKindRegistration kConfig{
    {.name = "cfg", .code = 28, .command = &ConfigCommand, .query = &ConfigQuery}};

}  // namespace

}  // namespace suzuri
