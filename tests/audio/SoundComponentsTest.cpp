#include "audio/CoSoundData.h"
#include "audio/CoSoundEmitter.h"
#include "core/EntityHandleTable.h"
#include "platform/sound/SoundKit.h"
#include "reflection/WorldType.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "tests/audio/AudioFixture.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// The trigger volume and the spline belong to later folders; the emitter knows them by class name.
class CoTriggerVolume final : public CoTransform
{
    QUILL_RTTI(CoTriggerVolume)
};
QUILL_RTTI_DEFINE(CoTriggerVolume, CoTransform, MemoryTag::Object, nullptr, nullptr, nullptr)

class CoSpline final : public Component
{
    QUILL_RTTI(CoSpline)
};
QUILL_RTTI_DEFINE(CoSpline, Component, MemoryTag::Object, nullptr, nullptr, nullptr)

namespace
{
constexpr float kEmitterFrame = 1.0f / 30.0f;

// A looping positional event with two parameters, beside the standard project.
const AudioFixture::ProjectRecipe& EngineProject()
{
    static const AudioFixture::ProjectRecipe s_recipe = {
        "E",
        {"Machines"},
        {{"Machines", "Engine", "length 1000 loop 3d param Rpm param Load",
          [](SoundProperties& p)
          {
              p.Is3D = true;
              p.Loops = true;
              p.Params.Set(Name::Intern("Rpm"), 0);
              p.Params.Set(Name::Intern("Load"), 1);
          }}},
        {},
        "category Master 1.0\n"};
    return s_recipe;
}

// The standard project over one game world that a simulation manager holds, so that muting the
// world's sounds reaches its emitters.
class SoundComponentsTest : public AudioFixture::Scope
{
public:
    void SetUp() override
    {
        CoSoundEmitter::StaticType();
        CoSoundData::StaticType();
        CoTriggerVolume::StaticType();
        CoSpline::StaticType();
        EntityHandleTable::Create();
        m_manager = new SimulationManager();
        world = new SimWorld(s32(WorldType::WORLD_Game), nullptr);
        world->Initialize();
        m_manager->AddWorld(world);
        AudioSettings settings;
        settings.soundMemoryMB = 1;
        StartAudio(settings, {&AudioFixture::Standard(), &EngineProject()});
        ListenAt(vec3{0, 0, 0}); // the listener outlives audio shut-down
        m_lua = luaL_newstate();
    }
    void TearDown() override
    {
        lua_close(m_lua);
        for (Entity* entity : m_entities)
            entity->Destroy();
        world->FlushPendingDestroys();
        delete m_manager; // and its world
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
        CoSoundEmitter::SetVolumeBoundsHook(nullptr);
        CoSoundEmitter::SetSplineHook(nullptr);
        Scope::TearDown();
    }

    Entity* MakeEntity(const vec3& position)
    {
        Entity* entity = Entity::Create(Name::Intern("Probe"), world, nullptr);
        auto* transform = new CoTransform();
        entity->AddComponent(transform);
        transform->SetWorldPosition(position);
        m_entities.push_back(entity);
        return entity;
    }
    CoSoundEmitter* AddEmitter(Entity* entity, const char* cue)
    {
        auto* emitter = new CoSoundEmitter();
        emitter->Sound = SoundCue(Name::Intern(cue));
        entity->AddComponent(emitter);
        return emitter;
    }
    // One tick of each emitter given, then one audio frame.
    void Step(std::initializer_list<CoSoundEmitter*> emitters)
    {
        for (CoSoundEmitter* emitter : emitters)
            emitter->Tick(kEmitterFrame);
        Run(kEmitterFrame, 1);
    }
    static void ListenAt(const vec3& position)
    {
        Audio::SetListener(position, vec3{}, vec3{0, 0, 1}, vec3{0, 1, 0}, vec3{-1, 0, 0});
    }
    static std::vector<SoundKit::LiveEvent> Live()
    {
        SoundKit::EventSystem* kit = SoundKit::EventSystem::GetLive();
        return kit != nullptr ? kit->GetLiveEvents() : std::vector<SoundKit::LiveEvent>();
    }
    static vec3 At(const SoundKit::LiveEvent& e) { return vec3{e.position.x, e.position.y, e.position.z}; }
    void CallMethod(const char* method, CoSoundEmitter* emitter, std::initializer_list<bool> arguments)
    {
        Array<LuaMethod> methods;
        CoSoundEmitter::StaticType()->GetLuaMethods(methods);
        for (const LuaMethod& entry : methods)
            if (std::strcmp(entry.name, method) == 0)
            {
                lua_settop(m_lua, 0);
                Lua::PushObjectAddress(m_lua, emitter);
                for (bool value : arguments)
                    lua_pushboolean(m_lua, value);
                EXPECT_EQ(entry.function(m_lua), 0);
                return;
            }
        ADD_FAILURE() << method;
    }

