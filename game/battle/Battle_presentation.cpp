/*
 * Holds the battle's short-lived display state in s_presentation: popup numbers, buff lists,
 * on-screen texts, tracked actor sounds and the target marker effect. Setters fill that state,
 * several of them only while the arena is loaded, and UpdatePresentation then advances it. Each
 * update eases the time scale and pushes the result, or 0 while paused, into actor animation,
 * tracked sounds and simulationSpeedFactor, so that they slow down together. It also moves the
 * marker effect to the slot ChooseMarkerSlot picks, where -1 means no marker. ClearPresentation
 * empties the lists and gives live sounds their normal speed back.
 */
#include "game/battle/Battle.h"

#include "audio/Audio.h"
#include "effects/Effect.h"
#include "game/battle/BattleEffects.h"
#include "game/battle/CoBattleActor.h"
#include "sim/ActionBodyHooks.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <cmath>
#include <cstring>

namespace
{
// ChooseMarkerSlot tests these as one range, 2 to 5, so the values have to stay contiguous.
constexpr s32 kInputPlayerAction = 2;
constexpr s32 kInputTargetParty = 3;
constexpr s32 kInputTargetPartyAllowDead = 4;
constexpr s32 kInputTargetEnemy = 5;
constexpr char kDefaultMarkerEffect[] = "Particles/Effects/Combat/TargetUnit/TargetUnit";

// A live sound follows the value: its pitch scale (log2 of it in octaves for events) and paused
// exactly at 0.
void ApplySoundSpeed(SoundInstance& sound, float value)
{
    sound.SetPitchScale(value);
    // The exact comparison works because StepTimeScale clamps to 0.0f itself. Any other value also
    // clears the pause, so a sound resumes by itself.
    sound.SetPaused(value == 0.0f);
}

// One step of the time scale toward its target: 0.2 a step, within 0..1, never past the target.
float StepTimeScale(float scale, float target)
{
    // Rising from 0.9 toward 1 gives 1.1, cut to 1. Falling from 0.5 toward 0.4 gives 0.3, which
    // would overshoot, so 0.4 is returned.
    if (scale <= target)
    {
        scale += 0.2f;
        scale = scale > 1.0f ? 1.0f : scale;
        return scale > target ? target : scale;
    }
    scale -= 0.2f;
    scale = scale < 0.0f ? 0.0f : scale;
    return scale < target ? target : scale;
}

void ReleaseMarkerEffect(const EffectHandle& handle, bool immediate)
{
    EffectManager* effects = EffectManager::Get();
    EffectInstanceBase* instance = effects != nullptr ? effects->GetInstance(handle) : nullptr;
    // An effect that is already finishing is left to play out, unless the caller wants it stopped
    // at once.
    if (instance != nullptr && (immediate || instance->state != EffectInstanceBase::kFinishing))
        effects->StopEffect(handle, false);
}
} // namespace

void Battle::QueuePopupNumber(s32 slot)
{
    if (s_record.arenaLoaded)
        s_presentation.popupNumbers.Add(slot);
}

void Battle::ClearBuffDisplay(s32 n)
{
    // n counts from 1, so n = 1 is slot 0. Numbers outside 1..kSlotCount are ignored.
    if (s_record.arenaLoaded && n >= 1 && n <= kSlotCount)
        s_presentation.buffs[n - 1].Free();
}

void Battle::AddBuffDisplay(s32 n, const Name& icon, const Name& text, s32 turns)
{
    if (!s_record.arenaLoaded || n < 1 || n > kSlotCount)
        return;
    BattleBuffEntry entry;
    entry.icon = icon;
    entry.text = text;
    entry.turns = turns;
    s_presentation.buffs[n - 1].Add(entry);
}

void Battle::SetStatusText(const char* text, double seconds)
{
    if (!s_record.arenaLoaded)
        return;
    BattlePresentation& p = s_presentation;
    if (text == nullptr || text[0] == '\0')
    {
        p.statusText[0] = '\0';
        p.statusExpiry = BattlePresentation::kNoExpiry;
        return;
    }
    // One byte is held back for the terminator, so longer text is cut to fit.
    const size_t length = strnlen(text, BattlePresentation::kStatusTextSize - 1);
    std::memcpy(p.statusText, text, length);
    p.statusText[length] = '\0';
    // The expiry is a moment on the battle clock: 3 seconds set at 12.0 clears the text once
    // battleTime has passed 15.0.
    p.statusExpiry = s_record.battleTime + seconds;
}

