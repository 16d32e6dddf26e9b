// The back-log store: a ring of the last 256 message pages the player has read, each with its
// speaker's name text and the voice that was played with it, addressed by age (0 = newest). Fed by
// committed message pages and the "log" object; read by the back-log screen and the save header's
// text excerpt; saved with every game.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/Stream.h"

namespace suzuri {

class TFieldSync;

struct TKelLogEntry {
    std::string name;
    std::string text;
    std::string voice;
    int32_t volume = 255;  // 0–255
    int32_t start = 0;     // voice start position in ms
    int32_t secondary = 0;
    int32_t gain = 0;
};

class TKelLogData {
  public:
    static constexpr int kSlots = 256;

    void Clear();
    // Ignored when the text is empty; trailing new-line tags ("[n…]") are dropped first.
    void Add(std::string text, std::string name, int32_t gain, int32_t volume, int32_t secondary,
             int32_t start, std::string voice);

    int Count() const { return count_; }
    // The entry of an age, or null when the age has none.
    const TKelLogEntry* At(int age) const;
    std::string GetName(int age) const { return Field(age, &TKelLogEntry::name); }
    std::string GetText(int age) const { return Field(age, &TKelLogEntry::text); }
    std::string GetVoice(int age) const { return Field(age, &TKelLogEntry::voice); }
    int32_t GetStart(int age) const { return Number(age, &TKelLogEntry::start); }
    int32_t GetSecondary(int age) const { return Number(age, &TKelLogEntry::secondary); }
    int32_t GetVolume(int age) const { return Number(age, &TKelLogEntry::volume); }
    int32_t GetGain(int age) const { return Number(age, &TKelLogEntry::gain); }
    // The text as the player saw it: ruby bases, limited and positioned texts kept, other tags
    // dropped.
    std::string GetPlainText(int age) const;

    // count, write position, then every slot: name, text, voice (16-bit length texts), secondary,
    // start, volume, gain. Loading reads everything first: damage raises EReadError and leaves
    // the store as it was.
    void SaveToStream(TMemoryStream& stream) const;
    void LoadFromStream(TMemoryStream& stream);

  private:
    std::string Field(int age, std::string TKelLogEntry::*field) const;
    int32_t Number(int age, int32_t TKelLogEntry::*field) const;
    static void SyncSlots(TFieldSync& sync, int32_t& count, int32_t& position,
                          std::array<TKelLogEntry, kSlots>& slots);

    std::array<TKelLogEntry, kSlots> slots_;
    int count_ = 0;
    int position_ = 0;
};

// The plain text of a message text with tags (see GetPlainText).
std::string PlainMessageText(const std::string& text);

}  // namespace suzuri
