/*
 * Gives scripts one cutscene preview at a time, with functions to read and change what it shows.
 * Text or a resource name becomes a cutscene ref, which is stored as the manager's preview ref and
 * then either started or fast-forwarded without a start. The actor, control and light functions
 * find their entity through that stored ref, opening a CutsceneHelpers::Scope on its instance so
 * that role names and coordinates are taken in the preview's terms. The depth of field functions
 * need no preview and act on the main camera. The row of the last text cutscene is kept between
 * calls for the next text to release.
 */
#include "cutscene/CutscenePreview.h"

#include "app/script/LuaArgs.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/Log.h"
#include "core/Matrix.h"
#include "core/Quat.h"
#include "cutscene/CoDummyCutsceneControlEntity.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/CutsceneServices.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CoCamera.h"
#include "reflection/Any.h"
#include "reflection/Attribute.h"
#include "reflection/RTTIObject.h"
#include "reflection/TextInputDataStream.h"
#include "render/CoPointLight.h"
#include "render/CoProjectedLight.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>

// The "debug" functions check their arguments as the "cutscenes" ones do: a wrong count returns
// nothing, and functions that need a preview do nothing without one. A number that is not finite
// leaves the value it would set unchanged.

class Effect;

namespace
{
// The resource row of the last cutscene read from text; its registration goes with the next one.
u32 s_textRow = Rs_InstanceMgr::kNoRow;

// Looked up afresh on each call and null while no such descriptor is registered, so callers test
// the result.
const RsTypeDescriptor* CutsceneTypeOf() { return Rs_DescriptorRegistry::FindByName("Cutscene"); }

// Gives back the row but leaves s_textRow as it is, because RunCutsceneString passes the old
// number on as the row to use again. The caller must then store a new value, or the same row would
// be released twice.
void ReleaseTextRow()
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (s_textRow != Rs_InstanceMgr::kNoRow && rows && CutsceneTypeOf())
        rows->Release(s_textRow, CutsceneTypeOf());
}

// Both bounds are inclusive: (1, 2) accepts one or two arguments. The stack top equals the
// argument count just as long as nothing has been pushed yet, so this test belongs at the start of
// a function.
bool ArgCountIs(lua_State* state, int least, int most)
{
    const int count = lua_gettop(state);
    return count >= least && count <= most;
}

// Only numbers, and only finite ones.
bool FiniteArg(lua_State* state, int index, float& out)
{
    // The type is tested rather than converted, so a numeric string such as "1.5" is refused
    // although lua_tonumber would accept it.
    if (lua_type(state, index) != LUA_TNUMBER)
        return false;
    const float value = float(lua_tonumber(state, index));
    // Tested after the narrowing to float: 1e300 is finite as a Lua number but becomes infinite
    // here and is refused. On refusal the output keeps its old value.
    if (!std::isfinite(value))
        return false;
    out = value;
    return true;
}

// Goes through a local, so the field is written in one step and just when the argument passed.
// Setters rely on this to keep the old value for a bad argument.
void SetIfFinite(lua_State* state, int index, float& field)
{
    float value = 0.0f;
    if (FiniteArg(state, index, value))
        field = value;
}

// Lua copies the string, so callers may pass a local buffer. The return value is the number of
// results on the stack, ready to be returned by the script function.
int PushText(lua_State* state, const char* text)
{
    lua_pushstring(state, text);
    return 1;
}

// Pushes one result in both cases. A script can so tell a preview that could not be made, which
// gives nil, from a refused call, which gives no result.
int PushRefOrNil(lua_State* state, CutsceneRef* ref)
{
    if (ref)
        Lua::PushRTTIObject(state, ref);
    else
        lua_pushnil(state);
    return 1;
}

// A CoEffect that plays the effect resource of the path on the entity; the effects subsystem comes
// later in the build, so the component is made by its class name and given its "Effect" attribute.
void AddEffect(Entity* entity, const char* path)
{
    const RsTypeDescriptor* type = Rs_DescriptorRegistry::FindByName("Effect");
    // A missing type or an empty path gives the null handle, and then no component is made and the
    // entity stays without an effect.
    const u32 handle = type && path[0] != '\0' ? RsHandleWord::FromName(path, type) : RsHandleWord::kNull;
    Component* effect = RsHandleWord::IsValid(handle) ? Component::CreateByClassName(Name::Intern("CoEffect")) : nullptr;
    if (!effect)
        return;
    static const Name s_effect = Name::Intern("Effect");
    // The attribute is found by name at run time, since the component's class is not known here.
    // It is set before the component joins the entity, so the effect is already chosen when it is
    // added.
    if (const Attribute* attribute = Attribute::FindInList(s_effect, effect->GetType()->GetAttributes()))
        (void)attribute->SetFromAny(effect, Any::NewHolder(RsRef<Effect>(RsHandle(handle))));
    entity->AddComponent(effect);
}

