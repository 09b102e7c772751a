/*
 * Keeps the running state of a game's party and progress: levels, meters, companions, stats,
 * achievements and the world objects that battles and maps look up. Companions are held as a
 * prototype name plus an entity handle, and FindCompanionEntity is the one way from an index to a
 * live entity, so hiding, following, stats and respawning go through it. World lookups are
 * collected on first request and dropped on level events, which lets later calls reuse them.
 * Layers above the rules are reached through registered static hooks, each tested for null before
 * it is called.
 */
#include "game/rules/QuillRules.h"
#include "game/profile/AchievementIdMap.h"
#include "net/game/GameProfile.h"
#include "net/game/SessionManager.h"
#include "net/platform/NetProfile.h"

#include "core/Log.h"
#include "game/rules/CoTeam.h"
#include "game/rules/LeveledUpMessage.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "input/camera/CameraManager.h"
#include "input/config/PlayerInputTable.h"
#include "reflection/RTTIPrototype.h"
#include "reflection/WorldType.h"
#include "sim/CoTransform.h"
#include "sim/Prototype.h"
#include "world/DomainManager.h"
#include "reflection/RTTIType.h"
#include "render/CoRenderMesh.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/GameNotification.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <cmath>

namespace
{
// The points at which the party reaches levels 1 to 12.
constexpr s32 kLevelThresholds[] = {0, 800, 2000, 4500, 8000, 13000, 25000, 45000, 65000, 85000, 105000, 130000};
// Taken from the table, so one more threshold raises the top level, the clamping in LevelThreshold
// and the loop bound in ExperienceLevelOf together.
constexpr s32 kLevelCount = s32(sizeof(kLevelThresholds) / sizeof(kLevelThresholds[0]));

float ClampUnit(float value)
{
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}
} // namespace

// The kind check has to come before the static_cast, because the current rules may be of another
// GameRules class; those give null just as having no rules does.
QuillRules* QuillRules::GetCurrentQuill()
{
    GameRules* rules = GameRules::GetCurrent();
    return rules != nullptr && RTTIType::IsKindOf(rules->GetType(), StaticType()) ? static_cast<QuillRules*>(rules)
                                                                                  : nullptr;
}

void QuillRules::TickExtra(float dt)
{
    GameRules::TickExtra(dt);
    // Added before the hooks run, so a battle or world object update that asks for the total time
    // gets it with this step included.
    m_totalTime += dt;
    if (s_battleHooks.update != nullptr)
        s_battleHooks.update(dt);
    if (s_worldObjectsUpdate != nullptr)
        s_worldObjectsUpdate();
}

// The battle is reset first, while the collected lists are still filled. Each list is freed
// together with its flag: a flag left set over an empty list would make the getters answer "none"
// for the whole next level.
void QuillRules::OnLevelUnloading()
{
    if (s_battleHooks.reset != nullptr)
        s_battleHooks.reset();
    m_disablerVolumes.Free();
    m_disablerListeners.Free();
    m_disablersCollected = false;
    m_listenersCollected = false;
    ForgetMapVolumes();
}

void QuillRules::OnLevelLoading(const char* fileTitle)
{
    // Compares the level held so far with the one about to load, so it depends on GetLevelName
    // still giving the old name at this point. With the new name already in place the two would
    // match and the old level's placement ids would carry over.
    if (GetLevelName() != Name::Intern(fileTitle != nullptr ? fileTitle : ""))
        m_destroyedPlacements.Free();
}

// Drops the same collected lists as OnLevelUnloading but leaves the battle alone. Running after it
// does no harm, as freeing empty lists and clearing cleared flags changes nothing.
void QuillRules::OnLevelChange(const char* fileTitle)
{
    (void)fileTitle;
    m_disablerVolumes.Free();
    m_disablerListeners.Free();
    m_disablersCollected = false;
    m_listenersCollected = false;
    ForgetMapVolumes();
}

