// The "battle" library's functions that act: animations, combatants, cutscenes, sound, music,
// effects and the battle HUD's texts and queues.

#include "game/battle/BattleLibrary.h"

#include "app/GameApp.h"
#include "app/script/LuaArgs.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "audio/Audio.h"
#include "audio/CoVoice.h"
#include "audio/MusicSet.h"
#include "core/Log.h"
#include "core/Thread.h"
#include "core/Timer.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneManager.h"
#include "effects/Effect.h"
#include "game/battle/BattleEffects.h"
#include "game/battle/CoBattleActor.h"
#include "game/characters/CoLocomotionAnimation.h"
#include "game/characters/Stance.h"
#include "game/hud/QuillHUD.h"
#include "reflection/RTTIObject.h"
#include "reflection/RTTIPrototype.h"
#include "render/CoRenderMesh.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

namespace BattleLibrary
{
namespace
{
// Both the place lookup in LibTeleportActor and the cutscenes started by LibPlayCutscene use this
// index, so they act in the same world.
constexpr s32 kBattleWorldIndex = 3;
constexpr double kResourceWaitLimit = 30.0;
// The largest finite float; LibStatusText passes it as the duration when the script gives none.
constexpr float kNoExpirySeconds = 3.4028235e38f;

// Takes null so that callers can wrap ActorArg or GetActor directly and test one result. A
// non-null result therefore also proves that the actor is non-null, which several callers rely on
// before they dereference it.
Entity* EntityOf(CoBattleActor* actor)
{
    return actor != nullptr ? actor->GetOwner() : nullptr;
}

// The first text token of a string argument copied into the buffer; null for a non-string.
const char* TokenArg(lua_State* state, int index, char* buffer, u32 size)
{
    // The type test is strict: a Lua number is refused here, although lua_tostring would convert
    // it.
    return lua_type(state, index) == LUA_TSTRING ? Lua::GetStringToken(index, state, buffer, size) : nullptr;
}

// A resource named by a string argument's first token; the empty word when it names none.
template <class T>
u32 ResourceArg(lua_State* state, int index)
{
    // The token lives in this stack frame, so the name is resolved before returning and only the
    // resource word leaves the function.
    char token[256];
    const char* name = TokenArg(state, index, token, sizeof(token));
    return name != nullptr ? Battle::ResourceWordByName(name, typeid(T)) : RsHandle::kNone;
}

// The script blocks while a new combatant's resources load: the completion step runs every 5 ms
// until nothing is outstanding. Requests that never finish would hang the game, so the wait gives
// up after 30 s and the battle goes on with what loaded.
void WaitForResources(const char* prototypeName)
{
    if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get())
    {
        const u64 start = Timer::ReadTicks();
        // The limit is in timer ticks, to be compared directly with the tick difference below:
        // 30.0 times the ticks per second.
        const u64 limit = u64(kResourceWaitLimit * double(Timer::TicksPerSecond));
        for (;;)
        {
            (void)rows->ProcessCompletions(false, -1, Rs_InstanceMgr::kNoRow);
            // Tested after a completion pass, so a spawn whose resources are already there leaves
            // without sleeping once.
            if (rows->GetPendingLoads() == 0)
                break;
            // The clock is read only between passes, so the real wait can exceed the limit by the
            // length of a pass and a sleep.
            if (Timer::ReadTicks() - start > limit)
            {
                Log::Get().Printf(kLogGame, kLogWarning,
                                  "battle: the resources of \"%s\" did not load in %.0f s; the battle goes on",
                                  prototypeName, kResourceWaitLimit);
                break;
            }
            Thread::Sleep(5);
        }
    }
    // Reached on every way out of the loop, the timeout included, and also when there is no
    // instance manager to wait for.
    GameApp::KillCurrentFrameOfApp();
}

// Supplies the name for the timeout warning. A missing or unnamed prototype falls back to the
// script's own string, which belongs to Lua, so the argument must stay on the stack while the name
// is in use.
const char* PrototypeNameOf(lua_State* state, int index, RTTIPrototype* prototype)
{
    if (prototype != nullptr && !prototype->GetPrototypeName().IsEmpty())
        return prototype->GetPrototypeName().Text();
    return lua_type(state, index) == LUA_TSTRING ? lua_tostring(state, index) : "";
}

// The type of the second argument picks the form: a number or light userdata goes to
// PlayBattleAnim, a string names an animation resource. The third flag defaults to false in the
// first form and to true in the second.
int LibPlayAnim(lua_State* state)
{
    // As in the other functions here, a wrong argument count returns no results, so the script
    // reads nil and nothing else happens.
    if (!CountIn(state, 2, 4))
        return 0;
    // The slot is taken less one before truncation.
    const s32 slot = Lua::TruncateToS32(lua_tonumber(state, 1) - 1.0);
    // Subtracting first matters for fractions: 0.5 becomes -0.5 and truncates to slot 0, while
    // truncating first would give -1. An argument of 0, or one that is not a number and so reads
    // as 0, becomes -1 and is refused here.
    CoBattleActor* actor = slot >= 0 && slot < Battle::kSlotCount ? Battle::GetActor(slot) : nullptr;
    if (actor == nullptr)
        return 0;
    const int type = lua_type(state, 2);
    if (type == LUA_TLIGHTUSERDATA || type == LUA_TNUMBER)
    {
        (void)actor->PlayBattleAnim(Lua::GetInt(state, 2), FlagArg(state, 3, false), FlagArg(state, 4, false));
        return 0;
    }
    const RsRef<AnimResource> animation{RsHandle(ResourceArg<AnimResource>(state, 2))};
    if (animation.IsValid())
        actor->PlayAnimResource(animation, FlagArg(state, 3, true), FlagArg(state, 4, false));
    return 0;
}

int LibIsAnimating(lua_State* state)
{
    if (!CountIn(state, 0, 1))
        return 0;
    // Without an argument, with nil or with a number below 1 the question is about the whole
    // battle: IsAnimating(0) scans the slots below, IsAnimating(2) asks one actor. A chosen slot
    // without an actor answers false.
    if (!lua_isnoneornil(state, 1) && IntArg(state, 1) >= 1)
    {
        const CoBattleActor* actor = ActorArg(state, 1);
        return PushBool(state, actor != nullptr && actor->IsBusy());
    }
    for (s32 slot = 0; slot < Battle::kSlotCount; ++slot)
        if (Battle::GetActor(slot) != nullptr && Battle::GetActor(slot)->IsBusy())
            return PushBool(state, true);
    return PushBool(state, false);
}

int LibSetOverrideHitReact(lua_State* state)
{
    if (!CountIn(state, 1, 2))
        return 0;
    // With only the slot given, the missing second argument resolves to the empty word, so the
    // actor receives an empty reference as its override.
    if (CoBattleActor* actor = ActorArg(state, 1))
        actor->SetHitReactOverride(RsRef<AnimResource>(RsHandle(ResourceArg<AnimResource>(state, 2))));
    return 0;
}

int LibSetTalkInsteadOfAttack(lua_State* state)
{
    if (!CountIn(state, 2, 2))
        return 0;
    if (CoBattleActor* actor = ActorArg(state, 1))
        actor->SetTalkInsteadOfAttack(FlagArg(state, 2, false));
    return 0;
}

// A name that resolves to no stance clears the override.
int LibSetOverrideStance(lua_State* state)
{
    if (!CountIn(state, 2, 3))
        return 0;
    Entity* entity = EntityOf(ActorArg(state, 1));
    CoLocomotionAnimation* locomotion = entity != nullptr ? entity->GetComponent<CoLocomotionAnimation>() : nullptr;
    if (locomotion == nullptr)
        return 0;
    const RsRef<Stance> handle{RsHandle(ResourceArg<Stance>(state, 2))};
    Stance* stance = handle.IsValid() ? Stance::Get(handle) : nullptr;
    // The null stance is passed on deliberately, since that is what clears the override. The third
    // argument becomes 0.1 when absent or nil.
    locomotion->SetOverrideStance(stance, lua_isnoneornil(state, 3) ? 0.1f : Lua::GetFloat(state, 3));
    return 0;
}

int LibTeleportActor(lua_State* state)
{
    if (!CountIn(state, 2, 2) || lua_type(state, 2) != LUA_TSTRING)
        return 0;
    CoBattleActor* actor = ActorArg(state, 1);
    SimulationManager* manager = SimulationManager::Get();
    SimWorld* world = manager != nullptr ? manager->GetWorld(kBattleWorldIndex) : nullptr;
    // The name is looked up in the battle world only. A missing manager, world or place leaves
    // this null, and the actor then stays where it is.
    Entity* place = world != nullptr ? world->GetNames().Find(Name::Intern(lua_tostring(state, 2))) : nullptr;
    if (actor != nullptr && place != nullptr && place->GetTransform() != nullptr)
        actor->Teleport(place->GetTransform()->GetWorldPosition(), place->GetTransform()->GetWorldRotation());
    return 0;
}

int LibSnapToActorOrigin(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    CoBattleActor* actor = ActorArg(state, 1);
    Entity* entity = EntityOf(actor);
    vec3 position;
    quat rotation;
    // The order of the tests matters: a non-null entity proves the actor non-null, and position
    // and rotation may be used only once GetHome has returned true. The transform is written
    // directly here, whereas LibTeleportActor goes through the actor's Teleport.
    if (entity != nullptr && entity->GetTransform() != nullptr && actor->GetHome(position, rotation))
        entity->GetTransform()->SetWorldTransform(position, rotation);
    return 0;
}

// Empty slots are skipped here, so the loops below pass GetActor's result without testing it.
void SendHide(CoBattleActor* actor, bool hide)
{
    Entity* entity = EntityOf(actor);
    if (entity == nullptr)
        return;
    if (hide)
        Message::Deliver(new HideMessage(), *entity);
    else
        Message::Deliver(new UnhideMessage(), *entity);
}

int LibHideEnemies(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    const bool hide = FlagArg(state, 1, false);
    // Slots below kPartySlots belong to the party and the rest, up to kSlotCount, to the enemies.
    for (s32 slot = Battle::kPartySlots; slot < Battle::kSlotCount; ++slot)
        SendHide(Battle::GetActor(slot), hide);
    return 0;
}

int LibHideParty(lua_State* state)
{
    if (!CountIn(state, 1, 2))
        return 0;
    const bool hide = FlagArg(state, 1, false);
    // Scripts count slots from 1, so HideParty(true, 2) gives 1 here and slot 1 stays as it is.
    // The -1 for an absent argument matches no slot.
    const s32 spared = lua_isnoneornil(state, 2) ? -1 : IntArg(state, 2) - 1;
    // The spared slot counts only when hiding; showing the party reaches every member, so one
    // spared earlier is not left out.
    for (s32 slot = 0; slot < Battle::kPartySlots; ++slot)
        if (!hide || slot != spared)
            SendHide(Battle::GetActor(slot), hide);
    return 0;
}

int LibSpawnEnemy(lua_State* state)
{
    if (!CountIn(state, 2, 2) || lua_type(state, 2) != LUA_TSTRING)
        return 0;
    RTTIPrototype* prototype = Script::GetPrototypeArg(state, 1);
    // The -1 names no particular slot; the return value tells where the enemy was placed, or is
    // negative if it was not.
    const s32 slot = Battle::SpawnEnemy(-1, prototype, lua_tostring(state, 2));
    // Converted to the script's numbering: slot 3 is returned as 4, and a failed spawn as 0. Lua
    // treats 0 as true, so a script has to compare the result with 0 rather than test it alone.
    const double result = slot >= 0 ? slot + 1 : 0;
    WaitForResources(PrototypeNameOf(state, 1, prototype));
    return PushNumber(state, result);
}

int LibKillEnemy(lua_State* state)
{
    if (!CountIn(state, 1, 2))
        return 0;
    const s32 slot = SlotArg(state, 1);
    // Party slots and arguments that give no slot both fall below kPartySlots and are ignored, so
    // this function cannot remove a party member.
    if (slot >= Battle::kPartySlots)
        Battle::RemoveEnemy(slot, FlagArg(state, 2, true));
    return 0;
}

// The new enemy takes the old one's place: its home, its maximum and current hit points.
int LibReplaceEnemy(lua_State* state)
{
    if (!CountIn(state, 2, 2))
        return 0;
    const s32 slot = SlotArg(state, 1);
    if (slot < 0)
        return 0;
    RTTIPrototype* prototype = Script::GetPrototypeArg(state, 2);
    // The old actor and its entity are fetched before the slot is cleared, because afterwards the
    // slot no longer leads to them.
    CoBattleActor* old = Battle::GetActor(slot);
    Entity* oldEntity = EntityOf(old);
    // Emptied before the spawn, which is asked for this very index.
    Battle::Edit().slots[slot] = nullptr;
    const s32 placed = slot >= Battle::kPartySlots ? Battle::SpawnEnemy(slot, prototype, nullptr) : -1;
    CoBattleActor* replacement = Battle::GetActor(placed);
    if (replacement != nullptr && old != nullptr)
    {
        vec3 position;
        quat rotation;
        // The result is kept because position and rotation are meaningful only when it is true;
        // both uses below depend on it.
        const bool homed = old->GetHome(position, rotation);
        if (homed)
            replacement->SetHome(position, rotation);
        replacement->SetMaxHitPoints(old->GetMaxHitPoints());
        replacement->SetHitPoints(old->GetHitPoints());
        // An enemy replaced at 0 hit points passes that 0 on, and its replacement is not revived.
        if (old->GetHitPoints() > 0)
            replacement->Revive();
        Entity* entity = replacement->GetOwner();
        // SetHome alone only records the place; the transform is set as well so that the new enemy
        // stands there now.
        if (homed && entity != nullptr && entity->GetTransform() != nullptr)
            entity->GetTransform()->SetWorldTransform(position, rotation);
    }
    // Destroyed last, since its home and hit points were still being read above. The test avoids a
    // second Destroy on an entity already waiting for one.
    if (oldEntity != nullptr && !oldEntity->IsDestroyPending())
        oldEntity->Destroy();
    WaitForResources(PrototypeNameOf(state, 2, prototype));
    return 0;
}

// Both forms: (slot, path [, role, place at actor, bind party]) and (path [, bind party]).
int LibPlayCutscene(lua_State* state)
{
    // Indexed by party slot in the binding loop below, so kPartySlots must not exceed the number
    // of names here.
    static const Name s_partyRoles[] = {Name::Intern("$Party1", Name::KeepText), Name::Intern("$Party2", Name::KeepText),
                                        Name::Intern("$Party3", Name::KeepText)};
    const int count = lua_gettop(state);
    // lua_isnumber also accepts strings that read as numbers, so a path such as "12" in first
    // place would be taken for a slot.
    const bool actorForm = lua_isnumber(state, 1) != 0;
    if (actorForm ? (count < 2 || count > 5) : (count < 1 || count > 2))
        return 0;
    const int pathIndex = actorForm ? 2 : 1;
    CutsceneManager* manager = CutsceneManager::Get();
    const char* path = lua_type(state, pathIndex) == LUA_TSTRING ? lua_tostring(state, pathIndex) : nullptr;
    const u32 word = path != nullptr ? Battle::ResourceWordByName(path, typeid(Cutscene)) : RsHandle::kNone;
    // Checked before anything is created, so an unknown path leaves no cutscene reference behind.
    // The script gets no result on this and the other early exits.
    if (manager == nullptr || !RsHandle(word).IsValid())
        return 0;
    Entity* bound = nullptr;
    Name role = Name::Intern("$Costume", Name::KeepText);
    bool placeAtActor = false;
    // The flag is the last argument of either form: fifth after a slot, second after a bare path.
    bool bindParty = FlagArg(state, actorForm ? 5 : 2, false);
    vec3 position(0.0f, 0.0f, 0.0f);
    quat rotation;
    if (actorForm)
    {
        CoBattleActor* actor = ActorArg(state, 1);
        bound = EntityOf(actor);
        if (lua_type(state, 3) == LUA_TSTRING)
            role = Name::Intern(lua_tostring(state, 3));
        // GetHome comes last so that it fills position and rotation only when an actor exists and
        // placing is wanted, which is the default. Without a home the cutscene keeps its own
        // origin.
        placeAtActor = actor != nullptr && FlagArg(state, 4, true) && actor->GetHome(position, rotation);
    }
    CutsceneRef* ref = manager->CreateCutsceneRef(word, true);
    if (ref == nullptr || ref->instance == nullptr)
        return 0;
    // The world, the origin and the bindings are all set on the instance before StartCutsceneRef,
    // so the cutscene starts with them in place.
    Cutscene& instance = *ref->instance;
    instance.worldIndex = kBattleWorldIndex;
    if (placeAtActor)
    {
        instance.SetOriginRotation(rotation);
        instance.SetOriginPosition(position);
    }
    if (bound != nullptr)
        instance.BindActor(bound, role);
    // Empty party slots are passed over, and the others keep the role of their slot: with slot 1
    // empty, slot 2 is still bound as $Party3.
    if (bindParty)
        for (s32 slot = 0; slot < Battle::kPartySlots; ++slot)
            if (Entity* member = EntityOf(Battle::GetActor(slot)))
                instance.BindActor(member, s_partyRoles[slot]);
    manager->StartCutsceneRef(ref);
    GameApp::KillCurrentFrameOfApp();
    // The reference is returned so that the script can hold on to the cutscene it started.
    Lua::PushRTTIObject(state, ref);
    return 1;
}

int LibIsCutsceneActive(lua_State* state)
{
    if (!CountIn(state, 0, 0))
        return 0;
    const CutsceneManager* manager = CutsceneManager::Get();
    return PushBool(state, manager != nullptr && manager->IsCutsceneActive());
}

int LibPlaySound2D(lua_State* state)
{
    // The type test must come before the first character is read, because lua_tostring returns
    // null for values such as nil or a table.
    if (!CountIn(state, 1, 1) || lua_type(state, 1) != LUA_TSTRING || lua_tostring(state, 1)[0] == '\0')
        return 0;
    (void)Audio::PlaySound(SoundCue(Name::Intern(lua_tostring(state, 1))), -1, false, nullptr);
    return 0;
}

int LibPlaySound3D(lua_State* state)
{
    if (!CountIn(state, 2, 2) || lua_type(state, 2) != LUA_TSTRING || lua_tostring(state, 2)[0] == '\0')
        return 0;
    // The sound is given the actor's world position at the moment of the call, not the entity
    // itself.
    Entity* entity = EntityOf(ActorArg(state, 1));
    if (entity == nullptr || entity->GetTransform() == nullptr)
        return 0;
    (void)Audio::PlaySound3D(SoundCue(Name::Intern(lua_tostring(state, 2))), -1,
                             entity->GetTransform()->GetWorldPosition(), false, nullptr);
    return 0;
}

// A set that does not resolve makes none current, so the music stops.
int LibPlayMusic(lua_State* state)
{
    if (!CountIn(state, 2, 2))
        return 0;
    const RsRef<MusicSet> set{RsHandle(ResourceArg<MusicSet>(state, 1))};
    Music::SetCurrent(set, false, false);
    // The set is already current at this point, so a script can pass nil as the state to change
    // only the set.
    if (!set.IsValid() || lua_type(state, 2) != LUA_TSTRING)
        return 0;
    const Name name = Name::Intern(lua_tostring(state, 2));
    // The state is requested only if it differs from the current one and the new set contains it;
    // an unknown name leaves the state alone.
    if (!(name == Music::GetCurrentState()) && MusicSet::FindState(set, name) != nullptr)
        Music::GotoState(name, false);
    return 0;
}

int LibIsMusicPlaying(lua_State* state)
{
    // A requested state counts as playing too, so a script that polls can get true while the music
    // itself is not yet running.
    return CountIn(state, 0, 0) ? PushBool(state, Music::IsPlaying() || !Music::GetRequestedState().IsEmpty()) : 0;
}

// The owner fills both entity parameters; null is passed for an effect that belongs to no
// combatant.
EffectHandle SpawnBattleEffect(RsHandle effect, Entity* owner, float height)
{
    return Battle::SpawnAttachedEffect(effect, owner, owner, height);
}

int LibPlayEffect(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count < 1 || count > 2)
        return 0;
    // The effect is the last argument in both forms, (effect) and (slot, effect), so the count
    // doubles as its index.
    const RsHandle effect(ResourceArg<Effect>(state, count));
    if (!effect.IsValid())
        return 0;
    if (count == 1)
        (void)SpawnBattleEffect(effect, nullptr, 0.0f);
    else if (Entity* entity = EntityOf(ActorArg(state, 1)))
        (void)SpawnBattleEffect(effect, entity, 0.0f);
    return 0;
}

