// The data classes of a script thread: a thread is a stack of routines (one per call), a routine
// a stack of control blocks (one per open conditional, loop or switch) plus its wait state. All
// of them save to and load from the game state stream.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Stream.h"
#include "script/KelCalculationLib.h"

namespace suzuri {

// Virtual operations in slot order: save, load, clear (lists add "add a new child").
class TScriptDataInterface {
  public:
    virtual ~TScriptDataInterface() = default;
    virtual void SaveToStream(TMemoryStream& stream) const = 0;
    // Raises EReadError on damaged data; the object is then unchanged.
    virtual void LoadFromStream(TMemoryStream& stream) = 0;
    virtual void Clear() = 0;
};

// An ordered list of owned children; the last one is the current one.
template <class Child>
class TScriptDataListInterface : public TScriptDataInterface {
  public:
    // A new child in its cleared state. Children let go of by Truncate or Clear are kept for
    // reuse: a call opens and closes a routine and its blocks on every round of a loop.
    virtual Child& AddNew() {
        if (spare_.empty()) {
            children_.push_back(std::make_unique<Child>());
        } else {
            children_.push_back(std::move(spare_.back()));
            spare_.pop_back();
            children_.back()->Clear();
        }
        Relink();
        return *last_;
    }
    void Clear() override { Truncate(0); }

    size_t Count() const { return children_.size(); }
    Child& At(size_t i) { return *children_[i]; }
    const Child& At(size_t i) const { return *children_[i]; }
    // The current child, asked for by nearly every command: kept as a plain pointer.
    Child& Last() { return *last_; }
    const Child& Last() const { return *last_; }
    // Keeps the first n children.
    void Truncate(size_t n) {
        while (children_.size() > n) {
            if (spare_.size() < kMaxSpare) spare_.push_back(std::move(children_.back()));
            children_.pop_back();
        }
        Relink();
    }

  protected:
    void SaveChildren(TMemoryStream& stream) const;
    // Reads a count and that many children into a fresh list; a count that the remaining bytes
    // cannot hold (each child needs at least minChildSize) or an empty list is refused.
    std::vector<std::unique_ptr<Child>> LoadChildren(TMemoryStream& stream,
                                                     size_t minChildSize) const;

    std::vector<std::unique_ptr<Child>> children_;
    Child* last_ = nullptr;  // children_.back(), or null when empty
    // Called after children_ changed other than through AddNew or Truncate.
    void Relink() { last_ = children_.empty() ? nullptr : children_.back().get(); }
    // A spare child as it was let go of (not cleared), or null when there is none.
    std::unique_ptr<Child> TakeSpare() {
        if (spare_.empty()) return nullptr;
        std::unique_ptr<Child> child = std::move(spare_.back());
        spare_.pop_back();
        return child;
    }

  private:
    static constexpr size_t kMaxSpare = 16;
    std::vector<std::unique_ptr<Child>> spare_;
};

enum TBlockKind : uint8_t {
    kBlockIfError = 0,
    kBlockIfSkipped = 1,
    kBlockIfRun = 2,
    kBlockIfSkip = 3,
    kBlockForSkipped = 4,
    kBlockForRun = 5,
    kBlockForLeave = 6,
    kBlockForContinue = 7,
    kBlockCaseSkipped = 8,
    kBlockCaseRun = 9,
    kBlockCaseSeek = 10,
    kBlockBase = 11,
};

// Whether commands inside a block of this kind are skipped: one look-up for any byte, since a
// routine's blocks are asked before nearly every command.
inline constexpr std::array<bool, 256> kBlockKindSkips = [] {
    std::array<bool, 256> skips{};
    for (uint8_t kind : {kBlockIfSkipped, kBlockIfSkip, kBlockForSkipped, kBlockForLeave,
                         kBlockForContinue, kBlockCaseSkipped, kBlockCaseSeek}) {
        skips[kind] = true;
    }
    return skips;
}();
constexpr bool BlockKindSkips(uint8_t kind) {
    return kBlockKindSkips[kind];
}

class TScriptBlockBase : public TScriptDataInterface {
  public:
    void SaveToStream(TMemoryStream& stream) const override;
    void LoadFromStream(TMemoryStream& stream) override;
    void Clear() override;

    static constexpr size_t kMinSavedSize = 2 + 1 + 2 + 4 + 4 + 8 * 2;

    std::string fileName;
    uint8_t kind = kBlockBase;
    std::string label;
    int32_t lineOffset = 0;
    int32_t charPosition = 0;
    std::array<std::string, 8> texts;

