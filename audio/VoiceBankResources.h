#pragma once

#include "core/Array.h"
#include "core/LineCode.h"
#include "reflection/RTTIObject.h"

// The wave list of a voice bank ("WvDta"): the line code and the length in seconds of each
// wave, by the wave's sub-sound index.
class AudioWavebankData final : public RTTIObject
{
    QUILL_RTTI(AudioWavebankData)
public:
    Array<LineCode> WavNames{MemoryTag::Sound};
    Array<float> WavLengths{MemoryTag::Sound};

    static void DeclareAttributes(AttributeArray& list);
};

// The marker list of a voice bank ("WvCue"): per wave a marker word (point count in the low 4
// bits, the index of the wave's first point in CuePoints above), and the points in units of 2 ms.
class AudioWavbankMarkers final : public RTTIObject
{
    QUILL_RTTI(AudioWavbankMarkers)
public:
    Array<u16> CueIndices{MemoryTag::Sound};
    Array<u16> CuePoints{MemoryTag::Sound};

    static void DeclareAttributes(AttributeArray& list);
};

// Both resource types with their text readers and writers, once.
void RegisterVoiceBankResourceTypes();
