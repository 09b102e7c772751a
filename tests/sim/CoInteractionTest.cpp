/*
 * Exercises how one interaction object accepts, runs and ends an interaction with a player. A
 * partner table answers questions about controllers, teams and falling, and logs target, camera
 * and sound calls as strings in one list, so a test can check both what was called and in which
 * order. The fixture installs that table through a static hook, then puts an interaction on a door
 * and makes a player. SetInteractor drives the request and the begin, and EndInteraction drives
 * the way back. The call list is shared by a whole test, which clears it before it checks a new
 * sequence.
 */
#include "sim/CoInteraction.h"
#include "sim/CoTransform.h"
#include "sim/GameplayMessages.h"
#include "tests/sim/SimTestFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The controllers, teams and physics around the interaction, as a table the test fills in.
class FakePartners final : public IInteractionPartners
{
public:
    Entity* GetPlayerInteractionTarget(Entity* candidate) override
    {
        // Both fields work as a pair: a candidate that is not busyPlayer has no target, whatever
        // busyTarget holds.
        return candidate == busyPlayer ? busyTarget : nullptr;
    }
    bool HasPlayerController(Entity*) override { return true; }
    bool AcceptsInteractionFrom(Entity* owner, Entity*) override { return owner != refusingOwner; }
    void SetInteractionTarget(Entity*, Entity*) override { calls.push_back("set-target"); }
    void ClearInteractionTarget(Entity*, Entity*) override { calls.push_back("clear-target"); }
    bool IsFalling(Entity* candidate) override { return candidate == faller; }
    bool IsEntityEnabled(Entity* entity) override { return entity != disabled; }
    // Zero is the answer that makes a candidate hostile; everyone else gets 1.
    s32 GetTeamRelationship(Entity* candidate, Entity*) override { return candidate == enemy ? 0 : 1; }
    bool RouteInputToController(Entity*, const PlayerInput&) override { return true; }
    void FrameCamera(Entity*, Entity*, float fov, bool force, const vec2* offset) override
    {
        // The field of view is cut to a whole number, so 30.0f logs as "frame 30". A null offset
        // adds no suffix, which lets a test tell "no offset" from an offset that was passed.
        calls.push_back("frame " + std::to_string(int(fov)) + (force ? " forced" : "") + (offset ? " offset" : ""));
    }
    void RestoreCamera(Entity*) override { calls.push_back("restore"); }
    // Sound handles carry the index of the sound's record.
    InteractionSound PlaySound(const SoundCue& cue, const vec3& position, bool loop) override
    {
        // A cue without a name gets a default handle and leaves no trace in either list.
        if (cue.GetName() == Name())
            return InteractionSound();
        // Each sound opens its own track with the start position; MoveSound appends to the same
        // track.
        sounds.push_back({position});
        calls.push_back(std::string("play ") + cue.GetName().Text() + (loop ? " looping" : ""));
        InteractionSound sound;
        // The pointer only marks the handle as live. Nothing in this class reads through it;
        // StopSound just compares it with null.
        sound.array = reinterpret_cast<FreeListArray<SoundInstance>*>(this);
        sound.index = u32(sounds.size() - 1);
        return sound;
    }
    bool MoveSound(const InteractionSound& sound, const vec3& position) override
    {
        sounds[sound.index].push_back(position);
        return true;
    }
    void StopSound(const InteractionSound& sound) override
    {
        // A handle that never came from a started sound is ignored, so an interaction without a
        // sound logs no stop.
        if (sound.array != nullptr)
            calls.push_back("stop " + std::to_string(sound.index));
    }

    Entity* busyPlayer = nullptr;
    Entity* busyTarget = nullptr;
    Entity* refusingOwner = nullptr;
    Entity* faller = nullptr;
    Entity* disabled = nullptr;
    Entity* enemy = nullptr;
    std::vector<std::string> calls;
    std::vector<std::vector<vec3>> sounds;
};

// An interaction that begins when asked, unless told not to; counts what reached it.
class CoTestInteraction final : public CoInteraction
{
    QUILL_RTTI(CoTestInteraction)
public:
    void OnInteractionRequested() override
    {
        // When this is skipped, the request has arrived but no interaction begins, which is how a
        // test plays a refusal.
        if (accept)
            BeginInteraction();
    }
    void OnMessageReceived(Message& message) override
    {
        // Counting comes before the base class handles the message, so a request is counted even
        // if it is then refused.
        if (RTTIType::IsKindOf(message.GetType(), InteractionMessage::StaticType()))
            ++requests;
        if (RTTIType::IsKindOf(message.GetType(), InteractionEndedMessage::StaticType()))
            ++ended;
        CoInteraction::OnMessageReceived(message);
    }
    bool accept = true;
    int requests = 0;
    int ended = 0;
};
QUILL_RTTI_DEFINE(CoTestInteraction, CoInteraction, MemoryTag::Entity, RTTICreate<CoTestInteraction>, nullptr,
                  nullptr)

