#pragma once

#include "reflection/RTTIObject.h"

namespace SoundKit
{
class Channel;
} // namespace SoundKit

// One signal-processing unit of the sound kit with its parameters, as data. Effects chain: each
// names the next, and the first owns the rest of the chain. An effect only describes a unit;
// ApplyToChannel makes a new kit unit each time and leaves it with the channel.
class SoundDSP : public RTTIObject
{
    QUILL_RTTI(SoundDSP)
public:
    SoundDSP() = default;
    // The copy shares the rest of the chain with the original: whichever of them is destroyed
    // last destroys it.
    SoundDSP(const SoundDSP& other);
    SoundDSP& operator=(const SoundDSP&) = delete;
    // Destroys the rest of the chain unless a copy still shares it.
    ~SoundDSP() override;

    // A new effect of the same class and parameters, sharing this one's NextDSP; null when
    // memory runs out.
    virtual SoundDSP* Clone() const = 0;
    // Makes the kit unit this effect describes, sets its parameters and adds it to the channel.
    // Answers the channel, or null when the unit could not be made or added (or audio is down).
    // NextDSP is not applied: a holder of a chain applies each effect in turn.
    virtual SoundKit::Channel* ApplyToChannel(SoundKit::Channel* channel) const = 0;

    SoundDSP* NextDSP = nullptr;

    static void DeclareAttributes(AttributeArray& list);

protected:
    // The common steps of ApplyToChannel: `values` holds the kit parameters by kit index.
    SoundKit::Channel* Apply(SoundKit::Channel* channel, int kitType, const float* values, u32 count) const;

    template <class C>
    static SoundDSP* CloneOf(const C& effect);

private:
    // Copies beyond the first holder that point at this effect through their NextDSP.
    u32 m_sharedBy = 0;
};

class LowpassDSP final : public SoundDSP
{
    QUILL_RTTI(LowpassDSP)
public:
    SoundDSP* Clone() const override;
    SoundKit::Channel* ApplyToChannel(SoundKit::Channel* channel) const override;

    float CutoffFrequency = 5000.0f;
    float Resonance = 1.0f;

    static void DeclareAttributes(AttributeArray& list);
};

class HighpassDSP final : public SoundDSP
{
    QUILL_RTTI(HighpassDSP)
public:
    SoundDSP* Clone() const override;
    SoundKit::Channel* ApplyToChannel(SoundKit::Channel* channel) const override;

    float CutoffFrequency = 5000.0f;
    float Resonance = 1.0f;

    static void DeclareAttributes(AttributeArray& list);
};

class NormalizeDSP final : public SoundDSP
{
    QUILL_RTTI(NormalizeDSP)
public:
    SoundDSP* Clone() const override;
    SoundKit::Channel* ApplyToChannel(SoundKit::Channel* channel) const override;

    float FadeTime = 0.0f;
    float Threshold = 0.0f;
    float MaxAmp = 0.0f;

    static void DeclareAttributes(AttributeArray& list);
};

// The kit takes the make-up gain last (index 3), after threshold, attack and release.
class CompressorDSP final : public SoundDSP
{
    QUILL_RTTI(CompressorDSP)
public:
    SoundDSP* Clone() const override;
    SoundKit::Channel* ApplyToChannel(SoundKit::Channel* channel) const override;

    float MakeUpGain = 0.0f;
    float Threshold = 0.0f;
    float Attack = 50.0f;
    float Release = 50.0f;

    static void DeclareAttributes(AttributeArray& list);
};

class PitchShiftDSP final : public SoundDSP
{
    QUILL_RTTI(PitchShiftDSP)
public:
    SoundDSP* Clone() const override;
    SoundKit::Channel* ApplyToChannel(SoundKit::Channel* channel) const override;

    float Pitch = 1.0f;
    float FFTSize = 256.0f;

    static void DeclareAttributes(AttributeArray& list);
};
