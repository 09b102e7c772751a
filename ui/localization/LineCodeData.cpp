/*
 * Keeps one localised line as a small record that owns its two strings and packs its volume into a
 * half float. The reflection layer fills it through the attributes declared at the end, and their
 * string values pass through the same setters that code uses, so a duration derived from the text
 * holds for loaded data too. The cue is stored as a slot number that LineCueTable hands out and
 * resolves.
 */
#include "ui/localization/LineCodeData.h"

#include "core/MathUtil.h"
#include "core/Memory.h"
#include "core/Name.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "ui/localization/LineCueTable.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace
{
char* DuplicateLineText(const char* value)
{
    // Both null and "" give null, so a line without text costs no memory and the setters can test
    // for null alone.
    return value != nullptr && value[0] != 0 ? Memory::StrDup(value, MemoryTag::Localization) : nullptr;
}

void FreeLineText(char*& value)
{
    if (value != nullptr)
        Memory::Free(value);
    value = nullptr;
}

// "Text" and "Character": read straight into the record's owned string through a scratch text
// kept by the reading thread, so a string read costs one copy.
class LineTextAttribute final : public TypedAttribute<String>
{
public:
    using Member = char* LineCodeData::*;
    using Setter = void (LineCodeData::*)(const char*);

    LineTextAttribute(const char* name, Member member, Setter setter)
        : TypedAttribute<String>(name, false), m_member(member), m_setter(setter)
    {
        AddFlags(kAttrAccessor);
    }
    LineTextAttribute(const LineTextAttribute&) = default;

    String GetValue(const Object* object) const override
    {
        const char* text = static_cast<const LineCodeData*>(object)->*m_member;
        return String(text != nullptr ? text : "");
    }
    void SetValue(Object* object, const String& value) const override
    {
        (static_cast<LineCodeData*>(object)->*m_setter)(value.CStr());
    }
    Attribute* Clone(const String& defaultValue) const override
    {
        LineTextAttribute* copy = new LineTextAttribute(*this);
        copy->SetDefault(defaultValue);
        return copy;
    }
    void ReadValue(Object* object, InputDataStream& stream) const override
    {
        // Each read on this thread refills the scratch string; the setter makes the record's own
        // copy, so the record keeps no pointer into it.
        thread_local String t_scratch(MemoryTag::Localization);
        Value::Read(stream, t_scratch);
        (static_cast<LineCodeData*>(object)->*m_setter)(t_scratch.CStr());
    }
    void ApplyCompiled(CompiledCursor& cursor, Object* object, const uptr* words, const u8* bytes) const override
    {
        String value(MemoryTag::Localization);
        Value::Apply(cursor, value, words, bytes);
        SetValue(object, value);
    }

private:
    Member m_member;
    Setter m_setter;
};
} // namespace

LineCodeData::LineCodeData(const LineCodeData& other)
    : text(DuplicateLineText(other.text)), character(DuplicateLineText(other.character)),
      loadIntoMemory(other.loadIntoMemory), cueSlot(other.cueSlot), volume(other.volume), duration(other.duration)
{
}

// The source ends with null strings but keeps its cue slot, volume and duration; its destructor
// then has nothing to free.
LineCodeData::LineCodeData(LineCodeData&& other) noexcept
    : text(std::exchange(other.text, nullptr)), character(std::exchange(other.character, nullptr)),
      loadIntoMemory(other.loadIntoMemory), cueSlot(other.cueSlot), volume(other.volume), duration(other.duration)
{
}

LineCodeData& LineCodeData::operator=(const LineCodeData& other)
{
    if (this == &other)
        return *this;
    char* newText = DuplicateLineText(other.text);
    char* newCharacter = DuplicateLineText(other.character);
    FreeLineText(text);
    FreeLineText(character);
    text = newText;
    character = newCharacter;
    loadIntoMemory = other.loadIntoMemory;
    cueSlot = other.cueSlot;
    volume = other.volume;
    duration = other.duration;
    return *this;
}

