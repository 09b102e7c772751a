// The program's vocabulary of types: every reflected class and resource type that the whole program
// registers at start-up (the engine's own and each later subsystem's registration), looked up by the
// names that data and scripts use. A missing class or resource type fails the test, and the missing
// ones are listed by their owner.

#include "app/GameApp.h"
#include "core/Name.h"
#include "programs/ProgramSetup.h"
#include "reflection/RTTIType.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "tests/sim/ProgramClassList.h"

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
    ProgramSetup::RegisterSubsystems();
    GameApp::RegisterEngineTypes();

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

    // Every resource type is registered: data of any type may name it.
    std::string missingTypes;
    for (const char* name : kResourceTypes)
        if (Rs_DescriptorRegistry::FindByName(name) == nullptr)
            missingTypes += (missingTypes.empty() ? "" : ", ") + std::string(name);
    EXPECT_EQ(missingTypes, "");
    EXPECT_EQ(missingByOwner, "") << "classes not registered, by owner";
    ProgramSetup::UnregisterSubsystems();
}
} // namespace
