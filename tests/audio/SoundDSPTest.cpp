/*
 * Checks the sound effects that are read from text and applied to a kit channel: the unit each one
 * makes, the order of its parameters, what a refusal leaves behind, and who frees a chain linked
 * through NextDSP. ReadEffect turns text into an effect the caller must delete. One fixture only
 * registers the reflected types; the other also starts the audio and takes channel 0 of the kit's
 * system. TrackedDSP counts its live objects in a static, so the ownership tests can follow each
 * construction and destruction.
 */
#include "audio/SoundDSP.h"

#include "core/Memory.h"
#include "platform/sound/SoundKit.h"
#include "reflection/TextInputDataStream.h"
#include "tests/audio/AudioFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Counts live effects: a leak or a double destroy of a chain leaves it non-zero.
class TrackedDSP final : public SoundDSP
{
    QUILL_RTTI(TrackedDSP)
public:
    static inline int s_live = 0;
    TrackedDSP() { ++s_live; }
    // Clone goes through this constructor, so it has to count as well; otherwise destroying a
    // clone would take s_live below zero.
    TrackedDSP(const TrackedDSP& other) : SoundDSP(other) { ++s_live; }
    ~TrackedDSP() override { --s_live; }
    SoundDSP* Clone() const override { return new TrackedDSP(*this); }
    SoundKit::Channel* ApplyToChannel(SoundKit::Channel*) const override { return nullptr; }
};

// A reflected class that is not an effect.
class NotAnEffect final : public RTTIObject
{
    QUILL_RTTI(NotAnEffect)
};
} // namespace

QUILL_RTTI_DEFINE(TrackedDSP, SoundDSP, MemoryTag::Sound, RTTICreate<TrackedDSP>, nullptr, nullptr)
QUILL_RTTI_DEFINE(NotAnEffect, RTTIObject, MemoryTag::Object, RTTICreate<NotAnEffect>, nullptr, nullptr)

namespace
{
// The caller owns the result. Stream errors and a usable result are separate: a text with one
// refused field can set expectErrors and still give an effect.
SoundDSP* ReadEffect(const char* text, bool expectErrors = false)
{
    TextInputDataStream in(text, 0);
    RTTIObject* read = nullptr;
    const bool ok = RTTIObject::CreateFromStream(in, read, SoundDSP::StaticType());
    EXPECT_EQ(in.HasErrors(), expectErrors) << text;
    return ok ? DynamicCast<SoundDSP>(read) : nullptr;
}

// Types register on their first StaticType call; each test may run alone.
void RegisterEffects()
{
    for (const RTTIType* type :
         {LowpassDSP::StaticType(), HighpassDSP::StaticType(), NormalizeDSP::StaticType(), CompressorDSP::StaticType(),
          PitchShiftDSP::StaticType(), TrackedDSP::StaticType(), NotAnEffect::StaticType()})
        ASSERT_NE(type, nullptr);
}

class SoundDSPReadTest : public testing::Test
{
protected:
    void SetUp() override { RegisterEffects(); }
};

class SoundDSPTest : public AudioFixture::Scope
{
protected:
    void SetUp() override
    {
        RegisterEffects();
        AudioSettings settings;
        settings.soundMemoryMB = 1;
        StartAudio(settings, {&AudioFixture::Standard()});
        ASSERT_TRUE(Audio::IsUp());
        SoundKit::EventSystem* kit = SoundKit::EventSystem::GetLive();
        // Both pointers belong to the running kit, so they are fetched only once the audio is
        // known to be up.
        ASSERT_EQ(kit->getSystemObject(&m_system), SoundKit::kOk);
        ASSERT_EQ(m_system->getChannel(0, &m_channel), SoundKit::kOk);
    }

