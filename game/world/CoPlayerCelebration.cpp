/*
 * Requests from script calls, the inventory hook and the level-up hook end in Celebrate or
 * CelebrateItem, which start the celebration when CanCelebrateNow agrees and otherwise queue it.
 * Start stores what to play and makes the owner its own interactor; the interaction callbacks then
 * pick a state by m_kind, and that state turns the player, plays the animation and spawns the
 * effect. Its Think ends the interaction, which sets m_done and returns to Idle. The next Tick
 * sends the reports with m_doneName and then starts the oldest waiting request.
 */
#include "game/world/CoPlayerCelebration.h"

#include "app/script/LuaArgs.h"
#include "app/script/LuaProtected.h"
#include "app/script/ScriptFunctionTable.h"
#include "app/script/ScriptLibraries.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/GameMessages.h"
#include "game/battle/Battle.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/rules/QuillRules.h"
#include "game/rules/QuillScriptCall.h"
#include "game/world/WorldObjectEffects.h"
#include "game/world/WorldObjectStates.h"
#include "input/camera/CameraManager.h"
#include "physics/PhysicsAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "render/PostProcess.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "sim/AlignAction.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/GameNotification.h"
#include "sim/PlayAnimAction.h"

#include <lua.hpp>

#include <cmath>

QUILL_RTTI_DEFINE(CoPlayerCelebration, CoInteraction, MemoryTag::Object, RTTICreate<CoPlayerCelebration>,
                  &CoPlayerCelebration::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoPlayerCelebration::BaseState, CoInteraction::BaseState, MemoryTag::Entity, nullptr, nullptr,
                  nullptr)
QUILL_RTTI_DEFINE(CoPlayerCelebration::Idle, CoPlayerCelebration::BaseState, MemoryTag::Entity,
                  RTTICreate<CoPlayerCelebration::Idle>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoPlayerCelebration::PlaySequence, CoPlayerCelebration::BaseState, MemoryTag::Entity,
                  RTTICreate<CoPlayerCelebration::PlaySequence>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoPlayerCelebration::GettingItem, CoPlayerCelebration::PlaySequence, MemoryTag::Entity,
                  RTTICreate<CoPlayerCelebration::GettingItem>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoPlayerCelebration::LevelUp, CoPlayerCelebration::PlaySequence, MemoryTag::Entity,
                  RTTICreate<CoPlayerCelebration::LevelUp>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoPlayerCelebration::CostumeFanfare, CoPlayerCelebration::PlaySequence, MemoryTag::Entity,
                  RTTICreate<CoPlayerCelebration::CostumeFanfare>, nullptr, nullptr)

namespace
{
// The list handed to Ensure when the component attaches. ChangeTo forces a state by its RTTI name,
// so a new state needs an entry here spelled like its registered type.
const char* const kCelebrationStates[] = {"CoPlayerCelebration::Idle", "CoPlayerCelebration::GettingItem",
                                          "CoPlayerCelebration::LevelUp", "CoPlayerCelebration::CostumeFanfare",
                                          "CoPlayerCelebration::PlaySequence"};

// Gives null for a null entity or one without the component; the callers test for it and drop the
// request silently.
CoPlayerCelebration* CelebrationOf(Entity* entity)
{
    return entity != nullptr ? entity->GetComponent<CoPlayerCelebration>() : nullptr;
}

// An entity object or an entity name. The object reader may raise a script error, so it runs
// before anything with a destructor lives in the caller.
Entity* PlayerArg(lua_State* state, int index)
{
    if (lua_type(state, index) == LUA_TSTRING)
        return DynamicCast<Entity>(Lua::FindEntityByName(lua_tostring(state, index)));
    return static_cast<Entity*>(Lua::GetRTTIObjectArg(state, index, Entity::StaticType(), false));
}

// game.PlayerGetsItem(player, effect name [, done name])
int ScriptPlayerGetsItem(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count < 2 || count > 3)
        return 0;
    Entity* player = PlayerArg(state, 1);
    const RsRef<Effect> effect(RsHandle(Lua::GetResourceArg(state, 2, Rs_DescriptorRegistry::FindByName("Effect"))));
    // An effect that does not resolve drops the request here, before it can start or be queued.
    if (!effect.IsValid())
        return 0;
    // Stays a default Name when the third argument is absent or nil. CelebrateItem still passes it
    // on, so the done name is then replaced by that default.
    Name doneName;
    if (count == 3 && !lua_isnil(state, 3))
        (void)Lua::GetNameArg(state, 3, doneName);
    if (CoPlayerCelebration* celebration = CelebrationOf(player))
        celebration->CelebrateItem(effect, doneName);
    return 0;
}

// game.PlayerGetsCostume(player)
int ScriptPlayerGetsCostume(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    if (CoPlayerCelebration* celebration = CelebrationOf(PlayerArg(state, 1)))
        celebration->Celebrate(CoPlayerCelebration::kCostumeFanfare);
    return 0;
}

void CelebrateFromInventory(Entity* owner, s32 kind, const Name& alias)
{
    (void)alias;
    if (CoPlayerCelebration* celebration = CelebrationOf(owner))
        celebration->Celebrate(kind);
}

