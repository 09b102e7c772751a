#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/HashTable.h"
#include "core/Name.h"
#include "core/String.h"
#include "core/Vector.h"
#include "game/missions/MissionTypes.h"
#include "game/missions/QuestObjective.h"
#include "nav/GroundRect.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"

class ClumpRef;
class Domain;
class Entity;
class GameNotificationManager;
class LuaGameTableWrapper;
class MissionData;
class ObjectData;
struct lua_State;

// A running piece of game logic written as a script class, one node of the mission tree. The
// rules own the root; a mission starts children by name, owns them (keyed by that name), owns a
// domain of what it spawns and the domains of the object sets of its current phase, and calls
// named methods of its script instance at fixed moments (start, tick, end, a child's outcome).
// A saved game holds the eleven attributes; everything else is rebuilt after loading.
// The script class of a mission named N is "Missions." and N with every "/" turned into ".".
// Main thread only, inside the simulation step or script calls made from it.
class Mission : public RTTIObject
{
    QUILL_RTTI(Mission)
public:
    using ChildTable = HashTable<Name, Mission*>;

    // For a saved mission being read: the initial values and nothing else.
    Mission();
    // A mission of the tree: keeps the name, domain (owned; may be null), parent and data; takes
    // the data's type when it resolves; creates the script instance and sets up the world side.
    Mission(Mission* parent, const Name& name, Domain* domain, RsRef<MissionData> data);
    // Deletes the children and set domains without ending them or calling a script; hands the
    // domain to the domain manager for deletion; releases the clumps and the script instance.
    ~Mission() override;
    Mission(const Mission&) = delete;
    Mission& operator=(const Mission&) = delete;

    // What the rules' CreateMission does for a plain mission: made, given the contact (when not
    // null), then OnCreated.
    static Mission* Create(Mission* parent, const Name& name, Domain* domain, RsRef<MissionData> data, Entity* contact);
    // Creates and registers a child that starts at this mission's next tick (title and
    // description are line-code names; either may be null). Null when a second fixed mission
    // would run under this one, or when there are no current rules.
    Mission* StartChild(const Name& name, const char* title, const char* description, Entity* contact);
    // Takes ownership of a mission made elsewhere (a test or a tool) under the key; the key's
    // previous mission is deleted.
    void AdoptChild(const Name& key, Mission* child);

    // Starts the mission on its first tick, ticks its children and calls their "Tick", reaps
    // ended children, then updates the mission's notifications unless it has ended. A
    // notification's script may delete the mission; nothing touches it after that update.
    void Tick(float dt);
    void Start(bool restored, bool wasActive);
    // These set the end reason and call the script; none ends the mission.
    void Fail();
    void Cancel();
    void Complete();
    // Ends the mission by its end reason; with removeNow the parent cleans it up and deletes it
    // before this returns (`this` is gone then).
    void End(bool removeNow);
    void Cleanup();
    void RemoveChild(Mission* child);
    void EndChildren();
    void ResetEndReasons();

    // The world side and the scripts of a tree read from a save, then its start with restored
    // set. Children saved completed are dropped without a script call.
    void RebuildAfterLoad();
    void RestartAfterLoad();

    Mission* FindByName(const Name& name);
    Mission* FindByCode(const Name& code);
    // The mission the player is on: the deepest non-optional, non-persistent, uninterrupted one.
    Mission* GetActiveMission();
    Mission* GetExclusiveChild();
    Mission* GetGoChild();
    void CollectCodedChildren(Array<Mission*>& out);
    bool IsPersistentInChain() const;
    void SetContact(Entity* entity);

