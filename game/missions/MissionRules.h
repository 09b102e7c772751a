#pragma once

#include "core/Name.h"
#include "core/Types.h"
#include "reflection/RsRef.h"

class Domain;
class Entity;
class Mission;
class MissionData;

// What missions ask of the current game's rules object. The rules live later in the build order:
// they implement this and register how the current one is found. Main thread only.
class MissionRules
{
public:
    // Makes a mission of the tree (the rules may make a kind of their own), gives it the contact
    // and calls OnCreated. Null when it cannot be made.
    virtual Mission* CreateMission(Mission* parent, const Name& name, Domain* domain, RsRef<MissionData> data,
                                   Entity* contact) = 0;
    virtual void SaveCheckpoint(s32 kind) = 0;
    // A code already in either completed list is not added again.
    virtual void SetMissionComplete(const Name& code, bool secondary) = 0;
    // The last checkpoint is reloaded at the next rules update.
    virtual void RequestReload() = 0;
    // The saved checkpoint is restored at the next rules update.
    virtual void RequestRestoreSaved() = 0;
    virtual bool IsSavingEnabled() = 0;
    // The root of the game's mission tree, or null.
    virtual Mission* GetRootMission() const = 0;
    // The game's autosave hook (a checkpoint mission's first tick, a new objective, a completed
    // mission's cleanup).
    virtual void CallAutosaveHook() = 0;

    // The rules of the current game session, or null (then every such request does nothing).
    static MissionRules* GetCurrent();
    static void SetCurrentGetter(MissionRules* (*getter)());

protected:
    ~MissionRules() = default;
};