void Battle::SetTutorialText(const char* text, bool onTop)
{
    s_presentation.tutorialOnTop = onTop;
    s_presentation.tutorialText.Assign(text != nullptr ? text : "");
}

void Battle::SetSpellText(const char* text)
{
    s_presentation.spellText.Assign(text != nullptr ? text : "");
}

void Battle::AddActorSound(const SoundHandle& sound)
{
    s_presentation.actorSounds.Add(sound);
}

void Battle::OnAnimationSound(const SoundHandle& sound, Entity* entity)
{
    const s32 state = s_record.state;
    // The test relies on the order of the state values. Outside this span, or for an entity other
    // than the current actor's, the sound is not tracked and keeps its own speed.
    if (state < kStateChooseAction || state > kStateNextActor || entity == nullptr)
        return;
    CoBattleActor* actor = GetActor(s_record.currentActor);
    if (actor != nullptr && actor->GetOwner() == entity)
        AddActorSound(sound);
}

vec3 Battle::GetActorHeadPosition(CoBattleActor* actor)
{
    Entity* entity = actor != nullptr ? actor->GetOwner() : nullptr;
    CoTransform* transform = entity != nullptr ? entity->GetTransform() : nullptr;
    if (transform == nullptr)
        return vec3(0.0f, 0.0f, 0.0f);
    IActionBody& body = ActionBodyHooks::Get();
    if (body.HasSkeleton(entity))
    {
        // Joints are tried in this order and the first one found wins. With none of them, or no
        // skeleton, the entity's own position is used.
        static const Name kJoints[] = {Name::Intern("Head", Name::KeepText), Name::Intern("Driver_Head", Name::KeepText),
                                       Name::Intern("Root", Name::KeepText)};
        Transform joint;
        for (const Name& name : kJoints)
            if (body.GetJointWorldTransform(entity, name, joint))
                return joint.position;
    }
    return transform->GetWorldPosition();
}

s32 Battle::ChooseMarkerSlot(bool forHud)
{
    const Record& r = s_record;
    if (r.currentActor >= kPartySlots)
        return -1;
    const bool targeting = r.inputMode >= kInputPlayerAction && r.inputMode <= kInputTargetEnemy;
    if (r.state != kStateBeginTurn && !targeting)
        return -1;
    // A targeting mode passes the previous test in any state, so this one keeps a leftover mode
    // from showing a marker outside the turn states.
    if (r.state < kStateBeginTurn || r.state > kStateNextActor)
        return -1;
    if (r.inputMode == kInputTargetParty || r.inputMode == kInputTargetPartyAllowDead)
        return GetActor(r.partyTargetCursor) != nullptr ? r.partyTargetCursor : -1;
    CoBattleActor* enemy = GetActor(r.enemyTargetCursor);
    if (enemy == nullptr)
        return -1;
    // The HUD keeps the target while the player is choosing an enemy, even if that enemy is in its
    // attack animation, which hides the marker below.
    if (forHud && r.inputMode == kInputTargetEnemy)
        return r.enemyTargetCursor;
    return enemy->IsBusy() && enemy->GetCurrentAnim() == kBATTLEANIM_Attack ? -1 : r.enemyTargetCursor;
}

