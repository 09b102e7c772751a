/*
 * Lets scripts wait for an animation or a cutscene to end. PlayAnimWithNotification builds a blend
 * node, hooks an AnimCompleteNotification to it as both listeners and puts it on the skeleton's
 * stack. The node's callbacks only record a result and let the node go; the next Update does the
 * firing. The cutscene notification listens to the cutscene manager and fires straight from its
 * callback. Register adds the script functions and must run before scripts can call them.
 */
#include "game/missions/PlaybackNotifications.h"

#include "anim/blend/BlendNode_Control.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "anim/data/AnimResource.h"
#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/Entity.h"

#include <lua.hpp>

QUILL_RTTI_DEFINE(AnimCompleteNotification, GameNotification, MemoryTag::Object, nullptr,
                  &AnimCompleteNotification::DeclareAttributes, &AnimCompleteNotification::LuaMethods)
QUILL_RTTI_DEFINE(CutsceneCompleteNotification, GameNotification, MemoryTag::Object, nullptr, nullptr,
                  &GameNotification::LuaMethods)

namespace
{
// The defaults of PlayAnimWithNotification's optional arguments.
constexpr s32 kDefaultAnimLayer = 7;
constexpr float kDefaultBlendTime = 0.1f;
constexpr u32 kRootMotionFlags = 3;

// The argument at index when present and not nil.
bool Given(lua_State* state, int count, int index)
{
    return count >= index && !lua_isnil(state, index);
}

// A missing, nil or negative time gives the default of 0.1; 0 is kept as 0.
float BlendTime(lua_State* state, int count, int index)
{
    const float seconds = Given(state, count, index) ? float(lua_tonumber(state, index)) : -1.0f;
    return seconds < 0.0f ? kDefaultBlendTime : seconds;
}

// (entity, animation [, layer [, blend-in [, loop [, root motion [, hold [, node name [, blend-out
// [, speed]]]]]]]]): plays the animation on the entity's skeleton and answers a notification of its
// end; nothing without a skeleton or an animation that names a resource.
int ScriptPlayAnimWithNotification(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count < 2 || count > 10)
        return 0;
    auto* entity = static_cast<Entity*>(Lua::GetRTTIObjectArg(state, 1, Entity::StaticType(), false));
    const u32 handle = Lua::GetResourceArg(state, 2, &Rs_BuiltinType(RsBuiltinType::AnimResource));
    // A nil skips an argument: (entity, animation, nil, 0.5) plays on layer 7 with a blend-in of
    // 0.5.
    const s32 layer = Given(state, count, 3) ? s32(lua_tonumber(state, 3)) : kDefaultAnimLayer;
    const float blendIn = BlendTime(state, count, 4);
    const bool loop = Given(state, count, 5) && lua_toboolean(state, 5) != 0;
    // On by default, unlike loop and hold: only an explicit false turns root motion off.
    const bool rootMotion = !Given(state, count, 6) || lua_toboolean(state, 6) != 0;
    const bool hold = Given(state, count, 7) && lua_toboolean(state, 7) != 0;
    const char* nodeName =
        Given(state, count, 8) && lua_type(state, 8) == LUA_TSTRING ? lua_tostring(state, 8) : "Root";
    const float blendOut = BlendTime(state, count, 9);
    const float speed = Given(state, count, 10) ? float(lua_tonumber(state, 10)) : 1.0f;

    CoSkeleton* skeleton = entity != nullptr ? entity->GetComponent<CoSkeleton>() : nullptr;
    BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendStack() : nullptr;
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    // Everything that can fail is tested before the node and the notification are allocated, so an
    // early return leaves neither behind.
    if (stack == nullptr || rows == nullptr || !RsHandle(handle).IsValid())
        return 0;
    auto* clip = static_cast<AnimResource*>(rows->Request(
        RsHandle(handle).GetRow(), &Rs_BuiltinType(RsBuiltinType::AnimResource), 1000, false, true, false));
    if (clip == nullptr)
        return 0;
    auto* node = new BlendNode_Control(clip, loop, Name::Intern(nodeName), rootMotion ? kRootMotionFlags : 0, false);
    node->holdAtEnd = hold ? 1 : 0;
    node->playRate = speed;
    // Set after construction, because hasLoopWindow is read from the node itself.
    node->loopInWindow = loop && node->hasLoopWindow ? 1 : 0;
    auto* notification = new AnimCompleteNotification(node);
    // Both listeners are set before the node joins the stack, so an end or a removal from then on
    // reaches the notification.
    node->completeListener = notification;
    node->deleteListener = notification;
    stack->AddBlendNode(layer, node, blendIn, blendOut, -1.0f);
    Lua::PushRTTIObject(state, notification);
    return 1;
}