    // Binds the mission to another script instance (a registry reference the mission takes over)
    // and calls its "_setCpp" with the mission.
    void RebindScript(s32 tableReference);
    // Calls "Classlib_CreateInstanceOf" for the class path; without a table the mission runs
    // without callbacks and with the flag defaults.
    void CreateScriptInstance();
    void ReadScriptFlags();
    String GetScriptClassPath() const;
    bool HasScript() const { return m_script != nullptr; }
    LuaGameTableWrapper* GetScript() const { return m_script; }
    s32 GetScriptRef() const { return m_scriptRef; }
    // The script state missions bind to; null leaves new missions without script instances.
    static void SetScriptState(lua_State* state);
    static lua_State* GetScriptState();
    // The mission a script passed at the index: the engine's script object of a mission, or a
    // mission's script table (its "cpp" object, else its "__cpp_ref"). A reference that names no
    // live mission gives null; any other value raises the script argument error, so no object
    // with a destructor may live in the caller's frame.
    static Mission* FromScriptArg(lua_State* state, int index);
    // Pushes the mission's script instance table; false (nothing pushed) for a mission without one.
    static bool PushScriptObject(lua_State* state, const Mission* mission);
    // Calls a method of the script instance (a format of argument letters: b s f r); a missing
    // instance or method makes no call.
    void CallScript(const char* method, const char* format, ...);

    // The notifications bound to the mission: updated by its tick while it runs, deleted with it.
    // Null only when its allocation failed.
    virtual GameNotificationManager* GetNotificationManager() const { return m_notifications; }
    // The "game" functions that query and steer the tree and bind notifications to missions.
    static void RegisterScriptFunctions();

    // Objectives: keyed by alias, the first of an alias kept.
    void AddObjective(RsRef<QuestObjective> objective);
    bool HasObjective(const Name& alias) const;
    // Drops the objective of the alias and the mission's acquisition of it; false when absent.
    bool RemoveObjective(const Name& alias);
    // The checked objectives, then the others, each group in table order.
    void CollectObjectives(Array<QuestObjective*>& out) const;

    // The world side.
    // The data of the first of "Missions/Campaign/<name>", "Missions/Campaign/<after the first
    // '/'>" (when the name has one) and "Missions/<name>"; none when nothing has such a name, and
    // none for a name that is absolute or holds a ".." component.
    static RsRef<MissionData> ResolveMissionData(const Name& name);
    // A new registered domain named after the data, linked under the domain of the first mission
    // from `from` upwards that has one.
    static Domain* CreateMissionDomain(const MissionData* data, Mission* from);
    void SetUpWorld();
    void LoadScriptClumps();
    void AddPreloadClump(ClumpRef* clump);
    void ReleaseClumps();
    // Loads the object sets of the phase on the nearest mission with data, unloading the sets the
    // phase leaves out; the empty phase unloads every set, an unknown one changes nothing.
    void SetPhase(const Name& phase, const vec3& offset);
    void RebuildSets();
    void TearDownWorld();
    // With a domain that holds entities and path finding enabled: the regions of the domain's
    // physical entities replace the mission's list and navigation is rebuilt inside them.
    void CollectNavigationRegions();
    // Over the tree, parent before children: every active mission holding regions collects them
    // again (the world state changed under them).
    void RefreshNavigationRegions();
    const Array<GroundRect>& GetNavigationRegions() const { return m_navigationRegions; }

    // Composes the tree's lines (tabs by depth, the name and the title's line code) and logs
    // them at the debug level.
    void PrintTree(u32 depth) const;

    const Name& GetMissionName() const { return MissionName; }
    void SetMissionName(const Name& name) { MissionName = name; }
    const Name& GetMissionCode() const { return m_missionCode; }
    MissionType GetMissionType() const { return Type; }
    MissionStatus GetStatus() const { return m_status; }
    MissionEndReason GetEndReason() const { return m_endReason; }
    bool HasEnded() const { return m_ended; }
    bool IsCompleted() const { return Completed; }
    bool IsOptional() const { return Optional; }
    bool IsCheckpoint() const { return m_checkpoint; }
    bool IsAbortCheckpoint() const { return m_abortCheckpoint; }
    bool IsPersistent() const { return m_persistent; }
    bool IsGoMission() const { return m_goMission; }
    bool IsPrimary() const { return m_primary; }
    bool IsSkirmish() const { return m_skirmish; }
    bool IsRepeatable() const { return m_repeatable; }
    bool IsLevelMission() const { return m_levelMission; }
    // A saved mission whose name would leave the folders of its data and script class: read,
    // never restored.
    bool IsRefused() const { return m_refused; }
    bool HasNoLoadingScreen() const { return m_noLoadingScreen; }
    float GetStartTime() const { return m_startTime; }
    Mission* GetParent() const { return m_parent; }
    const ChildTable& GetActiveChildren() const { return ActiveChildren; }
    const HashTable<Name, Domain*>& GetLoadedSets() const { return LoadedSets; }
    const HashTable<Name, RsRef<QuestObjective>>& GetObjectives() const { return CurrentObjectives; }
    Domain* GetDomain() const { return m_domain; }
    // The domain is owned; a previous one is handed to the domain manager for deletion.
    void SetDomain(Domain* domain);
    RsRef<MissionData> GetData() const { return m_data; }
    const MissionData* GetDataInstance() const { return m_dataInstance; }
    const Name& GetTitleLineCode() const { return TitleLineCode; }
    const Name& GetDescriptionLineCode() const { return DescriptionLineCode; }
    void SetTitleAndDescription(const Name& title, const Name& description)
    {
        TitleLineCode = title;
        DescriptionLineCode = description;
    }
    const Name& GetContactName() const { return MissionContactName; }
    Entity* GetContact() { return m_contact.Get(); }

