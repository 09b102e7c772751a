// The program's vocabulary of types: every reflected class and resource type that the whole program
// registers at start-up (the engine's own and each later subsystem's registration), looked up by the
// names that data and scripts use after the program started in process on the demo data, in a process
// of its own (no other test registers anything first). A missing class, a resource type missing or
// without its manager fails the test, and the missing ones are listed by their owner. The demo's
// resources of the types that only the game's start-up installs load.

#include "InProcessGame.h"

#include "core/Name.h"
#include "reflection/RTTIType.h"
#include "resources/RsTypeDescriptor.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "tests/sim/ProgramClassList.h"
#include "ui/UiResources.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
const char* const kResourceTypes[] = {
    "AnimEventList",      "AnimResource",        "Rig",                    "AnimMap",
    "Blob",               "FlashConfig",         "DUIMovie",               "ResourceBuildStamp",
    "StringTable",        "Story",               "CharacterNames",         "LevelList",
    "PhysicsRigidBody",   "MissionData",         "PrototypeResource",      "SystemLineCodes",
    "FurData",            "Heightfield",         "SimulationData",         "RigidBodyEventData",
    "TileData",           "LevelData",           "SaveData",               "CollisionShape",
    "ObjectData",         "PathTileData",        "MeshEventData",          "GameUnlocks",
    "TutorialCardSet",    "CameraSettings",      "QuestObjective",         "Cutscene",
    "Effect",             "Climate",             "Weather",                "AudioEnvironment",
    "PhysicalSurfaceMap", "NavigationSystemGraph", "NavMeshData",          "WaterEffectTable",
    "CutsceneClump",      "CameraPath",          "DialogSets",             "DialogReactionSets",
    "EffectTable",        "PhysicsMaterial",     "BulletCollisionShape",   "VisualTypeDefinitions",
    "AmbTileData",        "AmbMeshDefinition",   "RndTileData",            "QuadTileData",
    "InstanceVertexData", "MeshSet",             "OceanData",              "ParticleSystemData",
    "TerrainMaterial",    "WangTileset",         "RichPresenceData",       "InventoryItemResource",
    "AchievementIdMap",   "Outfit",              "VoiceSettings",          "MonsterEncounterTable",
    "EncounterGroupAliasTable", "MonsterRewardTable", "Stance",            "CameraOperatorData",
    "MusicSet",           "MusicNameTable",      "AudioWavbankMarkers",    "AudioWavebankData",
    "AudioProgrammerReport", "SoundCueTable",    "Mesh",                   "Texture",
    "Material",           "MeshMunger",          "ControllerConfig",       "InputAliases",
    "AttachmentPointTable",
};


TEST(ProgramClassSetTest, TheProgramRegistersEveryClassAndResourceType)
{
    InProcessGame game("");
    ASSERT_TRUE(game.Start()) << game.GetLog();

    static_assert(sizeof(kProgramClassNames) / sizeof(kProgramClassNames[0]) == 525);
    static_assert(sizeof(kResourceTypes) / sizeof(kResourceTypes[0]) == 81);
    unsigned first = 0;
    std::string missingByOwner;
    for (const ProgramClassOwner& owner : kProgramClassOwners)
    {
        std::string missing;
        unsigned missingCount = 0;
        for (unsigned i = first; i < first + owner.count; ++i)
        {
            const char* name = kProgramClassNames[i];
            const RTTIType* type = RTTIType::FindByName(Name::Intern(name));
            if (type != nullptr)
            {
                EXPECT_STREQ(type->GetNameText(), name);
                continue;
            }
            ADD_FAILURE() << name << " of subsystem " << owner.subsystem << " (" << owner.name << ") is not registered";
            missing += (missing.empty() ? "" : ", ") + std::string(name);
            ++missingCount;
        }
        if (missingCount > 0)
            missingByOwner += "  " + std::to_string(owner.subsystem) + " " + owner.name + " (" +
                              std::to_string(missingCount) + " of " + std::to_string(owner.count) + "): " + missing +
                              "\n";
        first += owner.count;
    }
    EXPECT_EQ(first, 525u);

    // Every resource type is registered with its manager: data of any type may name it, and loads.
    std::string missingTypes;
    std::string withoutManager;
    for (const char* name : kResourceTypes)
    {
        const RsTypeDescriptor* type = Rs_DescriptorRegistry::FindByName(name);
        if (type == nullptr)
            missingTypes += (missingTypes.empty() ? "" : ", ") + std::string(name);
        else if (type->manager == nullptr)
            withoutManager += (withoutManager.empty() ? "" : ", ") + std::string(name);
    }
    EXPECT_EQ(missingTypes, "");
    EXPECT_EQ(withoutManager, "") << "resource types without a manager";
    EXPECT_EQ(missingByOwner, "") << "classes not registered, by owner";

    const std::pair<const char*, const char*> demoResources[] = {
        {"Gameplay/Achievements", "AchievementIdMap"},
        {"Gameplay/Unlocks/Unlocks.Ulock", "GameUnlocks"},
    };
    for (const auto& [name, typeName] : demoResources)
    {
        const u32 handle = UiResources::Lookup(name, typeName);
        const void* instance = UiResources::Acquire(handle, typeName);
        EXPECT_NE(instance, nullptr) << name << " did not load\n" << game.GetLog();
        if (instance != nullptr)
            UiResources::Release(handle, typeName);
    }
}
} // namespace
