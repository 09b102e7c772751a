/*
 * Drives battle actors step by step and checks what they play, where they stand, which effects
 * they spawn and what the battle script hears. SetUp puts an archer in slot 0 and a goblin in slot
 * 3; a test then sets the turn where a target matters, starts an animation and lets time pass with
 * Tick. Results come back through m_body (clips asked for and the playback listener), s_spawns
 * (effects) and TakeLog (script calls). The tests call the listener themselves to report that a
 * clip has ended.
 */
#include "anim/blend/BlendNode_Control.h"
#include "game/battle/BattleScript.h"
#include "game/battle/CoBattleProjectile.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "render/CoRenderMesh.h"
#include "sim/MessageListener.h"
#include "tests/game/battle/BattleFixture.h"
#include "tests/game/battle/StanceRig.h"

#include <cmath>
#include <set>

namespace
{

// Event frames count thirtieths of a second: 12 is 0.4 s, 15 is 0.5 s and 3 is 0.1 s. The tests
// depend on the gaps as well: the archer has no fall animation, Dud has no projectile component
// and Bard's last pair is empty.
const char* const kActorPrototypes = R"(
Prototype Archer : BaseEntity { Add CoTransform {}; Add CoBattleActor { StickyHitReact = true;
    ImpactEffectYOffsetOverride = 1.5; IdleEffect = "Effects/Idle"; ActorType = kBATTLEACTORTYPE_Tech;
    Anims = { kBATTLEANIM_Attack = "Anims/Shoot"; kBATTLEANIM_HitReact = "Anims/Flinch"; kBATTLEANIM_Flee = "Anims/Run";
              kBATTLEANIM_Magic = "Anims/Cast"; kBATTLEANIM_Special = "Anims/Special"; };
    Attack = BattleActionData { GameplayEventFrame = 12; ImpactEventFrame = 15; LerpRotateToTarget = true;
                                ImpactEffect = "Effects/Hit"; };
    Magic = BattleActionData { GameplayEventFrame = 3; RotateToTarget = true; ProjectileProto = "Arrow"; };
    Special = BattleActionData { GameplayEventFrame = 3; ProjectileProto = "Dud"; }; }; };
Prototype Bard : BaseEntity { Add CoTransform {}; Add CoBattleActor {
    ActionUITextPairs = [ <"attack", "Strum">, <"special_candycorn", "Encore \"Loud\"">, <"", ""> ]; }; };
Prototype Arrow : BaseEntity { Add CoTransform {}; Add CoBattleProjectile { MotionAnim = "Anims/Fly"; InitialJoint = "Hand"; }; };
Prototype Dud : BaseEntity { Add CoTransform {}; };
Prototype Tall : BaseEntity { Add CoTransform {}; Add CoBattleActor { MaxTrackingHeight = 3; }; };
)";