    virtual void OnCreated() {}
    virtual void OnCleanedUp() {}
    // A saved mission, once its attributes are read: its data, its script instance and its
    // children's parent.
    void ReadExtra(InputDataStream& stream) override;

    static void DeclareAttributes(AttributeArray& list);
    static void RegisterTypes();

private:
    static void RegisterLibraryFunctions();
    Mission* FindInTree(const Name& key, bool byCode);
    static void RegisterLive(const Mission* mission, bool live);
    // The first live entity of the name in the simulation worlds, or null.
    static Entity* FindLiveEntity(const Name& name);
    // Steps 1 to 3 of End: the reason's own steps, "MissionEnd", ended.
    void RunEndSteps();
    // The key under which the table holds the child; false when it is not there.
    bool FindChildKey(const Mission* child, Name& key) const;
    bool HoldsChild(const Mission* child) const;
    void TakeOutAndDelete(Mission* child);
    void SetData(RsRef<MissionData> data);
    void ReleaseScript();
    Mission* NearestWithDomain();
    Mission* NearestWithData();
    void UnloadSet(const Name& name);
    void LoadSetClump(const Name& name, RsRef<ObjectData> set);
    void MoveLegacyChildren();

    ChildTable ActiveChildren;
    Name MissionName;
    Name m_missionCode;
    MissionType Type = kMT_Roving;
    RsRef<MissionData> m_data;
    MissionData* m_dataInstance = nullptr; // one acquisition held while the data is set
    float m_startTime = -1.0f;
    Domain* m_domain = nullptr;
    HashTable<Name, Domain*> LoadedSets;
    HashTable<Name, ClumpRef*> m_setClumps;
    ClumpRef* m_objectsClump = nullptr;
    HashTable<Name, ClumpRef*> m_scriptClumps;
    Array<ClumpRef*> m_preloadClumps;
    // The regions handed to navigation at the latest start.
    Array<GroundRect> m_navigationRegions{MemoryTag::Gameplay};
    Mission* m_parent = nullptr;
    LuaGameTableWrapper* m_script = nullptr;
    GameNotificationManager* m_notifications = nullptr;
    s32 m_scriptRef = -2;
    bool m_ended = false;
    // Guards against scripts that end or remove the mission from its own end or cleanup calls.
    bool m_ending = false;
    bool m_cleaning = false;
    bool m_removeRequested = false;
    bool m_refused = false;
    bool Completed = false;
    bool Optional = false;
    bool m_noLoadingScreen = false;
    bool m_checkpoint = false;
    bool m_abortCheckpoint = false;
    bool m_persistent = false;
    bool m_goMission = false;
    bool m_primary = false;
    bool m_skirmish = false;
    bool m_repeatable = true;
    bool m_levelMission = false;
    MissionStatus m_status = kMS_Unstarted;
    MissionEndReason m_endReason = kMER_Interrupted;
    EntityRef m_contact;
    Name MissionContactName;
    HashTable<Name, RsRef<QuestObjective>> CurrentObjectives;
    Name TitleLineCode;
    Name DescriptionLineCode;
    // The objectives this mission holds an acquisition of.
    Array<RsRef<QuestObjective>> m_heldObjectives;
    // Saves of the first format named a mission "Name" and listed its children as "Children";
    // read (never written) so that those saves still load.
    Array<Mission*> m_legacyChildren;
};
