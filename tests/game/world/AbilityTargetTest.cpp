#include "game/characters/CoInventory.h"
#include "game/world/CoAbilityTarget.h"
#include "game/world/WorldObjectsRegistration.h"
#include "render/CoRenderMesh.h"
#include "tests/game/battle/BattleFixture.h"

namespace
{
const char* const kTargetProps = R"(
Prototype RobotTarget : BaseEntity { Add CoTransform {}; Add CoAbilityTarget { TargetableEffect = "Effects/Glow";
    TargetedEffect = "Effects/Held"; CostumeAlias = "Costume_Robot"; }; };
Prototype AnyTarget : BaseEntity { Add CoTransform {}; Add CoAbilityTarget { TargetableEffect = "Effects/Glow"; }; };
)";

constexpr u32 kGlow = 31;
constexpr u32 kHeld = 32;

// What happened to the effects: "+G" a glow spawned, "~G" finishing, "xG" released at once.
std::string s_effectLog;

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
        s_extraNames["Effects/Glow"] = RsHandle::FromRow(kGlow).GetWord();
        s_extraNames["Effects/Held"] = RsHandle::FromRow(kHeld).GetWord();
        WorldObjectsRegistration::Register();
        BattleFixture::SetUp();
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(kTargetProps)), m_defined, kTargetProps, false,
                                             "targets.proto"));
        EffectManager::Create();
        EffectInstanceFactory factory;
        factory.create = [](const EffectSpawn& spawn) -> EffectInstanceBase*
        {
            s_effectLog += spawn.effect.GetRow() == kGlow ? "+G" : "+H";
            return new LoggedEffect(spawn.effect.GetRow());
        };
        EffectManager::SetFactory(factory);
        s_effectLog.clear();
        m_inventory = new CoInventory();
        m_player->AddComponent(m_inventory);
        for (const char* alias : {"Costume_Robot", "Costume_Witch"})
        {
            Costume costume;
            costume.CostumeAlias = Name::Intern(alias);
            m_inventory->AddCostume(costume);
        }
    }
    void TearDown() override
    {
        EffectManager::Destroy();
        EffectManager::SetFactory(EffectInstanceFactory{});
        BattleFixture::TearDown();
        s_extraNames.clear();
    }

    CoAbilityTarget* Make(const char* prototype)
    {
        Entity* entity = Prototype::CreateEntity(s_world, RTTIPrototype::FindByName(prototype),
                                                 DomainManager::GetKnownDomain(kKD_Player), true, vec3(), quat(), 1.0f);
        EXPECT_NE(entity, nullptr);
        return entity != nullptr ? entity->GetComponent<CoAbilityTarget>() : nullptr;
    }
    void Wear(const char* alias) { (void)m_inventory->EquipCostume(Name::Intern(alias), true); }
    static void Send(CoAbilityTarget* target, Message* message) { Message::Deliver(message, *target->GetOwner()); }
    static bool Shows(const CoAbilityTarget* target)
    {
        return EffectManager::Get()->GetInstance(target->GetTargetableInstance()) != nullptr;
    }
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
    robot->UpdateTargetableEffect(true, Name::Intern("Costume_Robot"));
    robot->OnUntargeted();
    EXPECT_FALSE(Shows(robot));
    EXPECT_EQ(TakeEffects(), "+G~G");
    Send(robot, new UnhideMessage());
    EXPECT_FALSE(robot->IsHidden());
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
    EXPECT_EQ(TakeEffects(), "+HxG");

    any->OnTargeted(); // no targeted effect: the targetable one keeps playing
    EXPECT_TRUE(Shows(any));

    robot->OnUntargeted();
    EXPECT_EQ(EffectManager::Get()->GetInstance(robot->GetTargetedInstance()), nullptr);
    EXPECT_TRUE(Shows(robot));
    EXPECT_EQ(TakeEffects(), "~H+G");

    Entity* owner = robot->GetOwner();
    owner->Destroy();
    s_world->FlushPendingDestroys();
    Component::FlushPendingDestroys();
    EXPECT_EQ(TakeEffects(), "xG"); // a destroyed target ends its effects at once
}
} // namespace