class CoInteractionTest : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        // The hook is static and holds a pointer into this fixture, so TearDown has to reset it
        // before the fixture object goes away.
        CoInteraction::SetPartners(&m_partners);
        m_door = MakeEntity("Door");
        m_interaction = new CoTestInteraction();
        m_door->AddComponent(m_interaction);
        m_player = MakeEntity("Player");
    }
    void TearDown() override
    {
        CoInteraction::SetPartners(nullptr);
        SimFixture::TearDown();
    }

    FakePartners m_partners;
    Entity* m_door = nullptr;
    Entity* m_player = nullptr;
    CoTestInteraction* m_interaction = nullptr;
};

TEST_F(CoInteractionTest, CandidatesAreRefusedInTheTestsOrderAndTheReachIsInclusive)
{
    Entity* other = MakeEntity("Other");
    m_interaction->SetInteractionDistance(3.0f);
    // The reach is compared as a square: 3 * 3 = 9, which a float holds exactly, so the equality
    // check is sound.
    EXPECT_EQ(m_interaction->GetInteractionDistanceSquared(), 9.0f);
    struct Case
    {
        const char* label;
        Entity** role; // the partner role the candidate takes, or null
        Entity* candidateOverride;
        float distanceSquared;
        bool forBash;
        bool expected;
    };
    // The first two rows pin the limit: a squared distance of 9.0 is still in reach and 9.001 is
    // not. The remaining rows stay well inside at 1.0, so distance can't be the reason for their
    // refusal.
    const Case cases[] = {
        {"at the reach", nullptr, nullptr, 9.0f, false, true},
        {"beyond the reach", nullptr, nullptr, 9.001f, false, false},
        {"already interacting elsewhere", &m_partners.busyPlayer, nullptr, 1.0f, false, false},
        {"a bash at an object that ignores bashes", nullptr, nullptr, 1.0f, true, false},
        {"falling", &m_partners.faller, nullptr, 1.0f, false, false},
        {"hostile", &m_partners.enemy, nullptr, 1.0f, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The role points at a field of the partner table, so one loop can put the player into any
        // role and take it out again.
        if (c.role != nullptr)
            *c.role = m_player;
        // This matters only in the row that makes the player busy; in the others
        // GetPlayerInteractionTarget still answers null.
        m_partners.busyTarget = other;
        EXPECT_EQ(m_interaction->IsAvailableTo(m_player, c.distanceSquared, c.forBash), c.expected);
        // Without the reset, a role from one row would still refuse the player in the next.
        if (c.role != nullptr)
            *c.role = nullptr;
    }
    // The same bash was refused in the table; only this flag has changed.
    m_interaction->SetPailBashTarget(true);
    EXPECT_TRUE(m_interaction->IsAvailableTo(m_player, 1.0f, true));
    m_partners.disabled = m_door;
    EXPECT_FALSE(m_interaction->IsAvailableTo(m_player, 1.0f, false));
    m_partners.disabled = nullptr;
    m_interaction->SetAvailable(false);
    EXPECT_FALSE(m_interaction->IsAvailableTo(m_player, 1.0f, false));
    m_interaction->SetAvailable(true);
    m_interaction->SetAllowEnemy(true);
    // The player was refused as hostile in the table and now passes, because enemies are allowed.
    m_partners.enemy = m_player;
    EXPECT_TRUE(m_interaction->IsAvailableTo(m_player, 1.0f, false));
}

// The interaction sound starts at the entity, follows it each tick and stops at the end; the
// camera is framed only with CameraFraming and without ForceDisabled, and restored whenever
// CameraFraming is set unless the player's next interaction frames too.
TEST_F(CoInteractionTest, TheSoundFollowsTheEntityAndTheCameraIsFramedAndRestored)
{
    m_door->AddComponent(new CoTransform());
    m_door->GetTransform()->SetWorldTransform(vec3(3.0f, 0.0f, 0.0f), quat());
    // The door stands at x = 3 when the sound starts, and that becomes the first position of the
    // track.
    m_interaction->SetInteractionSound(SoundCue(Name::Intern("Creak")), true);
    m_interaction->SetCameraFraming(true);
    m_interaction->SetCameraFramingFOV(30.0f, false);
    m_interaction->SetInteractor(m_player);
    // The door moves before the tick, so the followed position (4) differs from the start position
    // (3).
    m_door->GetTransform()->SetWorldTransform(vec3(4.0f, 0.0f, 0.0f), quat());
    m_interaction->Tick(0.1f);
    m_interaction->EndInteraction();
    m_interaction->Tick(0.1f); // stopped: nothing follows
    ASSERT_EQ(m_partners.sounds.size(), 1u);
    // Two positions are the start and one followed tick. The tick after the end would have added a
    // third if the sound were still followed.
    ASSERT_EQ(m_partners.sounds[0].size(), 2u);
    EXPECT_EQ(m_partners.sounds[0][0], vec3(3.0f, 0.0f, 0.0f));
    EXPECT_EQ(m_partners.sounds[0][1], vec3(4.0f, 0.0f, 0.0f));
    // At the end the camera is restored first, then the target is cleared, and the sound stops
    // last.
    const std::vector<std::string> framed = {"set-target", "frame 30", "play Creak looping", "restore",
                                             "clear-target", "stop 0"};
    EXPECT_EQ(m_partners.calls, framed);

    struct Case
    {
        bool forceDisabled;
        vec2 offset;
        bool nextFrames;
        std::vector<std::string> expected;
    };
    Entity* bench = MakeEntity("Bench");
    // This is the interaction the player moves on to in the last row; because it frames the camera
    // too, the first one must leave the camera alone.
    CoTestInteraction* next = new CoTestInteraction();
    bench->AddComponent(next);
    next->SetCameraFraming(true);
    // An empty cue keeps play and stop entries out of the lists expected below.
    m_interaction->SetInteractionSound(SoundCue(), false);
    // Row one disables framing, yet the camera is still restored. Row two passes its offset on. In
    // row three an offset of 0.000005 is small enough to count as none, and the restore is left
    // out because the bench frames next.
    const Case cases[] = {
        {true, vec2(1.0f, 0.0f), false, {"set-target", "restore", "clear-target"}},
        {false, vec2(0.0f, 1.0f), false, {"set-target", "frame 30 offset", "restore", "clear-target"}},
        {false, vec2(0.000005f, 0.0f), true, {"set-target", "frame 30", "clear-target"}},
    };
    for (const Case& c : cases)
    {
        m_partners.calls.clear();
        m_interaction->SetCameraFramingForceDisabled(c.forceDisabled);
        m_interaction->SetCameraFramingOffset(c.offset);
        m_partners.busyPlayer = c.nextFrames ? m_player : nullptr;
        m_partners.busyTarget = bench;
        m_interaction->SetInteractor(m_player);
        m_interaction->EndInteraction();
        EXPECT_EQ(m_partners.calls, c.expected);
    }
}

TEST_F(CoInteractionTest, AnInteractionBeginsEndsAndIsReleasedOnce)
{
    // Not accepted: the message still arrives, then the interactor is dropped.
    m_interaction->accept = false;
    m_interaction->SetInteractor(m_player);
    EXPECT_EQ(m_interaction->requests, 1);
    // The test's handler did not begin the interaction, so SetInteractor has already let the
    // player go when it returns.
    EXPECT_FALSE(m_interaction->IsInteracting());

    m_interaction->accept = true;
    m_interaction->SetInteractor(m_player);
    EXPECT_TRUE(m_interaction->IsInteracting());
    EXPECT_EQ(m_interaction->GetInteractor(), m_player);
    // Another candidate may not cut in.
    EXPECT_FALSE(m_interaction->IsAvailableTo(MakeEntity(), 1.0f, false));

    // An impact without the interrupt flag leaves it running; with it, it ends.
    BeginImpactReflexMessage* soft = new BeginImpactReflexMessage();
    Message::Deliver(soft, *m_door);
    EXPECT_TRUE(m_interaction->IsInteracting());
    BeginImpactReflexMessage* hard = new BeginImpactReflexMessage();
    hard->interrupt = true;
    Message::Deliver(hard, *m_door);
    EXPECT_FALSE(m_interaction->IsInteracting());
    EXPECT_EQ(m_interaction->ended, 1);
    // A single pair for two requests: the refused one never reached the controller.
    std::vector<std::string> expected = {"set-target", "clear-target"};
    EXPECT_EQ(m_partners.calls, expected);

    // Released by the game layer first: the end does not tell the controller again.
    m_partners.calls.clear();
    m_interaction->SetInteractor(m_player);
    m_interaction->ReleaseInteractor();
    m_interaction->EndInteraction();
    // No "clear-target" follows, since ReleaseInteractor ran before the end.
    expected = {"set-target"};
    EXPECT_EQ(m_partners.calls, expected);
    // Ending also resets the released mark, so the next interaction starts without it.
    EXPECT_FALSE(m_interaction->IsReleased());

    // The interactor is destroyed mid-interaction: the reference resolves to none and the end
    // sends nothing.
    m_interaction->SetInteractor(m_player);
    m_player->Destroy();
    // Destroy only queues the entity; the flush carries it out, and only then is the reference
    // expected to resolve to none.
    m_world->FlushPendingDestroys();
    EXPECT_FALSE(m_interaction->IsInteracting());
    m_interaction->EndInteraction();
    // The two are the hard impact and the released interaction; the one whose player vanished adds
    // none.
    EXPECT_EQ(m_interaction->ended, 2);
}
} // namespace
