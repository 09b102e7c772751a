/*
 * Keeps the table of domains by name, the fixed array of well-known domains and the queue of
 * domains waiting to be deleted, all in one shared registry. A domain enters the table from its
 * constructor, moves to the queue through Destroy and RemoveDomain, and leaves every list through
 * ForgetDomain in its destructor. Init must run before entities are killed through a domain, since
 * KillAllEntities does nothing while the running flag is off.
 */
#include "world/DomainManager.h"

#include "core/Array.h"
#include "core/Enum.h"
#include "core/EntityHandleTable.h"
#include "core/HashTable.h"
#include "sim/Entity.h"
#include "world/Domain.h"

namespace
{
constexpr u32 kDomainHandleCapacity = 16384;

struct DomainRegistry
{
    bool running = false;
    HashTable<Name, Domain*> table{MemoryTag::Entity};
    Array<Domain*> deleted{MemoryTag::Entity};
    Domain* known[kKD_Count] = {};
};

// Built on first use, so a domain constructed before Init can already register itself.
DomainRegistry& Domains()
{
    static DomainRegistry s_domains;
    return s_domains;
}

void DomainAddEntityHook(Domain* domain, Entity* entity)
{
    domain->AddEntity(entity);
}

void DomainRemoveEntityHook(Domain* domain, Entity* entity)
{
    domain->RemoveEntity(entity);
}

void DestroyEntityAtShutdown(Entity* entity)
{
    entity->Destroy();
}
} // namespace

void DomainManager::Init()
{
    DomainRegistry& d = Domains();
    d.running = true;
    Entity::SetDomainHooks({&DomainAddEntityHook, &DomainRemoveEntityHook});
    // The null name leaves the kKD_GameMission entry empty until SetKnownDomain fills it.
    static const char* const kNames[kKD_Count] = {"Player", "Terrain", "WorldState", nullptr, "Debug"};
    for (u32 i = 0; i < kKD_Count; ++i)
        d.known[i] = kNames[i] ? new Domain(Name::Intern(kNames[i])) : nullptr;
    if (EntityHandleTable* table = EntityHandleTable::Get())
        table->Resize(kDomainHandleCapacity);
    else
        EntityHandleTable::Create(kDomainHandleCapacity);
}

void DomainManager::Shutdown()
{
    DomainRegistry& d = Domains();
    for (u32 i = 0; i < kKD_Count; ++i)
    {
        // This entry belongs to the game rules, which delete its domain themselves.
        if (i == kKD_GameMission)
            continue;
        // The running flag is still on here, so each destructor kills the entities of its domain,
        // and the handle table they are looked up in still exists.
        delete d.known[i];
        d.known[i] = nullptr;
    }
    d.table.Clear();
    d.deleted.Free();
    if (EntityHandleTable* table = EntityHandleTable::Get())
    {
        table->DestroyAllEntities(&DestroyEntityAtShutdown);
        EntityHandleTable::Destroy();
    }
    Entity::SetDomainHooks({nullptr, nullptr});
    d.running = false;
}

bool DomainManager::IsRunning()
{
    return Domains().running;
}

void DomainManager::RegisterDomain(Domain* domain)
{
    DomainRegistry& d = Domains();
    if (!d.table.Find(domain->GetName()))
        d.table.Set(domain->GetName(), domain);
}

void DomainManager::RemoveDomain(Domain* domain)
{
    DomainRegistry& d = Domains();
    Domain** found = d.table.Find(domain->GetName());
    // A domain created under a taken name is not in the table. If two domains share a name,
    // destroying the second finds the first one's pointer here and leaves that entry alone.
    if (found && *found == domain)
        d.table.Remove(domain->GetName());
    if (domain->IsPendingDeletion() && d.deleted.Find(domain) < 0)
        d.deleted.Add(domain);
}

void DomainManager::ForgetDomain(Domain* domain)
{
    DomainRegistry& d = Domains();
    // The name may have passed to a new domain between Destroy and the flush; comparing pointers
    // keeps the newcomer registered when the old one is deleted.
    Domain** found = d.table.Find(domain->GetName());
    if (found && *found == domain)
        d.table.Remove(domain->GetName());
    const s32 listed = d.deleted.Find(domain);
    if (listed >= 0)
        d.deleted.RemoveAt(u32(listed));
    // A script may delete a well-known domain; the table must not keep its address.
    for (Domain*& known : d.known)
        if (known == domain)
            known = nullptr;
}

bool DomainManager::FlushDeletedDomains()
{
    DomainRegistry& d = Domains();
    if (d.deleted.Count() == 0)
        return false;
    // Each destructor takes its domain off the list; domains it flags meanwhile are deleted too.
    while (d.deleted.Count() != 0)
        delete d.deleted[0];
    return true;
}

// The domains themselves stay registered and can take new entities afterwards.
void DomainManager::KillFixedDomainEntities()
{
    DomainRegistry& d = Domains();
    for (u32 i = 0; i < kKD_Count; ++i)
        if (i != kKD_GameMission && d.known[i])
            d.known[i]->KillAllEntities();
}

Domain* DomainManager::FindDomain(const Name& name)
{
    Domain** found = Domains().table.Find(name);
    return found ? *found : nullptr;
}

Domain* DomainManager::GetKnownDomain(KnownDomain which)
{
    return which < kKD_Count ? Domains().known[which] : nullptr;
}

// Only stores the pointer: the previous domain is not deleted, and the new one is not registered
// under its name here.
void DomainManager::SetKnownDomain(KnownDomain which, Domain* domain)
{
    if (which < kKD_Count)
        Domains().known[which] = domain;
}

u32 DomainManager::PendingDeletionCount()
{
    return Domains().deleted.Count();
}

void DomainManager::RegisterEnums()
{
    Enum::AddValue(typeid(KnownDomain), "kKD_Player", kKD_Player);
    Enum::AddValue(typeid(KnownDomain), "kKD_Terrain", kKD_Terrain);
    Enum::AddValue(typeid(KnownDomain), "kKD_WorldState", kKD_WorldState);
    Enum::AddValue(typeid(KnownDomain), "kKD_GameMission", kKD_GameMission);
    Enum::AddValue(typeid(KnownDomain), "kKD_Debug", kKD_Debug);
}