// s_spawns is static because the effect factory's callback captures nothing; it outlives a test,
// so SetUp has to empty it.
class BattleActorTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        // The names are entered before the prototypes that use them are parsed. Each has its own
        // row, by which a test tells the effects apart: 7 idle, 8 hit, 9 candy.
        s_extraNames["Effects/Idle"] = RsHandle::FromRow(7).GetWord();
        s_extraNames["Effects/Hit"] = RsHandle::FromRow(8).GetWord();
        s_extraNames["Particles/Effects/CandyRewardA/CandyRewardA"] = RsHandle::FromRow(9).GetWord();
        BattleFixture::SetUp();
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(kActorPrototypes)), m_defined, kActorPrototypes, false,
                                             "actors.proto"));
        m_savedBody = &ActionBodyHooks::Get();
        ActionBodyHooks::Set(&m_body);
        EffectManager::Create();
        EffectInstanceFactory factory;
        factory.create = [](const EffectSpawn& spawn) -> EffectInstanceBase* {
            s_spawns.push_back(spawn);
            return new LoopingEffectInstance();
        };
        EffectManager::SetFactory(factory);
        s_spawns.clear();
        // An archer in slot 0 at the origin, a goblin to shoot at in slot 3.
        m_archer = Spawn("Archer", 0, vec3(0.0f, 0.0f, 0.0f));
        m_goblin = Spawn("Goblin", 3, vec3(4.0f, 0.0f, 0.0f));
        BattleScript::Init(); // the script bridge, as a battle start makes it
        TakeLog();
    }
    void TearDown() override
    {
        // The battle is torn down first, while the effect manager and the fake body are still in
        // place; only then are they taken away and the saved hooks put back.
        BattleFixture::TearDown();
        EffectManager::Destroy();
        EffectManager::SetFactory(EffectInstanceFactory{});
        ActionBodyHooks::Set(m_savedBody);
        s_extraNames.clear();
    }

    CoBattleActor* Spawn(const char* prototype, s32 slot, const vec3& at)
    {
        // Fills the given slot directly, player or enemy. The Teleport afterwards sets the actor's
        // home along with its place, so every later glide or snap leads back to the position given
        // here.
        Entity* entity = Battle::SpawnActor(nullptr, slot, RTTIPrototype::FindByName(prototype), nullptr);
        CoBattleActor* actor = CoBattleActor::Find(entity);
        EXPECT_NE(actor, nullptr);
        actor->Teleport(at, quat());
        return actor;
    }
    // Advances this actor alone by thirtieths of a second; the goblin or an arrow in flight gets
    // no step.
    void Tick(CoBattleActor* actor, int steps)
    {
        for (int i = 0; i < steps; ++i)
            actor->Tick(kStep);
    }
    static vec3 Forward(CoBattleActor* actor)
    {
        return quat::Rotate(actor->GetOwner()->GetTransform()->GetWorldRotation(), vec3(0.0f, 0.0f, 1.0f));
    }
    static vec3 Position(CoBattleActor* actor) { return actor->GetOwner()->GetTransform()->GetWorldPosition(); }

    static inline std::vector<EffectSpawn> s_spawns;
    FakeSkeletons m_body;
    IActionBody* m_savedBody = nullptr;
    CoBattleActor* m_archer = nullptr;
    CoBattleActor* m_goblin = nullptr;
};

// With a skeleton the actor stays busy until both the clip (2 s, 60 steps) and the gameplay event
// (0.4 s) are over. After 59 steps 1.97 s have passed and it is still busy; two more make 2.03 s.
TEST_F(BattleActorTest, SkeletalActionPlaysOnTheCinematicLayerAndStaysBusyForTheLongerOfClipAndEvent)
{
    m_body.skeletal.insert(m_archer->GetOwner());
    m_body.length = 2.0f;
    m_archer->GetOwner()->GetTransform()->SetWorldTransform(vec3(1.0f, 0.0f, 0.0f), quat()); // off its home
    ASSERT_TRUE(m_archer->PlayBattleAnim(kBATTLEANIM_Attack, false, false));
    ASSERT_EQ(m_body.plays.size(), 1u);
    EXPECT_EQ(m_body.plays[0].layer, 21);
    EXPECT_EQ(m_body.plays[0].blendIn, 0.0f);
    EXPECT_FALSE(m_body.plays[0].holdAtEnd);
    EXPECT_EQ(Position(m_archer).x, 0.0f) << "the animation starts at home";
    Tick(m_archer, 59);
    EXPECT_TRUE(m_archer->IsBusy()) << "the clip outlasts the gameplay event";
    Tick(m_archer, 2);
    EXPECT_FALSE(m_archer->IsBusy());

    // A fall holds its last pose whatever the caller asks.
    ASSERT_TRUE(m_archer->PlayBattleAnim(kBATTLEANIM_Fall, false, false) == false) << "no fall animation";
    // Both flags are false and the playback still holds at its end: for this animation the actor
    // overrides its caller.
    ASSERT_TRUE(m_archer->PlayBattleAnim(kBATTLEANIM_Flee, false, false));
    EXPECT_TRUE(m_body.plays.back().holdAtEnd);
}

