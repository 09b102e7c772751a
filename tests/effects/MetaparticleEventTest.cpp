#include "ParticleFixture.h"
#include "WorldEventFixture.h"

#include "core/ThreadPool.h"
#include "effects/LightEvent.h"
#include "effects/MetaparticleEvent.h"
#include "effects/particles/ParticleManager.h"
#include "reflection/RTTIPrototype.h"
#include "reflection/TextInputDataStream.h"
#include "render/CoRenderMesh.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"
#include "world/Domain.h"
#include "world/DomainManager.h"

#include <cstring>

namespace
{
ParticleSystemData* s_metaData = nullptr;

const ParticleSystemData* ResolveMetaData(RsHandle handle)
{
    return handle.GetRow() == 1 ? s_metaData : nullptr;
}

// Particle systems whose records the tests write themselves (no particle update runs), carrying
// "Crate" entities and child effects of one endless light each.
class MetaparticleEventTest : public WorldEventTest
{
protected:
    void SetUp() override
    {
        WorldEventTest::SetUp();
        m_pool = std::make_unique<ThreadPool>(0, nullptr, nullptr, nullptr, "particles");
        RandomGenerator generator(5);
        ParticleManager::Initialize(m_pool.get(), 0, generator);
        m_data.Alpha = ConstantCurve(0.5f);
        m_data.ParticleRate = ConstantCurve(1.0f);
        m_data.ParticleLifetime = ConstantCurve(1.0f);
        TextInputDataStream empty("", 0);
        m_data.ReadExtra(empty);
        s_metaData = &m_data;
        ParticleManager::SetDataResolver(&ResolveMetaData);
        DomainManager::SetKnownDomain(kKD_GameMission, &m_domain);
        Prototype::RegisterBaseEntity();
        (void)CoRenderMesh::StaticType();
        const char* text = "Prototype Crate : BaseEntity {\n    Add CoTransform;\n    Add CoRenderMesh;\n};\n";
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(text)), m_defined, text, false, "crate.proto"));
    }
    void TearDown() override
    {
        EffectManager::Get()->ClearAll();
        ParticleManager::Get()->ClearAll();
        ParticleManager::Shutdown();
        m_pool.reset();
        ParticleManager::SetDataResolver(nullptr);
        WorldEventTest::TearDown();
        for (RTTIPrototype* p : m_defined)
            p->Release();
        m_defined.Free();
        RTTIPrototype::UnregisterAll();
        DomainManager::SetKnownDomain(kKD_GameMission, nullptr);
    }

    // A metaparticle event with the prototype and the child and death effects asked for.
    EffectHandle SpawnCarrier(bool prototype, bool child, bool death)
    {
        auto* event = new MetaparticleEvent();
        event->ParticleSystem = RsRef<ParticleSystemData>(RsHandle::FromRow(1));
        if (prototype)
        {
            event->Prototype_ = RTTIPrototype::FindByName("Crate");
            event->Prototype_->AddRef();
        }
        auto* light = new LightEvent();
        light->Duration = -1.0f;
        if (child)
            event->ChildEffect = RsRef<Effect>(AddEffect(2, {light}));
        else
            delete light;
        if (death)
        {
            auto* flash = new LightEvent();
            flash->Duration = 10.0f;
            flash->Position = vec3{0.0f, 100.0f, 0.0f}; // told apart from the child lights by height
            event->DeathEffect = RsRef<Effect>(AddEffect(3, {flash}));
        }
        const EffectHandle handle = Spawn(AddEffect(1, {event}), vec3{10.0f, 0.0f, 0.0f});
        m_carrier = Event<MetaparticleEventInstance>(handle);
        ParticleSystemInstance* s = m_carrier->System();
        AllocateParticles(16, *s);
        return handle;
    }
    // Sets the live particles: (id, position relative to the emitter, velocity).
    void SetParticles(std::initializer_list<std::tuple<u32, vec3, vec3>> particles)
    {
        ParticleSystemInstance* s = m_carrier->System();
        s->count = 0;
        for (const auto& [id, position, velocity] : particles)
        {
            Particle& p = s->particles48[s->count++];
            p = Particle{};
            p.randomKey = id;
            p.position = position;
            p.velocity = velocity;
            p.size = 2.0f;
            p.age = 0.1f;
            p.invLifetime = 1.0f;
        }
    }
    u32 Lights(float minHeight) const
    {
        u32 count = 0;
        ForEachLive("LightEvent", 0,
                    [&](Entity* entity)
                    { count += CoTransform::Find(entity)->GetWorldPosition().y >= minHeight ? 1u : 0u; });
        return count;
    }

    std::unique_ptr<ThreadPool> m_pool;
    ParticleSystemData m_data;
    Domain m_domain;
    Array<RTTIPrototype*> m_defined{MemoryTag::Prototype};
    MetaparticleEventInstance* m_carrier = nullptr;
};

