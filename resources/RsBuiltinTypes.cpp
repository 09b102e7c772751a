#include "resources/RsBuiltinTypes.h"

#include "reflection/ResourceBuildStamp.h"
#include "resources/Blob.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"

namespace
{
// type name, extensions, description, instance size, category, flags, version, kind. The
// instance sizes are those of the 32-bit layout that existing munged data was hashed with.
RsTypeDescriptor s_types[] = {
    {"AnimEventList", "AnEL", "Table of anim events", 44, 0x8, 0x0, 0, 0, nullptr},
    {"AnimResource", "Anim", "Animation Resource", 96, 0x8, 0x110, 14, 1, nullptr},
    {"Rig", "Rig", "Rig Resource", 112, 0x4, 0x110, 4, 1, nullptr},
    {"AnimMap", "AnMap", "Animation Map", 32, 0x8, 0x0, 1, 0, nullptr},
    {"Blob", "*", "Arbitrary blobs of data", 8, 0x20, 0x557, 0, 1, nullptr},
    {"FlashConfig", "Flcfg", "Flash configuration info", 36, 0x20, 0x0, 1, 0, nullptr},
    {"DUIMovie", "dui", "DUIMovie", 16, 0x20, 0x0, 1, 0, nullptr},
    {"ResourceBuildStamp", "RStmp", "Databuild timestamp", 20, 0x20, 0x0, 0, 0, nullptr},
    {"StringTable", "STbl", "The String table that contains linecode data and text", 16, 0x20, 0x100, 0, 0, nullptr},
    {"Story", "Story", "The language data for a story.", 200, 0x20, 0x0, 0, 0, nullptr},
    {"CharacterNames", "ChrNm", "Character to LineCode mappings.", 32, 0x20, 0x0, 0, 0, nullptr},
    {"LevelList", "Lvls", "Information about available game levels", 12, 0x2, 0x0, 1, 0, nullptr},
    {"PhysicsRigidBody", "RgBdy", "Rigid Body", 56, 0x4, 0x310, 7, 1, nullptr},
    {"MissionData", "MisDt", "Mission", 128, 0x4, 0x800, 1, 0, nullptr},
    {"PrototypeResource", "prto", "A .proto file containing multiple prototypes; NOT an individual prototype", 16, 0x2,
     0x402, 0, 1, nullptr},
    {"SystemLineCodes", "SysCd", "IDs for linecodes used to display system messages", 524, 0x20, 0x0, 0, 0, nullptr},
    {"FurData", "fur", "Fur simulation data", 60, 0x1, 0x391, 14, 1, nullptr},
    {"Heightfield", "Htfld", "Heightfield Data", 8, 0x4, 0x101, 36, 1, nullptr},
    {"SimulationData", "SimDt", "Simulation Data", 88, 0x4, 0x8200, 1, 0, nullptr},
    {"RigidBodyEventData", "RBEvt", "Rigid Body Event Data", 272, 0x1, 0x0, 3, 0, nullptr},
    {"TileData", "Tile", "TerrainTile Data", 104, 0x4, 0x28, 7, 0, nullptr},
    {"LevelData", "Level", "Level Data", 396, 0x4, 0x0, 7, 0, nullptr},
    {"SaveData", "SavDt", "Savegame", 20, 0x4, 0x8, 0, 0, nullptr},
    {"CollisionShape", "StObj", "Collision Shape", 32, 0x4, 0x330, 21, 1, nullptr},
    {"ObjectData", "ObjDt", "Object Data", 876, 0x4, 0x120, 27, 1, nullptr},
    {"PathTileData", "PthTd", "Pathing Tile", 88, 0x4, 0x120, 48, 1, nullptr},
    {"MeshEventData", "MshEv", "Mesh event data", 2768, 0x1, 0x0, 1, 0, nullptr},
    {"GameUnlocks", "Ulock", "Describes a set of unlockables.", 32, 0x2, 0x0, 0, 0, nullptr},
    {"TutorialCardSet", "Tcrd", "Describes a set of Tutorial Cards.", 32, 0x2, 0x0, 1, 0, nullptr},
    {"CameraSettings", "CamSt", "Camera settings for a given game state", 408, 0x2, 0x0, 0, 0, nullptr},
    {"QuestObjective", "Quest", "Quest objective state to be used by quests/missions", 20, 0x2, 0x0, 0, 0, nullptr},
    {"Cutscene", "Ctsn", "Description of a cutscene", 256, 0x8, 0x8100, 6, 0, nullptr},
    {"Effect", "Effct", "Effect", 28, 0x1, 0x8000, 4, 0, nullptr},
    {"Climate", "Climt", "Describes the atmospherics and weather across different times of day", 12, 0x2, 0x0, 0, 0,
     nullptr},
    {"Weather", "Wethr", "A complete description of the atmospherics at a particular time of day", 972, 0x2, 0x0, 0, 0,
     nullptr},
    {"AudioEnvironment", "AEnv", "Data that describes an audio environment.", 116, 0x10, 0x0, 0, 0, nullptr},
    {"PhysicalSurfaceMap", "PhySf", "Physical Materials", 36, 0x4, 0x120, 3, 1, nullptr},
    {"NavigationSystemGraph", "NavGr", "Defines a graph of navigation system waypoints", 32, 0x2, 0x100, 2, 1, nullptr},
    {"NavMeshData", "NvMsh", "Navigation Mesh", 8, 0x2, 0x108, 6, 0, nullptr},
    {"WaterEffectTable", "WtrFx", "Describes effects used when interacting with water", 1052, 0x1, 0x0, 0, 0, nullptr},
    {"CutsceneClump", "CClmp", "Shot-by-shot clump for a cutscene", 28, 0x8, 0x0, 0, 0, nullptr},
    {"CameraPath", "CmPth", "Camera Path", 12, 0x4, 0x110, 7, 1, nullptr},
    {"DialogSets", "Dialg", "A collection of dialog sets", 32, 0x10, 0x320, 6, 1, nullptr},
    {"DialogReactionSets", "SayUh", "A collection of dialog sets used for reactions to generic events", 76, 0x10, 0x320,
     5, 1, nullptr},
    {"EffectTable", "FxTbl", "Maps effects to material types", 104, 0x1, 0x0, 0, 0, nullptr},
    {"PhysicsMaterial", "PMtrl", "Material properties for physics objects", 32, 0x4, 0x28, 0, 0, nullptr},
    {"BulletCollisionShape", "BtCol", "Bullet Collision Shape", 16, 0x4, 0x120, 0, 1, nullptr},
    {"VisualTypeDefinitions", "VsTyp", "Defines all data associated with visual types", 3152, 0x1, 0x0, 1, 0, nullptr},
    {"AmbTileData", "amb", "Tile Ambient Mesh Data", 80, 0x1, 0x4191, 24, 1, nullptr},
    {"AmbMeshDefinition", "AmbDf", "Ambient Mesh Definition", 96, 0x1, 0x20, 6, 0, nullptr},
    {"RndTileData", "rtd", "Tile Render Data", 76, 0x1, 0x181, 12, 1, nullptr},
    {"QuadTileData", "qtd", "Quad Terrain Macro-Tile Data", 68, 0x1, 0x4191, 19, 1, nullptr},
    {"InstanceVertexData", "ipvd", "Instanced per-vertex (lighting) data", 40, 0x1, 0x4191, 2, 1, nullptr},
    {"MeshSet", "MshSt", "Describes a set of meshes.", 252, 0x1, 0x0, 8, 0, nullptr},
    {"OceanData", "Ocean", "Describes the ocean settings.", 296, 0x1, 0x0, 0, 0, nullptr},
    {"ParticleSystemData", "Prtcl", "Particle System", 4752, 0x1, 0x300, 23, 1, nullptr},
    {"TerrainMaterial", "TMtrl", "TerrainMaterial", 48, 0x1, 0x1, 3, 0, nullptr},
    {"WangTileset", "wang", "Wang Tileset Data", 20, 0x1, 0x100, 2, 1, nullptr},
    {"RichPresenceData", "RchPr", "Rich presence platform-specific values", 76, 0x2, 0x0, 0, 0, nullptr},
    {"InventoryItemResource", "ItemR", "Describes the items and costumes a player has in their inventory.", 264, 0x2,
     0x0, 3, 0, nullptr},
    {"AchievementIdMap", "AchId", "Mapping of achievements to platform ids", 16, 0x2, 0x0, 0, 0, nullptr},
    {"Outfit", "Outft", "Describes the material overrides and accessories for an outfit.", 72, 0x2, 0x0, 0, 0, nullptr},
    {"VoiceSettings", "Voice", "Global voice playback settings", 64, 0x10, 0x0, 0, 0, nullptr},
    {"MonsterEncounterTable", "EncTb", "The table describing the set of enemies for a fight.", 16, 0x2, 0x0, 1, 0,
     nullptr},
    {"EncounterGroupAliasTable", "EncAs", "The table describing a set of enemies given a string alias.", 64, 0x2, 0x0,
     1, 0, nullptr},
    {"MonsterRewardTable", "MRwd", "The table describing the rewards given a monster proto name.", 32, 0x2, 0x0, 3, 0,
     nullptr},
    {"Stance", "Stnce", "Animations for a character's locomotion state", 340, 0x8, 0x0, 4, 0, nullptr},
    {"CameraOperatorData", "CamOp", "Camera operator data", 44, 0x2, 0x0, 0, 0, nullptr},
    {"MusicSet", "Music", "Describes a set of musical pieces.", 40, 0x10, 0x0, 0, 0, nullptr},
    {"MusicNameTable", "MName", "Music wav names -> display linecodes", 32, 0x10, 0x0, 0, 0, nullptr},
    {"AudioWavbankMarkers", "WvCue", "FMOD wavebank marker list", 24, 0x10, 0x100, 0, 0, nullptr},
    {"AudioWavebankData", "WvDta", "FMOD wavebank list data", 24, 0x10, 0x100, 0, 0, nullptr},
    {"AudioProgrammerReport", "PrRpt", "FMOD Programmer report", 36, 0x10, 0x100, 1, 0, nullptr},
    {"SoundCueTable", "ScTbl", "Maps material types to sound cues", 324, 0x10, 0x0, 0, 0, nullptr},
    {"Mesh", "Mesh", "Mesh Data", 132, 0x1, 0x4191, 57, 1, nullptr},
    {"Texture", "Txtr", "Texture Data", 56, 0x1, 0x7191, 42, 1, nullptr},
    {"Material", "Mtrl", "Material", 448, 0x1, 0x21, 21, 0, nullptr},
    {"MeshMunger", "MsMng", "Munge-time mesh data", 1, 0x1, 0x10c, 13, 1, nullptr},
    {"ControllerConfig", "Ctrls", "Defines a mapping of PhysicalInputIds to virtual inputs.", 280, 0x2, 0x0, 7, 0,
     nullptr},
    {"InputAliases", "InpAs", "Maps strings to inputs for text substitution.", 36, 0x2, 0x0, 2, 0, nullptr},
    {"AttachmentPointTable", "Atach", "Skeletal attachment points", 44, 0x8, 0x0, 0, 0, nullptr},
};

static_assert(sizeof(s_types) / sizeof(s_types[0]) == u32(RsBuiltinType::Count));

RsObjectManager<ResourceBuildStamp> s_buildStampManager;
} // namespace

RsTypeDescriptor& Rs_BuiltinType(RsBuiltinType type)
{
    return s_types[u32(type)];
}

void Rs_RegisterBuiltinTypes()
{
    // The types whose managers live in this library: blobs, and the data build's stamp, which
    // the start-up reads before any later subsystem is up.
    Rs_BuiltinType(RsBuiltinType::Blob).manager = &BlobRsManager::Get();
    RsTypeDescriptor& stamp = Rs_BuiltinType(RsBuiltinType::ResourceBuildStamp);
    stamp.manager = &s_buildStampManager;
    stamp.attributeListGetter = &ResourceBuildStamp::GetAttributes;
    stamp.writer = &RsWriteRecord<ResourceBuildStamp>;
    stamp.reader = &RsReadRecord<ResourceBuildStamp>;
    for (RsTypeDescriptor& descriptor : s_types)
        Rs_DescriptorRegistry::Register(&descriptor, descriptor.attributeListGetter, descriptor.writer,
                                        descriptor.reader);
}