// The cases build on each other, so their order matters. Asking for -1 fills slot 4, then 5, and
// then finds none left. Slots 2 and 6 lie outside the enemy range 3 to 5 and are refused while
// enemy slots are still free. Slot 3, asked for by number, is granted although the goblin holds
// it.
TEST_F(BattleActorTest, SpawnEnemyTakesTheFirstFreeEnemySlotOrRefuses)
{
    struct SlotCase
    {
        s32 asked;
        s32 answered;
    };
    // Slots 0 (the archer) and 3 (the goblin) are taken.
    const SlotCase cases[] = {{-1, 4}, {2, -1}, {6, -1}, {-1, 5}, {-1, -1}, {3, 3}};
    for (const SlotCase& c : cases)
    {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(Battle::SpawnEnemy(c.asked, RTTIPrototype::FindByName("Goblin"), "Enemy1"), c.answered);
        EXPECT_EQ(TakeLog(), c.answered == -1 ? "" : "internalUpdateActors");
        if (c.answered != -1)
        {
            EXPECT_NE(Battle::GetActor(c.answered), nullptr);
        }
    }
}

TEST_F(BattleActorTest, RemovedEnemyBurstsIntoCandyOnceWhereItStoodOnlyWithTheEffect)
{
    CoBattleActor* second = Spawn("Goblin", 4, vec3(-3.0f, 1.0f, 2.0f));
    s_spawns.clear();
    Battle::RemoveEnemy(4, false);
    EXPECT_TRUE(s_spawns.empty());
    EXPECT_TRUE(second->GetOwner()->IsDestroyPending());
    Battle::RemoveEnemy(3, true);
    ASSERT_EQ(s_spawns.size(), 1u);
    EXPECT_EQ(s_spawns[0].effect.GetRow(), 9u);
    EXPECT_EQ(s_spawns[0].position.x, 4.0f);
    EXPECT_EQ(s_spawns[0].worldIndex, 3);
    Battle::RemoveEnemy(3, true); // the slot is empty now
    EXPECT_EQ(s_spawns.size(), 1u);
    // Read after the call on the empty slot, so a second payout for slot 3 would show in the sum.
    EXPECT_EQ(Battle::Get().experienceReward, 20);
}

// A completed playback is over: the animation layer may delete its node without a further word, so
// the actor neither touches it again nor waits for it before it glides home; a rate change reaches
// the node that plays and every later playback.
TEST_F(BattleActorTest, CompletedAnimationIsForgottenAndRateChangesReachOnlyAPlayingNode)
{
    m_body.skeletal.insert(m_archer->GetOwner());
    ASSERT_TRUE(m_archer->PlayBattleAnim(kBATTLEANIM_Attack, false, false));
    ASSERT_NE(m_body.listener, nullptr);
    m_archer->GetOwner()->GetTransform()->SetWorldTransform(vec3(2.0f, 0.0f, 0.0f), quat()); // root motion
    IAnimPlaybackListener* listener = m_body.listener;
    m_body.listener = nullptr;
    listener->OnPlaybackCompleted();
    // 40 steps are 1.33 s, past the 1 s clip and the event at 0.4 s, which leaves some steps for
    // the glide to move the actor from x = 2 toward home at 0.
    Tick(m_archer, 40); // the clip's second has passed
    EXPECT_FALSE(m_archer->IsBusy());
    EXPECT_LT(Position(m_archer).x, 2.0f) << "the glide home begins once the clip is over";
    // Counted before the second play: an actor that still held the finished node would release it
    // when the new clip starts.
    const int releases = m_body.releases;
    m_archer->SetAnimRate(0.5f); // nothing plays: only the actor's own rate
    EXPECT_TRUE(m_body.rates.empty());
    ASSERT_TRUE(m_archer->PlayBattleAnim(kBATTLEANIM_Attack, false, false));
    EXPECT_EQ(m_body.releases, releases) << "the finished node is not released again";
    EXPECT_EQ(m_body.plays.back().speed, 0.5f);
    m_archer->SetAnimRate(2.0f); // the playing node follows
    EXPECT_EQ(m_body.rates, std::vector<float>{2.0f});
}

