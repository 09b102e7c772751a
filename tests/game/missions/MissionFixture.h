#pragma once

#include "game/missions/Mission.h"
#include "game/missions/MissionData.h"
#include "game/missions/MissionResources.h"
#include "game/missions/MissionRules.h"
#include "game/missions/MissionWorld.h"
#include "reflection/RsRef.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

// Rules that record what the missions ask of them and make plain missions.
class RecordingRules final : public MissionRules
{
public:
    Mission* CreateMission(Mission* parent, const Name& name, Domain* domain, RsRef<MissionData> data,
                           Entity* contact) override;
    void SaveCheckpoint(s32 kind) override;
    void SetMissionComplete(const Name& code, bool secondary) override;
    void RequestReload() override { ++reloads; }
    void RequestRestoreSaved() override { ++restores; }
    bool IsSavingEnabled() override { return true; }
    Mission* GetRootMission() const override { return root; }
    void CallAutosaveHook() override { ++autosaves; }

    // "kind:status of the saving mission" for each checkpoint save.
    std::vector<std::string> checkpoints;
    std::vector<std::string> completed;
    int reloads = 0;
    int restores = 0;
    int autosaves = 0;
    Mission* root = nullptr;
    // The mission whose first tick is under way, for the checkpoint record.
    Mission* saving = nullptr;
};

// A Lua state with a class library (the class at the dotted path under the globals) whose script
// classes append "<mission>:<method>(<arguments>)" to the global list `calls`; resources (mission
// data, quest objectives) kept by name in the test; the world side's spawns recorded.
class MissionFixture : public ::testing::Test
{
public:
    struct Resource
    {
        std::string name;
        std::string type;
        void* instance;
    };
    struct Spawn
    {
        u32 objectData;
        vec3 offset;
        std::string domain;
    };

protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the text in the state; fails the test on an error.
    void Run(const char* script);
    // Defines script class Missions.<name> (logging every callback) with the extra fields given
    // as Lua table constructor text ("IsPrimaryMission = true").
    void DefineClass(const char* name, const char* fields = "");
    // The calls logged so far, joined by " ", and the log emptied.
    std::string TakeCalls();

    RsRef<MissionData> AddData(const char* path, MissionData* data);
    RsRef<QuestObjective> AddObjective(const char* path, const char* alias, bool checked);

public:
    static MissionFixture* s_current;
    std::vector<Resource> m_resources;
    std::vector<Spawn> m_spawns;
    // The spawns whose object data handle is listed here fail (data that cannot be had).
    std::vector<u32> m_missingObjectData;
    RecordingRules m_rules;
    lua_State* m_state = nullptr;
    MissionResources::Hooks m_resourceHooks;
    MissionWorld::Hooks m_worldHooks;
};