void QuillRules::AddCandy(s32 amount)
{
    const s32 before = m_candy;
    // Summed in 64 bits so that a large amount cannot overflow before the clamp. From 99990, a
    // gain of 50 makes 100040, is stored as 99999 and logged as a gain of 9; from 30, an amount of
    // -50 stores 0 and logs -20.
    const s64 sum = s64(m_candy) + amount;
    m_candy = s32(sum > kMaxCandy ? kMaxCandy : (sum < 0 ? 0 : sum));
    Log::Get().Printf(kLogAlways, kLogTrace, "Game: candy %d -> %d (gain %d)", before, m_candy, m_candy - before);
}

// The level counts from 1 and the table from 0, so kLevelThresholds[level] is the threshold of the
// next level. With 2500 points the loop passes 800 and 2000 and stops at 4500: level 3, with 2000
// points missing. At level 12 the count test ends the loop before the table is read past its end.
s32 QuillRules::ExperienceLevelOf(s32 points, s32* missing)
{
    s32 level = 1;
    while (level < kLevelCount && points >= kLevelThresholds[level])
        ++level;
    if (missing != nullptr)
        *missing = level < kLevelCount ? kLevelThresholds[level] - points : 0;
    return level;
}

QUILL_RTTI_DEFINE(CombinedStat, RTTIObject, MemoryTag::Misc, RTTICreate<CombinedStat>, &CombinedStat::DeclareAttributes,
                  nullptr)

void CombinedStat::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<float>("BaseValue", false, QUILL_MEMBER_POSITION(CombinedStat, BaseValue)));
    list.Add(new ReferenceAttribute<float>("CostumeMod", false, QUILL_MEMBER_POSITION(CombinedStat, CostumeMod)));
    list.Add(new ReferenceAttribute<float>("PailMod", false, QUILL_MEMBER_POSITION(CombinedStat, PailMod)));
    list.Add(
        new ReferenceAttribute<float>("RawCostumeMod", false, QUILL_MEMBER_POSITION(CombinedStat, RawCostumeMod)));
    list.Add(new ReferenceAttribute<float>("RawPailMod", false, QUILL_MEMBER_POSITION(CombinedStat, RawPailMod)));
}

QUILL_RTTI_DEFINE(LeveledUpMessage, Message, MemoryTag::Object, RTTICreate<LeveledUpMessage>,
                  &LeveledUpMessage::DeclareAttributes, nullptr)

void LeveledUpMessage::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<s32>("Level", false, QUILL_MEMBER_POSITION(LeveledUpMessage, Level)));
}

s32 QuillRules::LevelThreshold(s32 level)
{
    // Level 5 reads entry 4, which is 8000. Level 0 or below gives the first entry, 0, and level
    // 20 gives the last, 130000.
    return kLevelThresholds[level < 1 ? 0 : (level > kLevelCount ? kLevelCount - 1 : level - 1)];
}

s32 QuillRules::GetMaxLevel()
{
    return kLevelCount;
}

s32 QuillRules::ComputeExperienceLevel(s32* missing) const
{
    return ExperienceLevelOf(m_experience, missing);
}

// Compares the level before and after the gain, so a gain across several levels is announced once,
// with the level reached: 700 points plus 1500 make 2200, going from level 1 to 3 with a single
// message carrying 3. The message does not depend on the celebrate flag; the hook does.
void QuillRules::AddExperience(s32 amount, bool announce, bool celebrate)
{
    (void)announce;
    const s32 before = ComputeExperienceLevel();
    m_experience += amount;
    const s32 after = ComputeExperienceLevel();
    Log::Get().Printf(kLogAlways, kLogTrace, "Game: experience +%d = %d (level %d)", amount, m_experience, after);
    if (after > before)
        if (Entity* player = GetLocalPlayer())
            Message::Deliver(new LeveledUpMessage(after), *player);
    if (after > before && celebrate)
    {
        Log::Get().Printf(kLogAlways, kLogTrace, "Game: level up to %d", after);
        // Called without a local player too, so a registered hook has to accept null.
        if (s_levelUpHook != nullptr)
            s_levelUpHook(GetLocalPlayer());
    }
}

void QuillRules::SetSpecialMeter(s32 index, float value)
{
    if (index >= 0 && index < 3)
        m_specialMeters[index] = ClampUnit(value);
}

