/*
 * Builds the surroundings that mission tests run in: a Lua state with a small class library, a
 * resource table, and hooks that record what missions ask for. The hooks are plain functions with
 * no context argument, so they reach the running fixture through s_current, which SetUp sets first
 * and TearDown clears last. A handle's row is an index into m_resources, so lookup, acquire and
 * naming all end in that vector. Script callbacks append to the Lua list `calls`, which TakeCalls
 * reads and empties.
 */
#include "tests/game/missions/MissionFixture.h"

#include "reflection/RTTIObject.h"
#include "world/Domain.h"
#include "world/DomainManager.h"

#include <cstring>
#include <string>
#include <typeinfo>

MissionFixture* MissionFixture::s_current = nullptr;

namespace
{
// The instance name is the path from character 10 on, which drops "Missions.":
// "Missions.Quest.Step" becomes "Quest.Step". DefineMissionClass splits at "/" and stores
// "Quest/Step" as Missions.Quest.Step, inside the table of Quest. Define a parent before its
// children, since defining it later replaces the table that holds them. Methods passed in `fields`
// are kept; the listed ones that are absent get a stub that logs the call.
const char* const kClassLibrary = R"lua(
    calls = {}
    function Classlib_CreateInstanceOf(path, mission)
        local class = _G
        for part in string.gmatch(path, "[^.]+") do
            class = type(class) == "table" and class[part] or nil
        end
        if type(class) ~= "table" or path == "Missions." then return nil end
        local instance = setmetatable({ name = string.sub(path, 10) }, { __index = class })
        instances = instances or {}
        instances[instance.name] = instance
        return instance
    end
    local function show(value)
        if type(value) == "boolean" then return value and "t" or "f" end
        if type(value) == "number" then return string.format("%g", value) end
        if type(value) == "string" then return value end
        return type(value)
    end
    function LogCall(self, method, ...)
        local parts = {}
        for i = 1, select("#", ...) do parts[#parts + 1] = show(select(i, ...)) end
        calls[#calls + 1] = self.name .. ":" .. method .. "(" .. table.concat(parts, ",") .. ")"
    end
    Missions = {}
    function DefineMissionClass(path, fields)
        local class = fields
        for _, method in ipairs({ "MissionStart", "SubMissionStarted", "Tick", "MissionFail", "MissionCancel",
                                  "MissionComplete", "MissionInterrupted", "MissionEnd", "SubMissionInterrupted",
                                  "SubMissionFail", "SubMissionComplete", "SubMissionCancel", "_setCpp" }) do
            class[method] = class[method] or function(self, ...) LogCall(self, method, ...) end
        end
        local holder = Missions
        local parts = {}
        for part in string.gmatch(path, "[^/]+") do parts[#parts + 1] = part end
        for i = 1, #parts - 1 do
            holder[parts[i]] = holder[parts[i]] or {}
            holder = holder[parts[i]]
        end
        holder[parts[#parts]] = class
    end
)lua";

// Bit 0 must be set and the row is the word shifted right by 4, so 0x21 means row 2. A row past
// the end gives null. The pointer is into the vector, so adding a resource can invalidate it.
MissionFixture::Resource* FindResource(u32 word)
{
    MissionFixture* fixture = MissionFixture::s_current;
    const u32 row = word >> 4;
    if ((word & 1u) == 0 || fixture == nullptr || row >= fixture->m_resources.size())
        return nullptr;
    return &fixture->m_resources[row];
}

// Name and type must both match, so one path can hold resources of different types. With
// duplicates the first one added wins.
u32 LookupResource(const char* name, const char* typeName)
{
    MissionFixture* fixture = MissionFixture::s_current;
    for (size_t row = 0; fixture != nullptr && row < fixture->m_resources.size(); ++row)
        if (fixture->m_resources[row].name == name && fixture->m_resources[row].type == typeName)
            return RsHandle::FromRow(u32(row)).GetWord();
    return RsHandle::kNone;
}

void* AcquireResource(u32 word, const char* typeName)
{
    MissionFixture::Resource* resource = FindResource(word);
    // The type is compared again because the caller gets a bare void*: a handle to another type
    // gives null instead of a pointer that would be cast wrongly.
    return resource != nullptr && resource->type == typeName ? resource->instance : nullptr;
}

// Nothing is counted: instances live until TearDown, whoever releases them.
void ReleaseResource(u32, const char*)
{
}

const char* HandleName(u32 word)
{
    MissionFixture::Resource* resource = FindResource(word);
    return resource != nullptr ? resource->name.c_str() : nullptr;
}

u32 HandleLookup(const char* name, const std::type_info& type)
{
    // Two types are told apart here; whatever is not a quest objective reference is looked up as
    // MissionData.
    return LookupResource(name, type == typeid(RsRef<QuestObjective>) ? "QuestObjective" : "MissionData");
}

// Engine objects reach the scripts through the data folder's glue, as in the program.
int LoadSourceChunk(const char* path, lua_State* state)
{
    const std::string file = std::string(QUILL_SOURCE_DATA_DIR) + "/" + path;
    // Loads without running: the compiled chunk, or the error message, is left on the stack.
    return luaL_loadfile(state, file.c_str());
}

bool RecordSpawn(u32 objectData, const vec3& offset, Domain* domain, bool loadingScreen)
{
    MissionFixture* fixture = MissionFixture::s_current;
    // A listed handle is refused before the loading screen and the record, so a failed spawn
    // leaves no trace in m_spawns.
    for (u32 missing : fixture->m_missingObjectData)
        if (missing == objectData)
            return false;
    if (loadingScreen && fixture->m_worldHooks.showLoadingScreen != nullptr)
        fixture->m_worldHooks.showLoadingScreen();
    // The domain's name is copied as text, so the record stays readable after the domain is gone.
    fixture->m_spawns.push_back({objectData, offset, domain != nullptr ? domain->GetName().Text() : "-"});
    return true;
}
} // namespace

Mission* RecordingRules::CreateMission(Mission* parent, const Name& name, Domain* domain, RsRef<MissionData> data,
                                       Entity* contact)
{
    return Mission::Create(parent, name, domain, data, contact);
}

void RecordingRules::SaveCheckpoint(s32 kind)
{
    // Without a saving mission the status reads "?", as in "2:?".
    checkpoints.push_back(std::to_string(kind) + ":" +
                          (saving != nullptr ? std::to_string(int(saving->GetStatus())) : std::string("?")));
}

void RecordingRules::SetMissionComplete(const Name& code, bool secondary)
{
    completed.push_back(std::string(code.Text()) + (secondary ? ":secondary" : ":primary"));
}

void MissionFixture::SetUp()
{
    s_current = this;
    DomainManager::Init();
    Mission::RegisterTypes();
    m_state = luaL_newstate();
    luaL_openlibs(m_state);
    Run(kClassLibrary);
    RTTIObject::SetChunkLoader(&LoadSourceChunk);
    RTTIObject::InitLuaGlue(m_state);
    Mission::SetScriptState(m_state);
    MissionRules::SetCurrentGetter([]() -> MissionRules* { return &s_current->m_rules; });
    m_resourceHooks = {&LookupResource, &AcquireResource, &ReleaseResource};
    // The hooks are passed by address from a member, so a test that swaps a function in
    // m_resourceHooks afterwards changes what missions call.
    MissionResources::SetHooks(&m_resourceHooks);
    m_worldHooks = {nullptr, &RecordSpawn, nullptr};
    MissionWorld::SetHooks(&m_worldHooks);
    RsHandle::Hooks handleHooks;
    handleHooks.getName = &HandleName;
    handleHooks.lookup = &HandleLookup;
    RsHandle::SetHooks(handleHooks);
}

void MissionFixture::TearDown()
{
    RsHandle::SetHooks(RsHandle::Hooks());
    MissionWorld::SetHooks(nullptr);
    MissionResources::SetHooks(nullptr);
    MissionRules::SetCurrentGetter(nullptr);
    // The script state and the glue are let go before lua_close, so neither is left holding a
    // closed state.
    Mission::SetScriptState(nullptr);
    RTTIObject::ShutdownLuaGlue();
    RTTIObject::SetChunkLoader(nullptr);
    lua_close(m_state);
    (void)DomainManager::FlushDeletedDomains();
    DomainManager::Shutdown();
    // The fixture owns the instances. Each is a void*, so the type name picks the cast that delete
    // needs to run the right destructor.
    for (const Resource& resource : m_resources)
    {
        if (resource.type == "MissionData")
            delete static_cast<MissionData*>(resource.instance);
        else
            delete static_cast<QuestObjective*>(resource.instance);
    }
    s_current = nullptr;
}

void MissionFixture::Run(const char* script)
{
    ASSERT_EQ(luaL_dostring(m_state, script), 0) << lua_tostring(m_state, -1);
}

void MissionFixture::DefineClass(const char* name, const char* fields)
{
    // ("Quest", "IsPrimaryMission = true") runs DefineMissionClass("Quest", {IsPrimaryMission =
    // true}).
    const std::string text = std::string("DefineMissionClass(\"") + name + "\", {" + fields + "})";
    Run(text.c_str());
}

std::string MissionFixture::TakeCalls()
{
    lua_getglobal(m_state, "calls");
    std::string joined;
    const int count = int(lua_objlen(m_state, -1));
    for (int i = 1; i <= count; ++i)
    {
        // The list is back on top at the start of each turn, because the entry pushed here is
        // popped at the end.
        lua_rawgeti(m_state, -1, i);
        if (!joined.empty())
            joined += " ";
        joined += lua_tostring(m_state, -1);
        lua_pop(m_state, 1);
    }
    lua_pop(m_state, 1);
    // LogCall looks up the global on each call, so later entries go to the new table.
    Run("calls = {}");
    return joined;
}

RsRef<MissionData> MissionFixture::AddData(const char* path, MissionData* data)
{
    m_resources.push_back({path, "MissionData", data});
    // The new entry is last, so its row is size - 1. Rows hold only while no entry is removed.
    return RsRef<MissionData>(RsHandle::FromRow(u32(m_resources.size() - 1)));
}

RsRef<QuestObjective> MissionFixture::AddObjective(const char* path, const char* alias, bool checked)
{
    QuestObjective* objective = new QuestObjective();
    objective->ObjectiveAlias = Name::Intern(alias);
    objective->bChecked = checked;
    m_resources.push_back({path, "QuestObjective", objective});
    return RsRef<QuestObjective>(RsHandle::FromRow(u32(m_resources.size() - 1)));
}