// Each live particle carries an entity and a child effect at its place (the emitter's position
// plus its own), turned along its motion (at rest: facing -Z), scaled by its size and faded by the
// Alpha curve; the particles themselves are hidden.
TEST_F(MetaparticleEventTest, EachParticleCarriesAnEntityAndAnEffect)
{
    SpawnCarrier(true, true, false);
    EXPECT_EQ(m_carrier->System()->fade, 0.0f);
    SetParticles({{7u, vec3{1.0f, 0.0f, 0.0f}, vec3{0.0f, 3.0f, 0.0f}}, {9u, vec3{0.0f, 0.0f, 2.0f}, vec3{}}});
    Step(0.1f);
    EXPECT_EQ(CountLive("Crate"), 2u);
    EXPECT_EQ(Lights(-1.0f), 2u);
    Step(0.1f); // the second update moves what the first made
    std::vector<vec3> facings;
    ForEachLive("Crate", 0,
                [&](Entity* crate)
                {
                    CoTransform* placed = CoTransform::Find(crate);
                    facings.push_back(quat::Rotate(placed->GetWorldRotation(), vec3{0.0f, 0.0f, 1.0f}));
                    EXPECT_EQ(crate->GetComponent<CoRenderMesh>()->GetUniformScale(), 2.0f);
                    EXPECT_FLOAT_EQ(crate->GetComponent<CoRenderMesh>()->opacity, 0.5f);
                    const vec3 at = placed->GetWorldPosition();
                    EXPECT_TRUE(at == (vec3{11.0f, 0.0f, 0.0f}) || at == (vec3{10.0f, 0.0f, 2.0f}));
                });
    ASSERT_EQ(facings.size(), 2u);
    for (const vec3& f : facings)
        EXPECT_TRUE(std::fabs(f.y - 1.0f) < 1e-4f || std::fabs(f.z + 1.0f) < 1e-4f);
}

// A particle that dies takes its entity with it and finishes its child effect, and the death
// effect plays once where the child was; between bursts (no live particles) nothing changes.
TEST_F(MetaparticleEventTest, DeadParticlesAreSettledOnce)
{
    SpawnCarrier(true, true, true);
    SetParticles({{1u, vec3{}, vec3{1.0f, 0.0f, 0.0f}}, {2u, vec3{}, vec3{1.0f, 0.0f, 0.0f}}});
    Step(0.1f);
    EXPECT_EQ(m_carrier->CarriedEntityCount(), 2u);
    SetParticles({});
    Step(0.1f);
    EXPECT_EQ(CountLive("Crate"), 2u); // unchanged while no particle lives
    SetParticles({{2u, vec3{}, vec3{1.0f, 0.0f, 0.0f}}});
    Step(0.1f);
    EXPECT_EQ(CountLive("Crate"), 1u);
    EXPECT_EQ(Lights(50.0f), 1u); // one death flash, for particle 1
    for (int i = 0; i < 4; ++i)
        Step(0.1f);
    EXPECT_EQ(Lights(50.0f), 1u);
    EXPECT_EQ(m_carrier->ChildEffectCount(), 1u);
}

// Finishing ends the carried things at once: entities destroyed, child effects finished, and the
// system asked to finish; without a prototype or a child effect the event only drives its system.
TEST_F(MetaparticleEventTest, FinishEndsWhatTheParticlesCarry)
{
    const EffectHandle handle = SpawnCarrier(true, true, false);
    SetParticles({{4u, vec3{}, vec3{}}});
    Step(0.1f);
    ASSERT_EQ(CountLive("Crate"), 1u);
    Instance(handle)->Finish();
    EXPECT_EQ(CountLive("Crate"), 0u);
    EXPECT_EQ(m_carrier->ChildEffectCount(), 0u);
    EXPECT_EQ(m_carrier->System()->pendingState, kParticleFinished);
    SetParticles({}); // the system's last particle died meanwhile
    Step(0.1f);
    Step(0.1f);
    EXPECT_EQ(Lights(-1.0f), 0u); // the child's endless light finished with it
}

TEST_F(MetaparticleEventTest, WithNothingToCarryOnlyTheSystemRuns)
{
    SpawnCarrier(false, false, false);
    SetParticles({{4u, vec3{}, vec3{}}});
    Step(0.1f);
    EXPECT_EQ(m_carrier->CarriedEntityCount(), 0u);
    EXPECT_EQ(m_carrier->ChildEffectCount(), 0u);
    EXPECT_TRUE(m_carrier->IsLive());
}
} // namespace
