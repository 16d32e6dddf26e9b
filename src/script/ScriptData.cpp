/*
 * Saves and loads a script thread as nested counted lists: a thread writes its routine count and
 * each routine, a routine its block count, its blocks, then its scope texts and wait fields, and a
 * block its place and eight texts. Each load reads everything into locals first and replaces the
 * object's fields only at the end, so a thrown EReadError leaves the object as it was. Whenever
 * children_ is replaced wholesale, Relink must follow so that last_ points at the new last child.
 */
#include "script/ScriptData.h"

#include "base/Error.h"

namespace suzuri {

template <class Child>
void TScriptDataListInterface<Child>::SaveChildren(TMemoryStream& stream) const {
    stream.WriteU32(static_cast<uint32_t>(children_.size()));
    for (const auto& child : children_) child->SaveToStream(stream);
}

template <class Child>
std::vector<std::unique_ptr<Child>> TScriptDataListInterface<Child>::LoadChildren(
    TMemoryStream& stream, size_t minChildSize) const {
    uint32_t count = stream.ReadU32();
    // Every live thread has a routine and every routine its base block, so an empty list can
    // only come from damaged data.
    if (count == 0) throw EReadError("script thread data: empty list");
    // Dividing the remaining bytes rather than multiplying the count cannot overflow. For example,
    // with 40 bytes left and blocks needing at least 29, only one child fits, so a count of 2 is
    // refused before anything is allocated.
    if (count > stream.Remaining() / minChildSize) {
        throw EReadError("script thread data: count larger than the data");
    }
    std::vector<std::unique_ptr<Child>> out;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        auto child = std::make_unique<Child>();
        child->LoadFromStream(stream);
        out.push_back(std::move(child));
    }
    return out;
}

void TScriptBlockBase::SaveToStream(TMemoryStream& stream) const {
    stream.WriteString16(fileName);
    stream.WriteU8(kind);
    stream.WriteString16(label);
    stream.WriteI32(lineOffset);
    stream.WriteI32(charPosition);
    for (const std::string& t : texts) stream.WriteString16(t);
}

void TScriptBlockBase::LoadFromStream(TMemoryStream& stream) {
    // Reading into the local b keeps *this untouched if any read or the kind check throws.
    TScriptBlockBase b;
    b.fileName = stream.ReadString16();
    b.kind = stream.ReadU8();
    // Kinds run from 0 to kBlockBase (11), and any larger byte is refused as damaged data.
    if (b.kind > kBlockBase) throw EReadError("script thread data: unknown block kind");
    b.label = stream.ReadString16();
    b.lineOffset = stream.ReadI32();
    b.charPosition = stream.ReadI32();
    // There are always exactly eight texts, written and read with no count before them.
    for (std::string& t : b.texts) t = stream.ReadString16();
    *this = std::move(b);
}

void TScriptBlockBase::Clear() {
    // Field by field, so that a reused block keeps the room its texts had.
    fileName.clear();
    kind = kBlockBase;
    label.clear();
    lineOffset = 0;
    charPosition = 0;
    for (std::string& t : texts) t.clear();
    // The cached label index, compiled refs and place belong to the former label and texts, so
    // they are reset too.
    labelIndex = -1;
    labelGeneration = 0;
    refsReady = false;
    placeGeneration = 0;
    placeLabel = -1;
}

void TScriptRoutineBase::SaveToStream(TMemoryStream& stream) const {
    SaveChildren(stream);
    for (const std::string& s : scope) stream.WriteString16(s);
    stream.WriteU8(waitState);
    stream.WriteI32(timer);
    stream.WriteI32(secondTimer);
    stream.WriteString16(jumpLabel);
    stream.WriteI32(soundChannel);
    stream.WriteString16(stopLabel);
    stream.WriteString16(stopArgument);
}

void TScriptRoutineBase::LoadFromStream(TMemoryStream& stream) {
    auto blocks = LoadChildren(stream, TScriptBlock::kMinSavedSize);
    std::array<std::string, kScopeSize> newScope;
    for (std::string& s : newScope) s = stream.ReadString16();
    uint8_t state = stream.ReadU8();
    if (state > kLastWaitState) throw EReadError("script thread data: unknown wait state");
    int32_t newTimer = stream.ReadI32();
    int32_t newSecond = stream.ReadI32();
    std::string newJump = stream.ReadString16();
    int32_t channel = stream.ReadI32();
    std::string newStop = stream.ReadString16();
    std::string newArg = stream.ReadString16();

    // This is reached only after every read succeeded; the Relink right after the move is what
    // makes Last() see the loaded blocks.
    children_ = std::move(blocks);
    Relink();
    scope = std::move(newScope);
    waitState = state;
    timer = newTimer;
    secondTimer = newSecond;
    jumpLabel = std::move(newJump);
    soundChannel = channel;
    stopLabel = std::move(newStop);
    stopArgument = std::move(newArg);
}

void TScriptRoutineBase::Clear() {
    TScriptDataListInterface<TScriptBlock>::Clear();
    for (std::string& s : scope) s.clear();
    waitState = kWaitNone;
    timer = 0;
    secondTimer = 0;
    jumpLabel.clear();
    soundChannel = 0;
    stopLabel.clear();
    stopArgument.clear();
}

void TScriptRoutineBase::KeepOnlyBase() {
    if (children_.empty()) {
        AddNew();
    } else {
        // Truncate hands the dropped blocks to the spare list, up to its limit, for later AddNew
        // calls.
        Truncate(1);
    }
}

void TScriptRoutineBase::ClearTexts() {
    // This expects a base block at index 0, which ClearForCall guarantees by calling KeepOnlyBase
    // first when the count is not 1.
    for (std::string& t : children_[0]->texts) t.clear();
    for (std::string& s : scope) s.clear();
    jumpLabel.clear();
    stopLabel.clear();
    stopArgument.clear();
}

void TScriptThreadBase::SaveToStream(TMemoryStream& stream) const {
    SaveChildren(stream);
}

void TScriptThreadBase::LoadFromStream(TMemoryStream& stream) {
    // If LoadChildren throws, children_ is never assigned and the thread keeps its routines.
    children_ = LoadChildren(stream, TScriptRoutine::kMinSavedSize);
    Relink();
}

std::unique_ptr<TScriptRoutine> TScriptThread::NewRoutine() {
    return std::make_unique<TScriptRoutine>();
}

void TScriptThread::Restart() {
    Clear();
    // The first AddNew pushes a cleared routine, whose Clear left it with no blocks; the second
    // pushes that routine's base block.
    AddNew().AddNew().kind = kBlockBase;
}

// The template's out-of-line members are defined only in this file, so these two instantiations
// are the only Child types they exist for.
template class TScriptDataListInterface<TScriptBlock>;
template class TScriptDataListInterface<TScriptRoutine>;

}  // namespace suzuri