void CelebrateLevelUp(Entity* player)
{
    if (CoPlayerCelebration* celebration = CelebrationOf(player))
        celebration->Celebrate(CoPlayerCelebration::kLevelUp);
}
} // namespace

CoPlayerCelebration::CoPlayerCelebration()
{
    SetAllowEnemy(true);
    SetCameraFraming(true);
}

void CoPlayerCelebration::DeclareAttributes(AttributeArray& list)
{
#define CELEBRATION_AT(member) QUILL_MEMBER_POSITION(CoPlayerCelebration, member)
    using PhysicsAttributes::AddMember;
    AddMember<RsRef<AnimResource>>(list, "GetItemAnimation", CELEBRATION_AT(m_getItemAnimation));
    AddMember<RsRef<AnimResource>>(list, "LevelUpAnimation", CELEBRATION_AT(m_levelUpAnimation));
    AddMember<RsRef<AnimResource>>(list, "CostumeFanfareAnimation", CELEBRATION_AT(m_costumeFanfareAnimation));
    AddMember<RsRef<Effect>>(list, "GetItemEffect", CELEBRATION_AT(m_getItemEffect));
    AddMember<RsRef<Effect>>(list, "LevelUpEffect", CELEBRATION_AT(m_levelUpEffect));
    AddMember<RsRef<Effect>>(list, "CostumeFanfareEffect", CELEBRATION_AT(m_costumeFanfareEffect));
#undef CELEBRATION_AT
}

void CoPlayerCelebration::RegisterScriptFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunction(ScriptLibrary::Game, "PlayerGetsItem", &ScriptPlayerGetsItem);
    AppendScriptFunction(ScriptLibrary::Game, "PlayerGetsCostume", &ScriptPlayerGetsCostume);
}

// Both hooks lead to Celebrate, so a level-up during a battle waits in the queue at least until
// the battle is over.
void CoPlayerCelebration::RegisterHooks()
{
    CoInventory::SetCelebrationHook(&CelebrateFromInventory);
    QuillRules::SetLevelUpHook(&CelebrateLevelUp);
}

void CoPlayerCelebration::OnAttached()
{
    WorldObjectStates::Ensure(*this, kCelebrationStates);
    ChangeTo(Idle::StaticType());
}

void CoPlayerCelebration::ChangeTo(const RTTIType* state)
{
    WorldObjectStates::Force(*this, state->GetName());
}

bool CoPlayerCelebration::IsIdle() const
{
    return WorldObjectStates::IsIn(*this, Idle::StaticType());
}

// Refuses all candidates, so nobody can walk up and trigger a celebration; Start sets the
// interactor itself instead.
bool CoPlayerCelebration::CanInteract(Entity* candidate, float distanceSquared, bool forBash)
{
    (void)candidate;
    (void)distanceSquared;
    (void)forBash;
    return false;
}

bool CoPlayerCelebration::CanCelebrateNow()
{
    // A celebration already running holds the player's controller; without one it is the
    // interaction itself that says the player is busy.
    if (IsInteracting())
        return false;
    CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(GetOwner());
    if (controller != nullptr && controller->GetInteractor() != nullptr)
        return false;
    const CutsceneManager* cutscenes = CutsceneManager::Get();
    if (cutscenes != nullptr && cutscenes->IsCutsceneActive())
        return false;
    if (Battle::IsActive())
        return false;
    const PostProcess* post = PostProcess::Get();
    // The limit is inclusive: a fade level of 0.7 still lets the celebration start, 0.71 makes it
    // wait. Without a post process the screen counts as clear.
    return post == nullptr || post->TickFadeLevel() <= kMaxFadeLevel;
}

// Leaves ownItem false, so Start keeps the current item effect and done name instead of
// overwriting them with the request's empty ones.
void CoPlayerCelebration::Celebrate(s32 kind)
{
    Request request;
    request.kind = kind;
    if (CanCelebrateNow())
        Start(request);
    else
        m_queue.Add(request);
}

void CoPlayerCelebration::CelebrateItem(const RsRef<Effect>& effect, const Name& doneName)
{
    Request request;
    request.kind = kGettingItem;
    request.ownItem = true;
    request.effect = effect;
    request.doneName = doneName;
    if (CanCelebrateNow())
        Start(request);
    else
        m_queue.Add(request);
}

void CoPlayerCelebration::Start(const Request& request)
{
    if (request.ownItem)
    {
        m_getItemEffect = request.effect;
        m_doneName = request.doneName;
    }
    // Set before SetInteractor, because OnInteractionBegun chooses the state from it.
    m_kind = request.kind;
    SetInteractor(GetOwner());
}

// No further check is made: the callers of Start have already asked CanCelebrateNow.
void CoPlayerCelebration::OnInteractionRequested()
{
    BeginInteraction();
}

void CoPlayerCelebration::OnInteractionBegun()
{
    switch (m_kind)
    {
    case kGettingItem:
        ChangeTo(GettingItem::StaticType());
        break;
    case kLevelUp:
        ChangeTo(LevelUp::StaticType());
        break;
    case kCostumeFanfare:
        ChangeTo(CostumeFanfare::StaticType());
        break;
    default:
        break;
    }
}

