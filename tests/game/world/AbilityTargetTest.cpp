/*
 * Places ability targets in the battle fixture's world and follows their two effects, the one
 * shown while a target can be used and the one shown while it is held, through a log that the
 * test's own effect instances write. Costume changes, hide messages and direct calls switch the
 * effects, and each check empties the log, so the next one sees only what came after. The last two
 * tests cover the choice of a lure target and the path from the player's costume power to that
 * target.
 */
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/world/CoAbilityTarget.h"
#include "game/world/WorldObjectsRegistration.h"
#include "render/CoRenderMesh.h"
#include "tests/game/battle/BattleFixture.h"

namespace
{
// AnyTarget has neither a costume alias nor a targeted effect. WideRobotTarget differs from
// RobotTarget only in its range, 80 against the default of 10.
const char* const kTargetProps = R"(
Prototype RobotTarget : BaseEntity { Add CoTransform {}; Add CoAbilityTarget { TargetableEffect = "Effects/Glow";
    TargetedEffect = "Effects/Held"; CostumeAlias = "Costume_Robot"; }; };
Prototype AnyTarget : BaseEntity { Add CoTransform {}; Add CoAbilityTarget { TargetableEffect = "Effects/Glow"; }; };
Prototype WideRobotTarget : BaseEntity { Add CoTransform {}; Add CoAbilityTarget { TargetableEffect = "Effects/Glow";
    TargetedEffect = "Effects/Held"; CostumeAlias = "Costume_Robot"; TargetableRange = 80; }; };
)";

// The rows that SetUp gives the two effect paths. They must differ, because the factory and the
// log tell the effects apart by row.
constexpr u32 kGlow = 31;
constexpr u32 kHeld = 32;

// What happened to the effects: "+G" a glow spawned, "~G" finishing, "xG" released at once.
std::string s_effectLog;

// An effect that runs until it is told to end: Update returns false while it runs and true
// afterwards. Finish and Release write to the log, Stop does not.
class LoggedEffect final : public EffectInstanceBase
{
public:
    explicit LoggedEffect(u32 row) : m_tag(row == kGlow ? "G" : "H") {}
    void Start() override { state = kRunning; }
    void Stop() override { state = kStopped; }
    void Finish() override
    {
        state = kFinishing;
        s_effectLog += "~" + m_tag;
    }
    void Release() override
    {
        state = kReleased;
        s_effectLog += "x" + m_tag;
    }
    bool Update(float) override { return state != kRunning; }

private:
    std::string m_tag;
};

class AbilityTargetTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        // The paths are mapped to rows before the prototypes that name them are parsed.
        s_extraNames["Effects/Glow"] = RsHandle::FromRow(kGlow).GetWord();
        s_extraNames["Effects/Held"] = RsHandle::FromRow(kHeld).GetWord();
        WorldObjectsRegistration::Register();
        BattleFixture::SetUp();
        ASSERT_TRUE(
            RTTIPrototype::ParseText(u32(std::strlen(kTargetProps)), m_defined, kTargetProps, false, "targets.proto"));
        EffectManager::Create();
        EffectInstanceFactory factory;
        factory.create = [](const EffectSpawn& spawn) -> EffectInstanceBase*
        {
            s_effectLog += spawn.effect.GetRow() == kGlow ? "+G" : "+H";
            return new LoggedEffect(spawn.effect.GetRow());
        };
        EffectManager::SetFactory(factory);
        // The log is shared by all tests of the file, so entries of an earlier one are dropped
        // here.
        s_effectLog.clear();
        m_inventory = new CoInventory();
        m_player->AddComponent(m_inventory);
        // Both costumes carry the lure power, so they differ for the targets by alias alone.
        for (const char* alias : {"Costume_Robot", "Costume_Witch"})
        {
            Costume costume;
            costume.CostumeAlias = Name::Intern(alias);
            costume.bHasActivePower = 1;
            costume.ActivePower = kAPT_Lure;
            m_inventory->AddCostume(costume);
        }
    }
    void TearDown() override
    {
        EffectManager::Destroy();
        EffectManager::SetFactory(EffectInstanceFactory{});
        BattleFixture::TearDown();
        // The name map outlives the test, so its entries are removed for the tests that follow.
        s_extraNames.clear();
    }

    CoAbilityTarget* Make(const char* prototype, const vec3& at = vec3())
    {
        Entity* entity = Prototype::CreateEntity(s_world, RTTIPrototype::FindByName(prototype),
                                                 DomainManager::GetKnownDomain(kKD_Player), true, at, quat(), 1.0f);
        EXPECT_NE(entity, nullptr);
        return entity != nullptr ? entity->GetComponent<CoAbilityTarget>() : nullptr;
    }
    void Wear(const char* alias) { (void)m_inventory->EquipCostume(Name::Intern(alias), true); }
    static void Send(CoAbilityTarget* target, Message* message) { Message::Deliver(message, *target->GetOwner()); }
    // Asks the manager and not the target, so an effect that is finishing or released no longer
    // counts as shown.
    static bool Shows(const CoAbilityTarget* target)
    {
        return EffectManager::Get()->GetInstance(target->GetTargetableInstance()) != nullptr;
    }
    // Hands over the log and leaves it empty.
    static std::string TakeEffects()
    {
        std::string out;
        out.swap(s_effectLog);
        return out;
    }

    CoInventory* m_inventory = nullptr;
};