// (key), (key, slot, effect) or (key, slot, effect, attach at the UI effect height); the key
// keeps the newest effect, and an empty slot stores an empty handle under it.
int LibPlayNamedEffect(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count < 2 || count > 4 || lua_type(state, 1) != LUA_TSTRING)
        return 0;
    const char* key = lua_tostring(state, 1);
    // With two arguments the first string serves as both key and effect name, and the second is
    // not read. The effect is resolved from the string's first token, while the key remains the
    // whole string.
    const RsHandle effect(ResourceArg<Effect>(state, count == 2 ? 1 : 3));
    // With four arguments a false last flag returns here, before the key is touched.
    if (!effect.IsValid() || (count == 4 && !FlagArg(state, 4, false)))
        return 0;
    // Stays empty when the slot has no entity, and is stored under the key all the same.
    EffectHandle handle;
    if (count == 2)
        handle = SpawnBattleEffect(effect, nullptr, 0.0f);
    else if (CoBattleActor* actor = ActorArg(state, 2); EntityOf(actor) != nullptr)
        handle = SpawnBattleEffect(effect, actor->GetOwner(), count == 4 ? actor->GetUIEffectOffset() : 0.0f);
    BattleEffects::Play(key, handle);
    return 0;
}

int LibStopNamedEffect(lua_State* state)
{
    if (!CountIn(state, 1, 2) || lua_type(state, 1) != LUA_TSTRING)
        return 0;
    (void)BattleEffects::Stop(lua_tostring(state, 1), FlagArg(state, 2, false));
    return 0;
}