// The stance's breathing keeps time with the actor: a rate of 0 holds it, a reversed clip stays
// reversed.
TEST_F(BattleActorTest, AnimRateReachesTheStancesBreathingNode)
{
    StanceRig rig;
    Entity* owner = m_archer->GetOwner();
    Stance calm;
    calm.BreatheAnim = AnimRef(RsHandle::FromRow(1));
    CoLocomotionCharacter* legs = rig.GiveLegs(owner, calm);
    auto* node = dynamic_cast<BlendNode_Control*>(legs->GetCurrentNode());
    ASSERT_NE(node, nullptr);

    // The new rate is not multiplied onto the node's current one: after 0 a product would stay 0,
    // yet 0.5 is reached. Only the sign carries over, so -1 given a rate of 2 becomes -2.
    m_archer->SetAnimRate(0.0f);
    EXPECT_EQ(node->playRate, 0.0f);
    m_archer->SetAnimRate(0.5f);
    EXPECT_EQ(node->playRate, 0.5f);
    node->playRate = -1.0f;
    m_archer->SetAnimRate(2.0f);
    EXPECT_EQ(node->playRate, -2.0f);

    StanceRig::TakeLegs(owner);
    Component::FlushPendingDestroys();
}

// The menu pairs read as two-text tuples, from the text and from the compiled prototype alike, and
// write back in the same form.
TEST_F(BattleActorTest, ActionTextPairsReadFromTextAndCompiledPrototypes)
{
    for (bool compiled : {false, true})
    {
        SCOPED_TRACE(compiled);
        // The switch is global, so it is on only around the spawn: the first pass builds Bard from
        // the parsed text, the second from the compiled prototype.
        Prototype::SetCompiledPrototypesEnabled(compiled);
        CoBattleActor* bard = Spawn("Bard", 1, vec3());
        Prototype::SetCompiledPrototypesEnabled(false);
        ASSERT_NE(bard, nullptr);
        const Array<ActionUITextPair>& pairs = bard->GetActionUITextPairs();
        ASSERT_EQ(pairs.Count(), 3u);
        EXPECT_STREQ(pairs[0].action.CStr(), "attack");
        EXPECT_STREQ(pairs[0].label.CStr(), "Strum");
        EXPECT_STREQ(pairs[1].action.CStr(), "special_candycorn");
        EXPECT_STREQ(pairs[1].label.CStr(), "Encore \"Loud\"");
        EXPECT_STREQ(pairs[2].label.CStr(), "");
        bard->GetOwner()->Destroy();
    }
    Prototype::FreeCompiledPrototypes();

    TextOutputDataStream out;
    // This part goes past the prototypes: one pair is written and read back directly, and both
    // texts must survive.
    ActionUITextPair pair{String("attack"), String("Strum")};
    AttributeValue<ActionUITextPair>::Write(out, pair);
    const String text = out.Finish();
    TextInputDataStream in(text.CStr(), s32(text.Length()));
    ActionUITextPair back;
    AttributeValue<ActionUITextPair>::Read(in, back);
    EXPECT_EQ(back, pair) << text.CStr();
}

TEST_F(BattleActorTest, TurnsTowardTheTargetAtOnceOrSmoothlyOverHalfASecond)
{
    Run("handlers = {}");
    Battle::SetCurrentTurn(0, 3);
    // Magic turns at once toward the target's home.
    ASSERT_TRUE(m_archer->PlayBattleAnim(kBATTLEANIM_Magic, false, false));
    EXPECT_NEAR(Forward(m_archer).x, 1.0f, 1e-5f);
    EXPECT_FALSE(m_archer->IsTurning());

    // The attack turns from where it faces now along a smooth step: halfway at a quarter second.
    m_archer->GetOwner()->GetTransform()->SetWorldTransform(vec3(), quat());
    ASSERT_TRUE(m_archer->PlayBattleAnim(kBATTLEANIM_Attack, false, false));
    EXPECT_TRUE(m_archer->IsTurning());
    EXPECT_NEAR(Forward(m_archer).z, 1.0f, 1e-5f);
    // Eight steps of 1/32 s make exactly 0.25 s, as 1/32 has no rounding error in binary. Halfway
    // through the turn the smooth step gives 0.5, so 45 of the 90 degrees are done and x is sin 45
    // = sqrt(0.5).
    for (int i = 0; i < 8; ++i)
        m_archer->Tick(1.0f / 32.0f);
    EXPECT_NEAR(Forward(m_archer).x, std::sqrt(0.5f), 1e-4f);
}