TEST_F(AbilityTargetTest, TheTargetableEffectFollowsTheCostumeAndAnEmptyAliasTakesAny)
{
    CoAbilityTarget* robot = Make("RobotTarget");
    CoAbilityTarget* any = Make("AnyTarget");
    EXPECT_FLOAT_EQ(robot->GetTargetableRange(), 10.0f);
    EXPECT_FALSE(Shows(robot)); // nothing shows before the first evaluation
    EXPECT_EQ(TakeEffects(), "");

    Wear("Costume_Witch");
    // The worn costume does not match the robot's alias, while the empty alias accepts it, hence a
    // single "+G" for the two calls.
    robot->UpdateTargetableEffect(true, Name());
    any->UpdateTargetableEffect(true, Name()); // the first player's costume
    EXPECT_FALSE(Shows(robot));
    EXPECT_TRUE(Shows(any));
    EXPECT_EQ(TakeEffects(), "+G");

    robot->UpdateTargetableEffect(true, Name::Intern("Costume_Robot"));
    robot->UpdateTargetableEffect(true, Name::Intern("Costume_Robot")); // already playing: one effect
    EXPECT_TRUE(Shows(robot));
    EXPECT_EQ(TakeEffects(), "+G");

    robot->UpdateTargetableEffect(true, Name::Intern("Costume_Witch")); // a mismatch stops nothing
    EXPECT_TRUE(Shows(robot));
    // Only the matching costume stops the effect, and it does so by finishing it, "~G", not by
    // releasing it at once.
    robot->UpdateTargetableEffect(false, Name::Intern("Costume_Robot"));
    EXPECT_FALSE(Shows(robot));
    EXPECT_EQ(TakeEffects(), "~G");
}

TEST_F(AbilityTargetTest, AHiddenTargetShowsNothingUntilUnhidden)
{
    CoAbilityTarget* robot = Make("RobotTarget");
    Wear("Costume_Robot");
    robot->UpdateTargetableEffect(true, Name());
    Send(robot, new HideMessage());
    EXPECT_TRUE(robot->IsHidden());
    EXPECT_FALSE(Shows(robot));
    // While the target is hidden, neither a matching costume nor the end of targeting may start
    // the effect; the log holds only the first glow and its finish.
    robot->UpdateTargetableEffect(true, Name::Intern("Costume_Robot"));
    robot->OnUntargeted();
    EXPECT_FALSE(Shows(robot));
    EXPECT_EQ(TakeEffects(), "+G~G");
    Send(robot, new UnhideMessage());
    EXPECT_FALSE(robot->IsHidden());
    // The message alone brings the effect back, with no further update call.
    EXPECT_TRUE(Shows(robot));
    EXPECT_EQ(TakeEffects(), "+G");
}

