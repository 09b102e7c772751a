/*
 * Groups entities so that ending the group ends them, and links the groups into a tree. Destroy
 * only flags the domain, drops its scope, takes it out of the name table and queues it; its
 * entities are destroyed later, when the destructor runs. Membership is held on both sides, in
 * m_entities and in the entity's own domain pointer, so AddEntity and KillAllEntities update both.
 */
#include "world/Domain.h"

#include "app/script/LuaArgs.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/Entity.h"
#include "world/DomainManager.h"
#include "world/ObjectScope.h"
#include "world/TileManager.h"

QUILL_RTTI_DEFINE(Domain, RTTIObject, MemoryTag::Entity, RTTICreate<Domain>, &Domain::DeclareAttributes,
                  &Domain::LuaMethods)

namespace
{
void (*s_releaseDomainCutscenes)(Domain* domain) = nullptr;

// Script: Destroy(domain, ...) marks the domain for deletion at the next safe point; without an
// argument or with more than 99 nothing happens.
int LuaDomainDestroy(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count < 1 || count > 99)
        return 0;
    if (auto* domain = DynamicCast<Domain>(Lua::GetRTTIObjectArg(state, 1, Domain::StaticType(), false)))
        domain->Destroy();
    return 0;
}
} // namespace

void Domain::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Name>("DomainName", false, QUILL_MEMBER_POSITION(Domain, m_name)));
    list.Add(new ReferenceAttribute<bool>("ContainsPersistentEntities", false,
                                          QUILL_MEMBER_POSITION(Domain, m_containsPersistentEntities)));
}

void Domain::LuaMethods(Array<LuaMethod>& methods)
{
    methods.Add(LuaMethod{"Destroy", &LuaDomainDestroy});
}

void Domain::SetCutsceneRelease(void (*release)(Domain* domain))
{
    s_releaseDomainCutscenes = release;
}

Domain::Domain() = default;

Domain::Domain(const Name& name) : m_name(name)
{
    DomainManager::RegisterDomain(this);
}

// Runs for a queued domain as well as for one deleted directly, so it repeats the unlinking
// Destroy may have done; those steps then find nothing left to do.
Domain::~Domain()
{
    ReleaseScope();
    if (s_releaseDomainCutscenes != nullptr)
        s_releaseDomainCutscenes(this);
    KillAllEntities();
    // The children live on as roots: work on a copy, since each one leaves this list.
    Array<Domain*> children(m_children);
    for (Domain* child : children)
        child->SetParent(nullptr);
    SetParent(nullptr);
    DomainManager::ForgetDomain(this);
    TileManager::ForgetDomain(this);
}

void Domain::AddEntity(Entity* entity)
{
    if (!entity)
        return;
    // Also covers an entity that is already here: it is removed and added again, so it is never
    // listed twice.
    if (Domain* previous = entity->GetDomain())
        previous->RemoveEntity(entity);
    EntityRef ref;
    EntityRef::FromObject(entity, ref);
    m_entities.Add(static_cast<EntityRef&&>(ref));
    // Persistence is copied at this moment; a later SetContainsPersistentEntities does not reach
    // entities already in the list.
    entity->SetPersistent(m_containsPersistentEntities);
    entity->SetDomain(this);
}

void Domain::RemoveEntity(Entity* entity)
{
    if (!entity)
        return;
    const s32 handle = entity->GetHandle();
    for (u32 i = 0; i < m_entities.Count(); ++i)
    {
        // A reference whose entity is gone reads -1, so an entity without a handle would otherwise
        // match the first such entry.
        if (m_entities[i].Index() == handle && handle != -1)
        {
            m_entities[i].Release();
            m_entities.RemoveAtSwap(i);
            return;
        }
    }
}

void Domain::KillAllEntities()
{
    if (!DomainManager::IsRunning())
        return;
    for (EntityRef& ref : m_entities)
    {
        if (Entity* entity = ref.Get())
        {
            // Cleared before Destroy, so that nothing called from there can get back to this
            // domain through the entity and change m_entities during the loop.
            entity->SetDomain(nullptr);
            entity->Destroy();
        }
    }
    m_entities.Resize(0);
}

void Domain::RemoveChild(Domain* child)
{
    const s32 i = m_children.Find(child);
    if (i >= 0)
        m_children.RemoveAtSwap(u32(i));
}

void Domain::SetParent(Domain* parent)
{
    // Leaving the old parent first means that setting the same parent again does not list this
    // domain twice.
    if (m_parent)
        m_parent->RemoveChild(this);
    m_parent = parent;
    if (parent)
        parent->m_children.Add(this);
}

void Domain::ReleaseScope()
{
    ObjectScope* scope = m_scope;
    // Cleared before the call, so a nested or later ReleaseScope finds null and the scope is told
    // once.
    m_scope = nullptr;
    if (scope != nullptr)
        scope->ForgetDomain(this);
}

void Domain::Destroy()
{
    if (m_pendingDeletion)
        return;
    // Must be set before RemoveDomain, which queues a domain for deletion only when it is flagged.
    m_pendingDeletion = 1;
    ReleaseScope();
    DomainManager::RemoveDomain(this);
}
