#include "anim/blend/BlendNode_Control.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "game/characters/CharacterHooks.h"
#include "game/characters/CharacterScript.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/characters/CoLocomotionCharacter.h"
#include "game/characters/CoOutfit.h"
#include "input/PlayerInput.h"
#include "reflection/DataStream.h"
#include "reflection/RTTIPrototype.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "render/CoRenderMesh.h"
#include "sim/GameplayMessages.h"
#include "sim/Prototype.h"
#include "sim/SimulationManager.h"
#include "tests/anim/AnimTestClips.h"
#include "tests/game/characters/CharacterTestFixture.h"
#include "tests/game/characters/QuillRulesScope.h"
#include "tests/sim/SimScriptFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

namespace
{
const Outfit* s_outfits[4] = {};
AnimResource* s_clips[4] = {};
Stance* s_stances[4] = {};

AttachmentPoint MakeHatPoint(const char* joint, const vec3& offset)
{
    AttachmentPoint point;
    point.first = Name::Intern(joint);
    point.second = offset;
    return point;
}

// A wearer on the five-joint rig (Spine (0,1,0), Head (0,2,0), Hand (0.5,1.5,0) in its space)
// whose "Hats" group holds a Head point and a Hand point; outfits and clips resolve by row.
class OutfitTest : public PrototypeFixture
{
protected:
    void SetUp() override
    {
        PrototypeFixture::SetUp();
        ASSERT_TRUE(Define("Prototype TestHat : BaseEntity { Add CoTransform; };", "TestHat.proto"));
        ASSERT_TRUE(AnimTestClips::BuildFiveJointRig(m_rig));
        m_table.AttachmentPoints.Add(MakeHatPoint("Head", vec3(0.0f, 0.2f, 0.0f)));
        m_table.AttachmentPoints.Add(MakeHatPoint("Hand", vec3()));
        Array<int> hats;
        hats.Add(0);
        hats.Add(1);
        m_table.IndexHashTable.Set(Name::Intern("Hats"), hats);
        Outfit::SetResolver(
            [](RsRef<Outfit> handle)
            { return handle.GetRow() < 4 ? const_cast<Outfit*>(s_outfits[handle.GetRow()]) : nullptr; });
        CoLocomotionAnimation::SetAnimResolver([](AnimRef anim)
                                               { return anim.GetRow() < 4 ? s_clips[anim.GetRow()] : nullptr; });
        Stance::SetResolver([](RsRef<Stance> handle)
                            { return handle.GetRow() < 4 ? s_stances[handle.GetRow()] : nullptr; });
    }
    void TearDown() override
    {
        Stance::SetResolver(nullptr);
        for (Stance*& stance : s_stances)
            stance = nullptr;
        Outfit::SetResolver(nullptr);
        CoLocomotionAnimation::SetAnimResolver(nullptr);
        for (const Outfit*& outfit : s_outfits)
            outfit = nullptr;
        for (AnimResource*& clip : s_clips)
            clip = nullptr;
        PrototypeFixture::TearDown();
    }

    // A clip over the rig's five joints that the anim resolver finds at the row.
    static bool MakeClip(AnimResource& clip, u32 row, bool looping)
    {
        const u8 joints[] = {0, 1, 2, 3, 4};
        s_clips[row] = &clip;
        return AnimTestClips::MakeResource(clip, AnimTestClips::Wave(10, 5, looping, 0), joints);
    }
    Entity* MakeWearer()
    {
        Entity* wearer = Place("Wearer", vec3(10.0f, 0.0f, 0.0f));
        wearer->SetDomain(TestDomain());
        CoSkeleton* skeleton = new CoSkeleton();
        skeleton->SetRig(&m_rig);
        skeleton->SetAttachmentTable(&m_table);
        wearer->AddComponent(skeleton);
        wearer->AddComponent(new CoLocomotionCharacter());
        wearer->AddComponent(new CoInventory());
        wearer->AddComponent(new CoOutfit());
        return wearer;
    }
    static AccessoryInfo Hat(const vec3& near)
    {
        AccessoryInfo hat;
        hat.Prototype = PrototypeRef(RTTIPrototype::FindByName("TestHat"));
        hat.AttachmentGroup = Name::Intern("Hats");
        hat.Position = near;
        return hat;
    }
    static RsRef<Outfit> Row(u32 row) { return RsRef<Outfit>(RsHandle::FromRow(row)); }

