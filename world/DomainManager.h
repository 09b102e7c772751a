#pragma once

#include "core/Name.h"
#include "core/Types.h"

class Domain;

// Well-known domains: 0, 1, 2 and 4 exist while the manager runs; 3 is the current game's, which
// the game rules create, store and delete.
enum KnownDomain : u32
{
    kKD_Player = 0,
    kKD_Terrain = 1,
    kKD_WorldState = 2,
    kKD_GameMission = 3,
    kKD_Debug = 4,
    kKD_Count = 5,
};

// The process-wide registry of domains by name and the list of removed domains that wait for the
// step's safe point to be deleted. Main thread only.
namespace DomainManager
{
// The text table of KnownDomain ("kKD_Player" ... "kKD_Debug"); safe to call more than once.
void RegisterEnums();
// Creates the well-known domains, sizes the entity handle table and registers the entity's
// domain operations.
void Init();
// Deletes the well-known domains, forgets every name and marks every live entity for destruction
// before the handle table goes.
void Shutdown();
bool IsRunning();

// The first domain registered under a name keeps it.
void RegisterDomain(Domain* domain);
// Unregisters the domain when the table holds this very domain under its name; a domain pending
// deletion is listed for the next flush once.
void RemoveDomain(Domain* domain);
// For a domain's destructor: unregisters it, takes it off the deletion list, so a domain
// deleted by its owner is never deleted a second time by the flush, and empties a well-known
// entry that names it.
void ForgetDomain(Domain* domain);
// Deletes the listed domains; true when there were any.
bool FlushDeletedDomains();

// Kills the entities of the Player, Terrain, WorldState and Debug domains (before the worlds are
// reset for a new level).
void KillFixedDomainEntities();

Domain* FindDomain(const Name& name);
Domain* GetKnownDomain(KnownDomain which);
void SetKnownDomain(KnownDomain which, Domain* domain);
u32 PendingDeletionCount();

// The "domain" library and the domain functions of the "game" and "debug" libraries.
void RegisterScriptFunctions();
} // namespace DomainManager
