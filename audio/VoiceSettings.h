#pragma once

#include "core/HashTable.h"
#include "core/Name.h"
#include "core/Vector.h"
#include "reflection/RTTIObject.h"

// The process-wide voice settings ("Voice"): once read, its values become the process-wide
// record and interval table (the last one read wins).
class VoiceSettings final : public RTTIObject
{
    QUILL_RTTI(VoiceSettings)
public:
    // The least time in seconds between two starts of a dialogue set under a key (its dialog
    // type when played by type, its name otherwise).
    HashTable<Name, float> DialogSetIntervals{MemoryTag::Voice};
    Range<float> GlobalPostLinePauseRange{0.0f, 0.0f};
    float WinPercent = 0.0f;
    float SeeEventDistance = 0.0f;
    float SeeEventMsgInterval = 10.0f;

    void ReadExtra(InputDataStream& stream) override;

    // The process-wide values.
    struct Values
    {
        Range<float> globalPostLinePauseRange{0.0f, 0.0f};
        float winPercent = 0.0f;
        float seeEventDistance = 0.0f;
        float seeEventMsgInterval = 10.0f;
    };
    static const Values& GetValues();
    static HashTable<Name, float>& GetIntervals();

    static void DeclareAttributes(AttributeArray& list);
    static void RegisterResourceType();
};