    SoundKit::System* m_system = nullptr;
    SoundKit::Channel* m_channel = nullptr;
};

// One effect as text and the kit unit it should make. kitParameters[i] is the value expected at
// kit index i, so a list of three checks indices 0 to 2.
struct ApplyCase
{
    const char* text;
    int kitType;
    std::vector<float> kitParameters; // by kit index
};

// A field left out of the text keeps its default: HighpassDSP{Resonance=2;} expects the default
// cutoff of 5000 at index 0 and the given 2 at index 1.
const ApplyCase kApplyCases[] = {
    {"LowpassDSP{}", SoundKit::kDspLowpass, {5000.0f, 1.0f}},
    {"LowpassDSP{CutoffFrequency=800;Resonance=3.5;}", SoundKit::kDspLowpass, {800.0f, 3.5f}},
    {"HighpassDSP{Resonance=2;}", SoundKit::kDspHighpass, {5000.0f, 2.0f}},
    {"NormalizeDSP{FadeTime=5000;Threshold=0.1;MaxAmp=20;}", SoundKit::kDspNormalize, {5000.0f, 0.1f, 20.0f}},
    {"NormalizeDSP{}", SoundKit::kDspNormalize, {0.0f, 0.0f, 0.0f}},
    // The make-up gain goes last, whatever its place in the record.
    {"CompressorDSP{MakeUpGain=6;}", SoundKit::kDspCompressor, {0.0f, 50.0f, 50.0f, 6.0f}},
    {"CompressorDSP{Release=200;Threshold=-12;Attack=10;MakeUpGain=3;}",
     SoundKit::kDspCompressor,
     {-12.0f, 10.0f, 200.0f, 3.0f}},
    {"PitchShiftDSP{Pitch=0.5;FFTSize=1024;}", SoundKit::kDspPitchShift, {0.5f, 1024.0f}},
};

TEST_F(SoundDSPTest, EachEffectMakesItsKitUnitWithItsParametersInKitOrder)
{
    for (const ApplyCase& c : kApplyCases)
    {
        SCOPED_TRACE(c.text);
        SoundDSP* effect = ReadEffect(c.text);
        ASSERT_NE(effect, nullptr);
        // All rows share one channel, so growth is measured from the count before this apply and
        // not from zero.
        const size_t before = m_channel->GetDSPs().size();
        EXPECT_EQ(effect->ApplyToChannel(m_channel), m_channel);
        ASSERT_EQ(m_channel->GetDSPs().size(), before + 1);
        const SoundKit::DSP* unit = m_channel->GetDSPs().back();
        EXPECT_EQ(unit->GetType(), c.kitType);
        std::vector<int> ascending;
        for (size_t i = 0; i < c.kitParameters.size(); ++i)
        {
            // No row expects -1, so a getParameter that reports success without writing a value
            // still fails the comparison.
            float value = -1.0f;
            ASSERT_EQ(unit->getParameter(int(i), &value), SoundKit::kOk);
            EXPECT_EQ(value, c.kitParameters[i]) << "parameter " << i;
            ascending.push_back(int(i));
        }
        // The order matters as well as the values: the second compressor row names Release first,
        // yet its parameters must be set as 0, 1, 2, 3, with Release at index 2.
        EXPECT_EQ(unit->GetParameterOrder(), ascending);
        delete effect;
    }
}

TEST_F(SoundDSPTest, EveryApplyMakesANewUnitAndAppliesNoChainedEffect)
{
    SoundDSP* chain = ReadEffect("LowpassDSP{NextDSP=HighpassDSP{};}");
    ASSERT_NE(chain, nullptr);
    ASSERT_NE(DynamicCast<HighpassDSP>(chain->NextDSP), nullptr);
    EXPECT_EQ(chain->ApplyToChannel(m_channel), m_channel);
    EXPECT_EQ(chain->ApplyToChannel(m_channel), m_channel);
    ASSERT_EQ(m_channel->GetDSPs().size(), 2u);
    EXPECT_NE(m_channel->GetDSPs()[0], m_channel->GetDSPs()[1]);
    EXPECT_EQ(m_channel->GetDSPs()[1]->GetType(), SoundKit::kDspLowpass);
    // The count of two shows that no unit was even created for the chained highpass, beyond its
    // absence from the channel.
    EXPECT_EQ(m_system->GetLiveDSPCount(), 2);
    delete chain;
}

// Takes ApplyToChannel through its failures one by one: no unit can be created, the channel
// refuses the unit, the channel is null, and the audio is down. Each must give null.
TEST_F(SoundDSPTest, AUnitTheKitRefusesIsReleasedAndNothingIsAdded)
{
    CompressorDSP effect;
    const int liveBefore = m_system->GetLiveDSPCount();

    SoundKit::GetSwitches().failCreateDSP = true;
    EXPECT_EQ(effect.ApplyToChannel(m_channel), nullptr);
    EXPECT_TRUE(CallsContaining("Channel::addDSP").empty());
    // The switches are global to the kit. With this one left on, the next apply would fail at
    // creation and never reach addDSP.
    SoundKit::GetSwitches().failCreateDSP = false;

    SoundKit::GetSwitches().failChannelAddDSP = true;
    EXPECT_EQ(effect.ApplyToChannel(m_channel), nullptr);
    // One logged call proves that the unit was made and offered to the channel, so the unchanged
    // live count below means it was released again.
    EXPECT_EQ(CallsContaining("Channel::addDSP").size(), 1u);
    EXPECT_TRUE(m_channel->GetDSPs().empty());
    EXPECT_EQ(m_system->GetLiveDSPCount(), liveBefore);
    SoundKit::GetSwitches().failChannelAddDSP = false;

    EXPECT_EQ(effect.ApplyToChannel(nullptr), nullptr);
    Audio::Shutdown();
    // Cleared after the shutdown so that only calls made by the next apply count. An empty log
    // then shows that it returns before it touches the kit.
    SoundKit::ClearCallLog();
    EXPECT_EQ(effect.ApplyToChannel(m_channel), nullptr);
    EXPECT_TRUE(SoundKit::GetCallLog().empty());
}

TEST_F(SoundDSPReadTest, ANextEffectOfAnotherKindIsRefusedAndAnAbstractEffectCannotBeMade)
{
    // The refused NextDSP leaves an error on the stream but does not end the record: Pitch, which
    // follows it, is still read.
    SoundDSP* effect = ReadEffect("PitchShiftDSP{NextDSP=NotAnEffect{};Pitch=2;}", true);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->NextDSP, nullptr);
    EXPECT_EQ(static_cast<PitchShiftDSP*>(effect)->Pitch, 2.0f);
    delete effect;

