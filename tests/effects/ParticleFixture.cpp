/*
 * Builds a repeatable setting for particle tests: a constant cycle counter and tables filled from
 * fixed seeds. A test takes settings from MakeData, fills in fields, calls Derive, hands them to
 * MakeInstance and steps the result with Tick. Instances share the fixture's generator and cursor,
 * so the order in which a test makes and ticks them decides the random values they get.
 */
#include "ParticleFixture.h"

#include "reflection/TextInputDataStream.h"

namespace
{
u64 FixedParticleCycles()
{
    return 987654321u;
}
} // namespace

void ParticleTest::SetUp()
{
    ParticleSystemData::RegisterTypes();
    SetParticleCycleCounter(&FixedParticleCycles);
    RandomGenerator tableSource(7);
    InitParticleRandomTable(tableSource);
    // A separate seed for each table means that an extra draw for one does not shift the values of
    // the others.
    RandomGenerator floatSource(11);
    m_floats.resize(kCursorTableSize);
    for (float& f : m_floats)
        f = float(floatSource.NextUInt32()) * kRandomScale;
    // Uniform draws can round up to 1.0; the table holds [0, 1).
    for (float& f : m_floats)
        if (f >= 1.0f)
            f = 0.99999994f;
    RandomGenerator noiseSource(13);
    ParticleNoiseTable::Build(m_noise, noiseSource);
    // The cursor points into m_floats, so it is taken after the resize; growing the vector later
    // would leave it dangling.
    m_cursor = Cursor();
}

void ParticleTest::TearDown()
{
    DropVisible();
    SetParticleCycleCounter(nullptr);
}

ParticleSystemInstance* ParticleTest::Visible(u16 count, bool ribbon, bool toEmitter, bool bloom)
{
    auto data = MakeData();
    data->DurationType = kDURATION_Infinite;
    data->Duration = 1.0f;
    data->ParticleRate = ConstantCurve(1.0f);
    data->ParticleLifetime = ConstantCurve(1.0f);
    data->Alpha = ConstantCurve(1.0f);
    data->Ribbon = ribbon;
    data->RibbonToEmitter = toEmitter;
    data->TechniqueProperties.LightBloomStrength = bloom ? 1.0f : 0.0f;
    if (ribbon)
        data->SetShaderName(String("RenderRibbonAdvanced"));
    Derive(*data);
    m_visibleData.push_back(std::move(data));
    // The settings already sit in m_visibleData, and the object behind the unique_ptr keeps its
    // address when that vector grows.
    m_visible.push_back(MakeInstance(*m_visibleData.back(), {0.0f, 0.0f, -10.0f}));
    ParticleSystemInstance& instance = *m_visible.back();
    AllocateParticles(count + 4u, instance);
    for (u16 i = 0; i < count; ++i)
    {
        // A ribbon record wraps the same Particle in its p member, so one reference serves both
        // layouts.
        Particle& p = ribbon ? instance.particles64[i].p : instance.particles48[i];
        p.position = {float(i) * 0.1f, 0.0f, 0.0f};
        p.invLifetime = 1.0f;
        p.size = 0.01f;
        p.aspect = 1.0f;
    }
    instance.count = count;
    instance.drawFade = 1.0f;
    return &instance;
}

void ParticleTest::DropVisible()
{
    // Instances are destroyed before the settings they were set up from.
    m_visible.clear();
    m_visibleData.clear();
}

std::unique_ptr<ParticleSystemData> ParticleTest::MakeData()
{
    return std::make_unique<ParticleSystemData>();
}

void ParticleTest::Derive(ParticleSystemData& data)
{
    TextInputDataStream empty("", 0);
    data._Cached = false;
    data.ReadExtra(empty);
}

std::unique_ptr<ParticleSystemInstance, void (*)(ParticleSystemInstance*)>
ParticleTest::MakeInstance(const ParticleSystemData& data, const vec3& position)
{
    auto* instance = new ParticleSystemInstance;
    ConstructParticleSystem(*instance);
    ParticlePlacement placement;
    placement.position = position;
    placement.defaultSizeFadeStart = 0.01f;
    placement.defaultSizeFadeEnd = 0.005f;
    InitParticleSystem(*instance, RsRef<ParticleSystemData>(), &data, placement, m_generator);
    instance->state = kParticleEmitting;
    // Commits the starting transform, so the first tick does not take the placement for a move.
    CommitParticleTransform(*instance);
    return {instance, [](ParticleSystemInstance* p)
            {
                DestroyParticleSystem(*p);
                delete p;
            }};
}

bool ParticleTest::Tick(ParticleSystemInstance& instance, const ParticleSystemData& data, float dt, const vec3& camera)
{
    // A false result ends the tick before m_cursor is used, so a culled system does not shift the
    // random values of later ones.
    if (!PrepareParticleSystem(instance, dt, camera, m_environment))
        return false;
    UpdateParticleSystem(&data, instance, dt, m_cursor, m_noise, m_environment);
    return true;
}

CurveKeyframe ParticleKey(float time, float value, float tangent, float variance)
{
    CurveKeyframe key;
    key.Time = time;
    key.Value = value;
    key.Tangent = tangent;
    key.Variance = variance;
    return key;
}

AttributeCurve ParticleCurve(std::initializer_list<CurveKeyframe> keys)
{
    Array<CurveKeyframe> list(MemoryTag::Container);
    for (const CurveKeyframe& key : keys)
        list.Add(key);
    AttributeCurve curve;
    curve.SetKeyframes(list);
    return curve;
}

AttributeCurve ConstantCurve(float value, float variance)
{
    // Equal ends make the line flat: a value of 40 with variance 10 becomes {40, 40} and {10, 10}.
    return AttributeCurve::MakeLinear({value, value}, {variance, variance});
}