// Ignores the flag, so the end is reported the same way whatever its value. The report itself is
// left to Tick.
void CoPlayerCelebration::OnInteractionEnded(bool flag)
{
    (void)flag;
    m_done = true;
    ChangeTo(Idle::StaticType());
}

void CoPlayerCelebration::TellGameScript()
{
    (void)CallQuillMethod("OnPlayerCelebrationDone");
}

// The finished celebration is reported before a queued one starts, because Start and the states
// overwrite m_doneName. With items A and B requested in turn, A's end sets m_done; the next tick
// reports A, clears the name and then starts B if nothing blocks it.
void CoPlayerCelebration::Tick(float dt)
{
    (void)dt;
    if (m_done)
    {
        Entity* owner = GetOwner();
        if (owner != nullptr)
        {
            EntityRef player;
            EntityRef::FromObject(owner, player);
            Message::Deliver(new CelebrationDoneMessage(player, m_doneName), *owner);
            GameNotification::RaiseGameEvent(GameEvent::CelebrationDone, owner, m_doneName);
        }
        // Both fields are reset before the script call, since its handler may ask for another
        // celebration; if that one starts at once, a later reset would wipe its done name.
        m_doneName = Name();
        m_done = false;
        TellGameScript();
    }
    if (!m_queue.IsEmpty() && CanCelebrateNow())
    {
        // Copied by value because RemoveAt takes the element out of the array before Start reads
        // it. At most one request leaves the queue per tick.
        const Request request = m_queue[0];
        m_queue.RemoveAt(0);
        Start(request);
    }
}

// The subclasses fill m_animation and m_effect before calling this. Without a transform nothing is
// added or spawned; without a camera just the turn is left out.
void CoPlayerCelebration::PlaySequence::OnEnter()
{
    CoPlayerCelebration* celebration = Celebration();
    Entity* player = celebration != nullptr ? celebration->GetOwner() : nullptr;
    CoTransform* transform = player != nullptr ? player->GetTransform() : nullptr;
    if (transform == nullptr)
        return;
    PlayerCameraSet* cameras = CameraManager::Get().FindPlayerCameras(player);
    Entity* camera = cameras != nullptr ? cameras->GetTopCamera() : nullptr;
    if (CoTransform* view = camera != nullptr ? camera->GetTransform() : nullptr)
    {
        vec3 toCamera = view->GetWorldPosition() - transform->GetWorldPosition();
        // Height is dropped so the player turns about the vertical axis and stays upright. A
        // camera offset of (3, 2, 4) becomes (3, 0, 4), has length 5 and gives the direction (0.6,
        // 0, 0.8).
        toCamera.y = 0.0f;
        const float length = std::sqrt(toCamera.x * toCamera.x + toCamera.z * toCamera.z);
        if (length > 0.0f) // a camera straight above gives no direction to turn to
        {
            toCamera = toCamera * (1.0f / length);
            AddAction(new AlignAction(quat::FromDirection(toCamera, vec3(0.0f, 1.0f, 0.0f)), player, kTurnTime));
        }
    }
    // Unlike the turn and the animation, the effect is spawned during entry and not added as an
    // action, so it waits for neither.
    if (m_animation.IsValid())
        AddAction(new PlayAnimAction(m_animation, 1, kAnimLayer));
    (void)WorldObjectEffects::SpawnAt(m_effect, player, transform);
}

// Does not look at the actions: the first Think ends the interaction, so it counts on Think being
// held back until the turn and the animation are done. With neither added, the celebration ends at
// the first Think.
void CoPlayerCelebration::PlaySequence::Think(float dt)
{
    (void)dt;
    CoPlayerCelebration* celebration = Celebration();
    if (celebration == nullptr)
        return;
    celebration->m_kind = kNone;
    celebration->EndInteraction();
}

void CoPlayerCelebration::GettingItem::OnEnter()
{
    CoPlayerCelebration* celebration = Celebration();
    m_animation = celebration->m_getItemAnimation;
    m_effect = celebration->m_getItemEffect;
    PlaySequence::OnEnter();
}

// Level-up requests carry no done name, so the state supplies a fixed one when it starts. Setting
// it here and not at the request keeps a queued level-up from renaming the celebration still
// playing.
void CoPlayerCelebration::LevelUp::OnEnter()
{
    CoPlayerCelebration* celebration = Celebration();
    m_animation = celebration->m_levelUpAnimation;
    m_effect = celebration->m_levelUpEffect;
    celebration->m_doneName = Name::Intern("LevelUpID");
    PlaySequence::OnEnter();
}

void CoPlayerCelebration::CostumeFanfare::OnEnter()
{
    CoPlayerCelebration* celebration = Celebration();
    m_animation = celebration->m_costumeFanfareAnimation;
    m_effect = celebration->m_costumeFanfareEffect;
    celebration->m_doneName = Name::Intern("CostumeFanfareID");
    PlaySequence::OnEnter();
}