    // Not saved: the index of label among the reader's labels, found while the reader's lines had
    // labelGeneration. A loop goes back to its block's place on every round.
    mutable int labelIndex = -1;
    mutable uint64_t labelGeneration = 0;
    // Not saved: the compiled forms of texts[0] and texts[1] (a loop's condition and step).
    mutable std::array<TKelCalculation::TCompiledRef, 2> refs;
    // Whether refs were made from texts[0] and texts[1] (trimmed) when the loop opened.
    mutable bool refsReady = false;
    // Not saved: fileName and label were copied from the reader while its lines had
    // placeGeneration and its current label was placeLabel. A call made again from the same
    // place then keeps them instead of copying them again.
    uint64_t placeGeneration = 0;
    int placeLabel = -1;
};
class TScriptBlock : public TScriptBlockBase {};

enum TWaitState : uint8_t {
    kWaitNone = 0,
    kWaitPlay = 1,
    kWaitStop = 2,
    kWaitTime = 3,
    kWaitClick = 4,
    kWaitClock = 5,
    kWaitSoundTime = 6,
    kWaitMessagePrint = 7,
    kWaitMessageClick = 8,
    kWaitButton = 9,
    kWaitSound = 10,
};
constexpr uint8_t kLastWaitState = kWaitSound;

class TScriptRoutineBase : public TScriptDataListInterface<TScriptBlock> {
  public:
    void SaveToStream(TMemoryStream& stream) const override;
    void LoadFromStream(TMemoryStream& stream) override;
    void Clear() override;

    static constexpr size_t kScopeSize = 16;
    static constexpr size_t kMinSavedSize = 4 + kScopeSize * 2 + 1 + 4 + 4 + 2 + 4 + 2 + 2;

    // The routine is in a skipped region when any of its blocks skips. Asked before nearly
    // every command, hence inline.
    bool Skipping() const {
        for (const auto& block : children_) {
            if (BlockKindSkips(block->kind)) return true;
        }
        return false;
    }

    std::array<std::string, kScopeSize> scope;
    uint8_t waitState = kWaitNone;
    int32_t timer = 0;
    int32_t secondTimer = 0;
    std::string jumpLabel;
    int32_t soundChannel = 0;
    std::string stopLabel;
    std::string stopArgument;

    // Clear for a routine about to be pushed by a call: one base block is kept (or made) and
    // cleared but for its place; texts already empty are not touched. Inline: a call pushes and
    // its return lets go of a routine on every round of a loop.
    void ClearForCall() {
        if (children_.size() != 1) KeepOnlyBase();
        TScriptBlock& base = *children_[0];
        base.kind = kBlockBase;
        base.lineOffset = 0;
        base.charPosition = 0;
        base.labelIndex = -1;
        base.labelGeneration = 0;
        base.refsReady = false;
        waitState = kWaitNone;
        timer = 0;
        secondTimer = 0;
        soundChannel = 0;
        // The texts are nearly always empty already: one look at all their sizes.
        size_t used = jumpLabel.size() | stopLabel.size() | stopArgument.size();
        for (const std::string& t : base.texts) used |= t.size();
        for (const std::string& s : scope) used |= s.size();
        if (used != 0) ClearTexts();
    }

  private:
    void KeepOnlyBase();
    void ClearTexts();
};
class TScriptRoutine : public TScriptRoutineBase {};

class TScriptThreadBase : public TScriptDataListInterface<TScriptRoutine> {
  public:
    void SaveToStream(TMemoryStream& stream) const override;
    void LoadFromStream(TMemoryStream& stream) override;
};

class TScriptThread : public TScriptThreadBase {
  public:
    // Empties the thread and gives it one routine holding one base block.
    void Restart();
    // Pushes a routine for a call: cleared, with one base block (kind 11, no texts) whose
    // place (file, label, offsets) the caller fills in. A routine let go of before is reused
    // with its base block, whose file and label texts are left for the caller to compare.
    TScriptRoutine& PushCall() {
        std::unique_ptr<TScriptRoutine> routine = TakeSpare();
        if (!routine) routine = NewRoutine();
        routine->ClearForCall();
        children_.push_back(std::move(routine));
        Relink();
        return *last_;
    }
    TScriptRoutine& Current() { return Last(); }
    const TScriptRoutine& Current() const { return Last(); }
    // Number of routines - 1; selects the local variables.
    int Depth() const { return static_cast<int>(Count()) - 1; }

  private:
    static std::unique_ptr<TScriptRoutine> NewRoutine();  // out of line: rare
};

}  // namespace suzuri