// Numbers are accepted as text, and lua_tostring turns such an argument into a string in place on
// the stack. The pointer belongs to Lua and holds only while the argument stays there; other types
// give an empty text.
const char* TextArg(lua_State* state, int index)
{
    return lua_type(state, index) == LUA_TSTRING || lua_type(state, index) == LUA_TNUMBER ? lua_tostring(state, index)
                                                                                          : "";
}

int LibStatusText(lua_State* state)
{
    if (!CountIn(state, 0, 2))
        return 0;
    // An absent or nil duration means no expiry, whereas a value that is not a number reads as 0
    // seconds. StatusText() alone sets an empty text without expiry.
    const double seconds = lua_isnoneornil(state, 2) ? double(kNoExpirySeconds) : lua_tonumber(state, 2);
    Battle::SetStatusText(TextArg(state, 1), seconds);
    return 0;
}

int LibTutorialText(lua_State* state)
{
    if (!CountIn(state, 0, 2))
        return 0;
    Battle::SetTutorialText(TextArg(state, 1), FlagArg(state, 2, false));
    return 0;
}

int LibShowSpellText(lua_State* state)
{
    if (CountIn(state, 1, 1))
        Battle::SetSpellText(TextArg(state, 1));
    return 0;
}

int LibPopupNumber(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    const s32 slot = SlotArg(state, 1);
    if (slot >= 0)
        Battle::QueuePopupNumber(slot);
    return 0;
}

