#include "programs/ProgramGameTypes.h"

#include "core/Name.h"
#include "reflection/RTTIObject.h"
#include "reflection/RTTIType.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Every class the game's type registration asks for, in its order, whether or not any code
// referred to it before.
constexpr const char* kGameClasses[] = {
    "CoAbilityTarget", "CoAmbientPigeonAnimator", "CoAppleBobbingBucket", "CoBattleActor", "CoBattleProjectile",
    "CoBobbingApple", "CoBreadcrumb", "CoCameraInterest", "CoCameraSettingsTrigger", "CoCandyPickup",
    "CoControllerAI", "CoControllerQuillAI", "CoControllerQuillPlayer", "CoCostumePowerRequiredVolume", "CoCutaway",
    "CoCutawayVolume", "CoTimehole", "CoDestructable", "CoDoor", "CoEffectVolume", "CoEntityDisablerVolume",
    "CoHealthFountain", "CoHover", "CoInventory", "CoLocomotionAnimation", "CoLocomotionCharacter",
    "CoLocomotionSimple", "CoMapVolume", "CoMapSecret", "CoMultiHitDestructable", "CoMonsterSpawner", "CoOutfit",
    "CoPhysicsRigidBody", "CoPlayerCelebration", "CoPlayerSelect", "CoRespawnVolume", "CoPowerResponse",
    "CoRequirements", "CoRobotBoost", "CoQuestContact", "CoSavePoint", "CoTalking", "CoTalkingBase",
    "CoTeleportVolume", "CoTransportStationVolume", "CoTreasure", "CoTrickOrTreat", "CoVoice", "CoWaypointWalking",
    "QuillRules", "TimerNotification", "AnimEvent_PrepareQTE", "AnimEvent_ActivateQTE", "AnimEvent_BattleTrigger"};

// Classes of the list that are not built yet: each leaves this table when it is, and joins the one above.
constexpr const char* kNotBuiltYet[] = {"CoScript", "CoZipline", "QuillSessionManager", "AccomplishmentNotification",
    "AppleBobbedNotification", "CelebrationDoneNotification", "CostumePowerUsedNotification",
    "DialogSetDoneNotification", "EntityOnScreenNotification", "EntityPathableToPointNotification",
    "ItemReceivedNotification", "KilledNotification", "OnBattleFinishedNotification", "SayLineDoneNotification"};

TEST(ProgramGameTypesTest, EveryGameClassIsKnownByNameAndMadeFromItsRecord)
{
    RegisterGameTypes();
    for (const char* name : kGameClasses)
    {
        const RTTIType* type = RTTIType::FindByName(Name::Intern(name));
        ASSERT_NE(type, nullptr) << name;
        EXPECT_STREQ(type->GetName().Text(), name);
        if (!type->IsAbstract())
        {
            const std::unique_ptr<RTTIObject> made(type->CreateInstance());
            ASSERT_NE(made, nullptr) << name;
            EXPECT_EQ(made->GetType(), type) << name;
        }
    }
    for (const char* name : kNotBuiltYet)
        EXPECT_EQ(RTTIType::FindByName(Name::Intern(name)), nullptr) << name << " is built: move it to the list";
}
} // namespace
