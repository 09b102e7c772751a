/*
 * Registers the game's types, then looks up each name in one table and, unless the class is
 * abstract, makes an object from the record found. The object must report that same record as its
 * type, and one that casts to GameNotification must also answer with the expected event name.
 */
#include "programs/ProgramGameTypes.h"

#include "core/Name.h"
#include "reflection/RTTIObject.h"
#include "reflection/RTTIType.h"
#include "sim/GameNotification.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Every class the game's type registration asks for, in its order, whether or not any code
// referred to it before; every notification among them names its event "OnEvent".
constexpr const char* kGameClasses[] = {
    "CoAbilityTarget", "CoAmbientPigeonAnimator", "CoAppleBobbingBucket", "CoBattleActor", "CoBattleProjectile",
    "CoBobbingApple", "CoBreadcrumb", "CoCameraInterest", "CoCameraSettingsTrigger", "CoCandyPickup",
    "CoControllerAI", "CoControllerQuillAI", "CoControllerQuillPlayer", "CoCostumePowerRequiredVolume", "CoCutaway",
    "CoCutawayVolume", "CoTimehole", "CoDestructable", "CoDoor", "CoEffectVolume", "CoEntityDisablerVolume",
    "CoHealthFountain", "CoHover", "CoInventory", "CoLocomotionAnimation", "CoLocomotionCharacter",
    "CoLocomotionSimple", "CoMapVolume", "CoMapSecret", "CoMultiHitDestructable", "CoMonsterSpawner", "CoOutfit",
    "CoPhysicsRigidBody", "CoPlayerCelebration", "CoPlayerSelect", "CoRespawnVolume", "CoPowerResponse",
    "CoRequirements", "CoRobotBoost", "CoQuestContact", "CoSavePoint", "CoScript", "CoTalking", "CoTalkingBase",
    "CoTeleportVolume", "CoTransportStationVolume", "CoTreasure", "CoTrickOrTreat", "CoVoice", "CoWaypointWalking",
    "CoZipline", "QuillRules", "QuillSessionManager", "AccomplishmentNotification", "AppleBobbedNotification",
    "CelebrationDoneNotification", "CostumePowerUsedNotification", "DialogSetDoneNotification",
    "EntityOnScreenNotification", "EntityPathableToPointNotification", "ItemReceivedNotification",
    "KilledNotification", "OnBattleFinishedNotification", "SayLineDoneNotification", "TimerNotification",
    "AnimEvent_PrepareQTE", "AnimEvent_ActivateQTE", "AnimEvent_BattleTrigger"};

TEST(ProgramGameTypesTest, EveryGameClassIsKnownByNameAndMadeFromItsRecord)
{
    RegisterGameTypes();
    for (const char* name : kGameClasses)
    {
        const RTTIType* type = RTTIType::FindByName(Name::Intern(name));
        // A missing name ends the whole test here, because the lines below dereference the record;
        // names later in the table then go unchecked.
        ASSERT_NE(type, nullptr) << name;
        EXPECT_STREQ(type->GetName().Text(), name);
        // An abstract class has no object to make, so for it the lookup and the name are the whole
        // check.
        if (!type->IsAbstract())
        {
            const std::unique_ptr<RTTIObject> made(type->CreateInstance());
            ASSERT_NE(made, nullptr) << name;
            // This compares record addresses, not names: a class that merely inherited its base's
            // GetType would return the base's record and fail.
            EXPECT_EQ(made->GetType(), type) << name;
            // The cast gives null for anything that is not a notification, which skips the event
            // check.
            if (const auto* notification = DynamicCast<GameNotification>(made.get()))
            {
                EXPECT_STREQ(notification->GetNotificationType().CStr(), "OnEvent") << name;
            }
        }
    }
}
} // namespace