int LibActivateItem(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    const s32 slot = SlotArg(state, 1);
    // Only an occupied party slot triggers the stamp; enemy slots and invalid arguments do
    // nothing.
    if (slot >= 0 && slot < Battle::kPartySlots && Battle::GetActor(slot) != nullptr)
        Battle::TriggerBattleStamp(slot);
    return 0;
}

int LibClearBuffDisplay(lua_State* state)
{
    // The number is passed on as the script wrote it, without conversion to a zero-based slot.
    if (CountIn(state, 1, 1))
        Battle::ClearBuffDisplay(IntArg(state, 1));
    return 0;
}

int LibAddBuffDisplay(lua_State* state)
{
    if (!CountIn(state, 4, 4))
        return 0;
    // The results of both name lookups are ignored, so the entry is added even if one of them
    // fails.
    Name icon;
    Name text;
    (void)Lua::GetNameArg(state, 2, icon);
    (void)Lua::GetNameArg(state, 3, text);
    Battle::AddBuffDisplay(IntArg(state, 1), icon, text, IntArg(state, 4));
    return 0;
}

int LibShowUIBorder(lua_State* state)
{
    if (CountIn(state, 0, 1))
        Battle::SetUIBorder(FlagArg(state, 1, true));
    return 0;
}

int LibShowPlayerMenuItem(lua_State* state)
{
    if (!CountIn(state, 1, 2))
        return 0;
    const s32 item = Lua::GetInt(state, 1);
    // Items count from 0, unlike the slots. The range test guards the array write, so a number
    // outside 0 to 3 changes nothing.
    if (item >= 0 && item <= 3)
        Battle::Edit().menuItemsShown[item] = FlagArg(state, 2, true);
    return 0;
}