TEST_F(BattleActorTest, StickyHitReactionHoldsUntilSnapHomeWhichTakesThePendingHome)
{
    m_body.skeletal.insert(m_archer->GetOwner());
    ASSERT_TRUE(m_archer->PlayBattleAnim(kBATTLEANIM_HitReact, false, false));
    EXPECT_TRUE(m_archer->IsSticky());
    EXPECT_TRUE(m_body.plays.back().holdAtEnd);
    m_archer->Teleport(vec3(0.0f, 0.0f, 6.0f), quat());
    EXPECT_EQ(Position(m_archer).z, 0.0f) << "a sticky actor only takes the home for later";
    // 60 steps are 2 s, well past the 1 s clip: time alone neither ends the hold nor applies the
    // new home.
    Tick(m_archer, 60);
    EXPECT_EQ(Position(m_archer).z, 0.0f);
    // SnapHome ends the hold, fades the held clip once and moves the actor to the home that
    // Teleport stored.
    m_archer->SnapHome();
    EXPECT_FALSE(m_archer->IsSticky());
    EXPECT_EQ(m_body.fades, 1);
    EXPECT_EQ(Position(m_archer).z, 6.0f);
}

// A cut without a blend puts an actor still gliding home there at its next step, and an idle actor
// stays at home.
TEST_F(BattleActorTest, SnapHomeEndsAGlideAtOnceAndAnIdleActorStaysHome)
{
    m_body.skeletal.insert(m_archer->GetOwner());
    ASSERT_TRUE(m_archer->PlayBattleAnim(kBATTLEANIM_Attack, false, false));
    IAnimPlaybackListener* listener = m_body.listener;
    m_body.listener = nullptr;
    listener->OnPlaybackCompleted();
    m_archer->GetOwner()->GetTransform()->SetWorldTransform(vec3(3.0f, 0.0f, 0.0f), quat()); // root motion
    // Stops at the first step that finds the actor free, so little of the glide has run. The limit
    // of 90 steps (3 s) keeps an actor that never gets free from hanging the test; the assertion
    // below then reports it.
    for (int i = 0; i < 90 && m_archer->IsBusy(); ++i)
        Tick(m_archer, 1);
    ASSERT_FALSE(m_archer->IsBusy());
    EXPECT_GT(Position(m_archer).x, 1.0f) << "the glide has only begun";
    m_archer->SnapHome();
    Tick(m_archer, 1);
    EXPECT_EQ(Position(m_archer), vec3(0.0f, 0.0f, 0.0f));
    m_archer->GetOwner()->GetTransform()->SetWorldTransform(vec3(1.0f, 0.0f, 0.0f), quat());
    Tick(m_archer, 1);
    EXPECT_EQ(Position(m_archer), vec3(0.0f, 0.0f, 0.0f));
}

TEST_F(BattleActorTest, ChangeCameraWithoutABlendSnapsEveryActorHome)
{
    m_body.skeletal.insert(m_archer->GetOwner());
    ASSERT_TRUE(m_archer->PlayBattleAnim(kBATTLEANIM_HitReact, false, false));
    m_archer->Teleport(vec3(0.0f, 0.0f, 6.0f), quat());
    // Both true and the number 0.25 count as a blend and leave the sticky actor alone; only false
    // is a cut that releases it.
    Run("battle.ChangeCamera('Wide', true) battle.ChangeCamera('Wide', 0.25)");
    EXPECT_TRUE(m_archer->IsSticky()) << "a blend leaves the actors where they are";
    Run("battle.ChangeCamera('Wide', false)");
    EXPECT_FALSE(m_archer->IsSticky());
    EXPECT_EQ(Position(m_archer).z, 6.0f);
}

