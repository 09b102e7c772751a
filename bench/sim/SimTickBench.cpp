#include "core/EntityHandleTable.h"
#include "sim/CoDamageableBase.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"

#include "bench/PairedRun.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

// The same three pieces of per-entity work, once as components ticked through a world's tick
// lists and once as a plain loop over vectors of the same data: the floor of the design.
namespace
{
struct Motion
{
    float position[3] = {0, 0, 0};
    float velocity[3] = {1, 0.5f, -1};
};

struct Timer
{
    float left = 1.0f;
    u32 fired = 0;
};

struct Health
{
    float value = 50.0f;
    float regen = 2.0f;
};

inline void Work(Motion& m, float dt)
{
    for (int i = 0; i < 3; ++i)
        m.position[i] += m.velocity[i] * dt;
}

inline void Work(Timer& t, float dt)
{
    t.left -= dt;
    if (t.left < 0.0f)
    {
        t.left += 1.0f;
        ++t.fired;
    }
}

inline void Work(Health& h, float dt)
{
    h.value += h.regen * dt;
    if (h.value > 100.0f)
        h.value = 100.0f;
}

// Whether the components below file themselves with a run entry of their own (one direct loop per
// run) or with the default one (Tick through the class table for each component).
bool g_ownTickRuns = false;

// Three component classes under key-class names, so that each ticks in a list of its own, as a
// game's components of one family do.
#define SIM_BENCH_COMPONENT(Class, Data)                                                                               \
    class Class final : public Component                                                                               \
    {                                                                                                                  \
        QUILL_RTTI(Class)                                                                                              \
    public:                                                                                                            \
        void Tick(float dt) override { Work(data, dt); }                                                               \
        TickRunFn GetTickRun() const override { return g_ownTickRuns ? &TickRunOf<Class> : &TickEach; }                \
        Data data;                                                                                                     \
    };                                                                                                                 \
    QUILL_RTTI_DEFINE(Class, Component, MemoryTag::Object, RTTICreate<Class>, nullptr, nullptr)
} // namespace

SIM_BENCH_COMPONENT(CoSimulation, Motion)
SIM_BENCH_COMPONENT(CoController, Timer)
namespace
{
// The damageable key class is the simulation's own abstract base: the bench class derives from it.
class CoDamageableBench final : public CoDamageableBase
{
    QUILL_RTTI(CoDamageableBench)
public:
    void Tick(float dt) override { Work(data, dt); }
    TickRunFn GetTickRun() const override { return g_ownTickRuns ? &TickRunOf<CoDamageableBench> : &TickEach; }
    Health data;
};
QUILL_RTTI_DEFINE(CoDamageableBench, CoDamageableBase, MemoryTag::Object, RTTICreate<CoDamageableBench>, nullptr,
                  nullptr)

template <class Data>
struct BenchClass;
template <>
struct BenchClass<Motion>
{
    using Type = CoSimulation;
};
template <>
struct BenchClass<Timer>
{
    using Type = CoController;
};
template <>
struct BenchClass<Health>
{
    using Type = CoDamageableBench;
};
template <class Data>
using CoBench = typename BenchClass<Data>::Type;

template <class C>
C* Make()
{
    return static_cast<C*>(C::StaticType()->CreateInstance());
}

constexpr int kEntities = 10000;
constexpr float kDt = 1.0f / 60.0f;

template <bool ownTickRuns>
struct WorldSetup
{
    SimWorld* world;
    std::vector<CoBench<Motion>*> motions;
    std::vector<CoBench<Health>*> healths;

    WorldSetup()
    {
        g_ownTickRuns = ownTickRuns;
        EntityHandleTable::Create();
        CoSimulation::StaticType();
        CoController::StaticType();
        CoDamageableBench::StaticType();
        Entity::ForgetKnownClasses();
        world = new SimWorld(s32(WorldType::WORLD_Debug), nullptr);
        world->Initialize();
        // Made by their classes' factories, as a level's and a prototype's components are.
        for (int i = 0; i < kEntities; ++i)
        {
            Entity* entity = Entity::Create(Name::Intern("Bench"), world, nullptr);
            motions.push_back(Make<CoBench<Motion>>());
            healths.push_back(Make<CoBench<Health>>());
            entity->AddComponent(motions.back());
            entity->AddComponent(Make<CoBench<Timer>>());
            entity->AddComponent(healths.back());
        }
    }
    ~WorldSetup()
    {
        delete world;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }
    void Tick()
    {
        world->SetAccumulator(world->GetPeriod());
        world->Tick();
    }
    float Sum() const
    {
        float sum = 0;
        for (size_t i = 0; i < motions.size(); ++i)
            sum += motions[i]->data.position[0] + healths[i]->data.value;
        return sum;
    }
};

struct PlainSetup
{
    std::vector<Motion> motions = std::vector<Motion>(kEntities);
    std::vector<Timer> timers = std::vector<Timer>(kEntities);
    std::vector<Health> healths = std::vector<Health>(kEntities);

    void Tick()
    {
        for (Motion& m : motions)
            Work(m, kDt);
        for (Timer& t : timers)
            Work(t, kDt);
        for (Health& h : healths)
            Work(h, kDt);
    }
    float Sum() const
    {
        float sum = 0;
        for (size_t i = 0; i < motions.size(); ++i)
            sum += motions[i].position[0] + healths[i].value;
        return sum;
    }
};

template <class Setup>
bool SameAfterTenTicks(float expected)
{
    Setup setup;
    for (int i = 0; i < 10; ++i)
        setup.Tick();
    return setup.Sum() == expected;
}

// Each way gives the same state as the plain loop after the same ticks (checked outside the timed
// loops; the worlds one after the other, as they share the process-wide handle table).
bool TickListsAgreeWithThePlainLoop()
{
    PlainSetup plain;
    for (int i = 0; i < 10; ++i)
        plain.Tick();
    return SameAfterTenTicks<WorldSetup<true>>(plain.Sum()) && SameAfterTenTicks<WorldSetup<false>>(plain.Sum());
}

// The tick lists over the plain loop, per entity and tick. A pass is a stretch of ticks, and an
// untimed tick before it fetches the side's data back from where the other side's stretch pushed it.
constexpr int kStretch = 32;

template <class Setup>
void Stretch(Setup& setup)
{
    for (int i = 0; i < kStretch; ++i)
    {
        setup.Tick();
        benchmark::ClobberMemory();
    }
}

template <bool ownTickRuns>
void BM_TickListsOverPlainLoop(benchmark::State& state)
{
    if (!TickListsAgreeWithThePlainLoop())
    {
        state.SkipWithError("the tick lists and the plain loop disagree");
        return;
    }
    WorldSetup<ownTickRuns> world;
    PlainSetup plain;
    const PairedSide lists([&] { Stretch(world); }, [&] { world.Tick(); }, nullptr);
    const PairedSide loop([&] { Stretch(plain); }, [&] { plain.Tick(); }, nullptr);
    RunPaired(state, lists, loop, double(kStretch) * kEntities);
}
} // namespace

BENCHMARK_TEMPLATE(BM_TickListsOverPlainLoop, true);
BENCHMARK_TEMPLATE(BM_TickListsOverPlainLoop, false);
