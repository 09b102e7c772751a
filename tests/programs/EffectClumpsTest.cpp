// The program in process on the demo data: every effect of the data has a clump of its own in the
// clump lists, which holds what its events use (its particle systems and their textures, its
// decals' materials and theirs), so that an instance playing it keeps those resources wanted while
// nothing else does: each one gains a reference when an instance is spawned and loses it again when
// the instance is released.

#include "InProcessGame.h"

#include "effects/DecalEvent.h"
#include "effects/Effect.h"
#include "effects/ParticleEvent.h"
#include "effects/particles/ParticleManager.h"
#include "effects/particles/ParticleSystemData.h"
#include "render/RenderResourceCache.h"
#include "render/records/Material.h"
#include "resources/Clumps.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"
#include "world/EffectManager.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace
{
// The loaded instance of a resource, loaded first when missing; nothing is held by asking.
const void* Loaded(Rs_InstanceMgr& rows, u32 handle, const char* type)
{
    if (!RsHandleWord::IsValid(handle))
        return nullptr;
    return rows.Request(RsHandleWord::ToRow(handle), Rs_DescriptorRegistry::FindByName(type), 1000, false, true, false);
}

void AddValid(std::set<u32>& used, u32 handle)
{
    if (RsHandleWord::IsValid(handle))
        used.insert(handle);
}

// The resources the effect's events use: particle systems with their textures, decal materials
// with theirs.
std::set<u32> UsedBy(Rs_InstanceMgr& rows, const Effect& effect)
{
    std::set<u32> used;
    for (const fx::Event* event : effect.events)
    {
        if (const auto* particles = dynamic_cast<const ParticleEvent*>(event))
        {
            const u32 system = particles->ParticleSystem.GetWord();
            AddValid(used, system);
            if (const auto* data = static_cast<const ParticleSystemData*>(Loaded(rows, system, "ParticleSystemData")))
                for (u32 texture : {data->Albedo.GetWord(), data->Normal.GetWord(), data->Sparkle.GetWord()})
                    AddValid(used, texture);
        }
        else if (const auto* decal = dynamic_cast<const DecalEvent*>(event))
        {
            const u32 material = decal->Material_.GetWord();
            AddValid(used, material);
            if (const auto* loaded = static_cast<const Material*>(Loaded(rows, material, "Material")))
            {
                Array<u32> textures(MemoryTag::RsrcSystem);
                loaded->CollectTextures(textures);
                for (u32 texture : textures)
                    AddValid(used, texture);
            }
        }
    }
    return used;
}

std::string NameOf(Rs_InstanceMgr& rows, u32 handle)
{
    const char* name = rows.GetResourceName(RsHandleWord::ToRow(handle));
    return name != nullptr ? name : "?";
}

std::map<u32, u32> ReferencesOf(Rs_InstanceMgr& rows, const std::set<u32>& handles)
{
    std::map<u32, u32> references;
    ScopedLock lock(rows.GetLock());
    for (u32 handle : handles)
        if (const Rs_Row* row = rows.GetRow(RsHandleWord::ToRow(handle)))
            references[handle] = row->references;
    return references;
}
} // namespace

TEST(EffectClumpsTest, AnEffectHoldsWhatItsEventsUseFromItsSpawnToItsRelease)
{
    InProcessGame game("");
    ASSERT_TRUE(game.Start()) << game.GetLog();
    Rs_InstanceMgr& rows = *Rs_InstanceMgr::Get();
    EffectManager& manager = *EffectManager::Get();
    const RsTypeDescriptor* effectType = Rs_DescriptorRegistry::FindByName("Effect");
    ASSERT_NE(effectType, nullptr);

    Array<u32> effects(MemoryTag::RsrcSystem);
    (void)rows.CollectHandles(effects, effectType);
    ASSERT_GE(effects.Count(), 11u) << "the demo's effects";
    u32 withEvents = 0;
    for (u32 resource : effects)
    {
        SCOPED_TRACE(NameOf(rows, resource));
        const auto* effect = static_cast<const Effect*>(Loaded(rows, resource, "Effect"));
        ASSERT_NE(effect, nullptr);
        const std::set<u32> used = UsedBy(rows, *effect);
        if (used.empty())
            continue;
        ++withEvents;

        ClumpRef* clump = ClumpRef::Create(resource);
        ASSERT_NE(clump, nullptr) << "the clump lists hold no clump for the effect";
        for (u32 part : used)
            EXPECT_TRUE(clump->Contains(part)) << NameOf(rows, part);
        clump->Destroy();

        const std::map<u32, u32> before = ReferencesOf(rows, used);
        EffectSpawn spawn;
        spawn.effect = RsHandle(resource);
        spawn.worldIndex = 1;
        const EffectHandle handle = manager.SpawnEffect(spawn);
        ASSERT_FALSE(handle.IsEmpty());
        manager.Update(0.1f);
        const std::map<u32, u32> playing = ReferencesOf(rows, used);
        for (const auto& [part, count] : playing)
            EXPECT_GT(count, before.at(part)) << NameOf(rows, part) << " is not held while the effect plays";

        // The instance goes at once, its particle systems with the particle manager's next pass and
        // upkeep. A texture's hold for drawing goes later, on the render thread; every other hold
        // goes now.
        manager.StopEffect(handle, false);
        manager.Update(0.1f);
        EXPECT_EQ(manager.GetInstance(handle), nullptr);
        ParticleManager& particles = *ParticleManager::Get();
        particles.UpdateSystems(ParticleManager::List::Systems, 0.1f, false, true, vec3{});
        particles.Maintain();
        for (const auto& [part, count] : ReferencesOf(rows, used))
        {
            EXPECT_LT(count, playing.at(part)) << NameOf(rows, part) << " is still held after the release";
            if (RsHandleWord::GetDescriptor(part) != Rs_DescriptorRegistry::FindByName("Texture"))
                EXPECT_EQ(count, before.at(part)) << NameOf(rows, part) << " is still held after the release";
        }
    }
    EXPECT_GE(withEvents, 11u);
}

