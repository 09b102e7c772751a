#pragma once

#include "core/String.h"
#include "core/Types.h"
#include "reflection/RTTIObject.h"
#include "reflection/SoundCue.h"

class Name;

// One localised line: its text, the speaking character, its cue (a slot of LineCueTable), its
// volume as a half-precision gain and how long it stays on screen. Both strings are owned
// (memory tag "Localization"); null stands for the empty text. Copies duplicate them.
struct LineCodeData : Object
{
    QUILL_RECORD(LineCodeData)
public:
    static constexpr u16 kUnitGain = 0x3C00; // 1.0 as a half

    LineCodeData() = default;
    LineCodeData(const LineCodeData& other);
    LineCodeData(LineCodeData&& other) noexcept;
    LineCodeData& operator=(const LineCodeData& other);
    LineCodeData& operator=(LineCodeData&& other) noexcept;
    ~LineCodeData();

    // Sets the duration too: a tenth of a second per byte, 0 for the empty text.
    void SetText(const char* value);
    const char* GetTextOrEmpty() const { return text != nullptr ? text : ""; }
    void SetCharacter(const char* value);
    const char* GetCharacterOrEmpty() const { return character != nullptr ? character : ""; }
    // The slot of the cue's name in LineCueTable (0 when none or the table is full).
    void SetSoundCue(const SoundCue& cue);
    SoundCue GetSoundCue() const;
    // The gain is 10^(dB/20) in single precision, held to [0, 1]; read back as 20 log10 gain
    // held to [-60, 0].
    void SetVolumeDB(float decibels);
    float GetVolumeDB() const;
    // Empties the record: no strings, no cue, unit gain, no duration.
    void Reset();

    static void DeclareAttributes(AttributeArray& list);

    char* text = nullptr;
    char* character = nullptr;
    u8 loadIntoMemory = 0;
    u8 cueSlot = 0;
    u16 volume = kUnitGain;
    float duration = 0.0f;

private:
    // The attribute accessors.
    bool GetLoadIntoMemoryAttr() const { return loadIntoMemory != 0; }
    void SetLoadIntoMemoryAttr(const bool& value) { loadIntoMemory = value ? 1 : 0; }
    void SetSoundCueAttr(const SoundCue& cue) { SetSoundCue(cue); }
    float GetVolumeAttr() const { return GetVolumeDB(); }
    void SetVolumeAttr(const float& decibels) { SetVolumeDB(decibels); }
    Name GetEmotionAttr() const;
    String GetWaveFileAttr() const { return String(); }
};