    Rig m_rig;
    AttachmentPointTable m_table;
};

TEST_F(OutfitTest, CostumesDressTheWearerAndAccessoriesTakeAndFreeTheNearestPoints)
{
    Outfit witch;
    witch.Accessories.Add(Hat(vec3(0.5f, 1.6f, 0.0f))); // beside the hand
    witch.FootstepLayer = Name::Intern("Boots");
    OutfitMaterialOverride never;
    never.Material = Name::Intern("Skin");
    never.Replacement = Name::Intern("Skin_Green");
    never.Weight = 0.0f;
    OutfitMaterialOverride always = never;
    always.Replacement = Name::Intern("Skin_Pale");
    always.Weight = 2.0f;
    OutfitMaterialOverride cloak = never;
    cloak.Material = Name::Intern("Cloth");
    cloak.Replacement = Name::Intern("Cloth_Black");
    cloak.Weight = 1.0f;
    witch.MaterialOverrides.Add(never);
    witch.MaterialOverrides.Add(always);
    witch.MaterialOverrides.Add(cloak);
    Outfit crowded; // three hats for two points: the third has no place
    for (const vec3& near : {vec3(0.0f, 2.2f, 0.0f), vec3(0.0f, 2.2f, 0.0f), vec3(0.0f, 2.2f, 0.0f)})
        crowded.Accessories.Add(Hat(near));
    s_outfits[1] = &witch;
    s_outfits[2] = &crowded;

    Entity* wearer = MakeWearer();
    CoSkeleton* skeleton = wearer->GetComponent<CoSkeleton>();
    CoOutfit* outfit = CoOutfit::Find(wearer);
    CoInventory* inventory = CoInventory::Find(wearer);
    Costume costume;
    costume.CostumeAlias = Name::Intern("Costume_Witch");
    costume.OutfitRef = Row(1);
    costume.OutfitResourceUpgraded = Row(2);
    costume.CostumePieceForUpgrade = Name::Intern("Witch_Broom");
    inventory->AddCostume(costume);

    ASSERT_TRUE(inventory->EquipCostume(costume.CostumeAlias, false));
    EXPECT_EQ(outfit->GetCostumeAlias(), costume.CostumeAlias);
    EXPECT_EQ(outfit->GetOutfit(), Row(1));
    ASSERT_EQ(outfit->GetAccessoryCount(), 1u);
    Entity* hat = outfit->GetAccessory(0);
    ASSERT_NE(hat, nullptr);
    EXPECT_EQ(outfit->GetAccessoryPoint(0), 1); // the hand point, nearest to where the hat goes
    EXPECT_EQ(skeleton->GetAttachmentSlot(1)->Get(), hat);
    skeleton->PostAnimationUpdate();
    const vec3 worn = CoTransform::Find(hat)->GetWorldPosition();
    EXPECT_NEAR(worn.x, 10.5f, 1e-4f);
    EXPECT_NEAR(worn.y, 1.5f, 1e-4f);
    ASSERT_EQ(outfit->GetMaterialOverrides().Count(), 2u);
    EXPECT_EQ(outfit->GetMaterialOverrides()[0].replacement, Name::Intern("Skin_Pale")); // weight 0 never wins
    EXPECT_EQ(outfit->GetMaterialOverrides()[1].replacement, Name::Intern("Cloth_Black"));
    EXPECT_EQ(wearer->GetComponent<CoLocomotionCharacter>()->GetFootstepLayer(), Name::Intern("Boots"));

    // The upgrade piece switches to the upgraded outfit: the old hat goes, its point is free again.
    inventory->AddItemByAlias(costume.CostumePieceForUpgrade, kIIT_CostumeUpgradePiece);
    ASSERT_TRUE(inventory->EquipCostume(costume.CostumeAlias, true));
    EXPECT_TRUE(hat->IsDestroyPending());
    EXPECT_EQ(outfit->GetOutfit(), Row(2));
    ASSERT_EQ(outfit->GetAccessoryCount(), 2u);
    EXPECT_EQ(outfit->GetAccessoryPoint(0), 0);
    EXPECT_EQ(outfit->GetAccessoryPoint(1), 1);
    EXPECT_FALSE(skeleton->HasFreeAttachmentPoint(Name::Intern("Hats")));
    EXPECT_TRUE(outfit->GetMaterialOverrides().IsEmpty());
    EXPECT_TRUE(outfit->GetFootstepLayer().IsEmpty());

    // Taking the costume off goes back to the bare outfit the wearer was made with (none here).
    ASSERT_TRUE(inventory->EquipCostume(Name(), false));
    m_world->FlushPendingDestroys();
    EXPECT_EQ(outfit->GetAccessoryCount(), 0u);
    EXPECT_FALSE(outfit->GetOutfit().IsValid());
    EXPECT_TRUE(outfit->GetCostumeAlias().IsEmpty());
    EXPECT_TRUE(skeleton->HasFreeAttachmentPoint(Name::Intern("Hats")));
    EXPECT_FALSE(skeleton->GetAttachmentSlot(0)->IsValid());
    EXPECT_FALSE(skeleton->GetAttachmentSlot(1)->IsValid());

    // A wearer that goes takes its accessories with it.
    ASSERT_TRUE(inventory->EquipCostume(costume.CostumeAlias, false));
    ASSERT_EQ(outfit->GetAccessoryCount(), 2u);
    EntityRef worn0;
    EntityRef::FromObject(outfit->GetAccessory(0), worn0);
    wearer->Destroy();
    m_world->FlushPendingDestroys();
    m_world->FlushPendingDestroys();
    EXPECT_EQ(worn0.Get(), nullptr);
}

// The debug functions: the rules' first player puts on the first costume whose outfit is the one
// asked for, or wears an outfit no costume has directly; every locomotion character, what hangs
// from its joints and what hangs below it draw at the new scale, nothing else does.
TEST_F(OutfitTest, DebugFunctionsDressTheFirstPlayerAndScaleEveryCharacter)
{
    Outfit witch;
    witch.Accessories.Add(Hat(vec3(0.0f, 2.2f, 0.0f)));
    Outfit cat;
    Outfit ghost;
    s_outfits[1] = &witch;
    s_outfits[2] = &cat;
    s_outfits[3] = &ghost;
    QuillRulesScope session;
    QuillRules* rules = QuillRules::GetCurrentQuill();
    ASSERT_NE(rules, nullptr);

    Entity* wearer = MakeWearer();
    CoInventory* inventory = CoInventory::Find(wearer);
    CoOutfit* outfit = CoOutfit::Find(wearer);
    for (const auto& [alias, row] :
         {std::pair("Costume_Plain", 2u), std::pair("Costume_Witch", 1u), std::pair("Costume_Tabby", 2u)})
    {
        Costume costume;
        costume.CostumeAlias = Name::Intern(alias);
        costume.OutfitRef = Row(row);
        inventory->AddCostume(costume);
    }
    rules->SetPlayerEntity(0, wearer);

    CharacterScript::SetPlayerOutfit(Row(2));
    EXPECT_EQ(inventory->GetEquippedCostume(), Name::Intern("Costume_Plain"));
    CharacterScript::SetPlayerOutfit(Row(1));
    EXPECT_EQ(inventory->GetEquippedCostume(), Name::Intern("Costume_Witch"));
    EXPECT_EQ(outfit->GetOutfit(), Row(1));
    CharacterScript::SetPlayerOutfit(Row(3)); // no costume wears it
    EXPECT_EQ(outfit->GetOutfit(), Row(3));
    EXPECT_EQ(inventory->GetEquippedCostume(), Name::Intern("Costume_Witch"));
    rules->SetPlayerEntity(0, nullptr);
    CharacterScript::SetPlayerOutfit(Row(2)); // the first player is gone
    EXPECT_EQ(outfit->GetOutfit(), Row(3));

    // The witch's hat hangs from a joint; a child entity hangs below the wearer.
    rules->SetPlayerEntity(0, wearer);
    CharacterScript::SetPlayerOutfit(Row(2));
    CharacterScript::SetPlayerOutfit(Row(1));
    ASSERT_EQ(outfit->GetAccessoryCount(), 1u);
    Entity* hat = outfit->GetAccessory(0);
    Entity* badge = Place("Badge", vec3());
    badge->GetTransform()->SetParent(wearer->GetTransform(), nullptr);
    Entity* bystander = Place("Bystander", vec3());
    for (Entity* each : {wearer, hat, badge, bystander})
        each->AddComponent(new CoRenderMesh());

    auto* manager = new SimulationManager();
    manager->AddWorld(m_world);
    CharacterScript::SetCharacterScale(2.0f);
    EXPECT_EQ(wearer->GetComponent<CoRenderMesh>()->GetUniformScale(), 2.0f);
    EXPECT_EQ(hat->GetComponent<CoRenderMesh>()->GetUniformScale(), 2.0f);
    EXPECT_EQ(badge->GetComponent<CoRenderMesh>()->GetUniformScale(), 2.0f);
    EXPECT_EQ(bystander->GetComponent<CoRenderMesh>()->GetUniformScale(), 1.0f);

    // The manager owns the world now and takes it with it; the fixture tears down an empty one.
    delete manager;
    m_world = new SimWorld(0, nullptr);
    m_world->Initialize();
    s_prototypeWorld = m_world;
}

// Outfits named in text resolve by their last digit ("Loop3" is row 3).
u32 OutfitRowOfName(const char* name, const std::type_info&)
{
    const size_t length = std::strlen(name);
    return length != 0 && name[length - 1] >= '0' && name[length - 1] <= '3'
               ? RsHandle::FromRow(u32(name[length - 1] - '0')).GetWord()
               : RsHandle::kNone;
}

// An accessory that wears the outfit it is an accessory of would make accessories without end:
// the nesting stops with a log line and the wearer keeps what was made.
TEST_F(OutfitTest, AnOutfitThatWearsItselfStopsNesting)
{
    // The name is looked up when the prototype is instantiated, so the lookup stays for the test.
    struct NameLookup
    {
        RsHandle::Hooks old = RsHandle::GetHooks();
        NameLookup()
        {
            RsHandle::Hooks hooks = old;
            hooks.lookup = &OutfitRowOfName;
            RsHandle::SetHooks(hooks);
        }
        ~NameLookup() { RsHandle::SetHooks(old); }
    } lookup;
    ASSERT_TRUE(Define("Prototype NestingHat : BaseEntity { Add CoTransform; Add CoOutfit { Outfit = Loop3; }; };",
                       "NestingHat.proto"));
    Outfit loop;
    AccessoryInfo hat;
    hat.Prototype = PrototypeRef(RTTIPrototype::FindByName("NestingHat"));
    loop.Accessories.Add(hat);
    s_outfits[3] = &loop;

    Entity* wearer = MakeWearer();
    CoOutfit* outfit = CoOutfit::Find(wearer);
    outfit->SetOutfit(Row(3), false);
    ASSERT_EQ(outfit->GetAccessoryCount(), 1u);
    u32 depth = 0;
    for (Entity* worn = outfit->GetAccessory(0); worn != nullptr; ++depth)
    {
        CoOutfit* inner = CoOutfit::Find(worn);
        worn = inner != nullptr && inner->GetAccessoryCount() != 0 ? inner->GetAccessory(0) : nullptr;
    }
    EXPECT_EQ(depth, 4u);
}

// The breathing clip of a stance that is left fades out after the legs let go of it: legs that
// go before the skeleton are not told when it is deleted.
TEST_F(OutfitTest, AFadingStanceClipOutlivesTheLegs)
{
    AnimResource breathe;
    ASSERT_TRUE(MakeClip(breathe, 1, true));
    Stance calm;
    calm.BreatheAnim = AnimRef(RsHandle::FromRow(1));
    Stance tense = calm;
    Entity* wearer = MakeWearer();
    CoLocomotionCharacter* legs = wearer->GetComponent<CoLocomotionCharacter>();
    legs->ChangeStance(&calm, 0.0f);
    legs->ChangeStance(&tense, 0.5f); // the first clip fades out
    BlendStack* stack = wearer->GetComponent<CoSkeleton>()->GetRootBlendStack();
    ASSERT_GT(stack->GetLayerCount(), u32(kAP_Breathe));
    EXPECT_EQ(stack->GetLayer(kAP_Breathe).active.Count(), 2u);
    EXPECT_TRUE(wearer->RemoveComponentOfClass(CoLocomotionCharacter::StaticType()));
    Component::FlushPendingDestroys();
    wearer->Destroy();
    m_world->FlushPendingDestroys();
    Component::FlushPendingDestroys();
}

// A blend time from a script that is no number blends as the default does: the clip left fades
// at a rate, and the one taken blends in.
TEST_F(OutfitTest, ScriptBlendTimesThatAreNoNumberBlendAsTheDefault)
{
    AnimResource breathe;
    ASSERT_TRUE(MakeClip(breathe, 1, true));
    Stance base;
    base.BreatheAnim = AnimRef(RsHandle::FromRow(1));
    Stance lowHealth = base;
    Stance battle = base;
    s_stances[1] = &base;
    s_stances[2] = &lowHealth;
    Entity* wearer = MakeWearer();
    CoLocomotionCharacter* legs = wearer->GetComponent<CoLocomotionCharacter>();
    legs->BaseStance = RsRef<Stance>(RsHandle::FromRow(1));
    legs->LowHealthStance = RsRef<Stance>(RsHandle::FromRow(2));
    legs->ReselectStanceSet(0.0f);
    legs->SetOverrideStance(&battle, 0.0f);
    BlendLayer& breathing = wearer->GetComponent<CoSkeleton>()->GetRootBlendStack()->GetLayer(kAP_Breathe);
    SimScriptState script;
    script.Open();
    script.SetGlobal("wearer", wearer);
    for (const char* chunk : {"game.SetOverrideStance(wearer, nil, 0/0)", "game.UseLowHealthStances(wearer, 0/0)"})
    {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(script.Run(chunk), "");
        for (const BlendSlot& slot : breathing.active)
        {
            EXPECT_TRUE(std::isfinite(slot.rate));
            EXPECT_TRUE(std::isfinite(slot.fadeOutTime));
        }
    }
    EXPECT_EQ(legs->GetCurrentStance(), &lowHealth);
    script.Close();
}

TEST_F(OutfitTest, ThePailSwingAndTheIdlesPlayTheStanceClips)
{
    AnimResource swing;
    AnimResource yawn;
    ASSERT_TRUE(MakeClip(swing, 1, false));
    ASSERT_TRUE(MakeClip(yawn, 2, false));
    Stance stance;
    StanceIdleTuple never;
    never.first = 0.0f;
    never.second = AnimRef(RsHandle::FromRow(3));
    StanceIdleTuple often = never;
    often.first = 0.5f;
    often.second = AnimRef(RsHandle::FromRow(2));
    stance.IdleAnims.Add(never);
    stance.IdleAnims.Add(often);

    Entity* wearer = MakeWearer();
    CoControllerQuillPlayer* controller = new CoControllerQuillPlayer();
    wearer->AddComponent(controller);
    CoLocomotionCharacter* legs = wearer->GetComponent<CoLocomotionCharacter>();
    legs->ChangeStance(&stance, 0.0f);
    ASSERT_EQ(legs->GetCurrentStance(), &stance);
    EXPECT_EQ(controller->PlayPailSwing(), nullptr); // no ranged attack in the stance

    StanceAnimTuple attack;
    attack.first = 1.0f;
    attack.second = AnimRef(RsHandle::FromRow(1));
    stance.RangedAttackAnims.Add(attack);
    BlendNode* node = controller->PlayPailSwing();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(static_cast<BlendNode_Control*>(node)->GetAnimation(), &swing);
    EXPECT_EQ(node->priority, s32(kAP_Overlay));
    EXPECT_EQ(static_cast<BlendNode_Control*>(node)->loop, 0);
    BlendSlot* slot = wearer->GetComponent<CoSkeleton>()->GetRootBlendStack()->FindBlendNodeSlot(node);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->fadeOutTime, 0.1f);