// (cutscene): any reflected object; one that is not a cutscene gives a notification that never fires.
int ScriptCreateCutsceneCompleteNotification(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    // With no type asked for, any reflected object is accepted; the cast then turns one of another
    // class into null.
    RTTIObject* object = Lua::GetRTTIObjectArg(state, 1, nullptr, true);
    Lua::PushRTTIObject(state, new CutsceneCompleteNotification(DynamicCast<CutsceneRef>(object)));
    return 1;
}

int LuaGetAnimFraction(lua_State* state)
{
    // Called on an object of another class, the cast gives null and the script gets no value.
    auto* notification = DynamicCast<AnimCompleteNotification>(Lua::GetRTTIObjectArg(state, 1, nullptr, false));
    if (notification == nullptr)
        return 0;
    lua_pushnumber(state, notification->GetAnimFraction());
    return 1;
}
} // namespace

AnimCompleteNotification::AnimCompleteNotification(BlendNode_Control* node) : m_node(node)
{
}

AnimCompleteNotification::~AnimCompleteNotification()
{
    // The empty result unhooks from the node without recording an end. If the node ended earlier,
    // m_node is already null and nothing happens.
    LetGo("");
}

void AnimCompleteNotification::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Name>("Result", false, QUILL_MEMBER_POSITION(AnimCompleteNotification, m_result)));
}

void AnimCompleteNotification::LuaMethods(Array<LuaMethod>& methods)
{
    GameNotification::LuaMethods(methods);
    methods.Add(LuaMethod{"GetAnimFraction", &LuaGetAnimFraction});
}

// The first end wins: after "Complete" the node is no longer held, so its later deletion cannot
// change the result to "Deleted". The listener slots are cleared only while they still point here,
// so a listener set later by someone else is kept.
void AnimCompleteNotification::LetGo(const char* result)
{
    if (m_node == nullptr)
        return;
    if (m_node->completeListener == this)
        m_node->completeListener = nullptr;
    if (m_node->deleteListener == this)
        m_node->deleteListener = nullptr;
    m_node = nullptr;
    if (result[0] != '\0')
        m_result = Name::Intern(result);
}

bool AnimCompleteNotification::OnNodeDeleted(BlendNode* node)
{
    (void)node;
    LetGo("Deleted");
    return true;
}

void AnimCompleteNotification::OnNodeComplete(BlendNode* node)
{
    (void)node;
    LetGo("Complete");
}

float AnimCompleteNotification::GetAnimFraction() const
{
    return m_node != nullptr ? m_node->GetPhase() : -1.0f;
}

void AnimCompleteNotification::Update(float dt)
{
    (void)dt;
    // An empty result means the node is still running or its end was already handled.
    if (m_result.IsEmpty())
        return;
    // An end that arrives while the notification is inactive is dropped, not kept for later. The
    // result is cleared only after Fire, so "Result" can be read while it fires, and one end fires
    // once.
    if (IsActive())
        Fire();
    m_result = Name();
}

CutsceneCompleteNotification::CutsceneCompleteNotification(CutsceneRef* cutscene)
{
    ref = cutscene;
    CutsceneManager* manager = CutsceneManager::Get();
    // m_listening turns true only when the notification was really added, and the destructor
    // relies on that.
    if (cutscene != nullptr && manager != nullptr)
    {
        manager->AddListener(this);
        m_listening = true;
    }
}

CutsceneCompleteNotification::~CutsceneCompleteNotification()
{
    if (CutsceneManager* manager = CutsceneManager::Get(); manager != nullptr && m_listening)
        manager->RemoveListener(this);
}

void CutsceneCompleteNotification::OnCutsceneFinished()
{
    // The manager drops the listener itself, so the flag is cleared to keep the destructor from
    // removing it again. This comes before Fire, so code run by it already sees IsListening() as
    // false.
    m_listening = false;
    Fire();
}

void PlaybackNotifications::Register()
{
    static bool s_done = false;
    // Later calls do nothing, so the functions are not appended twice.
    if (s_done)
        return;
    s_done = true;
    (void)AnimCompleteNotification::StaticType();
    (void)CutsceneCompleteNotification::StaticType();
    // Two script names lead to the same cutscene function, so a change to it affects both.
    static const ScriptFunctionEntry kEntries[] = {
        {"PlayAnimWithNotification", &ScriptPlayAnimWithNotification},
        {"CreateCutsceneCompleteNotification", &ScriptCreateCutsceneCompleteNotification},
        {"NotifyOnCutsceneDone", &ScriptCreateCutsceneCompleteNotification},
    };
    AppendScriptFunctions(ScriptLibrary::Game, kEntries);
}
