/*
 * Checks a stance record on its own, with no entity or world: its defaults, the accessors that
 * work on its animation arrays, and its text form. Animation references normally need a resource
 * lookup, so the fixture installs two small hooks that turn a name into a row and a handle word
 * back into a name. With these in place the tests can write "@Anim7" in text and compare the
 * result with a handle built from row 7.
 */
#include "game/characters/Stance.h"

#include "anim/blend/AnimationPriority.h"

#include "reflection/DataStream.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Animation names resolve to rows by their last digit ("Walk1" is row 1); anything else to none.
u32 LookupAnim(const char* name, const std::type_info&)
{
    // The length is tested first, so an empty name never reads before its start. Only the last
    // character counts: "Anim12" would give row 2.
    const size_t length = std::strlen(name);
    return length != 0 && name[length - 1] >= '0' && name[length - 1] <= '9'
               ? RsHandle::FromRow(u32(name[length - 1] - '0')).GetWord()
               : RsHandle::kNone;
}

const char* NameOfAnim(u32 word)
{
    static const char* const kNames[] = {"Anim0", "Anim1", "Anim2", "Anim3", "Anim4",
                                         "Anim5", "Anim6", "Anim7", "Anim8", "Anim9"};
    // The shift drops the word's low four bits and leaves the row, so a handle from row 3 is
    // written as "Anim3". The remainder keeps the index inside the ten names for any word.
    return kNames[(word >> 4) % 10];
}

class StanceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The priority names are the animation layer's, registered before the game layer's types.
        RegisterAnimationPriorityNames();
        Stance::RegisterResourceType();
        // The hooks are shared by every handle, not held per test. The old set is saved before it
        // is replaced so that TearDown can put it back; otherwise later tests in the same process
        // would resolve names through these functions.
        m_oldHooks = RsHandle::GetHooks();
        RsHandle::Hooks hooks;
        hooks.lookup = &LookupAnim;
        hooks.getName = &NameOfAnim;
        RsHandle::SetHooks(hooks);
    }
    void TearDown() override { RsHandle::SetHooks(m_oldHooks); }

    // The stance read from text, or null; the stream's last message in `message`.
    static Stance* Read(const std::string& text, std::string* message = nullptr)
    {
        TextInputDataStream in(text.data(), int(text.size()));
        RTTIObject* object = nullptr;
        const bool ok = RTTIObject::CreateFromStream(in, object, Stance::StaticType());
        if (message != nullptr)
            *message = in.GetLastMessage();
        // A failed read may still have left an object behind, which is deleted here; deleting null
        // does nothing. On success the caller owns the stance and must delete it.
        return ok ? static_cast<Stance*>(object) : (delete object, nullptr);
    }

    RsHandle::Hooks m_oldHooks;
};

// Gives the same handle that LookupAnim gives for a name ending in that digit, so Anim(7) compares
// equal to what "@Anim7" reads as.
AnimRef Anim(u32 row)
{
    return AnimRef(RsHandle::FromRow(row));
}

TEST_F(StanceTest, DefaultsAndTheDerivedAnimations)
{
    Stance stance;
    EXPECT_FALSE(stance.GetAttackAnim().IsValid());
    EXPECT_FALSE(stance.GetDeathAnim().IsValid());
    EXPECT_EQ(stance.OverlayAnimPriority, kAP_Overlay);
    EXPECT_TRUE(stance.EnableHeadTracking);
    EXPECT_FLOAT_EQ(stance.BreatheScale, 0.15f);
    EXPECT_EQ(stance.JumpWindow.max, 1.0f);
    EXPECT_FALSE(stance.HasGroundSpeedOverride());

    // Only the None entry set: no override; any movement direction: an override.
    stance.GroundSpeedOverrides[kDIRECTION_None] = 3.0f;
    EXPECT_FALSE(stance.HasGroundSpeedOverride());
    stance.GroundSpeedOverrides[kDIRECTION_Left] = 3.0f;
    EXPECT_TRUE(stance.HasGroundSpeedOverride());

    // Setting the attack animation touches only the first ranged entry and resets its number.
    StanceAnimTuple far;
    far.first = 8.0f;
    far.second = Anim(2);
    stance.RangedAttackAnims.Add(far);
    // The same tuple goes in twice, so any difference between the two entries afterwards comes
    // from SetAttackAnim.
    stance.RangedAttackAnims.Add(far);
    stance.SetAttackAnim(Anim(5));
    EXPECT_EQ(stance.RangedAttackAnims[0].first, 1.0f);
    EXPECT_EQ(stance.GetAttackAnim(), Anim(5));
    EXPECT_EQ(stance.RangedAttackAnims[1].second, Anim(2));
    EXPECT_EQ(stance.RangedAttackAnims[1].first, 8.0f);

    stance.SetDeathAnim(Anim(3));
    stance.SetDeathAnim(Anim(4));
    // The second call replaced the first animation instead of adding another, so the count stays
    // at 1.
    ASSERT_EQ(stance.DeathAnims.Count(), 1u);
    EXPECT_EQ(stance.GetDeathAnim(), Anim(4));
}