// Each function that makes a preview ref calls this before making it, so the flag is already set
// while the ref is created.
void BeginPreviewMode()
{
    if (CutsceneHelpers* helpers = CutsceneHelpers::Get())
        helpers->preview = true;
}

// The instance's origin at the local player's position and rotation.
void PlaceAtPlayer(Cutscene& instance)
{
    // Without a player or a transform the instance keeps the origin it had.
    Entity* player = CutsceneServices::Get().GetLocalPlayer();
    CoTransform* transform = player ? player->GetTransform() : nullptr;
    if (!transform)
        return;
    instance.SetOriginRotation(Euler::FromMatrix(quat::ToMatrix(transform->GetWorldRotation())));
    instance.SetOriginPosition(transform->GetWorldPosition());
}

// The world a paused preview plays in: the main world when it is drawn, else the highest of the
// first three others that exists and is drawn, else the main world.
s32 DisplayedWorldIndex()
{
    CutsceneServices& services = CutsceneServices::Get();
    if (services.IsWorldDisplayed(0))
        return 0;
    SimulationManager* simulation = SimulationManager::Get();
    // Counts down so that the highest index wins: with world 0 hidden and worlds 1 and 2 both
    // existing and drawn, the result is 2.
    for (s32 index = 3; index >= 1; --index)
        if (simulation && simulation->GetWorld(u32(index)) && services.IsWorldDisplayed(index))
            return index;
    return 0;
}

// debug.RunCutsceneString and debug.RunCutsceneStringAtPlayer: (text) -> preview ref or nil.
int RunTextPreview(lua_State* state, bool atPlayer)
{
    CutsceneManager* manager = CutsceneManager::Get();
    if (!ArgCountIs(state, 1, 1) || lua_type(state, 1) != LUA_TSTRING || !manager)
        return 0;
    size_t length = 0;
    // The type test above keeps numbers out, which lua_tolstring would turn into strings in place.
    // The pointer stays good while the argument is on the stack, and that lasts until this
    // function returns.
    const char* text = lua_tolstring(state, 1, &length);
    manager->StopAllCutscenes(true);
    BeginPreviewMode();
    CutsceneRef* ref = CutscenePreview::RunCutsceneString(text, int(length));
    // Stored even when null, so a text that could not be read does not leave the earlier ref as
    // the preview.
    manager->SetPreviewRef(ref);
    if (!ref)
        return PushRefOrNil(state, nullptr);
    if (atPlayer)
        PlaceAtPlayer(*ref->instance);
    else
        CutsceneServices::Get().NotifyCutscenePreview(ref->instance->Name_.IsEmpty() ? "Preview"
                                                                                    : ref->instance->Name_.Text());
    manager->StartCutsceneRef(ref);
    return PushRefOrNil(state, ref);
}

int RunCutsceneStringScript(lua_State* state) { return RunTextPreview(state, false); }
int RunCutsceneStringAtPlayerScript(lua_State* state) { return RunTextPreview(state, true); }

// (text, seconds) -> preview ref or nil; the preview is not started.
int PreviewCutsceneAndPauseAtTimeScript(lua_State* state)
{
    CutsceneManager* manager = CutsceneManager::Get();
    if (!ArgCountIs(state, 2, 2) || lua_type(state, 1) != LUA_TSTRING || !manager)
        return 0;
    size_t length = 0;
    const char* text = lua_tolstring(state, 1, &length);
    // The type is not tested: a second argument that is no number reads as 0, and the preview then
    // advances by the closing half step alone.
    const float time = float(lua_tonumber(state, 2));
    manager->StopAllCutscenes(true);
    BeginPreviewMode();
    CutsceneRef* ref = CutscenePreview::RunCutsceneString(text, int(length));
    manager->SetPreviewRef(ref);
    if (!ref)
        return PushRefOrNil(state, nullptr);
    // Chosen before the advance, so that the steps below already run with this world. The ref is
    // not passed to StartCutsceneRef here, which leaves it paused at the time reached.
    ref->instance->worldIndex = DisplayedWorldIndex();
    CutscenePreview::AdvancePreview(time);
    return PushRefOrNil(state, ref);
}