void QuillRules::AddSpecialMeter(s32 index, float amount)
{
    // Goes through SetSpecialMeter for its clamp. With the bonus set, a meter at 0.8 given 0.15
    // reaches 1.1 and is stored as 1. The bonus doubles negative amounts as well.
    if (index >= 0 && index < 3)
        SetSpecialMeter(index, m_specialMeters[index] + (m_meterBonus ? amount * 2.0f : amount));
}

float QuillRules::GetMemberHealth(s32 member) const
{
    return member >= 0 && member < 3 ? m_memberHealth[member] : 0.0f;
}

float QuillRules::GetMemberMaxHealth(s32 member) const
{
    return member >= 0 && member < 3 ? m_memberMaxHealth[member] : 0.0f;
}

void QuillRules::SetMemberHealth(s32 member, float value)
{
    // The value is stored as given, neither raised to 0 nor held to the maximum; a caller that
    // needs those limits applies them first.
    if (member >= 0 && member < 3)
        m_memberHealth[member] = value;
}

void QuillRules::SetMemberMaxHealth(s32 member, float value)
{
    // Changes the maximum only: lowering it below the member's current health leaves that health
    // where it is.
    if (member >= 0 && member < 3)
        m_memberMaxHealth[member] = value;
}

void QuillRules::HideParty(bool hide)
{
    // Accepts null, so a missing player or a companion whose entity cannot be found is passed over
    // and the rest of the party is still told.
    const auto tell = [hide](Entity* member) {
        if (member == nullptr)
            return;
        if (hide)
            Message::Deliver(new HideMessage(), *member);
        else
            Message::Deliver(new UnhideMessage(), *member);
    };
    tell(GetLocalPlayer());
    for (u32 i = 0; i < GetCompanionCount(); ++i)
        tell(FindCompanionEntity(s32(i)));
}

Entity* QuillRules::FindCompanionEntity(s32 index)
{
    if (index < 0 || u32(index) >= m_companions.Count())
        return nullptr;
    // Taken by reference, since the entity found below is stored back into this record.
    CompanionRecord& record = m_companions[u32(index)];
    if (Entity* cached = record.entity.Get())
        return cached;
    // A checkpoint reload makes the party again from the saved prototypes: find the made one.
    const SimulationManager* manager = SimulationManager::Get();
    const SimWorld* world = manager != nullptr ? manager->GetWorld(0) : nullptr;
    if (world == nullptr)
        return nullptr;
    // Searches by transform because the world is asked for components, not entities; an entity
    // without a CoTransform is therefore not found here.
    Array<Component*> transforms(MemoryTag::Gameplay);
    world->GetComponentsOfClass(CoTransform::StaticType(), transforms);
    for (Component* transform : transforms)
    {
        Entity* entity = transform->GetOwner();
        if (entity == nullptr || entity->GetPrototypeName() != record.prototype)
            continue;
        // Two companions may share a prototype. An entity that another record already holds is
        // skipped, so the second record gets the second entity instead of both pointing at the
        // first.
        bool taken = false;
        for (const CompanionRecord& other : m_companions)
            taken = taken || (&other != &record && const_cast<EntityRef&>(other.entity).Get() == entity);
        if (taken)
            continue;
        // Keeping the handle spares the next call the search and also marks the entity as taken
        // for the other records.
        EntityRef::FromObject(entity, record.entity);
        return entity;
    }
    return nullptr;
}