LineCodeData& LineCodeData::operator=(LineCodeData&& other) noexcept
{
    // Without this test a self-move would free both strings and then take the null pointers left
    // behind, losing the text.
    if (this == &other)
        return *this;
    FreeLineText(text);
    FreeLineText(character);
    text = std::exchange(other.text, nullptr);
    character = std::exchange(other.character, nullptr);
    loadIntoMemory = other.loadIntoMemory;
    cueSlot = other.cueSlot;
    volume = other.volume;
    duration = other.duration;
    return *this;
}

LineCodeData::~LineCodeData()
{
    FreeLineText(text);
    FreeLineText(character);
}

void LineCodeData::SetText(const char* value)
{
    FreeLineText(text);
    text = DuplicateLineText(value);
    // strlen counts bytes, so 25 bytes give 2.5 seconds and a character stored in several bytes
    // counts more than once.
    duration = text != nullptr ? float(std::strlen(text)) * 0.1f : 0.0f;
}

void LineCodeData::SetCharacter(const char* value)
{
    FreeLineText(character);
    character = DuplicateLineText(value);
}

void LineCodeData::SetSoundCue(const SoundCue& cue)
{
    cueSlot = LineCueTable::Claim(cue);
}

SoundCue LineCodeData::GetSoundCue() const
{
    return LineCueTable::Get(cueSlot);
}

void LineCodeData::SetVolumeDB(float decibels)
{
    float gain = std::pow(10.0f, decibels / 20.0f);
    // 0 dB gives 1, -20 dB gives 0.1, and +6 dB gives about 1.995, which is cut to 1. The test is
    // written as a negation so that NaN, which fails the comparison, also ends as 0.
    if (!(gain > 0.0f))
        gain = 0.0f;
    else if (gain > 1.0f)
        gain = 1.0f;
    volume = FloatToHalf(gain);
}

float LineCodeData::GetVolumeDB() const
{
    const float gain = HalfToFloat(volume);
    // Silence is answered here because log10(0) is minus infinity. A gain of 0.00001 is -100 dB,
    // so values between that and -60 dB are caught by the clamp below; a gain of 0.5 reads back as
    // about -6.02.
    if (gain < 0.00001f)
        return -60.0f;
    const float decibels = 20.0f * std::log10(gain);
    return decibels < -60.0f ? -60.0f : (decibels > 0.0f ? 0.0f : decibels);
}

// Move-assigning a fresh record frees the old strings and takes over its null ones, so the member
// defaults in the struct alone define what an empty line is.
void LineCodeData::Reset()
{
    *this = LineCodeData();
}

Name LineCodeData::GetEmotionAttr() const
{
    return Name();
}

// The duration is not declared as an attribute, because reading "Text" goes through SetText, which
// derives it.
void LineCodeData::DeclareAttributes(AttributeArray& list)
{
    using Self = LineCodeData;
    list.Add(new LineTextAttribute("Text", &Self::text, &Self::SetText));
    list.Add(new LineTextAttribute("Character", &Self::character, &Self::SetCharacter));
    auto* load = new AccessorAttribute<bool, Self>("LoadIntoMemory", false, &Self::GetLoadIntoMemoryAttr,
                                                   &Self::SetLoadIntoMemoryAttr);
    load->SetDefault(false);
    load->AddFlags(kAttrOmitDefault); // written only when set
    list.Add(load);
    list.Add(new AccessorAttribute<SoundCue, Self>("SoundCue", false, &Self::GetSoundCue, &Self::SetSoundCueAttr));
    list.Add(new AccessorAttribute<float, Self>("VolumeDB", false, &Self::GetVolumeAttr, &Self::SetVolumeAttr));
    // Accepted in data and dropped: without a setter they are never written.
    list.Add(new AccessorAttribute<Name, Self>("Emotion", false, &Self::GetEmotionAttr, nullptr));
    list.Add(new AccessorAttribute<String, Self>("WaveFile", false, &Self::GetWaveFileAttr, nullptr));
}
QUILL_RECORD_DEFINE(LineCodeData, &LineCodeData::DeclareAttributes)