// (cutscene [, atPlayer]) -> preview ref or nil.
int StartCutscenePreviewScript(lua_State* state)
{
    CutsceneManager* manager = CutsceneManager::Get();
    const RsTypeDescriptor* type = CutsceneTypeOf();
    if (!ArgCountIs(state, 1, 2) || lua_type(state, 1) != LUA_TSTRING || !manager || !type)
        return 0;
    const u32 handle = RsHandleWord::FromName(lua_tostring(state, 1), type);
    // A name without a valid handle returns before anything is stopped, so a preview that is
    // running goes on.
    if (!RsHandleWord::IsValid(handle))
        return 0;
    // Stops just the preview before it, where the text functions stop all cutscenes.
    if (CutsceneRef* previous = manager->GetPreviewRef())
        manager->StopCutscene(previous, true);
    BeginPreviewMode();
    CutsceneRef* ref = manager->CreateCutsceneRef(handle, false);
    manager->SetPreviewRef(ref);
    if (!ref)
        return PushRefOrNil(state, nullptr);
    if (Lua::GetBool(state, 2))
        PlaceAtPlayer(*ref->instance);
    manager->StartCutsceneRef(ref);
    return PushRefOrNil(state, ref);
}

int SetPreviewCutscenePlayForeverScript(lua_State* state)
{
    // The preview ref is used below without a null test, on the strength of IsPreviewActive. Both
    // fields are set on the instance, so they last for this preview and do not carry over to the
    // next one.
    CutsceneManager* manager = CutsceneManager::Get();
    if (lua_gettop(state) != 0 || !manager || !manager->IsPreviewActive())
        return 0;
    Cutscene* instance = manager->GetPreviewRef()->instance;
    instance->playForever = true;
    instance->skippable = false;
    return 0;
}

// The entity a role names for the editor: the camera and the controlled dummy by their own
// names, any other role as the preview binds it.
Entity* PreviewEntity(const Name& role, bool& isCamera)
{
    static const Name camera = Name::Intern("camera");
    static const Name global = Name::Intern("global");
    CutsceneManager* manager = CutsceneManager::Get();
    isCamera = false;
    if (role == camera)
    {
        // Without a main camera the role falls through to the ordinary actor lookup, and isCamera
        // stays false. The "global" role falls through in the same way when no entity is under
        // control.
        if (Entity* entity = CameraManager::Get().GetMainCamera())
        {
            isCamera = true;
            return entity;
        }
    }
    if (role == global && manager && manager->IsDebugControlActive())
        if (Entity* entity = manager->GetControlledEntity())
            return entity;
    CutsceneRef* preview = manager ? manager->GetPreviewRef() : nullptr;
    // FindActor resolves the role in the scoped instance, so the scope has to be open during the
    // call. Without a preview it is opened on null.
    CutsceneHelpers::Scope scope(preview ? preview->instance : nullptr);
    return CutsceneHelpers::FindActor(role);
}

// The entity's place in the preview's space; the camera's stays in world space without a preview.
bool PreviewPlace(const Name& role, vec3& position, quat& rotation)
{
    bool isCamera = false;
    Entity* entity = PreviewEntity(role, isCamera);
    CutsceneManager* manager = CutsceneManager::Get();
    CutsceneRef* preview = manager ? manager->GetPreviewRef() : nullptr;
    // The scope that PreviewEntity opened ended with that call, so the conversion needs one of its
    // own.
    CutsceneHelpers::Scope scope(preview ? preview->instance : nullptr);
    return CutsceneHelpers::WorldToCutscene(entity, position, rotation);
}