TEST_F(StanceTest, TextRoundTripsAndTheLastOfAttackAnimAndItsArrayDecides)
{
    struct Case
    {
        const char* body;
        u32 attackRow;
        float attackNumber;
    };
    // Fields take effect in the order of the text. In the first case AttackAnim comes last and
    // rewrites entry 0 from <4, row 2> to <1, row 7>. In the second the array comes last and
    // replaces what AttackAnim had set, so entry 0 is <4, row 2>. Both end with two entries, not
    // three.
    const Case cases[] = {
        {"RangedAttackAnims=[<4,@Anim2>,<9,@Anim3>];AttackAnim=@Anim7;", 7, 1.0f},
        {"AttackAnim=@Anim7;RangedAttackAnims=[<4,@Anim2>,<9,@Anim3>];", 2, 4.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.body);
        Stance* stance = Read(std::string("Stance{") + c.body + "}");
        ASSERT_NE(stance, nullptr);
        EXPECT_EQ(stance->GetAttackAnim(), Anim(c.attackRow));
        EXPECT_EQ(stance->RangedAttackAnims[0].first, c.attackNumber);
        EXPECT_EQ(stance->RangedAttackAnims.Count(), 2u);
        delete stance;
    }

    Stance* stance = Read("Stance{BreatheAnim=@Anim1;ForwardAnims=[@Anim2,@Anim3];IdleAnims=[<0.5,@Anim4,true>];"
                          "FlinchAnims={kDIRECTION_None=@Anim6;kDIRECTION_Left=@Anim5;};"
                          "GroundSpeedOverrides={kDIRECTION_Forward=2.5;};OverlayAnimPriority=kAP_Gesture;"
                          "JumpWindow=<0.25,0.75>;EnableLegIK=false;}");
    ASSERT_NE(stance, nullptr);
    EXPECT_EQ(stance->BreatheAnim, Anim(1));
    ASSERT_EQ(stance->ForwardAnims.Count(), 2u);
    EXPECT_EQ(stance->ForwardAnims[1], Anim(3));
    ASSERT_EQ(stance->IdleAnims.Count(), 1u);
    // Numbers such as 0.5, 0.25 and 2.5 are exact in binary, so plain equality is enough after
    // parsing.
    EXPECT_EQ(stance->IdleAnims[0].first, 0.5f);
    EXPECT_TRUE(stance->IdleAnims[0].third);
    EXPECT_EQ(stance->FlinchAnims[kDIRECTION_None], Anim(6));
    EXPECT_EQ(stance->FlinchAnims[kDIRECTION_Left], Anim(5));
    EXPECT_FALSE(stance->FlinchAnims[kDIRECTION_Forward].IsValid());
    EXPECT_TRUE(stance->HasGroundSpeedOverride());
    EXPECT_EQ(stance->OverlayAnimPriority, kAP_Gesture);
    EXPECT_EQ(stance->JumpWindow.min, 0.25f);
    EXPECT_FALSE(stance->EnableLegIK);

    // Written and read again: the same record.
    TextOutputDataStream out;
    DataStream::WriteObject(out, *stance);
    const std::string text = out.Finish().CStr();
    Stance* again = Read(text);
    ASSERT_NE(again, nullptr) << text;
    ASSERT_EQ(again->IdleAnims.Count(), 1u);
    EXPECT_TRUE(again->IdleAnims[0] == stance->IdleAnims[0]);
    EXPECT_EQ(again->FlinchAnims[kDIRECTION_None], Anim(6));
    EXPECT_EQ(again->GroundSpeedOverrides[kDIRECTION_Forward], 2.5f);
    // The text never set this direction. An unset entry holds -1, and writing and reading must not
    // turn it into an override.
    EXPECT_EQ(again->GroundSpeedOverrides[kDIRECTION_Right], -1.0f);
    EXPECT_EQ(again->JumpWindow, stance->JumpWindow);
    delete again;
    delete stance;
}

// A key outside the enumeration stores nothing; a tuple list without its bracket is an error.
TEST_F(StanceTest, BadDirectionKeysAndListsAreRefused)
{
    struct Case
    {
        const char* body;
        const char* message;
    };
    // The second list opens with '<', which starts a tuple, where a list has to open with '['; the
    // message names both tokens.
    const Case cases[] = {
        {"FlinchAnims={kDIRECTION_Up=@Anim1;};", ""},
        {"StopAnims=<1,@Anim1>;", "Expected token '[', got '<'"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.body);
        std::string message;
        Stance* stance = Read(std::string("Stance{") + c.body + "}", &message);
        // Either outcome of the read is accepted here, since the message is compared in both
        // cases. If a stance does come back, the unknown key must not have landed in any
        // direction's slot.
        if (stance != nullptr)
        {
            for (const AnimRef& anim : stance->FlinchAnims)
                EXPECT_FALSE(anim.IsValid());
            delete stance;
        }
        EXPECT_EQ(message, c.message);
    }
}
} // namespace