// The bubble over the actor's head on the local player's HUD, with the actor's voice cue.
void ShowTalkBubble(CoBattleActor* actor, const char* speaker, const char* text, bool button)
{
    Entity* entity = EntityOf(actor);
    QuillHUD* hud = QuillHUD::GetLocalPlayerHud();
    // Both are needed before the voice cue is played, so no sound is heard without a bubble.
    if (entity == nullptr || hud == nullptr)
        return;
    if (const CoVoice* voice = entity->GetComponent<CoVoice>())
    {
        s32 id = -1;
        // ResolveCue serves only as a test that the cue exists; the id is not used further, and
        // the cue itself is played.
        if (Audio::ResolveCue(voice->TextBubbleSound, id))
            (void)Audio::PlaySound(voice->TextBubbleSound, -1, false, nullptr);
    }
    // The text is treated as a line code, and a code without a line gives an empty bubble rather
    // than a null pointer.
    const char* line = LineCodeText(text);
    hud->SetTalkBubble(line != nullptr ? line : "", speaker, entity, button, 0, Name::Intern("Head", Name::KeepText),
                       vec2{0.0f, 0.0f}, vec2{0.0f, 0.0f});
}

int LibTalkBubble(lua_State* state)
{
    const int count = lua_gettop(state);
    // A call without arguments is the way to close the bubble; a call with exactly one does
    // nothing.
    if (count == 0)
    {
        if (QuillHUD* hud = QuillHUD::GetLocalPlayerHud())
            hud->ClearTalkBubble(true);
        return 0;
    }
    if (count < 2 || count > 3)
        return 0;
    const s32 slot = SlotArg(state, 1);
    CoBattleActor* actor = Battle::GetActor(slot);
    if (actor == nullptr)
        return 0;
    const char* speaker = "";
    // A party member is named after the prototype of its source entity, used as it stands, while
    // an enemy's monster name is a line code that has to be looked up. A name missing in either
    // case ends up as an empty string.
    if (slot < Battle::kPartySlots)
    {
        Entity* source = actor->GetSourceEntity();
        speaker = source != nullptr && !source->GetPrototypeName().IsEmpty() ? source->GetPrototypeName().Text() : "";
    }
    else
        speaker = LineCodeText(actor->GetMonsterName().CStr());
    ShowTalkBubble(actor, speaker != nullptr ? speaker : "", TextArg(state, 2), FlagArg(state, 3, false));
    return 0;
}