// (role) -> "x, y, z" of the position, or of the orientation in Euler degrees; "" without an entity.
int PushActorPlace(lua_State* state, bool orientation)
{
    if (!ArgCountIs(state, 1, 1))
        return 0;
    Name role;
    (void)Lua::GetNameArg(state, 1, role);
    vec3 position;
    quat rotation;
    if (!PreviewPlace(role, position, rotation))
        return PushText(state, "");
    // The angles take the place of the position, so that both script functions share one text
    // format.
    if (orientation)
    {
        const Euler angles = Euler::FromMatrix(quat::ToMatrix(rotation));
        position = vec3(angles.x, angles.y, angles.z);
    }
    char text[96];
    // The separator is a comma and a space, unlike the bare commas of the camera and light texts:
    // (1, 2.5, -3) gives "1.000000, 2.500000, -3.000000".
    std::snprintf(text, sizeof(text), "%f, %f, %f", double(position.x), double(position.y), double(position.z));
    return PushText(state, text);
}

int GetCutsceneActorPositionScript(lua_State* state) { return PushActorPlace(state, false); }
int GetCutsceneActorOrientationScript(lua_State* state) { return PushActorPlace(state, true); }

// (role) -> found, "".
int ControlCutsceneEntityScript(lua_State* state)
{
    CutsceneManager* manager = CutsceneManager::Get();
    if (!ArgCountIs(state, 1, 1) || !manager)
        return 0;
    Name role;
    (void)Lua::GetNameArg(state, 1, role);
    bool isCamera = false;
    // An inactive preview counts as "not found" and still returns both results. Control that was
    // begun earlier is left alone when nothing is found.
    Entity* entity = manager->IsPreviewActive() ? PreviewEntity(role, isCamera) : nullptr;
    if (entity)
        manager->BeginDebugControl(entity);
    lua_pushboolean(state, entity ? 1 : 0);
    lua_pushstring(state, "");
    return 2;
}

// (x, y, z, rx, ry, rz [, effect]) -> false, "": a dummy entity placed in the preview's space.
int ControlCutsceneDummyEntityScript(lua_State* state)
{
    CutsceneManager* manager = CutsceneManager::Get();
    SimulationManager* simulation = SimulationManager::Get();
    if (!ArgCountIs(state, 6, 7) || !manager)
        return 0;
    SimWorld* world = simulation ? simulation->GetWorld(2) : nullptr;
    if (manager->IsPreviewActive() && world)
    {
        // Starts at zero, so an argument that is not a finite number places the dummy at 0 on that
        // axis or angle.
        float values[6] = {};
        for (int i = 0; i < 6; ++i)
            SetIfFinite(state, i + 1, values[i]);
        Entity* dummy = Entity::Create(Name::Intern("Cutscene_DebugControlEntity"), world, nullptr);
        if (dummy)
        {
            // The transform goes on before PlaceEntity is called, since the dummy is created bare
            // and its place is kept in that component.
            dummy->AddComponent(static_cast<Component*>(Component::CreateByClassName(CoTransform::StaticType()->GetName())));
            dummy->AddComponent(static_cast<Component*>(
                Component::CreateByClassName(CoDummyCutsceneControlEntity::StaticType()->GetName())));
            // PlaceEntity reads the six values in the space of the scoped instance, so the scope
            // must stay open until the dummy is placed.
            CutsceneHelpers::Scope scope(manager->GetPreviewRef()->instance);
            CutsceneHelpers::PlaceEntity(vec3(values[0], values[1], values[2]), dummy,
                                         Euler(values[3], values[4], values[5]));
            // With six arguments index 7 lies past the top of the stack, where lua_type reports no
            // value, so the effect is left out.
            if (lua_type(state, 7) == LUA_TSTRING)
                AddEffect(dummy, lua_tostring(state, 7));
            manager->BeginDebugControl(dummy);
        }
    }
    // The results are fixed: false and an empty string come back with or without a dummy.
    lua_pushboolean(state, 0);
    lua_pushstring(state, "");
    return 2;
}

int EndCutsceneEntityControlScript(lua_State* state)
{
    CutsceneManager* manager = CutsceneManager::Get();
    if (lua_gettop(state) == 0 && manager)
        manager->EndDebugControl();
    return 0;
}

// Null both when there is no camera entity and when the entity has no CoCamera.
CoCamera* MainCamera()
{
    Entity* camera = CameraManager::Get().GetMainCamera();
    return camera ? camera->GetComponent<CoCamera>() : nullptr;
}

