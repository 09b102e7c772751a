/*
 * Keeps one process-wide list of the attached includers and turns each one's box into world-space
 * bounds for a consumer that reads them in fours. Attaching adds a component to the list;
 * detaching or destruction takes it out. GatherWorldBounds walks the list and asks each entry for
 * its bounds. A script function can flip the active flag, which neither the list nor the gathering
 * reads.
 */
#include "sim/CoIncluder.h"

#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "app/script/ScriptLibraries.h"
#include "core/Matrix.h"
#include "core/Quat.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <lua.hpp>

QUILL_RTTI_DEFINE(CoIncluder, Component, MemoryTag::Object, RTTICreate<CoIncluder>, &CoIncluder::DeclareAttributes,
                  nullptr)

namespace
{
Array<CoIncluder*>& Includers()
{
    // Built on the first call, so use from another file's static initialiser still finds a
    // constructed list.
    static Array<CoIncluder*> s_includers{MemoryTag::Entity};
    return s_includers;
}

// EnableIncluder(entity, enabled): a missing entity or includer does nothing. The entity reader
// may raise a script error, so it runs before anything with a destructor lives here.
int ScriptEnableIncluder(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Entity* entity = static_cast<Entity*>(Lua::GetRTTIObjectArg(state, 1, Entity::StaticType(), false));
    const bool enabled = lua_toboolean(state, 2) != 0;
    if (CoIncluder* includer = entity != nullptr ? entity->GetComponent<CoIncluder>() : nullptr)
        includer->SetActive(enabled);
    return 0;
}
} // namespace

void CoIncluder::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<OrientedBox3>("OBB", false, QUILL_MEMBER_POSITION(CoIncluder, m_box)));
    list.Add(new ReferenceAttribute<bool>("Active", false, QUILL_MEMBER_POSITION(CoIncluder, m_active)));
}

CoIncluder::CoIncluder()
{
    // Half a unit each way makes the default box one unit wide on each axis.
    m_box.halfExtents = vec3(0.5f, 0.5f, 0.5f);
}

CoIncluder::~CoIncluder()
{
    Unlist();
}

void CoIncluder::OnAttached()
{
    Includers().Add(this);
}

void CoIncluder::OnDetached()
{
    Unlist();
}

void CoIncluder::Unlist()
{
    // The second call, from the destructor after a detach, finds no entry and does nothing. The
    // removal moves the last entry into the gap, so list order is not stable.
    Array<CoIncluder*>& list = Includers();
    const s32 index = list.Find(this);
    if (index >= 0)
        list.RemoveAtSwap(u32(index));
}

Box3 CoIncluder::GetWorldBounds() const
{
    const Box3 local(-m_box.halfExtents, m_box.halfExtents);
    mat4 frame = m_box.frame;
    if (CoTransform* transform = GetTransform(this))
    {
        const Transform world = transform->GetWorldTransform();
        mat4 pose = quat::ToMatrix(world.rotation);
        pose.SetRow(3, world.position, 1.0f);
        // The box's own frame applies first, then the entity's pose, whose position sits in row 3.
        // Swapping the factors would apply the box's offset after the entity's rotation.
        frame = frame * pose;
    }
    return Box3::Transform(local, frame);
}

const Array<CoIncluder*>& CoIncluder::GetIncluders()
{
    return Includers();
}

void CoIncluder::GatherWorldBounds(Array<Box3>& out)
{
    const Array<CoIncluder*>& list = Includers();
    out.Resize(0);
    if (list.IsEmpty())
        return;
    // Rounds up to a multiple of four: 5 includers give 8, and 8 stay 8.
    const u32 padded = (list.Count() + 3u) & ~3u;
    out.Reserve(padded);
    for (CoIncluder* includer : list)
        out.Add(includer->GetWorldBounds());
    while (out.Count() < padded)
    {
        // A copy, so that Add is not handed a reference into the array it is growing.
        const Box3 first = out[0];
        out.Add(first);
    }
}

void CoIncluder::RegisterScriptFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunction(ScriptLibrary::Game, "EnableIncluder", &ScriptEnableIncluder);
}