Entity* QuillRules::AddCompanion(const Name& prototypeName)
{
    RTTIPrototype* prototype = RTTIPrototype::FindByName(prototypeName);
    Entity* player = GetLocalPlayer();
    SimulationManager* manager = SimulationManager::Get();
    SimWorld* world = manager != nullptr ? manager->GetWorld(0) : nullptr;
    // The first reason that applies is the one logged. The limit of two companions fits the
    // three-entry health and respawn arrays, where entry 0 belongs to the player.
    const char* refusal = prototype == nullptr            ? "no such prototype"
                          : m_companions.Count() >= 2     ? "the party is full"
                          : player == nullptr || world == nullptr ? "no player"
                                                          : nullptr;
    if (refusal != nullptr)
    {
        Log::Get().Printf(kLogGame, kLogWarning, "companion \"%s\" not added: %s", prototypeName.Text(), refusal);
        return nullptr;
    }
    CoTransform* at = player->GetTransform();
    const quat rotation = at != nullptr ? at->GetWorldRotation() : quat();
    // Beside the player: a step to its right, another behind it for the second companion.
    const vec3 side = quat::Rotate(rotation, vec3(1.5f, 0.0f, m_companions.Count() == 0 ? 0.0f : -1.5f));
    const vec3 position = (at != nullptr ? at->GetWorldPosition() : vec3()) + side;
    Domain* domain = player->GetDomain() != nullptr ? player->GetDomain() : DomainManager::GetKnownDomain(kKD_Player);
    Entity* made = Prototype::CreateEntity(world, prototype, domain, true, position, rotation, 1.0f);
    if (made == nullptr)
    {
        Log::Get().Printf(kLogGame, kLogWarning, "companion \"%s\" not added: not made", prototypeName.Text());
        return nullptr;
    }
    // The companion takes over the player's team in place of whatever its prototype gave it; this
    // needs a CoTeam on both entities and is skipped otherwise.
    if (const CoTeam* team = CoTeam::Find(player))
        if (CoTeam* own = CoTeam::Find(made))
            own->SetTeam(team->GetTeam());
    // The record is entered only once the entity exists, so a failed creation leaves the party
    // list unchanged.
    CompanionRecord& record = m_companions[m_companions.AddDefault()];
    record.prototype = prototypeName;
    EntityRef::FromObject(made, record.entity);
    Log::Get().Printf(kLogAlways, kLogTrace, "Game: companion %u \"%s\" added", m_companions.Count() - 1,
                      prototypeName.Text());
    return made;
}

bool QuillRules::RemoveCompanion(s32 index)
{
    if (index < 0 || u32(index) >= m_companions.Count())
        return false;
    // The entity has to be looked up before its record goes, as the record is what leads to it. A
    // companion without a live entity is still taken off the list, and the answer is still true.
    // After companion 0 is removed, the former companion 1 answers to index 0, so indices kept by
    // callers go stale.
    if (Entity* entity = FindCompanionEntity(index))
        entity->Destroy();
    m_companions.RemoveAt(u32(index));
    return true;
}

Name QuillRules::GetCompanionPrototype(s32 index) const
{
    return index >= 0 && u32(index) < m_companions.Count() ? m_companions[u32(index)].prototype : Name();
}

u32 QuillRules::FollowPlayer()
{
    Entity* player = GetLocalPlayer();
    if (player == nullptr || s_followHook == nullptr)
        return 0;
    u32 following = 0;
    // Counts only companions for which the hook answers true; one without a live entity is passed
    // over.
    for (u32 i = 0; i < m_companions.Count(); ++i)
        if (Entity* companion = FindCompanionEntity(s32(i)))
            following += s_followHook(companion, player) ? 1 : 0;
    return following;
}

void QuillRules::SetCombinedStats(const Name& typeName, const CombinedStat& health, const CombinedStat& attack)
{
    // A type already known has its record overwritten, which keeps one record per type name;
    // GetCombinedStats stops at the first match and relies on that.
    for (StatRecord& record : m_stats)
        if (record.typeName == typeName)
        {
            record.health = health;
            record.attack = attack;
            return;
        }
    StatRecord& record = m_stats[m_stats.AddDefault()];
    record.typeName = typeName;
    record.health = health;
    record.attack = attack;
}

void QuillRules::GetCombinedStats(s32 member, CombinedStat& health, CombinedStat& attack)
{
    // Cleared first, so the caller's old values never survive a missing entity or a prototype
    // without a record. Members made from the same prototype share one record.
    health = CombinedStat();
    attack = CombinedStat();
    Entity* entity = member <= 0 ? GetLocalPlayer() : FindCompanionEntity(member - 1);
    if (entity == nullptr)
        return;
    for (const StatRecord& record : m_stats)
        if (record.typeName == entity->GetPrototypeName())
        {
            health = record.health;
            attack = record.attack;
            return;
        }
}