int GetCameraDOFParamsScript(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    const CoCamera* camera = MainCamera();
    if (!camera)
        return PushText(state, "");
    char text[160];
    // The order is a contract with the setter, which takes its five arguments in the same
    // sequence.
    std::snprintf(text, sizeof(text), "%f,%f,%f,%f,%f", double(camera->DOFNearPlane), double(camera->DOFFarPlane),
                  double(camera->DOFFocusPlane), double(camera->DOFFocusedRange), double(camera->DOFBlurScale));
    return PushText(state, text);
}

// Five values in the getter's order, each applied through the camera when above 0.
int SetCameraDOFParamsScript(lua_State* state)
{
    CoCamera* camera = ArgCountIs(state, 5, 5) ? MainCamera() : nullptr;
    if (!camera)
        return 0;
    // One variable serves all five arguments. A refused argument leaves the previous number in it,
    // but the && then stops the test, so that number is not applied a second time.
    float value = 0.0f;
    if (FiniteArg(state, 1, value) && value > 0.0f)
        camera->SetDOFNearPlane(value);
    if (FiniteArg(state, 2, value) && value > 0.0f)
        camera->SetDOFFarPlane(value);
    if (FiniteArg(state, 3, value) && value > 0.0f)
        camera->SetDOFFocusPlane(value);
    // Written straight to the field, while the other four values go through setters. Zero and
    // negative numbers leave the camera's value as it is.
    if (FiniteArg(state, 4, value) && value > 0.0f)
        camera->DOFFocusedRange = value;
    if (FiniteArg(state, 5, value) && value > 0.0f)
        camera->SetDOFBlurScale(value);
    return 0;
}

// Looks the role up as an actor directly, without the special "camera" and "global" cases of
// PreviewEntity. The result is null when the role has no entity or the entity has no light of the
// asked type.
template <class Light>
Light* PreviewLight(lua_State* state)
{
    Name role;
    (void)Lua::GetNameArg(state, 1, role);
    CutsceneManager* manager = CutsceneManager::Get();
    CutsceneRef* preview = manager ? manager->GetPreviewRef() : nullptr;
    CutsceneHelpers::Scope scope(preview ? preview->instance : nullptr);
    Entity* entity = CutsceneHelpers::FindActor(role);
    return entity ? entity->GetComponent<Light>() : nullptr;
}

// The thirteen values of a point light, in the order the editor reads and writes them.
void PointLightFields(CoPointLight& light, float* fields[13])
{
    // These point into the component, so writing through them changes the light at once. Both
    // script functions use this order: Brightness is fields[3], the fourth value of the getter's
    // text and argument 5 of the setter.
    float* order[13] = {&light.Color.x,     &light.Color.y,          &light.Color.z,     &light.Brightness,
                        &light.FlickerRate, &light.FlickerScale,     &light.InnerColor.x, &light.InnerColor.y,
                        &light.InnerColor.z, &light.InnerBrightness, &light.InnerRadius, &light.OuterRadius,
                        &light.ShadowAttenuation};
    // The size is taken from the local array, because the parameter is really a pointer and its
    // sizeof would cover a single pointer.
    std::memcpy(fields, order, sizeof(order));
}

int GetPointLightPropertiesScript(lua_State* state)
{
    CoPointLight* light = ArgCountIs(state, 1, 1) ? PreviewLight<CoPointLight>(state) : nullptr;
    // The count is tested again because a null light has two causes: a wrong count returns
    // nothing, and a role without a light returns an empty string.
    if (!ArgCountIs(state, 1, 1))
        return 0;
    if (!light)
        return PushText(state, "");
    float* fields[13];
    PointLightFields(*light, fields);
    char text[512];
    int used = 0;
    for (int i = 0; i < 13; ++i)
        used += std::snprintf(text + used, sizeof(text) - size_t(used), i == 0 ? "%f" : ",%f", double(*fields[i]));
    return PushText(state, text);
}

// (role, 14 numbers): the first thirteen as the getter gives them; the fourteenth is ignored.
int SetPointLightPropertiesScript(lua_State* state)
{
    CoPointLight* light = ArgCountIs(state, 15, 15) ? PreviewLight<CoPointLight>(state) : nullptr;
    if (!light)
        return 0;
    float* fields[13];
    PointLightFields(*light, fields);
    // Lua indices start at 1 and the role takes the first, so value i is argument i + 2: the loop
    // reads arguments 2 to 14 and leaves 15 alone.
    for (int i = 0; i < 13; ++i)
        SetIfFinite(state, i + 2, *fields[i]);
    return 0;
}