    // Standing still, an idle starts once its time comes; it is the one with odds above zero.
    const double first = legs->GetNextIdleTime();
    EXPECT_GE(first, 5.0);
    EXPECT_LE(first, 9.0);
    for (int i = 0; i < 400 && legs->GetIdleNode() == nullptr; ++i)
        m_world->Tick();
    ASSERT_NE(legs->GetIdleNode(), nullptr);
    EXPECT_GE(m_world->GetTime(), first);
    EXPECT_EQ(static_cast<BlendNode_Control*>(legs->GetIdleNode())->GetAnimation(), &yawn);

    // Moving stops it and keeps the next one away.
    legs->SetMoveVector(vec3(0.0f, 0.0f, 1.0f));
    m_world->Tick();
    EXPECT_EQ(legs->GetIdleNode(), nullptr);
    EXPECT_GE(legs->GetNextIdleTime(), m_world->GetTime() + 3.9);
}

// The stance sets switch between the base, low-health and no-pail stances; an override stance
// wins over every set; the top-speed override wins over the stance's speed.
TEST_F(OutfitTest, StanceSetsOverridesAndTopSpeedChooseWhatTheLegsPlay)
{
    Stance base;
    Stance lowHealth;
    Stance noPail;
    lowHealth.GroundSpeedOverrides[kDIRECTION_Forward] = 1.5f;
    s_stances[1] = &base;
    s_stances[2] = &lowHealth;
    s_stances[3] = &noPail;
    Entity* wearer = MakeWearer();
    CoLocomotionCharacter* legs = wearer->GetComponent<CoLocomotionCharacter>();
    legs->BaseStance = RsRef<Stance>(RsHandle::FromRow(1));
    legs->LowHealthStance = RsRef<Stance>(RsHandle::FromRow(2));
    legs->NoPailStance = RsRef<Stance>(RsHandle::FromRow(3));
    legs->ReselectStanceSet(0.0f);
    ASSERT_EQ(legs->GetCurrentStance(), &base);

    SimScriptState script;
    script.Open();
    script.SetGlobal("wearer", wearer);
    const struct
    {
        const char* chunk;
        const Stance* stance;
        float walkSpeed;
    } cases[] = {
        {"game.UseLowHealthStances(wearer)", &lowHealth, 1.5f},
        {"game.UseNoPailStances(wearer, 0.1, 1)", &lowHealth, 1.5f}, // too many arguments
        {"game.UseNoPailStances(wearer, 0.1)", &noPail, 2.5f},
        {"game.EnableTopSpeedOverride(wearer, 6)", &noPail, 6.0f},
        {"game.EnableTopSpeedOverride(wearer)", &noPail, 6.0f},
        {"game.EnableTopSpeedOverride(wearer, -3)", &noPail, 6.0f},
        {"game.EnableTopSpeedOverride(wearer, 0/0)", &noPail, 6.0f},
        {"game.UseDefaultCoreStances(wearer)", &base, 6.0f},
        {"game.DisableTopSpeedOverride(wearer)", &base, 2.5f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(script.Run(c.chunk), "");
        EXPECT_EQ(legs->GetCurrentStance(), c.stance);
        EXPECT_FLOAT_EQ(legs->GetWalkSpeed(), c.walkSpeed);
    }

    Stance battle;
    // A disabled entity keeps its stance and records no override.
    CharacterHooks::SetEntityEnabledTest([](const Entity*) { return false; });
    legs->SetOverrideStance(&battle, 0.0f);
    CharacterHooks::SetEntityEnabledTest(nullptr);
    EXPECT_EQ(legs->GetCurrentStance(), &base);
    EXPECT_EQ(legs->GetOverrideStance(), nullptr);
    legs->SetOverrideStance(&battle, 0.0f);
    legs->UseLowHealthStances(0.0f);
    EXPECT_EQ(legs->GetCurrentStance(), &battle);
    EXPECT_EQ(script.Run("game.SetOverrideStance(wearer, nil, 0, 1)"), ""); // too many arguments
    EXPECT_EQ(legs->GetCurrentStance(), &battle);
    EXPECT_EQ(script.Run("game.SetOverrideStance(wearer, nil, 0)"), "");
    EXPECT_EQ(legs->GetCurrentStance(), &lowHealth);
    script.Close();
}
} // namespace