float QuillRules::ApplyAttackModifiers(s32 member, float damage)
{
    CombinedStat health;
    CombinedStat attack;
    GetCombinedStats(member, health, attack);
    // Only the incoming damage is truncated, not the result. Damage 12.7 with raw modifiers 10 and
    // 15 gives 12 * 1.25 = 15; damage 7.9 with 10 and 0 gives 7 * 1.1 = 7.7. Without a stat record
    // the factor is 1 and just the truncation remains.
    return std::trunc(damage) * (1.0f + (attack.RawCostumeMod + attack.RawPailMod) / 100.0f);
}

void QuillRules::AddQuestAccomplishment(const Name& name)
{
    // Returning here keeps each name in the list once and raises the game event only for the first
    // award.
    if (HasQuestAccomplishment(name))
        return;
    m_questAccomplishments.Add(name);
    GameNotification::RaiseGameEvent(GameEvent::Accomplishment, nullptr, name);
}

void QuillRules::RecordCostumeSpecial(const Name& costumeAlias)
{
    if (!costumeAlias.IsEmpty() && m_costumeSpecialsUsed.Find(costumeAlias) < 0)
        m_costumeSpecialsUsed.Add(costumeAlias);
}

void QuillRules::RecordDestroyedPlacement(Entity* entity)
{
    // The id -1 marks an entity that no level placed. It is kept out here and refused again in
    // IsPlacementDestroyed, so such entities are never taken for destroyed ones.
    if (entity != nullptr && entity->GetLevelObjectId() != -1)
        m_destroyedPlacements.Add(entity->GetLevelObjectId());
}

bool QuillRules::IsPlacementDestroyed(s32 placementId) const
{
    return placementId != -1 && m_destroyedPlacements.Find(placementId) >= 0;
}

NetProfile* QuillRules::GetPlatformProfile()
{
    const SessionManager* manager = SessionManager::Get();
    const GameProfile* profile = manager != nullptr ? manager->GetProfile() : nullptr;
    return profile != nullptr ? profile->GetNetProfile() : nullptr;
}

bool QuillRules::IsAchievementUnlocked(const Name& achievement)
{
    const NetProfile* profile = GetPlatformProfile();
    if (profile == nullptr)
        return false;
    s32 id = 0;
    // The id is used only when the map knows the name. UnlockAchievement makes the same choice, so
    // that both ask about the same platform entry.
    return AchievementIdMap::FindPlatformId(achievement, id) ? profile->GetAchievementById(id)
                                                             : profile->GetAchievement(achievement);
}

bool QuillRules::UnlockAchievement(const Name& achievement)
{
    NetProfile* profile = GetPlatformProfile();
    if (profile == nullptr)
        return false;
    s32 id = 0;
    // The && below asks before it sets, so an achievement held already is not sent again. False
    // thus covers three cases: no profile, unlocked before, and a platform call that failed.
    bool unlocked = false;
    if (AchievementIdMap::FindPlatformId(achievement, id))
        unlocked = !profile->GetAchievementById(id) && profile->SetAchievementById(id);
    else
        unlocked = !profile->GetAchievement(achievement) && profile->SetAchievement(achievement);
    if (unlocked)
        Log::Get().Printf(kLogGame, kLogTrace, "achievement %s unlocked", achievement.Text());
    return unlocked;
}

void QuillRules::SetMonsterBashCount(s32 count, bool report)
{
    static const Name s_bash = Name::Intern("Achv_MonsterBash");
    // Taken before the count is overwritten. Going from 7 to 10 with report adds 3 to the
    // statistic, and as 10 is past 9 the achievement follows. A lower count is stored but reports
    // nothing.
    const s32 rise = count - m_monsterBashCount;
    m_monsterBashCount = count;
    if (report && rise > 0)
        if (NetProfile* profile = GetPlatformProfile())
            (void)profile->SetStat(s_bash, rise);
    // Tested on every call, whatever the report flag says. Without a profile nothing unlocks, and
    // the next call with a count past 9 tries again.
    if (count > 9 && !IsAchievementUnlocked(s_bash))
        (void)UnlockAchievement(s_bash);
}

void QuillRules::SetPterodactylFlaps(s32 count)
{
    static const Name s_flaps = Name::Intern("Achv_PterodactylFlaps");
    m_pterodactylFlaps = count;
    // A count of 9 unlocks nothing, 10 does. The test looks at the new count alone, so setting a
    // high count in one go unlocks as well.
    if (count > 9 && !IsAchievementUnlocked(s_flaps))
        (void)UnlockAchievement(s_flaps);
}

