/*
 * Times making entities from one text-defined prototype, the compiled path against the text path.
 * Setup parses the prototypes once into a world that all creations share, and Make chooses the
 * path through a global switch before it creates an entity. BM_CreateEntities first compares one
 * entity from each path by its text dump, then times batches and destroys them between passes.
 * Setup lives on the heap behind a static pointer, so main calls TearDown once the benchmarks are
 * done.
 */
#include "core/EntityHandleTable.h"
#include "core/NameTable.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TextOutputDataStream.h"
#include "sim/CoTransform.h"
#include "sim/CompiledPrototype.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"
#include "sim/SimWorld.h"

#include "bench/PairedRun.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// A record nested in a component, so the prototypes can also override a value one level further
// down, as CoBenchHealth:Regen:Gain does.
struct Tuning : Object
{
    QUILL_RECORD(Tuning)
public:
    float Gain = 1.0f;
    s32 Steps = 0;
    // The names given here are the ones the prototype text assigns to, so renaming one means
    // changing the text too.
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<float>("Gain", false, QUILL_MEMBER_POSITION(Tuning, Gain)));
        list.Add(new ReferenceAttribute<s32>("Steps", false, QUILL_MEMBER_POSITION(Tuning, Steps)));
    }
};
QUILL_RECORD_DEFINE(Tuning, &Tuning::DeclareAttributes)

class CoBenchHealth final : public Component
{
    QUILL_RTTI(CoBenchHealth)
public:
    // The fields cover different kinds of value: plain floats, a string, a name and a nested
    // record.
    float Health = 0.0f;
    float Armour = 0.0f;
    String Faction;
    Name Team;
    Tuning Regen;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<float>("Health", false, QUILL_MEMBER_POSITION(CoBenchHealth, Health)));
        list.Add(new ReferenceAttribute<float>("Armour", false, QUILL_MEMBER_POSITION(CoBenchHealth, Armour)));
        list.Add(new ReferenceAttribute<String>("Faction", false, QUILL_MEMBER_POSITION(CoBenchHealth, Faction)));
        list.Add(new ReferenceAttribute<Name>("Team", false, QUILL_MEMBER_POSITION(CoBenchHealth, Team)));
        list.Add(new ReferenceAttribute<Tuning>("Regen", false, QUILL_MEMBER_POSITION(CoBenchHealth, Regen)));
    }
};
QUILL_RTTI_DEFINE(CoBenchHealth, Component, MemoryTag::Entity, RTTICreate<CoBenchHealth>,
                  &CoBenchHealth::DeclareAttributes, nullptr)

class CoBenchMotion final : public Component
{
    QUILL_RTTI(CoBenchMotion)
public:
    vec3 Velocity;
    float Drag = 0.0f;
    // Adds a list to the kinds of value tested; the text fills it with four numbers.
    Array<float> Gears;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<vec3>("Velocity", false, QUILL_MEMBER_POSITION(CoBenchMotion, Velocity)));
        list.Add(new ReferenceAttribute<float>("Drag", false, QUILL_MEMBER_POSITION(CoBenchMotion, Drag)));
        list.Add(new ReferenceAttribute<Array<float>>("Gears", false, QUILL_MEMBER_POSITION(CoBenchMotion, Gears)));
    }
};
QUILL_RTTI_DEFINE(CoBenchMotion, Component, MemoryTag::Entity, RTTICreate<CoBenchMotion>,
                  &CoBenchMotion::DeclareAttributes, nullptr)

const char* const kPrototypes = R"(
Prototype Actor : BaseEntity {
    Override { World = WORLD_Debug; };
    Add CoTransform;
    Add CoBenchHealth { Health = 100; Armour = 5; Faction = "the wild folk"; Team = red;
                        Regen = Tuning { Gain = 0.5; Steps = 4; }; };
};
Prototype Mobile : BaseEntity {
    Add CoBenchMotion { Velocity = <0,0,1>; Drag = 0.25; Gears = [1, 2.5, 4, 6.25]; };
};
Prototype Soldier : Actor {
    Override { CoBenchHealth:Health = 150; CoBenchHealth:Regen:Gain = 0.75; };
    Apply Mobile { Override { CoBenchMotion:Drag = 0.5; }; };
};
)";

// Everything the benchmarks need before the first entity can be made. The order matters: handle
// table, component types and base entity come before the world and the text that refers to them.
struct Setup
{
    SimWorld* world = nullptr;
    // Only the address is used: Make passes it where a Domain pointer is expected, and no Domain
    // object stands behind it.
    int domainToken = 0;
    Array<RTTIPrototype*> defined{MemoryTag::Prototype};