int LibTalkBubbleForceName(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count == 0)
    {
        if (QuillHUD* hud = QuillHUD::GetLocalPlayerHud())
            hud->ClearTalkBubble(true);
        return 0;
    }
    if (count < 3 || count > 4)
        return 0;
    // The speaker is shown exactly as the script wrote it, without a line code lookup; the
    // bubble's text still goes through one in ShowTalkBubble.
    if (CoBattleActor* actor = ActorArg(state, 1))
        ShowTalkBubble(actor, TextArg(state, 2), TextArg(state, 3), FlagArg(state, 4, false));
    return 0;
}
} // namespace
} // namespace BattleLibrary

void BattleLibrary::RegisterActorFunctions()
{
    // The functions above have internal linkage, so scripts reach them only through this table: a
    // new one needs an entry here, and the string is the name that scripts call.
    static const ScriptFunctionEntry kEntries[] = {
        {"PlayAnim", &LibPlayAnim},
        {"IsAnimating", &LibIsAnimating},
        {"SetOverrideHitReact", &LibSetOverrideHitReact},
        {"SetTalkInsteadOfAttack", &LibSetTalkInsteadOfAttack},
        {"SetOverrideStance", &LibSetOverrideStance},
        {"TeleportActor", &LibTeleportActor},
        {"SnapToActorOrigin", &LibSnapToActorOrigin},
        {"HideEnemies", &LibHideEnemies},
        {"HideParty", &LibHideParty},
        {"SpawnEnemy", &LibSpawnEnemy},
        {"KillEnemy", &LibKillEnemy},
        {"ReplaceEnemy", &LibReplaceEnemy},
        {"PlayCutscene", &LibPlayCutscene},
        {"IsCutsceneActive", &LibIsCutsceneActive},
        {"PlaySound2D", &LibPlaySound2D},
        {"PlaySound3D", &LibPlaySound3D},
        {"PlayMusic", &LibPlayMusic},
        {"IsMusicPlaying", &LibIsMusicPlaying},
        {"PlayEffect", &LibPlayEffect},
        {"PlayNamedEffect", &LibPlayNamedEffect},
        {"StopNamedEffect", &LibStopNamedEffect},
        {"StatusText", &LibStatusText},
        {"TutorialText", &LibTutorialText},
        {"ShowSpellText", &LibShowSpellText},
        {"PopupNumber", &LibPopupNumber},
        {"ActivateItem", &LibActivateItem},
        {"ClearBuffDisplay", &LibClearBuffDisplay},
        {"AddBuffDisplay", &LibAddBuffDisplay},
        {"ShowUIBorder", &LibShowUIBorder},
        {"ShowPlayerMenuItem", &LibShowPlayerMenuItem},
        {"TalkBubble", &LibTalkBubble},
        {"TalkBubbleForceName", &LibTalkBubbleForceName},
    };
    AppendScriptFunctions(ScriptLibrary::Battle, kEntries);
}
