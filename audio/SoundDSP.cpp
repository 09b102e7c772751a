/*
 * Turns effects held as data into sound kit units and manages the chains they form. Each concrete
 * class lists its parameters in kit index order and passes them to Apply, which creates, fills and
 * attaches one unit. Copies share the chain behind them: the copy constructor raises m_sharedBy on
 * the next effect and the destructor lowers it, so the two must stay in step.
 */
#include "audio/SoundDSP.h"

#include "audio/AudioState.h"
#include "platform/sound/SoundKit.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"

#include <new>

// The base is abstract, so it has no creation function, unlike the concrete effects below.
QUILL_RTTI_DEFINE(SoundDSP, RTTIObject, MemoryTag::Sound, nullptr, &SoundDSP::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(LowpassDSP, SoundDSP, MemoryTag::Sound, RTTICreate<LowpassDSP>, &LowpassDSP::DeclareAttributes,
                  nullptr)
QUILL_RTTI_DEFINE(HighpassDSP, SoundDSP, MemoryTag::Sound, RTTICreate<HighpassDSP>, &HighpassDSP::DeclareAttributes,
                  nullptr)
QUILL_RTTI_DEFINE(NormalizeDSP, SoundDSP, MemoryTag::Sound, RTTICreate<NormalizeDSP>, &NormalizeDSP::DeclareAttributes,
                  nullptr)
QUILL_RTTI_DEFINE(CompressorDSP, SoundDSP, MemoryTag::Sound, RTTICreate<CompressorDSP>,
                  &CompressorDSP::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(PitchShiftDSP, SoundDSP, MemoryTag::Sound, RTTICreate<PitchShiftDSP>,
                  &PitchShiftDSP::DeclareAttributes, nullptr)

#define QUILL_DSP_FLOAT(Class, member)                                                                                 \
    list.Add(new ReferenceAttribute<float>(#member, false, QUILL_MEMBER_POSITION(Class, member)))

SoundDSP::SoundDSP(const SoundDSP& other) : RTTIObject(other), NextDSP(other.NextDSP)
{
    // Counts holders beyond the first, so 0 means exactly one. Only the next effect is counted;
    // later links are still reached through it alone.
    if (NextDSP != nullptr)
        ++NextDSP->m_sharedBy;
}

SoundDSP::~SoundDSP()
{
    // Unlinked one effect at a time, so a long chain read from data never recurses deeply.
    SoundDSP* next = NextDSP;
    NextDSP = nullptr;
    while (next != nullptr)
    {
        // If A and its copy both point at B, B's count is 1. Destroying A lowers it to 0 and
        // stops; destroying the copy then finds 0 and deletes B. Stopping is right because
        // everything after B belongs to B.
        if (next->m_sharedBy > 0)
        {
            --next->m_sharedBy;
            return;
        }
        SoundDSP* after = next->NextDSP;
        // Cleared so that the destructor run by the delete finds no chain of its own; `after`
        // carries the rest to the next pass.
        next->NextDSP = nullptr;
        delete next;
        next = after;
    }
}

void SoundDSP::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<SoundDSP*>("NextDSP", false, QUILL_MEMBER_POSITION(SoundDSP, NextDSP)));
}

SoundKit::Channel* SoundDSP::Apply(SoundKit::Channel* channel, int kitType, const float* values, u32 count) const
{
    SoundKit::EventSystem* kit = Audio::State().kit;
    if (!Audio::IsUp() || kit == nullptr || channel == nullptr)
        return nullptr;
    SoundKit::System* system = nullptr;
    (void)kit->getSystemObject(&system);
    SoundKit::DSP* dsp = nullptr;
    if (system == nullptr || system->createDSPByType(kitType, &dsp) != SoundKit::kOk || dsp == nullptr)
        return nullptr;
    // The array position is the kit's parameter number. Results are ignored, so a refused value
    // does not keep the unit from being added.
    for (u32 index = 0; index < count; ++index)
        (void)dsp->setParameter(int(index), values[index]);
    if (channel->addDSP(dsp, nullptr) != SoundKit::kOk)
    {
        (void)dsp->release(); // nothing else holds the unit
        return nullptr;
    }
    return channel;
}

template <class C>
SoundDSP* SoundDSP::CloneOf(const C& effect)
{
    // The copy constructor runs only once memory is obtained, so a failed clone leaves the shared
    // count of the chain untouched.
    void* block = Memory::AllocAligned(sizeof(C), 16, MemoryTag::Sound);
    return block == nullptr ? nullptr : new (block) C(effect);
}

void LowpassDSP::DeclareAttributes(AttributeArray& list)
{
    // The macro uses the member's name as the attribute name, so renaming a field also renames it
    // in the data.
    QUILL_DSP_FLOAT(LowpassDSP, CutoffFrequency);
    QUILL_DSP_FLOAT(LowpassDSP, Resonance);
}

SoundDSP* LowpassDSP::Clone() const
{
    return CloneOf(*this);
}

SoundKit::Channel* LowpassDSP::ApplyToChannel(SoundKit::Channel* channel) const
{
    const float values[] = {CutoffFrequency, Resonance};
    // The count must match the array's length, since Apply receives a bare pointer and cannot
    // check it.
    return Apply(channel, SoundKit::kDspLowpass, values, 2);
}

void HighpassDSP::DeclareAttributes(AttributeArray& list)
{
    QUILL_DSP_FLOAT(HighpassDSP, CutoffFrequency);
    QUILL_DSP_FLOAT(HighpassDSP, Resonance);
}

SoundDSP* HighpassDSP::Clone() const
{
    return CloneOf(*this);
}

SoundKit::Channel* HighpassDSP::ApplyToChannel(SoundKit::Channel* channel) const
{
    const float values[] = {CutoffFrequency, Resonance};
    return Apply(channel, SoundKit::kDspHighpass, values, 2);
}

void NormalizeDSP::DeclareAttributes(AttributeArray& list)
{
    QUILL_DSP_FLOAT(NormalizeDSP, FadeTime);
    QUILL_DSP_FLOAT(NormalizeDSP, Threshold);
    QUILL_DSP_FLOAT(NormalizeDSP, MaxAmp);
}

SoundDSP* NormalizeDSP::Clone() const
{
    return CloneOf(*this);
}

SoundKit::Channel* NormalizeDSP::ApplyToChannel(SoundKit::Channel* channel) const
{
    const float values[] = {FadeTime, Threshold, MaxAmp};
    return Apply(channel, SoundKit::kDspNormalize, values, 3);
}

void CompressorDSP::DeclareAttributes(AttributeArray& list)
{
    QUILL_DSP_FLOAT(CompressorDSP, MakeUpGain);
    QUILL_DSP_FLOAT(CompressorDSP, Threshold);
    QUILL_DSP_FLOAT(CompressorDSP, Attack);
    QUILL_DSP_FLOAT(CompressorDSP, Release);
}

SoundDSP* CompressorDSP::Clone() const
{
    return CloneOf(*this);
}

SoundKit::Channel* CompressorDSP::ApplyToChannel(SoundKit::Channel* channel) const
{
    // Ordered by kit index, not by declaration; the default fields give {0, 50, 50, 0}.
    const float values[] = {Threshold, Attack, Release, MakeUpGain};
    return Apply(channel, SoundKit::kDspCompressor, values, 4);
}

void PitchShiftDSP::DeclareAttributes(AttributeArray& list)
{
    QUILL_DSP_FLOAT(PitchShiftDSP, Pitch);
    QUILL_DSP_FLOAT(PitchShiftDSP, FFTSize);
}

SoundDSP* PitchShiftDSP::Clone() const
{
    return CloneOf(*this);
}

SoundKit::Channel* PitchShiftDSP::ApplyToChannel(SoundKit::Channel* channel) const
{
    // FFTSize is a float like the other parameters because Apply passes them all in one float
    // array.
    const float values[] = {Pitch, FFTSize};
    return Apply(channel, SoundKit::kDspPitchShift, values, 2);
}

#undef QUILL_DSP_FLOAT