// What the focus is built from depends on what the actor has, so the parts are added in turn:
// nothing, a mesh, a skeleton, then a head joint with a mesh.
TEST_F(BattleActorTest, CameraFocusFramesTheHeadOrTheMeshAndStaysBelowTheTrackingHeight)
{
    Transform focus;
    const quat turned = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 30.0f);
    m_goblin->GetOwner()->GetTransform()->SetWorldTransform(vec3(4.0f, 0.0f, 0.0f), turned);
    m_goblin->GetCameraFocus(focus);
    EXPECT_EQ(focus.position, vec3(4.0f, 0.0f, 0.0f)) << "no skeleton, no mesh: the entity's own place";
    EXPECT_NEAR(quat::Dot(focus.rotation, turned), 1.0f, 0.00001f);

    CoRenderMesh* goblinMesh = new CoRenderMesh();
    m_goblin->GetOwner()->AddComponent(goblinMesh);
    goblinMesh->sphere = Sphere(vec3(4.0f, 1.0f, 0.0f), 2.0f);
    m_goblin->GetCameraFocus(focus);
    EXPECT_NEAR(focus.position.y, 1.4f, 0.00001f) << "a fifth of the radius above the sphere's centre";

    m_body.skeletal.insert(m_archer->GetOwner());
    m_archer->GetCameraFocus(focus);
    EXPECT_EQ(focus.position, vec3(0.0f, 4.0f, 0.0f)) << "a skeleton without a head joint: 4 higher";

    m_body.heads.insert(m_archer->GetOwner());
    CoRenderMesh* archerMesh = new CoRenderMesh();
    m_archer->GetOwner()->AddComponent(archerMesh);
    archerMesh->worldBox = Box3{vec3(-1.0f, 0.0f, -1.0f), vec3(1.0f, 2.0f, 1.0f)};
    // The box is 2 high, so the focus drops by 0.15 * 2 = 0.3; the expected 2.2 therefore places
    // the head joint at 2.5.
    m_archer->GetCameraFocus(focus);
    EXPECT_NEAR(focus.position.y, 2.2f, 0.00001f) << "the head, lowered by 0.15 of the mesh's height";

    // Without skeleton or mesh the focus would be the actor's own y = 5; MaxTrackingHeight = 3
    // caps it.
    CoBattleActor* tall = Spawn("Tall", 1, vec3(0.0f, 5.0f, 0.0f));
    tall->GetCameraFocus(focus);
    EXPECT_EQ(focus.position.y, 3.0f);
}

// The archer has no skeleton here, so no clip keeps it busy: the gameplay event at 0.4 s frees it
// while the impact at 0.5 s is still to come.
TEST_F(BattleActorTest, ImpactEffectAtItsFrameOnTheTargetAndTheIdleEffectOnlyWhileFree)
{
    Battle::SetCurrentTurn(0, 3);
    Tick(m_archer, 1);
    ASSERT_TRUE(m_archer->IsIdleEffectShown());
    ASSERT_TRUE(m_archer->PlayBattleAnim(kBATTLEANIM_Attack, false, false));
    Tick(m_archer, 1);
    EXPECT_FALSE(m_archer->IsIdleEffectShown()) << "busy: the idle effect goes at once";
    const auto impacts = [] {
        std::vector<EffectSpawn> out;
        for (const EffectSpawn& spawn : s_spawns)
            if (spawn.effect.GetRow() == 8u)
                out.push_back(spawn);
        return out;
    };
    // Frame 15 (0.5 s) fires in the sixteenth step.
    Tick(m_archer, 13);
    // 14 steps since the attack began make 0.47 s, which lies between the two events.
    EXPECT_TRUE(impacts().empty());
    EXPECT_TRUE(m_archer->IsIdleEffectShown()) << "free again after the gameplay event";
    Tick(m_archer, 3);
    ASSERT_EQ(impacts().size(), 1u);
    const EffectSpawn impact = impacts()[0];
    // Place and height come from the target; the archer's own ImpactEffectYOffsetOverride of 1.5
    // must not show up here.
    EXPECT_EQ(impact.position.x, 4.0f);
    EXPECT_EQ(impact.position.y, 0.0f) << "the goblin's own offset (none, no mesh)";
    EXPECT_EQ(impact.target, m_goblin->GetOwner()->GetHandle());
}