namespace
{
std::string WriteOutfit(const Outfit& outfit)
{
    TextOutputDataStream out;
    DataStream::WriteObject(out, outfit);
    return out.Finish().CStr();
}

Outfit* ReadOutfit(const std::string& text)
{
    TextInputDataStream in(text.data(), int(text.size()));
    RTTIObject* object = nullptr;
    const bool ok = RTTIObject::CreateFromStream(in, object, Outfit::StaticType());
    return ok ? static_cast<Outfit*>(object) : (delete object, nullptr);
}

TEST_F(OutfitTest, OutfitsRoundTripAsText)
{
    Outfit outfit;
    outfit.Accessories.Add(Hat(vec3(0.5f, 1.5f, 0.0f)));
    OutfitMaterialOverride skin;
    skin.Material = Name::Intern("Skin");
    skin.Replacement = Name::Intern("Skin_Pale");
    skin.Weight = 0.25f;
    outfit.MaterialOverrides.Add(skin);
    outfit.FootstepLayer = Name::Intern("Boots");
    const std::string text = WriteOutfit(outfit);
    Outfit* read = ReadOutfit(text);
    ASSERT_NE(read, nullptr) << text;
    ASSERT_EQ(read->Accessories.Count(), 1u) << text;
    EXPECT_EQ(read->Accessories[0].Prototype.Get(), RTTIPrototype::FindByName("TestHat"));
    EXPECT_EQ(read->Accessories[0].AttachmentGroup, Name::Intern("Hats"));
    EXPECT_EQ(read->Accessories[0].Position, vec3(0.5f, 1.5f, 0.0f));
    ASSERT_EQ(read->MaterialOverrides.Count(), 1u);
    EXPECT_EQ(read->MaterialOverrides[0].Weight, 0.25f);
    EXPECT_EQ(WriteOutfit(*read), text);
    delete read;
}

// Counts the costume-power activations that reach its entity.
class CoPowerWitness final : public Component
{
    QUILL_RTTI(CoPowerWitness)
public:
    void OnMessageReceived(Message& message) override
    {
        if (RTTIType::IsKindOf(message.GetType(), CostumePowerActivatedMessage::StaticType()))
            costumes += std::string(static_cast<CostumePowerActivatedMessage&>(message).Costume.Text()) + " ";
    }
    std::string costumes;
};
QUILL_RTTI_DEFINE(CoPowerWitness, Component, MemoryTag::Object, RTTICreate<CoPowerWitness>, nullptr, nullptr)

// The power button: refused until the scripts allow it and the costume worn has a power; then
// the activation reaches the entities within the costume's distance, the legs take the power
// stance while the power animation plays, and both end with it; a power without an animation
// ends at once.
TEST_F(OutfitTest, TheCostumePowerTellsItsNeighboursAndHoldsItsStanceWhileItsAnimationPlays)
{
    AnimResource flash;
    ASSERT_TRUE(MakeClip(flash, 1, false));
    Stance base;
    Stance power;
    s_stances[1] = &base;
    s_stances[2] = &power;
    Entity* wearer = MakeWearer();
    CoControllerQuillPlayer* controller = new CoControllerQuillPlayer();
    wearer->AddComponent(controller);
    CoLocomotionCharacter* legs = wearer->GetComponent<CoLocomotionCharacter>();
    legs->BaseStance = RsRef<Stance>(RsHandle::FromRow(1));
    legs->ReselectStanceSet(0.0f);
    CoPowerWitness* near = new CoPowerWitness();
    Place("Near", vec3(13.0f, 0.0f, 0.0f))->AddComponent(near);
    CoPowerWitness* far = new CoPowerWitness();
    Place("Far", vec3(20.0f, 0.0f, 0.0f))->AddComponent(far);

    Costume ghost;
    ghost.CostumeAlias = Name::Intern("Costume_Ghost");
    ghost.bHasActivePower = 1;
    ghost.DistToSendActivateMsg = 5.0f;
    ghost.CostumePowerStance = RsRef<Stance>(RsHandle::FromRow(2));
    ghost.PowerAnim = RsRef<AnimResource>(RsHandle::FromRow(1));
    ghost.PowerAnimOverlayJointName = Name::Intern("Spine");
    Costume plain;
    plain.CostumeAlias = Name::Intern("Costume_Plain");
    Costume quick = ghost;
    quick.CostumeAlias = Name::Intern("Costume_Quick");
    quick.PowerAnim = RsRef<AnimResource>();
    CoInventory* inventory = wearer->GetComponent<CoInventory>();
    for (const Costume* costume : {&ghost, &plain, &quick})
        inventory->AddCostume(*costume);

    EXPECT_TRUE(inventory->EquipCostume(ghost.CostumeAlias, false));
    EXPECT_FALSE(controller->TryActivateCostumePower()); // the scripts have not allowed it
    controller->SetCanActivateCostumePower(true);
    EXPECT_TRUE(inventory->EquipCostume(plain.CostumeAlias, false));
    EXPECT_FALSE(controller->TryActivateCostumePower()); // no power in this costume
    EXPECT_TRUE(inventory->EquipCostume(ghost.CostumeAlias, false));
    ASSERT_TRUE(controller->TryActivateCostumePower());
    EXPECT_TRUE(controller->IsCostumePowerActive());
    EXPECT_TRUE(controller->IsInPowerStance());
    EXPECT_EQ(legs->GetCurrentStance(), &power);
    EXPECT_EQ(near->costumes, "Costume_Ghost ");
    EXPECT_EQ(far->costumes, "");
    EXPECT_FALSE(controller->TryActivateCostumePower()); // already running

    // The skeleton plays the power animation through to its end (the animation pass by hand).
    CoSkeleton* skeleton = wearer->GetComponent<CoSkeleton>();
    for (int i = 0; i < 120 && controller->IsCostumePowerActive(); ++i)
    {
        m_world->Tick();
        skeleton->PrepareAnimation(0, 1.0f / 30.0f, nullptr);
        skeleton->PostAnimationUpdate();
    }
    EXPECT_FALSE(controller->IsCostumePowerActive());
    EXPECT_FALSE(controller->IsInPowerStance());
    EXPECT_EQ(legs->GetCurrentStance(), &base);

    // The power button of the moving player.
    EXPECT_TRUE(inventory->EquipCostume(quick.CostumeAlias, false));
    PlayerInput press;
    press.Pressed[26] = 1; // kBI_CostumePower
    CoController::DeliverInput(wearer, press);
    EXPECT_FALSE(controller->IsCostumePowerActive());
    EXPECT_EQ(legs->GetCurrentStance(), &base);
    EXPECT_EQ(near->costumes, "Costume_Ghost Costume_Quick ");
}
} // namespace