    Setup()
    {
        EntityHandleTable::Create();
        CoTransform::StaticType();
        CoBenchHealth::StaticType();
        CoBenchMotion::StaticType();
        RegisterEntityPrototypes();
        Prototype::RegisterBaseEntity();
        world = new SimWorld(s32(WorldType::WORLD_Debug), nullptr);
        world->Initialize();
        // The static lets the lambda reach the world without a capture. It is set only once, so
        // this relies on a single Setup in the process. The lookup gives this world for any number
        // asked.
        static SimWorld* s_world = world;
        Prototype::SetWorldLookup([](s32) { return s_world; });
        // No benchmark can run without the prototypes, so a parse failure ends the program.
        if (!RTTIPrototype::ParseText(u32(std::strlen(kPrototypes)), defined, kPrototypes, false, "bench.proto"))
            std::abort();
    }
};

// Returns the pointer itself by reference, so Get can fill it in and TearDown can clear it.
Setup*& Instance()
{
    static Setup* s_setup = nullptr;
    return s_setup;
}

// Setup is built at the first request, so a run that selects no benchmark builds nothing and
// TearDown returns early.
Setup& Get()
{
    if (Instance() == nullptr)
        Instance() = new Setup();
    return *Instance();
}

// Frees what the benchmarks built, so a leak check at exit sees nothing left.
void TearDown()
{
    Setup* setup = Instance();
    if (setup == nullptr)
        return;
    // Takes things down in dependency order: compiled prototypes before the parsed ones, the world
    // before the last flush of components, and the handle table after both.
    Prototype::FreeCompiledPrototypes();
    for (RTTIPrototype* prototype : setup->defined)
        prototype->Release();
    setup->defined.Free();
    RTTIPrototype::UnregisterAll();
    Prototype::SetWorldLookup(nullptr);
    delete setup->world;
    Component::FlushPendingDestroys();
    EntityHandleTable::Destroy();
    delete setup;
    Instance() = nullptr;
}

// Sets the switch on every call, because it is global and the two sides alternate. In the text,
// Soldier raises Health from 100 to 150 and Gain from 0.5 to 0.75, keeps Armour at 5, and lowers
// Mobile's Drag from 0.25 to 0.5's place as its own override.
Entity* Make(bool compiled)
{
    Prototype::SetCompiledPrototypesEnabled(compiled);
    Setup& setup = Get();
    return Prototype::CreateEntity(setup.world, RTTIPrototype::FindByName("Soldier"),
                                   reinterpret_cast<Domain*>(&setup.domainToken), true, vec3(1.0f, 2.0f, 3.0f),
                                   quat(0.0f, 0.0f, 0.0f, 1.0f), 1.0f);
}

// Writes the components one after another into text, so comparing two entities becomes comparing
// two strings. A difference in component order counts as a difference.
std::string Describe(const Entity* entity)
{
    TextOutputDataStream out;
    for (Component* component : entity->GetComponents())
        DataStream::WriteObject(out, *component);
    return out.Finish().CStr();
}

// The compiled path over the text path, per entity; a pass makes a batch of entities, and the
// untimed step after it destroys them again.
constexpr int kBatch = 64;

void BM_CreateEntities(benchmark::State& state)
{
    Setup& setup = Get();
    Entity* made[kBatch] = {};
    auto destroy = [&]
    {
        for (Entity* entity : made)
            entity->Destroy();
        // Destroy leaves work pending. Both flushes come before the name sweep, so the destroyed
        // entities no longer hold their names when it runs.
        setup.world->FlushPendingDestroys();
        Component::FlushPendingDestroys();
        // Entities get generated names; the sweep the simulation runs every update frees them.
        for (int i = 0; i < 2; ++i)
            NameTable::Instance().CollectGarbage();
    };
    {
        // Both paths must build the same entity before either is timed.
        Entity* text = Make(false);
        Entity* compiled = Make(true);
        // The null tests come first, as Describe reads through its pointer.
        const bool same = text != nullptr && compiled != nullptr && Describe(text) == Describe(compiled);
        // Cleans up before the result is acted on, so a mismatch leaves no entities behind either.
        // One of the two may be null here.
        for (Entity* entity : {text, compiled})
            if (entity)
                entity->Destroy();
        setup.world->FlushPendingDestroys();
        Component::FlushPendingDestroys();
        if (!same)
        {
            state.SkipWithError("the compiled and text paths disagree");
            return;
        }
    }
    auto makeBatch = [&](bool compiled)
    {
        // Bound by reference so that the new entities land in made, where destroy finds them.
        for (Entity*& entity : made)
            entity = Make(compiled);
        benchmark::DoNotOptimize(made);
    };
    const PairedSide compiled([&] { makeBatch(true); }, nullptr, destroy);
    const PairedSide text([&] { makeBatch(false); }, nullptr, destroy);
    // Passing kBatch turns the time of a pass into time per entity.
    RunPaired(state, compiled, text, kBatch);
}
} // namespace

BENCHMARK(BM_CreateEntities);
// Written out in place of BENCHMARK_MAIN because TearDown has to run after the last benchmark.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TearDown();
    return 0;
}
