/*
 * Makes debug lines and spheres as entities of the debug world and remembers them in one list. The
 * script functions unpack their Lua arguments and call the DebugShapes functions, which get a
 * placed entity from CreateShape and then set up its render component. CreateShape enters the
 * entity in the list, and Clear destroys what is left of the list and empties it.
 */
#include "effects/DebugShapes.h"

#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/Array.h"
#include "core/EntityRef.h"
#include "reflection/WorldType.h"
#include "sim/CoDebugRender.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "world/DomainManager.h"

#include <lua.hpp>

namespace
{
// Built on the first call, so it does not depend on the order in which static objects are set up.
Array<EntityRef>& ShapeList()
{
    static Array<EntityRef> s_shapes(MemoryTag::Debug);
    return s_shapes;
}

// A new shape entity placed at `at`, with its debug render component; null without the debug world.
CoDebugRender* CreateShape(const vec3& at)
{
    SimulationManager* manager = SimulationManager::Get();
    SimWorld* world = manager ? manager->GetWorld(u32(WorldType::WORLD_Debug)) : nullptr;
    if (!world)
        return nullptr;
    Entity* entity = Entity::Create(Name::Intern("DebugRenderEntity"), world, DomainManager::FindDomain(Name::Intern("Debug")));
    if (!entity)
        return nullptr;
    auto* transform = static_cast<CoTransform*>(Component::CreateByClassName(CoTransform::StaticType()->GetName()));
    auto* render = static_cast<CoDebugRender*>(Component::CreateByClassName(CoDebugRender::StaticType()->GetName()));
    if (transform)
        entity->AddComponent(transform);
    if (render)
        entity->AddComponent(render);
    if (transform)
        transform->SetWorldPosition(at);
    // The list holds references and not pointers, because a shape may be destroyed elsewhere
    // before Clear comes to it. The entity is listed even when its render component could not be
    // made and null is returned, so Clear still removes it.
    EntityRef handle;
    EntityRef::FromObject(entity, handle);
    ShapeList().Add(handle);
    return render;
}

float NumberOr(lua_State* state, int index, float fallback)
{
    // Covers both a missing argument and an explicit nil, so a script can pass nil to skip one and
    // still give a later one.
    return lua_isnoneornil(state, index) ? fallback : Lua::GetFloat(state, index);
}

vec3 VectorAt(lua_State* state, int first)
{
    return vec3(Lua::GetFloat(state, first), Lua::GetFloat(state, first + 1), Lua::GetFloat(state, first + 2));
}

// White when the first of the three is missing or nil.
vec3 ColourAt(lua_State* state, int first)
{
    return lua_isnoneornil(state, first) ? vec3(1.0f, 1.0f, 1.0f) : VectorAt(state, first);
}

// CreateDebugLine (start x, y, z, end x, y, z [, colour r, g, b])
int ScriptCreateDebugLine(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count < 6 || count > 9)
        return 0;
    // The vectors start at arguments 1, 4 and 7. Six arguments give a white line.
    Lua::PushRTTIObject(state, DebugShapes::CreateLine(VectorAt(state, 1), VectorAt(state, 4), ColourAt(state, 7)));
    return 1;
}

// CreateDebugSphere (centre x, y, z [, radius [, colour r, g, b [, alpha]]])
int ScriptCreateDebugSphere(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count < 3 || count > 8)
        return 0;
    // Radius is argument 4, the colour 5 to 7 and alpha 8. CreateDebugSphere(0, 0, 0) gives an
    // opaque white sphere of radius 1.
    Lua::PushRTTIObject(state, DebugShapes::CreateSphere(VectorAt(state, 1), NumberOr(state, 4, 1.0f),
                                                         ColourAt(state, 5), NumberOr(state, 8, 1.0f)));
    return 1;
}

int ScriptClearDebugEntities(lua_State* state)
{
    (void)state;
    DebugShapes::Clear();
    return 0;
}
} // namespace

Entity* DebugShapes::CreateLine(const vec3& start, const vec3& end, const vec3& colour)
{
    CoDebugRender* render = CreateShape(start);
    if (!render)
        return nullptr;
    render->SetLineStart(vec3(0.0f, 0.0f, 0.0f));
    // The line's points are relative to the entity, which already stands at the start: from (1, 0,
    // 0) to (4, 0, 0) the end is stored as (3, 0, 0).
    render->SetLineEnd(end - start);
    render->SetRenderType(RT_Line);
    render->SetColor(colour);
    return render->GetOwner();
}

Entity* DebugShapes::CreateSphere(const vec3& centre, float radius, const vec3& colour, float alpha)
{
    CoDebugRender* render = CreateShape(centre);
    if (!render)
        return nullptr;
    render->SetBoxSize(vec3(0.0f, 0.0f, 0.0f)); // no extent; it names the shape a box, so first
    render->SetRenderType(RT_Sphere);
    render->SetRadius(radius);
    render->SetColour(vec4(colour.x, colour.y, colour.z, alpha));
    return render->GetOwner();
}

void DebugShapes::Clear()
{
    for (EntityRef& shape : ShapeList())
    {
        // An index of -1 marks a reference that was not bound to an entity. One whose entity is
        // gone gives null, and an entity already on its way out is not destroyed twice.
        Entity* entity = shape.Index() != -1 ? shape.Get() : nullptr;
        if (entity && !entity->IsDestroyPending())
            entity->Destroy();
    }
    ShapeList().Free();
}

u32 DebugShapes::GetCount()
{
    // Counts entries, not living entities: a shape destroyed elsewhere stays in the number until
    // Clear.
    return ShapeList().Count();
}

void DebugShapes::RegisterScriptFunctions()
{
    static bool s_registered = false;
    // Keeps a repeated call from appending the three functions to the library again.
    if (s_registered)
        return;
    s_registered = true;
    const ScriptFunctionEntry functions[] = {
        {"CreateDebugLine", &ScriptCreateDebugLine},
        {"CreateDebugSphere", &ScriptCreateDebugSphere},
        {"ClearDebugEntities", &ScriptClearDebugEntities},
    };
    AppendScriptFunctions(ScriptLibrary::Debug, functions);
}