    SimWorld* world = nullptr;

private:
    SimulationManager* m_manager = nullptr;
    std::vector<Entity*> m_entities;
    lua_State* m_lua = nullptr;
};

TEST_F(SoundComponentsTest, AnEmitterPlaysItsCueAtItsEntityAndStartsItAgainAfterItEnds)
{
    CoSoundEmitter* silent = AddEmitter(MakeEntity(vec3{0, 0, 0}), "NoSuchCue");
    CoSoundEmitter* emitter = AddEmitter(MakeEntity(vec3{1, 2, 3}), "Hum");
    Step({silent, emitter});
    ASSERT_EQ(Live().size(), 1u);
    EXPECT_NE(Live()[0].name.find("Hum"), std::string::npos);
    EXPECT_EQ(At(Live()[0]), (vec3{1, 2, 3}));
    EXPECT_EQ(emitter->GetSoundHandle().Resolve()->owner, s16(WorldType::WORLD_Game));

    // An empty or unknown cue is tried again every tick; once it names a cue it plays.
    silent->SetSoundCue(Name::Intern("Hum"));
    Step({silent, emitter});
    EXPECT_EQ(Live().size(), 2u);

    // The sound stopped by someone else comes back on the next tick while the emitter is enabled.
    (void)emitter->GetSoundHandle().Resolve()->Stop(true);
    Run(kEmitterFrame, 5);
    EXPECT_EQ(emitter->GetSoundHandle().Resolve(), nullptr);
    Step({emitter});
    EXPECT_NE(emitter->GetSoundHandle().Resolve(), nullptr);
    EXPECT_EQ(Live().size(), 2u);
}

TEST_F(SoundComponentsTest, ChangingTheCueStopsOnlyASoundOfAnotherCue)
{
    CoSoundEmitter* emitter = AddEmitter(MakeEntity(vec3{0, 0, 0}), "Hum");
    Step({emitter});
    const SoundInstance* first = emitter->GetSoundHandle().Resolve();
    ASSERT_NE(first, nullptr);
    emitter->SetSoundCue(Name::Intern("Hum"));
    Step({emitter});
    EXPECT_EQ(emitter->GetSoundHandle().Resolve(), first);

    emitter->SetSoundCue(Name::Intern("Chirp"));
    Run(kEmitterFrame, 5);
    EXPECT_TRUE(Live().empty());
    Step({emitter});
    ASSERT_EQ(Live().size(), 1u);
    EXPECT_NE(Live()[0].name.find("Chirp"), std::string::npos);
}

TEST_F(SoundComponentsTest, AParameterOfThePlayingEventIsSetByItsName)
{
    CoSoundEmitter* emitter = AddEmitter(MakeEntity(vec3{0, 0, 0}), "Engine");
    emitter->SetParameter(Name::Intern("Load"), 0.5f); // nothing plays yet
    Step({emitter});
    emitter->SetParameter(Name::Intern("Load"), 0.75f);
    emitter->SetParameter(Name::Intern("Fuel"), 9.0f); // the event has no such parameter
    ASSERT_EQ(Live().size(), 1u);
    EXPECT_EQ(Live()[0].params, (std::vector<float>{0.0f, 0.75f}));
}

TEST_F(SoundComponentsTest, MovingOnlyAParentMovesTheSoundOnTheNextTick)
{
    Entity* parent = MakeEntity(vec3{3, 0, 0});
    Entity* child = MakeEntity(vec3{4, 0, 0});
    CoTransform::Find(child)->SetParent(CoTransform::Find(parent), nullptr);
    CoSoundEmitter* emitter = AddEmitter(child, "Hum");
    Step({emitter});
    Step({emitter});
    ASSERT_EQ(Live().size(), 1u);
    EXPECT_EQ(At(Live()[0]), (vec3{4, 0, 0}));

    CoTransform::Find(parent)->SetWorldPosition(vec3{5, 0, 2});
    Step({emitter});
    ASSERT_EQ(Live().size(), 1u);
    EXPECT_EQ(At(Live()[0]), (vec3{6, 0, 2}));
}

TEST_F(SoundComponentsTest, OnAVolumeOrASplineTheSoundFollowsTheListener)
{
    // A box of half extents 2 about the volume's origin; a spline that is the line x = 5.
    CoSoundEmitter::SetVolumeBoundsHook(
        [](Component*, vec3& low, vec3& high)
        {
            low = vec3{-2, -2, -2};
            high = vec3{2, 2, 2};
            return true;
        });
    CoSoundEmitter::SetSplineHook(
        [](Component*, const vec3& point, vec3& out)
        {
            out = vec3{5, point.y, point.z};
            return true;
        });
    Entity* volume = Entity::Create(Name::Intern("Probe"), world, nullptr);
    auto* shape = new CoTriggerVolume();
    volume->AddComponent(shape);
    shape->SetWorldPosition(vec3{4, 0, 0});
    CoSoundEmitter* onVolume = AddEmitter(volume, "Hum");
    Entity* path = MakeEntity(vec3{0, 0, 0});
    CoSoundEmitter* onSpline = AddEmitter(path, "Hum");
    path->AddComponent(new CoSpline());

    struct Case
    {
        vec3 listener, onVolume, onSpline;
    };
    const Case cases[] = {
        {{4, 0, 0}, {4, 0, 0}, {5, 0, 0}},
        {{5, 1, -1}, {5, 1, -1}, {5, 1, -1}},
        {{0, 9, 0}, {2, 2, 0}, {5, 9, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.listener.x + 10 * c.listener.y);
        ListenAt(c.listener);
        Step({onVolume, onSpline});
        ASSERT_EQ(Live().size(), 2u);
        EXPECT_EQ(onVolume->GetSoundHandle().Resolve()->position, c.onVolume);
        EXPECT_EQ(onSpline->GetSoundHandle().Resolve()->position, c.onSpline);
    }
    volume->Destroy();
}

TEST_F(SoundComponentsTest, EnablingAndMutingFromScripts)
{
    CoSoundEmitter* emitter = AddEmitter(MakeEntity(vec3{0, 0, 0}), "Hum");
    Step({emitter});
    ASSERT_EQ(Live().size(), 1u);

    CallMethod("SetMute", emitter, {true});
    EXPECT_TRUE(emitter->IsMuted());
    EXPECT_EQ(Live()[0].gain, 0.0f);
    CallMethod("SetMute", emitter, {}); // the emitter alone: too few
    EXPECT_TRUE(emitter->IsMuted());
    CallMethod("SetMute", emitter, {false});
    EXPECT_GT(Live()[0].gain, 0.0f);

    CallMethod("EnableSound", emitter, {false}); // two arguments: too few
    EXPECT_TRUE(emitter->GetEnable());
    CallMethod("EnableSound", emitter, {false, true});
    EXPECT_FALSE(emitter->GetEnable());
    Run(kEmitterFrame, 1);
    EXPECT_TRUE(Live().empty()) << "stopped at once";
    Step({emitter});
    EXPECT_TRUE(Live().empty()) << "a disabled emitter starts nothing";
    CallMethod("EnableSound", emitter, {true, false});
    Run(kEmitterFrame, 5); // the stopped sound's instance goes
    Step({emitter});
    EXPECT_EQ(Live().size(), 1u);
}

TEST_F(SoundComponentsTest, AMutedWorldSwitchesOffOnlyTheEmittersDisabledInBattle)
{
    CoSoundEmitter* battleQuiet = AddEmitter(MakeEntity(vec3{0, 0, 0}), "Hum");
    CoSoundEmitter* always = AddEmitter(MakeEntity(vec3{5, 0, 0}), "Hum");
    always->DisabledInBattle = false;
    Step({battleQuiet, always});
    ASSERT_EQ(Live().size(), 2u);

    Audio::SetOwnerMuted(s32(WorldType::WORLD_Game), true);
    EXPECT_FALSE(battleQuiet->GetEnable());
    EXPECT_TRUE(always->GetEnable());
    Step({battleQuiet, always});
    ASSERT_EQ(Live().size(), 1u);
    EXPECT_EQ(At(Live()[0]), (vec3{5, 0, 0}));
    EXPECT_EQ(Live()[0].gain, 0.0f) << "the owner's mute";

    Audio::SetOwnerMuted(s32(WorldType::WORLD_Game), false);
    EXPECT_TRUE(battleQuiet->GetEnable());
    Run(kEmitterFrame, 5);
    Step({battleQuiet, always});
    EXPECT_EQ(Live().size(), 2u);
}

TEST_F(SoundComponentsTest, SoundDataSharesAGroupAndUnloadsItFiveSecondsAfterTheLastUserLeft)
{
    const Name birds = Name::Intern("Birds");
    auto makeData = [&]
    {
        auto* data = new CoSoundData();
        data->SoundGroups.Add(Name());
        data->SoundGroups.Add(birds);
        data->SoundGroups.Add(Name::Intern("NoSuchGroup"));
        Entity* entity = MakeEntity(vec3{0, 0, 0});
        entity->AddComponent(data);
        return entity;
    };
    Entity* first = makeData();
    Entity* second = makeData();
    EXPECT_EQ(Audio::GetGroupRefCount(birds), 2);
    EXPECT_EQ(CallsContaining("EventGroup::load Amb/Birds").size(), 1u) << "loaded once";

    for (Entity* entity : {first, second})
    {
        CoSoundData* data = entity->GetComponent<CoSoundData>();
        entity->RemoveComponent(data);
        Component::Destroy(data);
    }
    EXPECT_EQ(Audio::GetGroupRefCount(birds), 0);
    EXPECT_TRUE(Audio::IsGroupUnloadPending(birds));
    Run(1.0f, 4);
    EXPECT_TRUE(Audio::IsGroupUnloadPending(birds));
    Run(1.0f, 2);
    EXPECT_FALSE(Audio::IsGroupUnloadPending(birds));
}
} // namespace
