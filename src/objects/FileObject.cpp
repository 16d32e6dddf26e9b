// The "file" object (kind 20): the lines of a text file read through the game data (found through
// the path table). "l" loads, "i" empties, "c" answers the line count, "g" line n, "gl" the line
// whose name (before its first "=") is the key, answering its value; "?l" the file name as the
// script wrote it. A line's number is LineInteger's. "c", "g" and "gl" answer with or without "?".
#include <memory>
#include <string>

#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/TextConv.h"
#include "base/TextLines.h"
#include "objects/ListObject.h"
#include "script/KelPathLib.h"
#include "script/KelScript.h"
#include "script/ObjectArgs.h"

namespace suzuri {

namespace {

class TFileObject : public TKelObjectDataCustom {
  public:
    using TKelObjectDataCustom::TKelObjectDataCustom;

    void Initialize() override {
        TKelObjectDataCustom::Initialize();
        Clear();
    }
    std::string GetStateText() const override { return "file(" + file_ + ")"; }
    // The file name (u16 length and bytes), then the lines' save form.
    bool SaveToStream(TMemoryStream& stream) override {
        stream.WriteString16(file_);
        lines_.SaveToStream(stream);
        return true;
    }
    bool LoadFromStream(TMemoryStream& stream) override {
        std::string file = stream.ReadString16();
        lines_.LoadFromStream(stream);
        file_ = std::move(file);
        return true;
    }
    bool SwapContents(TKelObjectDataCustom& other) override {
        auto* o = dynamic_cast<TFileObject*>(&other);
        if (!o) return false;
        std::swap(file_, o->file_);
        lines_.Swap(o->lines_);
        return true;
    }

    // False, with nothing changed, when the file cannot be found, read or held.
    bool Load(TKelScript& script, const std::string& file) {
        std::unique_ptr<TMemoryStream> stream;
        try {
            stream = script.Path().LoadFile(file);
        } catch (const EError&) {
            return false;
        }
        TTextLines lines;
        if (!stream || file.size() > 0xFFFF ||
            !lines.SetText(
                std::string_view(reinterpret_cast<const char*>(stream->Data()), stream->Size()))) {
            return false;
        }
        lines_.Swap(lines);
        file_ = file;
        return true;
    }
    void Clear() {
        file_.clear();
        lines_.Clear();
    }

    const std::string& File() const { return file_; }
    const TTextLines& Lines() const { return lines_; }

  private:
    std::string file_;
    TTextLines lines_;
};

// "c", "g" and "gl".
bool Answer(const TObjectCall& call, const TFileObject& file) {
    const TObjectArgs args(call);
    const TTextLines& lines = file.Lines();
    switch (call.code) {
        case CommandCodeOf("c\0\0\0"):
            args.Answer(static_cast<int32_t>(lines.Count()));
            return true;
        case CommandCodeOf("g\0\0\0"): {
            const int32_t n = args.Int(1);
            AnswerLine(args, lines.Valid(n) ? lines[static_cast<size_t>(n)] : std::string());
            return true;
        }
        case CommandCodeOf("gl\0\0"):
            AnswerLine(args, lines.Value(args.Text(1)));
            return true;
        default:
            return false;
    }
}

TObjectCommandResult FileCommand(const TObjectCall& call) {
    auto* file = dynamic_cast<TFileObject*>(&call.object);
    if (!file) return TObjectCommandResult::UnknownCommand;
    const TObjectArgs args(call);
    switch (call.code) {
        case CommandCodeOf("l\0\0\0"): {
            const std::string name = args.Text(1);
            if (!file->Load(call.script, name)) {
                ReportError(SysText(u8"\\l:ファイルの読み込みに失敗：") + name);
            }
            break;
        }
        case CommandCodeOf("i\0\0\0"):
            file->Clear();
            break;
        default:
            if (!Answer(call, *file)) return TObjectCommandResult::UnknownCommand;
    }
    return TObjectCommandResult::Handled;
}

TObjectCommandResult FileQuery(const TObjectCall& call) {
    auto* file = dynamic_cast<TFileObject*>(&call.object);
    if (!file) return TObjectCommandResult::UnknownCommand;
    if (call.code == CommandCodeOf("l\0\0\0")) {
        TObjectArgs(call).AnswerText(file->File());
        return TObjectCommandResult::Handled;
    }
    return Answer(call, *file) ? TObjectCommandResult::Handled
                               : TObjectCommandResult::UnknownCommand;
}

constexpr TObjectCommandInfo kWords[] = {{"l", -1, 0b10}, {"i", 0}, {"c"}, {"g"}, {"gl"}};
constexpr TObjectCommandInfo kQueries[] = {{"l"}, {"c"}, {"g"}, {"gl"}};
const TObjectCommandSet kFileWords{kWords};
const TObjectCommandSet kFileQueryWords{kQueries};

const TObjectKindRegistration kRegistered{
    {.name = "file",
     .code = 20,
     .create = [](const TObjectKind& kind, std::string name,
                  TKelScript&) -> std::unique_ptr<TKelObjectDataCustom> {
         return std::make_unique<TFileObject>(kind, std::move(name));
     },
     .command = &FileCommand,
     .query = &FileQuery,
     .commandWords = &kFileWords,
     .queryWords = &kFileQueryWords}};

}  // namespace

}  // namespace suzuri