int GetProjectedLightPropertiesScript(lua_State* state)
{
    if (!ArgCountIs(state, 1, 1))
        return 0;
    CoProjectedLight* light = PreviewLight<CoProjectedLight>(state);
    if (!light)
        return PushText(state, "");
    const vec3 projection = light->GetProjectionVector();
    const vec3 up = light->GetUpVector();
    const RsRef<Texture> texture = light->Texture_;
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    // Stays null for a light without a texture, which makes the last item of the text empty while
    // its comma remains.
    const char* name = texture.IsValid() && rows ? rows->GetResourceName(texture.GetRow()) : nullptr;
    char text[640];
    std::snprintf(text, sizeof(text), "%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%s", double(projection.x),
                  double(projection.y), double(projection.z), double(up.x), double(up.y), double(up.z),
                  double(light->GetDiameter()), double(light->Color.x), double(light->Color.y),
                  double(light->Color.z), double(light->Brightness), name ? name : "");
    return PushText(state, text);
}

// The squared length decides: a zero vector, a NaN or a length that overflows gives the fallback.
// (0, 0, 2) gives (0, 0, 1), while a component of 1e20 squares to infinity in float and is
// refused.
vec3 NormalizedOr(const vec3& value, const vec3& fallback)
{
    return value.LengthSquared() > 0.0f && std::isfinite(value.LengthSquared()) ? vec3::GetNormalized(value)
                                                                                : fallback;
}

// (role, 12 numbers, texture path): the directions normalised, the twelfth number ignored.
int SetProjectedLightPropertiesScript(lua_State* state)
{
    CoProjectedLight* light = ArgCountIs(state, 14, 14) ? PreviewLight<CoProjectedLight>(state) : nullptr;
    if (!light)
        return 0;
    // Starts from the current values, so that a bad argument keeps its old component. With a
    // projection of (0, 0, 1) and the arguments 3, NaN and 4, the vector becomes (3, 0, 4) and is
    // stored as (0.6, 0, 0.8).
    vec3 projection = light->GetProjectionVector();
    vec3 up = light->GetUpVector();
    float diameter = light->GetDiameter();
    SetIfFinite(state, 2, projection.x);
    SetIfFinite(state, 3, projection.y);
    SetIfFinite(state, 4, projection.z);
    SetIfFinite(state, 5, up.x);
    SetIfFinite(state, 6, up.y);
    SetIfFinite(state, 7, up.z);
    SetIfFinite(state, 8, diameter);
    SetIfFinite(state, 9, light->Color.x);
    SetIfFinite(state, 10, light->Color.y);
    SetIfFinite(state, 11, light->Color.z);
    SetIfFinite(state, 12, light->Brightness);
    light->SetProjectionVector(NormalizedOr(projection, light->GetProjectionVector()));
    light->SetUpVector(NormalizedOr(up, light->GetUpVector()));
    light->SetDiameter(diameter);
    const RsTypeDescriptor* type = Rs_DescriptorRegistry::FindByName("Texture");
    // The path is argument 14, after the role and twelve numbers, though the getter's text has
    // eleven numbers before it. The texture is set on each accepted call: an empty path or a value
    // that is not a string clears it, so keeping a texture means passing its path again.
    const char* path = lua_type(state, 14) == LUA_TSTRING ? lua_tostring(state, 14) : "";
    const u32 handle = path[0] != '\0' && type ? RsHandleWord::FromName(path, type) : RsHandleWord::kNull;
    light->SetTexture(RsRef<Texture>(RsHandle(handle)));
    return 0;
}