TEST_F(AbilityTargetTest, TargetingSwapsTheEffectsAndUntargetingSwapsThemBack)
{
    CoAbilityTarget* robot = Make("RobotTarget");
    CoAbilityTarget* any = Make("AnyTarget");
    Wear("Costume_Robot");
    robot->UpdateTargetableEffect(true, Name());
    any->UpdateTargetableEffect(true, Name());
    TakeEffects();

    robot->OnTargeted();
    robot->OnTargeted(); // the targeted effect still plays: not spawned again
    EXPECT_FALSE(Shows(robot));
    EXPECT_NE(EffectManager::Get()->GetInstance(robot->GetTargetedInstance()), nullptr);
    // The held effect is spawned first and the glow is then cut off at once. Untargeting is
    // softer: the held effect finishes and a new glow starts, "~H+G".
    EXPECT_EQ(TakeEffects(), "+HxG");

    any->OnTargeted(); // no targeted effect: the targetable one keeps playing
    EXPECT_TRUE(Shows(any));

    robot->OnUntargeted();
    EXPECT_EQ(EffectManager::Get()->GetInstance(robot->GetTargetedInstance()), nullptr);
    EXPECT_TRUE(Shows(robot));
    EXPECT_EQ(TakeEffects(), "~H+G");

    Entity* owner = robot->GetOwner();
    // Destroy only queues the entity; the two flushes carry it out, and the log is read after
    // them.
    owner->Destroy();
    s_world->FlushPendingDestroys();
    Component::FlushPendingDestroys();
    EXPECT_EQ(TakeEffects(), "xG"); // a destroyed target ends its effects at once
}

TEST_F(AbilityTargetTest, TheLurePicksTheNearestTargetOfTheCostumeWithinItsRangeAndTheReach)
{
    struct Case
    {
        const char* prototype;
        float x;
        bool picked;
    };
    const Case cases[] = {
        {"AnyTarget", 1.0f, false},        // an empty alias shows for any costume but is no lure target
        {"RobotTarget", 9.0f, true},       // within its range of 10
        {"RobotTarget", 10.5f, false},     // beyond its range
        {"WideRobotTarget", 7.0f, true},   // nearer still
        {"WideRobotTarget", 51.0f, false}, // within its range, beyond the lure's reach
    };
    const Name robot = Name::Intern("Costume_Robot");
    // Targets stay in the world from case to case, so this is the best one so far: none, then the
    // one at 9, still that one after 10.5, then the one at 7, which the last case leaves in place.
    Entity* expected = nullptr;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.x);
        CoAbilityTarget* target = Make(c.prototype, vec3(c.x, 0.0f, 0.0f));
        if (c.picked)
            expected = target->GetOwner();
        EXPECT_EQ(CoAbilityTarget::FindNearest(m_player, robot, 50.0f), expected);
    }
    // No target carries this alias, and the one with the empty alias is not offered in its place.
    EXPECT_EQ(CoAbilityTarget::FindNearest(m_player, Name::Intern("Costume_Witch"), 50.0f), nullptr);
}

TEST_F(AbilityTargetTest, ThePlayersCostumeChangeAndLurePowerReachTheTargets)
{
    CoAbilityTarget* robot = Make("RobotTarget", vec3(3.0f, 0.0f, 0.0f));
    CoAbilityTarget* any = Make("AnyTarget", vec3(2.0f, 0.0f, 0.0f));
    // From here on equipping a costume is enough to switch the effects; the test makes no update
    // call itself.
    auto* controller = new CoControllerQuillPlayer();
    m_player->AddComponent(controller);

    Wear("Costume_Witch");
    EXPECT_FALSE(Shows(robot));
    EXPECT_TRUE(Shows(any));
    Wear("Costume_Robot");
    EXPECT_TRUE(Shows(robot));
    // One glow for each target: the first came with the witch costume and kept playing through the
    // change, the second came with the robot costume.
    EXPECT_EQ(TakeEffects(), "+G+G");

    // The power has no animation, so it ends at once: the target is held, then let go.
    controller->SetCanActivateCostumePower(true);
    ASSERT_TRUE(controller->TryActivateCostumePower());
    // All four entries belong to the robot target at 3; the other is nearer, at 2, but has no
    // alias and cannot be lured.
    EXPECT_EQ(TakeEffects(), "+HxG~H+G");
    EXPECT_EQ(controller->GetLureTarget(), nullptr);
    EXPECT_TRUE(Shows(robot));
}
} // namespace