    EXPECT_EQ(SoundDSP::StaticType()->CreateInstance(), nullptr);
}

TEST_F(SoundDSPReadTest, DestroyingTheFirstEffectDestroysTheChainOnceEvenWhenACloneSharesIt)
{
    SoundDSP* chain = ReadEffect("TrackedDSP{NextDSP=TrackedDSP{NextDSP=TrackedDSP{};};}");
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(TrackedDSP::s_live, 3);
    delete chain;
    EXPECT_EQ(TrackedDSP::s_live, 0);

    // The clone shares the rest of the chain: whichever goes last takes it along.
    for (const bool originalFirst : {true, false})
    {
        SCOPED_TRACE(originalFirst ? "original first" : "clone first");
        SoundDSP* original = ReadEffect("TrackedDSP{NextDSP=TrackedDSP{NextDSP=TrackedDSP{};};}");
        ASSERT_NE(original, nullptr);
        SoundDSP* clone = original->Clone();
        ASSERT_NE(clone, nullptr);
        // Clone copies the link and not the effects behind it, so three objects become four and
        // not six.
        EXPECT_EQ(clone->NextDSP, original->NextDSP);
        EXPECT_EQ(TrackedDSP::s_live, 4);
        // The first delete removes one object, from 4 to 3, because the other head still holds the
        // shared rest. The second takes its own head and the two shared effects, from 3 to 0.
        delete (originalFirst ? original : clone);
        EXPECT_EQ(TrackedDSP::s_live, 3);
        delete (originalFirst ? clone : original);
        EXPECT_EQ(TrackedDSP::s_live, 0);
    }
}

TEST_F(SoundDSPReadTest, ACloneCopiesTheParametersAndIsNullWhenMemoryRunsOut)
{
    SoundDSP* effect = ReadEffect("CompressorDSP{MakeUpGain=6;Attack=10;}");
    ASSERT_NE(effect, nullptr);
    SoundDSP* clone = effect->Clone();
    CompressorDSP* copy = DynamicCast<CompressorDSP>(clone);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->MakeUpGain, 6.0f);
    EXPECT_EQ(copy->Attack, 10.0f);
    // Release is not in the text, so 50 is the default carried over by the copy.
    EXPECT_EQ(copy->Release, 50.0f);
    delete clone;

    // The hook fails just the allocations tagged Sound, and is removed right after the clone so
    // that nothing later in the run is refused.
    Memory::SetFailHook([](size_t, MemoryTag tag) { return tag == MemoryTag::Sound; });
    SoundDSP* refused = effect->Clone();
    Memory::SetFailHook(nullptr);
    EXPECT_EQ(refused, nullptr);
    delete effect;
}
} // namespace