// The strings are the names scripts call, so renaming one breaks its callers, while the C++
// functions may be renamed freely.
const ScriptFunctionEntry kPreviewEntries[] = {
    {"PreviewCutsceneAndPauseAtTime", &PreviewCutsceneAndPauseAtTimeScript},
    {"RunCutsceneStringAtPlayer", &RunCutsceneStringAtPlayerScript},
    {"RunCutsceneString", &RunCutsceneStringScript},
    {"SetPreviewCutscenePlayForever", &SetPreviewCutscenePlayForeverScript},
    {"GetCutsceneActorPosition", &GetCutsceneActorPositionScript},
    {"GetCutsceneActorOrientation", &GetCutsceneActorOrientationScript},
    {"ControlCutsceneEntity", &ControlCutsceneEntityScript},
    {"ControlCutsceneDummyEntity", &ControlCutsceneDummyEntityScript},
    {"EndCutsceneEntityControl", &EndCutsceneEntityControlScript},
    {"GetCameraDOFParams", &GetCameraDOFParamsScript},
    {"SetCameraDOFParams", &SetCameraDOFParamsScript},
    {"GetPointLightProperties", &GetPointLightPropertiesScript},
    {"SetPointLightProperties", &SetPointLightPropertiesScript},
    {"GetProjectedLightProperties", &GetProjectedLightPropertiesScript},
    {"SetProjectedLightProperties", &SetProjectedLightPropertiesScript},
    {"StartCutscenePreview", &StartCutscenePreviewScript},
};
} // namespace

// Owns the object it reads until the registration succeeds; each earlier failure deletes it here.
CutsceneRef* CutscenePreview::RunCutsceneString(const char* text, int length)
{
    CutsceneManager* manager = CutsceneManager::Get();
    if (!text || length <= 0 || !manager)
        return nullptr;
    TextInputDataStream stream(text, length);
    RTTIObject* object = nullptr;
    const bool read = RTTIObject::CreateFromStream(stream, object, Cutscene::StaticType());
    // Only a whole cutscene: a text with any error is dropped with what was read of it.
    if (!read || !object || stream.HasErrors() || !RTTIType::IsKindOf(object->GetType(), Cutscene::StaticType()))
    {
        // The object may be null or partly read at this point, and delete accepts both. The
        // previous text's row has not been touched yet, so a bad text leaves that cutscene
        // registered.
        delete object;
        return nullptr;
    }
    auto* cutscene = static_cast<Cutscene*>(object);
    // Prepared before it is registered, so no ref can be made from an unprepared cutscene.
    cutscene->Prepare();
    ReleaseTextRow();
    const RsRef<Cutscene> handle = Cutscene::RegisterAsResource(cutscene, s_textRow);
    if (!handle.IsValid())
    {
        delete cutscene;
        // The old row was released above. Forgetting its number keeps the next call from releasing
        // it again.
        s_textRow = Rs_InstanceMgr::kNoRow;
        return nullptr;
    }
    s_textRow = handle.GetRow();
    return manager->CreateCutsceneRef(handle.GetWord(), false);
}

void CutscenePreview::AdvancePreview(float time)
{
    CutsceneManager* manager = CutsceneManager::Get();
    CutsceneHelpers* helpers = CutsceneHelpers::Get();
    CutsceneRef* preview = manager ? manager->GetPreviewRef() : nullptr;
    const s32 state = manager ? manager->GetState(preview) : -1;
    // NaN has to be caught here: it would fail both comparisons below, giving no whole steps but
    // still running the closing half step.
    if (!helpers || state < 0 || state > CutsceneManager::kPlaying || std::isnan(time))
        return;
    // A preview of 20 s may go to 80 s, so a request for 500 s runs 2400 steps. The bound also
    // stops an infinite time and keeps the step count within u32.
    const float limit = preview->GetDuration() + kAdvanceSlack;
    if (time > limit)
    {
        Log::Get().Printf(kLogGame, kLogWarning, "cutscene preview: %g s is past the preview's end; advancing %g s",
                          double(time), double(limit));
        time = limit;
    }
    helpers->advancing = true;
    {
        CutsceneHelpers::Scope scope(preview->instance);
        // Counted in whole steps, so that a time of n steps runs exactly n of them.
        const u32 steps = time > 0.0f ? u32(std::ceil(time / kAdvanceStep - 0.0001f)) : 0;
        for (u32 step = 0; step < steps; ++step)
            preview->instance->UpdatePlayback(kAdvanceStep);
        // Runs for a time of zero or less too, so the commands at the very start get one update.
        // After a request for 1 s the playback stands at about 1.017 s.
        preview->instance->UpdatePlayback(kAdvanceStep * 0.5f);
    }
    // Cleared after the last step, so that normal playback does not go on under the fast-forward
    // flag. There must be no return between setting and clearing it.
    helpers->advancing = false;
}

void CutscenePreview::RegisterScriptFunctions()
{
    // Later calls do nothing, so the entries are not appended to the debug library twice.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Debug, kPreviewEntries);
}