// Replaces the content of the list; without a world or with an unknown class name it stays empty.
// There is one entry per component found, with no check for repeats, so an entity owning two such
// components is listed twice.
void QuillRules::CollectByClass(const char* className, Array<EntityRef>& out)
{
    out.Free();
    const SimulationManager* manager = SimulationManager::Get();
    const SimWorld* world = manager != nullptr ? manager->GetWorld(0) : nullptr;
    const RTTIType* type = RTTIType::FindByName(Name::Intern(className));
    if (world == nullptr || type == nullptr)
        return;
    Array<Component*> components(MemoryTag::Gameplay);
    world->GetComponentsOfClass(type, components);
    for (Component* component : components)
        if (component->GetOwner() != nullptr)
            EntityRef::FromObject(component->GetOwner(), out[out.AddDefault()]);
}

const Array<EntityRef>& QuillRules::GetEntityDisablerVolumes()
{
    if (!m_disablersCollected)
    {
        // Set even when nothing is found, so a level without such volumes is searched only once.
        // The first call fixes the list until the next level event: asked before the entities
        // exist, it stays empty, and entities made later are not in it.
        m_disablersCollected = true;
        CollectByClass("CoEntityDisablerVolume", m_disablerVolumes);
    }
    return m_disablerVolumes;
}

const Array<EntityRef>& QuillRules::GetMapVolumes()
{
    if (!m_mapVolumesCollected)
    {
        m_mapVolumesCollected = true;
        CollectByClass("CoMapVolume", m_mapVolumes);
    }
    return m_mapVolumes;
}

// The areas the players are in go too, since they name entities of the level being left; otherwise
// GetCurrentMapVolume would go on looking at the old level's list.
void QuillRules::ForgetMapVolumes()
{
    m_mapVolumes.Free();
    m_currentMapVolumes.Free();
    m_mapVolumesCollected = false;
}

bool QuillRules::IsInMapVolume(const Entity* volume) const
{
    // Each entry is copied because EntityRef's Get cannot be called on a const reference.
    for (const EntityRef& entry : m_currentMapVolumes)
        if (EntityRef(entry).Get() == volume)
            return true;
    return false;
}

void QuillRules::EnterMapVolume(Entity* volume)
{
    if (volume == nullptr || IsInMapVolume(volume))
        return;
    // Added at the end, so the area entered first stays current while the players overlap a second
    // one, and the second becomes current once the first is left.
    EntityRef::FromObject(volume, m_currentMapVolumes[m_currentMapVolumes.AddDefault()]);
}

void QuillRules::LeaveMapVolume(Entity* volume)
{
    for (u32 i = 0; i < m_currentMapVolumes.Count(); ++i)
        if (EntityRef(m_currentMapVolumes[i]).Get() == volume)
        {
            // The loop must end after the removal, as the entries behind the removed one have
            // changed their index.
            m_currentMapVolumes.RemoveAt(i);
            return;
        }
}

Entity* QuillRules::GetCurrentMapVolume()
{
    return m_currentMapVolumes.IsEmpty() ? nullptr : m_currentMapVolumes[0].Get();
}

void QuillRules::SetCompanionRespawnEntity(s32 member, Entity* point)
{
    // Members count from 0 for the first companion here, unlike the health functions, where 0 is
    // the player. Member 1 is stored in entry 2; any other number than 0 or 1 is ignored.
    if (member >= 0 && member < 2)
        EntityRef::FromObject(point, m_respawnEntities[member + 1]);
}

void QuillRules::ApplySelectedPlayer()
{
    if (s_selectedPlayerHook != nullptr)
        s_selectedPlayerHook(*this);
}