void Battle::UpdatePresentation()
{
    Record& r = s_record;
    BattlePresentation& p = s_presentation;

    // A requested state means music is on its way: restarting it then would never let it start.
    const u32 music = GetBattleMusic();
    if (r.state >= kStateSetUp && r.state <= kStateDefeat && !Music::IsPlaying() &&
        Music::GetRequestedState().IsEmpty())
    {
        Music::SetCurrent(0u, false, false);
        Music::SetCurrent(music, false, false);
    }

    if (p.statusExpiry < r.battleTime)
    {
        p.statusText[0] = '\0';
        p.statusExpiry = BattlePresentation::kNoExpiry;
    }

    // The step is per update, not per second: going from 1 to 0 takes about five updates.
    r.timeScale = StepTimeScale(r.timeScale, r.targetTimeScale);
    // Pausing leaves r.timeScale alone, so play resumes at the eased scale and not from 0.
    const float value = r.paused ? 0.0f : r.timeScale;
    for (CoBattleActor* actor : r.slots)
        if (actor != nullptr)
            actor->SetAnimRate(value);
    // The index stays put after a removal, because the next handle has moved into its place.
    for (u32 i = 0; i < p.actorSounds.Count();)
    {
        if (SoundInstance* sound = p.actorSounds[i].Resolve())
        {
            ApplySoundSpeed(*sound, value);
            ++i;
        }
        else
            p.actorSounds.RemoveAt(i);
    }
    p.simulationSpeedFactor = value;

    const s32 slot = ChooseMarkerSlot(false);
    EffectManager* effects = EffectManager::Get();
    if (!p.markerEffect.IsEmpty() && slot != p.markerSlot)
    {
        ReleaseMarkerEffect(p.markerEffect, false);
        p.markerEffect = EffectHandle();
        p.markerSlot = -1;
    }
    CoBattleActor* marked = GetActor(slot);
    Entity* entity = marked != nullptr ? marked->GetOwner() : nullptr;
    // Checked after the release above, so a changed slot gets its new effect in the same update.
    // An effect that ended by itself is also replaced.
    const bool live = effects != nullptr && effects->GetInstance(p.markerEffect) != nullptr;
    if (entity != nullptr && entity->GetTransform() != nullptr && effects != nullptr && !live)
    {
        RsHandle effect = marked->GetTargetSelectionEffect();
        if (!effect.IsValid())
            effect = RsHandle(ResourceWordByName(kDefaultMarkerEffect, typeid(Effect)));
        // The effect is attached to the prop itself, but its target is the entity
        // FindMegaphoneOwner returns.
        Entity* owner = marked->IsMegaphoneProp() ? CoBattleActor::FindMegaphoneOwner() : entity;
        p.markerEffect = SpawnAttachedEffect(effect, entity, owner, 0.0f);
    }
    p.markerSlot = slot;
}

EffectHandle Battle::SpawnAttachedEffect(RsHandle effect, Entity* at, Entity* owner, float height)
{
    EffectManager* effects = EffectManager::Get();
    if (effects == nullptr)
        return EffectHandle();
    EffectSpawn spawn;
    spawn.effect = effect;
    spawn.worldIndex = 3;
    // Without a transform the effect is still spawned, but with no parent, and it is tracked with
    // a null entity.
    if (CoTransform* transform = at != nullptr ? at->GetTransform() : nullptr)
    {
        spawn.position = transform->GetWorldPosition() + vec3(0.0f, height, 0.0f);
        spawn.rotation = transform->GetWorldRotation();
        spawn.parent = transform;
        spawn.offset = vec3(0.0f, height, 0.0f);
        spawn.target = owner != nullptr ? owner->GetHandle() : -1;
    }
    const EffectHandle handle = effects->SpawnEffect(spawn);
    BattleEffects::TrackAttached(handle, spawn.parent != nullptr ? at : nullptr);
    return handle;
}

void Battle::ClearPresentation()
{
    BattlePresentation& p = s_presentation;
    for (Array<BattleBuffEntry>& list : p.buffs)
        list.Free();
    p.popupNumbers.Free();
    p.statusText[0] = '\0';
    p.statusExpiry = BattlePresentation::kNoExpiry;
    p.markerSlot = -1;
    ReleaseMarkerEffect(p.markerEffect, true);
    p.markerEffect = EffectHandle();
    // This has to come before the list is freed: afterwards nothing here would reach these sounds,
    // and one paused at 0 would stay paused.
    for (const SoundHandle& handle : p.actorSounds)
        if (SoundInstance* sound = handle.Resolve())
            ApplySoundSpeed(*sound, 1.0f);
    p.actorSounds.Free();
    p.simulationSpeedFactor = 1.0f;
    p.tutorialText.Assign("");
}
