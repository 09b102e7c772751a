/*
 * Checks the resource type registry against a fixed table of 81 types. The suite registers the
 * engine's types once, then the test walks the table: a row's position is the typeIndex its
 * descriptor must have, and ExpectedKey recomputes the nameHash from the row's name and start
 * value. Reordering the table or the registrations therefore breaks the index checks, and renaming
 * a type breaks the lookup.
 */
#include "app/GameApp.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_DescriptorRegistry.h"

#include <gtest/gtest.h>

namespace
{
struct ResourceTypeCase
{
    const char* name;
    u32 keyStart; // where the name hash starts, unless fromZero
    // Nonzero makes ExpectedKey ignore keyStart: AnimResource lists 96 but its hash starts at 0,
    // while AnimMap starts at 32.
    u32 fromZero;
};

// Every resource type, in registration order: the index is the position.
const ResourceTypeCase kResourceTypes[] = {
    {"AnimEventList", 44, 0},
    {"AnimResource", 96, 1},
    {"Rig", 112, 1},
    {"AnimMap", 32, 0},
    {"Blob", 8, 1},
    {"FlashConfig", 36, 0},
    {"DUIMovie", 16, 0},
    {"ResourceBuildStamp", 20, 0},
    {"StringTable", 16, 0},
    {"Story", 200, 0},
    {"CharacterNames", 32, 0},
    {"LevelList", 12, 0},
    {"PhysicsRigidBody", 56, 1},
    {"MissionData", 128, 0},
    {"PrototypeResource", 16, 1},
    {"SystemLineCodes", 524, 0},
    {"FurData", 60, 1},
    {"Heightfield", 8, 1},
    {"SimulationData", 88, 0},
    {"RigidBodyEventData", 272, 0},
    {"TileData", 104, 0},
    {"LevelData", 396, 0},
    {"SaveData", 20, 0},
    {"CollisionShape", 32, 1},
    {"ObjectData", 876, 1},
    {"PathTileData", 88, 1},
    {"MeshEventData", 2768, 0},
    {"GameUnlocks", 32, 0},
    {"TutorialCardSet", 32, 0},
    {"CameraSettings", 408, 0},
    {"QuestObjective", 20, 0},
    {"Cutscene", 256, 0},
    {"Effect", 28, 0},
    {"Climate", 12, 0},
    {"Weather", 972, 0},
    {"AudioEnvironment", 116, 0},
    {"PhysicalSurfaceMap", 36, 1},
    {"NavigationSystemGraph", 32, 1},
    {"NavMeshData", 8, 0},
    {"WaterEffectTable", 1052, 0},
    {"CutsceneClump", 28, 0},
    {"CameraPath", 12, 1},
    {"DialogSets", 32, 1},
    {"DialogReactionSets", 76, 1},
    {"EffectTable", 104, 0},
    {"PhysicsMaterial", 32, 0},
    {"BulletCollisionShape", 16, 1},
    {"VisualTypeDefinitions", 3152, 0},
    {"AmbTileData", 80, 1},
    {"AmbMeshDefinition", 96, 0},
    {"RndTileData", 76, 1},
    {"QuadTileData", 68, 1},
    {"InstanceVertexData", 40, 1},
    {"MeshSet", 252, 0},
    {"OceanData", 296, 0},
    {"ParticleSystemData", 4752, 1},
    {"TerrainMaterial", 48, 0},
    {"WangTileset", 20, 1},
    {"RichPresenceData", 76, 0},
    {"InventoryItemResource", 264, 0},
    {"AchievementIdMap", 16, 0},
    {"Outfit", 72, 0},
    {"VoiceSettings", 64, 0},
    {"MonsterEncounterTable", 16, 0},
    {"EncounterGroupAliasTable", 64, 0},
    {"MonsterRewardTable", 32, 0},
    {"Stance", 340, 0},
    {"CameraOperatorData", 44, 0},
    {"MusicSet", 40, 0},
    {"MusicNameTable", 32, 0},
    {"AudioWavbankMarkers", 24, 0},
    {"AudioWavebankData", 24, 0},
    {"AudioProgrammerReport", 36, 0},
    {"SoundCueTable", 324, 0},
    {"Mesh", 132, 1},
    {"Texture", 56, 1},
    {"Material", 448, 0},
    {"MeshMunger", 1, 1},
    {"ControllerConfig", 280, 0},
    {"InputAliases", 36, 0},
    {"AttachmentPointTable", 44, 0},
};

// Folds the name into the start value byte by byte, as key * 31 + byte in u32 arithmetic that
// wraps modulo 2^32. Rig starts at 0 and runs 82, 82 * 31 + 105 = 2647, 2647 * 31 + 103 = 82160.
u32 ExpectedKey(const ResourceTypeCase& c)
{
    u32 key = c.fromZero ? 0 : c.keyStart;
    for (const char* p = c.name; *p; ++p)
        key = key * 31 + u32(static_cast<unsigned char>(*p));
    return key;
}

class RegistryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { GameApp::RegisterEngineTypes(); }
};

TEST_F(RegistryTest, EveryResourceTypeHasItsKeyAndOneByteIndex)
{
    // The loop below reads exactly 81 rows, so a table of another length stops the test before it
    // can read past the end.
    ASSERT_EQ(sizeof(kResourceTypes) / sizeof(kResourceTypes[0]), 81u);
    // At least, not exactly: types registered after the first 81 do not disturb the positions
    // checked here.
    ASSERT_GE(Rs_DescriptorRegistry::GetCount(), 81u);
    for (u32 i = 0; i < 81; ++i)
    {
        const ResourceTypeCase& c = kResourceTypes[i];
        SCOPED_TRACE(c.name);
        const RsTypeDescriptor* descriptor = Rs_DescriptorRegistry::FindByName(c.name);
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(descriptor->typeIndex, i);
        // Both lookups must yield the same descriptor object, not merely equal contents.
        EXPECT_EQ(Rs_DescriptorRegistry::GetByIndex(i), descriptor);
        EXPECT_EQ(descriptor->nameHash, ExpectedKey(c));
    }
}
} // namespace