TEST_F(BattleActorTest, ProjectileFliesToItsAimPointAndItsLandingTellsTheScript)
{
    Battle::SetCurrentTurn(0, 3);
    m_body.length = 0.25f; // 15 frames of a clip sampled 60 times a second
    m_body.frameRate = 60.0f;
    ASSERT_TRUE(m_archer->PlayBattleAnim(kBATTLEANIM_Magic, false, false));
    TakeLog();
    Tick(m_archer, 4);
    EXPECT_EQ(TakeLog(), "") << "a projectile takes the place of the trigger";
    // The archer has no skeleton and plays no clip of its own, so the one recorded playback is the
    // arrow's flight, started by the event at frame 3.
    ASSERT_EQ(m_body.plays.size(), 1u);
    const AnimPlayback& flight = m_body.plays[0];
    EXPECT_EQ(flight.layer, 21);
    // From the origin (the archer has no skeleton) to the goblin raised to 2.5: 4.72 / 15 frames.
    EXPECT_NEAR(flight.rootMotionScale.z, std::sqrt(16.0f + 6.25f) / 15.0f, 1e-5f);
    EXPECT_EQ(flight.rootMotionScale.x, 1.0f);
    // The arrow listens to its own flight clip, so the fake's listener leads to the projectile.
    // Completing the clip below is the landing: only then does the script get its trigger and the
    // arrow go.
    auto* arrow = dynamic_cast<CoBattleProjectile*>(m_body.listener);
    ASSERT_NE(arrow, nullptr);
    // It starts at the thrower (no skeleton: its place) and faces the aim point.
    CoTransform* flying = arrow->GetOwner()->GetTransform();
    const vec3 facing = quat::Rotate(flying->GetWorldRotation(), vec3(0.0f, 0.0f, 1.0f));
    EXPECT_NEAR(facing.x, 4.0f / std::sqrt(22.25f), 1e-4f);
    EXPECT_NEAR(facing.y, 2.5f / std::sqrt(22.25f), 1e-4f);
    m_body.listener->OnPlaybackCompleted();
    EXPECT_EQ(TakeLog(), "internalActionTrigger");
    EXPECT_TRUE(arrow->GetOwner()->IsDestroyPending());
}

// Dud has no CoBattleProjectile. With a target in slot 3 the projectile path is taken and no
// trigger follows; with target -1 that path is skipped and the event sends the trigger itself.
TEST_F(BattleActorTest, ProjectileWithoutItsComponentLaunchesNothingAndSendsNoTrigger)
{
    Battle::SetCurrentTurn(0, 3);
    ASSERT_TRUE(m_archer->PlayBattleAnim(kBATTLEANIM_Special, false, false));
    TakeLog();
    Tick(m_archer, 4);
    EXPECT_EQ(TakeLog(), "") << "the script never hears that the action hit";

    Battle::SetCurrentTurn(0, -1);
    ASSERT_TRUE(m_archer->PlayBattleAnim(kBATTLEANIM_Special, false, false));
    Tick(m_archer, 4);
    EXPECT_EQ(TakeLog(), "internalActionTrigger") << "no target: the trigger in place of the projectile";
}

// The 0.1 s clip spans three steps: after two the actor is still busy and shown, after four it is
// free and hidden. Later steps must not send the message again.
TEST_F(BattleActorTest, FleeingActorHidesOnceItIsFree)
{
    HideCounter counter;
    m_archer->GetOwner()->AddMessageListener(&counter);
    m_body.skeletal.insert(m_archer->GetOwner());
    m_body.length = 0.1f;
    ASSERT_TRUE(m_archer->PlayBattleAnim(kBATTLEANIM_Flee, false, false));
    Tick(m_archer, 2);
    EXPECT_EQ(counter.hides, 0);
    Tick(m_archer, 2);
    EXPECT_EQ(counter.hides, 1);
    Tick(m_archer, 3);
    EXPECT_EQ(counter.hides, 1);
    // The counter is a local, so it is taken off the entity before it goes out of scope.
    m_archer->GetOwner()->RemoveMessageListener(&counter);
}
} // namespace
