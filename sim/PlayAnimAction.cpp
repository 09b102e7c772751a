#include "sim/PlayAnimAction.h"

#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "app/script/ScriptLibraries.h"
#include "sim/Component.h"
#include "sim/Entity.h"

#include <lua.hpp>

QUILL_RTTI_DEFINE(PlayAnimAction, Action, MemoryTag::Entity, RTTICreate<PlayAnimAction>, nullptr, nullptr)

PlayAnimAction::PlayAnimAction() : m_done(true)
{
    m_playback.nodeName = Name::Intern("Root");
}

PlayAnimAction::PlayAnimAction(RsRef<AnimResource> animation, Entity* target, s32 layer)
{
    m_playback.animation = animation;
    m_playback.nodeName = Name::Intern("Root");
    m_playback.layer = layer;
    EntityRef::FromObject(target, m_target);
    RequestAnimation();
}

PlayAnimAction::PlayAnimAction(RsRef<AnimResource> animation, s32 loopCount, s32 layer) : m_loopCount(loopCount)
{
    m_playback.animation = animation;
    m_playback.nodeName = Name::Intern("Root");
    m_playback.layer = layer;
    RequestAnimation();
}

void PlayAnimAction::RequestAnimation()
{
    // Asked for as the action is made, so that it is there when the action starts: a start never
    // waits for a load inside the simulation's step.
    if (m_playback.animation.IsValid())
        (void)ActionBodyHooks::Get().RequestAnimation(m_playback.animation);
}

PlayAnimAction::~PlayAnimAction()
{
    if (m_node != nullptr)
        ActionBodyHooks::Get().ReleaseAnimation(m_node, false);
}

Entity* PlayAnimAction::AnimatedEntity()
{
    if (Entity* target = m_target.Get())
        return target;
    return GetOwner() != nullptr ? GetOwner()->GetOwner() : nullptr;
}

void PlayAnimAction::OnActivated()
{
    if (!m_playback.animation.IsValid())
        return;
    Entity* entity = AnimatedEntity();
    IActionBody& body = ActionBodyHooks::Get();
    if (entity == nullptr || !body.HasSkeleton(entity))
    {
        // Nothing to play on: the action ends at its first step rather than waiting for a node.
        Fail();
        m_done = true;
        return;
    }
    m_playback.looping = m_loopCount > 1 || m_loopCount == -1;
    StartWhenLoaded(body, entity);
}

void PlayAnimAction::StartWhenLoaded(IActionBody& body, Entity* entity)
{
    const AnimLoad load = body.RequestAnimation(m_playback.animation);
    m_awaitingLoad = load == AnimLoad::Loading;
    if (m_awaitingLoad)
        return;
    m_node = load == AnimLoad::Loaded ? body.PlayAnimation(entity, m_playback, this) : nullptr;
    if (m_node == nullptr)
        m_done = true;
}

s32 PlayAnimAction::Tick(float dt)
{
    if (GetStatus() == kActionFailed)
        return kActionFailed;
    // An animation still loading when the action started plays from the step it is there.
    if (m_awaitingLoad)
    {
        Entity* entity = AnimatedEntity();
        if (entity != nullptr && ActionBodyHooks::Get().HasSkeleton(entity))
            StartWhenLoaded(ActionBodyHooks::Get(), entity);
        else
        {
            m_awaitingLoad = false;
            m_done = true;
        }
    }
    if (m_duration >= 0.0f)
    {
        m_duration -= dt;
        return m_duration <= 0.0f ? kActionSucceeded : kActionInProgress;
    }
    return m_done ? kActionSucceeded : kActionInProgress;
}

void PlayAnimAction::LetGo(bool stopLooping)
{
    if (m_node != nullptr)
        ActionBodyHooks::Get().ReleaseAnimation(m_node, stopLooping);
    m_node = nullptr;
    m_loopCount = 0;
    m_done = true;
}

bool PlayAnimAction::OnPlaybackLooped()
{
    if (m_loopCount == -1)
        return true;
    --m_loopCount;
    if (m_loopCount > 0)
        return true;
    Succeed();
    LetGo(true);
    return false;
}

void PlayAnimAction::OnPlaybackCompleted()
{
    Succeed();
    LetGo(false);
}

void PlayAnimAction::OnPlaybackDeleted()
{
    // The node is going away: it is not touched again.
    m_node = nullptr;
    Succeed();
    LetGo(false);
}

void PlayAnimAction::OnDeactivated()
{
    if (m_node != nullptr)
    {
        if (Entity* entity = AnimatedEntity())
            ActionBodyHooks::Get().FadeOutAnimation(entity, m_node, m_playback.blendOut);
        else
            ActionBodyHooks::Get().ReleaseAnimation(m_node, false);
        m_node = nullptr;
    }
    m_awaitingLoad = false;
    m_loopCount = 0;
    m_done = true;
}

namespace
{
// CreatePlayAnimAction(animation): an animation named by a resource path, played once on layer 7
// of the owner's entity; nothing when the name names no animation.
int ScriptCreatePlayAnimAction(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const char* path = Lua::GetResourcePath(state, 1);
    const RsHandle::Hooks& hooks = RsHandle::GetHooks();
    const u32 word =
        path != nullptr && hooks.lookup != nullptr ? hooks.lookup(path, typeid(RsRef<AnimResource>)) : RsHandle::kNone;
    const RsRef<AnimResource> animation{RsHandle(word)};
    if (!animation.IsValid())
        return 0;
    PlayAnimAction* action = new PlayAnimAction(animation, nullptr, 7);
    Lua::PushRTTIObject(state, action);
    return 1;
}
} // namespace

void PlayAnimAction::RegisterScriptFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunction(ScriptLibrary::Game, "CreatePlayAnimAction", &ScriptCreatePlayAnimAction);
}