// The new entity is made before anything is taken from the old one, so a failed creation leaves
// the player as it was. Health, meters and companions are held by the rules and not by the entity,
// so they carry over untouched, while the combined stats follow the new prototype's name.
Entity* QuillRules::ReplaceLocalPlayer(RTTIPrototype* prototype)
{
    Entity* old = GetLocalPlayer();
    SimulationManager* manager = SimulationManager::Get();
    SimWorld* world = manager != nullptr ? manager->GetWorld(0) : nullptr;
    if (old == nullptr || prototype == nullptr || world == nullptr)
        return nullptr;
    CoTransform* from = old->GetTransform();
    const vec3 position = from != nullptr ? from->GetWorldPosition() : vec3();
    const quat rotation = from != nullptr ? from->GetWorldRotation() : quat();
    Domain* domain = old->GetDomain() != nullptr ? old->GetDomain() : DomainManager::GetKnownDomain(kKD_Player);
    Entity* made = Prototype::CreateEntity(world, prototype, domain, true, position, rotation, 1.0f);
    if (made == nullptr)
        return nullptr;

    if (const CoTeam* team = CoTeam::Find(old))
        if (CoTeam* newTeam = CoTeam::Find(made))
            newTeam->SetTeam(team->GetTeam());
    // Stays -1 when the old entity holds no player slot; no slot is then assigned and the log line
    // shows -1.
    s32 slot = -1;
    if (FindPlayerIndex(old, slot))
        SetPlayerEntity(slot, made);
    if (PlayerInputTable* inputs = PlayerInputTable::GetCurrent())
    {
        const u32 gameWorld = u32(WorldType::WORLD_Game);
        // Goes through all input players of the game world instead of stopping at the first, so no
        // input is left driving the old entity.
        for (u32 i = 0; i < inputs->GetPlayerCount(gameWorld); ++i)
            if (inputs->GetControlledEntity(gameWorld, i) == old)
                inputs->SetControlledEntity(gameWorld, i, made);
    }
    CameraManager& cameras = CameraManager::Get();
    if (PlayerCameraSet* set = cameras.FindPlayerCameras(old))
    {
        // The new entity's controller learns of fresh cameras that follow it.
        set->DestroyCameras();
        // The set has to name the new entity before the cameras are made again, because they are
        // created from the set.
        EntityRef::FromObject(made, set->player);
        cameras.CreatePlayerCameras(*set, 1.0f, 1.0f);
    }
    // Comes after the slot, input and cameras have moved over and before Destroy, so the rules no
    // longer have the old entity registered when it goes.
    DeregisterEntity(old);
    Log::Get().Printf(kLogAlways, kLogTrace, "Game: player %d replaced by \"%s\"", slot, prototype->GetPrototypeName().Text());
    old->Destroy();
    return made;
}

Entity* QuillRules::GetCompanionRespawnEntity(s32 member)
{
    return member >= 0 && member < 2 ? m_respawnEntities[member + 1].Get() : nullptr;
}

u32 QuillRules::RespawnPartyAtRespawnPoints()
{
    u32 moved = 0;
    // Here member 0 is the player, which matches the order of the respawn entries, so the same
    // number serves both. A member is moved only if it and its point both have a transform. The
    // points stay set and serve the next respawn too.
    for (s32 member = 0; member < 3; ++member)
    {
        Entity* entity = member == 0 ? GetLocalPlayer() : FindCompanionEntity(member - 1);
        Entity* point = m_respawnEntities[member].Get();
        CoTransform* to = entity != nullptr ? entity->GetTransform() : nullptr;
        CoTransform* from = point != nullptr ? point->GetTransform() : nullptr;
        if (to == nullptr || from == nullptr)
            continue;
        to->SetWorldPositionRotation(from->GetWorldPosition(), from->GetWorldRotation());
        ++moved;
    }
    return moved;
}

const Array<EntityRef>& QuillRules::GetEntityDisablerListeners()
{
    // Has its own flag, separate from the volumes', so asking for one list does not mark the other
    // as collected.
    if (!m_listenersCollected)
    {
        m_listenersCollected = true;
        CollectByClass("CoEntityDisablerListener", m_disablerListeners);
    }
    return m_disablerListeners;
}

void QuillRules::MakeAllPassive(bool interaction)
{
    if (s_encounterHooks.makeAllPassive != nullptr)
        s_encounterHooks.makeAllPassive(interaction);
}

void QuillRules::EndAllPassive()
{
    if (s_encounterHooks.endAllPassive != nullptr)
        s_encounterHooks.endAllPassive();
}