// The render resource cache counts the textures of an effect's clump from the spawn of its first
// instance to the release of its last, before any event has started drawing with them: an
// instance spawned unstarted holds them, a second one adds nothing, and the last release lets go.
TEST(EffectClumpsTest, TheRenderCacheHoldsAnEffectsTexturesWhileAnInstanceLives)
{
    InProcessGame game("");
    ASSERT_TRUE(game.Start()) << game.GetLog();
    Rs_InstanceMgr& rows = *Rs_InstanceMgr::Get();
    EffectManager& manager = *EffectManager::Get();
    const RsTypeDescriptor* textureType = Rs_DescriptorRegistry::FindByName("Texture");
    ASSERT_NE(textureType, nullptr);
    Array<u32> effects(MemoryTag::RsrcSystem);
    (void)rows.CollectHandles(effects, Rs_DescriptorRegistry::FindByName("Effect"));
    // The first effect whose clump holds a texture.
    u32 played = 0;
    Array<u32> handles(MemoryTag::RsrcSystem);
    for (u32 resource : effects)
    {
        ClumpRef* clump = ClumpRef::Create(resource);
        if (clump == nullptr)
            continue;
        clump->CollectHandles(handles);
        clump->Destroy();
        for (u32 handle : handles)
            if (RsHandleWord::GetDescriptor(handle) == textureType)
                played = resource;
        if (played != 0)
            break;
    }
    ASSERT_TRUE(RsHandleWord::IsValid(played)) << "no effect of the demo has a texture in its clump";
    SCOPED_TRACE(NameOf(rows, played));
    ASSERT_NE(Loaded(rows, played, "Effect"), nullptr);
    std::map<u32, s32> before;
    for (u32 handle : handles)
        if (RsHandleWord::GetDescriptor(handle) == textureType)
            before[handle] = RenderResourceCache::TextureCount(handle);
    ASSERT_FALSE(before.empty()) << "the clump holds the texture";

    // Each instance's particle systems count the texture too; the effect itself counts it once, on
    // its first instance.
    EffectSpawn spawn;
    spawn.effect = RsHandle(played);
    spawn.worldIndex = 1;
    spawn.start = false;
    const EffectHandle first = manager.SpawnEffect(spawn);
    ASSERT_FALSE(first.IsEmpty());
    std::map<u32, s32> one;
    for (const auto& [texture, count] : before)
        one[texture] = RenderResourceCache::TextureCount(texture);
    const EffectHandle second = manager.SpawnEffect(spawn);
    ASSERT_FALSE(second.IsEmpty());
    for (const auto& [texture, count] : before)
    {
        const s32 perInstance = RenderResourceCache::TextureCount(texture) - one[texture];
        EXPECT_EQ(one[texture] - count - perInstance, 1) << NameOf(rows, texture) << " is not held by the effect";
    }

    manager.StopEffect(first, false);
    manager.StopEffect(second, false);
    manager.Update(0.1f);
    ParticleManager& particles = *ParticleManager::Get();
    particles.UpdateSystems(ParticleManager::List::Systems, 0.1f, false, true, vec3{});
    particles.Maintain();
    for (const auto& [texture, count] : before)
        EXPECT_EQ(RenderResourceCache::TextureCount(texture), count) << NameOf(rows, texture) << " is still held";
}
