#include "anim/data/AnimEventKinds.h"
#include "anim/data/AnimEventList.h"
#include "anim/data/Rig.h"
#include "anim/pose/Skeleton.h"
#include "reflection/RTTIPrototype.h"
#include "reflection/TextInputDataStream.h"
#include "render/CoRenderMesh.h"
#include "sim/CoLocomotion.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"
#include "tests/anim/AnimTestRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Sounds and effects as slots of two tables; a slot's serial is its index, so handles stay distinct.
class RecordingServices final : public IAnimEventServices
{
public:
    struct Sound
    {
        std::string cue;
        const Entity* entity = nullptr;
        std::vector<vec3> positions;
        bool playing = true;
        bool stopped = false;
        float player = -1.0f;
    };
    struct Effect
    {
        const Entity* entity = nullptr;
        std::vector<vec3> positions;
        bool alive = true;
        bool stopped = false;
    };

    AnimEventSound PlaySound(const SoundCue& cue, Entity* entity, const vec3& position) override
    {
        if (cue.GetName() == Name())
            return AnimEventSound();
        sounds.push_back(Sound{cue.GetName().Text(), entity, {position}});
        AnimEventSound handle;
        handle.array = reinterpret_cast<FreeListArray<SoundInstance>*>(this);
        handle.index = u32(sounds.size() - 1);
        handle.generation = s32(handle.index);
        return handle;
    }
    Sound* Find(const AnimEventSound& sound)
    {
        return sound.array != nullptr && sound.index < sounds.size() ? &sounds[sound.index] : nullptr;
    }
    bool IsSoundPlaying(const AnimEventSound& sound) override { return Find(sound) && Find(sound)->playing; }
    void MoveSound(const AnimEventSound& sound, const vec3& position) override
    {
        Find(sound)->positions.push_back(position);
    }
    void StopSound(const AnimEventSound& sound) override
    {
        Find(sound)->playing = false;
        Find(sound)->stopped = true;
    }
    s32 FindSoundParameter(const AnimEventSound& sound, const Name& parameter) override
    {
        return Find(sound) && parameter == Name::Intern("player") ? 0 : -1;
    }
    void SetSoundParameter(const AnimEventSound& sound, s32 index, float value) override
    {
        EXPECT_EQ(index, 0);
        Find(sound)->player = value;
    }

    AnimEventEffect SpawnEffect(RsRef<::Effect>, Entity* entity, const vec3& position, const quat&) override
    {
        effects.push_back(Effect{entity, {position}});
        return AnimEventEffect{this, s32(effects.size() - 1), s32(effects.size() - 1)};
    }
    bool IsEffectAlive(const AnimEventEffect& effect) override
    {
        return !effect.IsNone() && effects[size_t(effect.index)].alive;
    }
    void MoveEffect(const AnimEventEffect& effect, const vec3& position, const quat&) override
    {
        effects[size_t(effect.index)].positions.push_back(position);
    }
    void StopEffect(const AnimEventEffect& effect) override
    {
        effects[size_t(effect.index)].alive = false;
        effects[size_t(effect.index)].stopped = true;
    }

    bool IsLocalPlayer(const Entity* entity) override { return entity != nullptr && entity == localPlayer; }

    std::vector<Sound> sounds;
    std::vector<Effect> effects;
    const Entity* localPlayer = nullptr;
};

class FakeLocomotion final : public CoLocomotion
{
public:
    FakeLocomotion() : CoLocomotion(360.0f) {}
    float GetMaxSpeed(float scale) const override { return scale; }
    void OnFootstep(const vec3& position, bool playEffect, bool playSound) override
    {
        steps.push_back({position, playEffect, playSound});
    }
    struct Step
    {
        vec3 position;
        bool effect;
        bool sound;
    };
    std::vector<Step> steps;
};

struct Delivered
{
    std::string type;
    RTTIObject* receiver;
    Entity* sender;
};
std::vector<Delivered> s_delivered;

// The demo rig on a character standing at (10, 0, 0), the recording services installed, and a
// world for the entities the events spawn and attach.
class AnimEventKindsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AnimEventKinds::RegisterTypes();
        CoRenderMesh::StaticType();
        m_world.Start();
        ASSERT_TRUE(AnimTestRig::BuildFiveJointRig(m_rig, false));
        m_character = Entity::Create(Name::Intern("Walker"), m_world.world, nullptr);
        m_transform = new CoTransform();
        m_character->AddComponent(m_transform);
        m_character->SetDomain(reinterpret_cast<Domain*>(&m_domainToken));
        m_transform->SetWorldTransform(vec3(10.0f, 0.0f, 0.0f), quat());
        m_skeleton = new Skeleton(&m_rig);
        m_skeleton->SetEntityTransform(m_transform);
        IAnimEventServices::Install(&m_services);
        s_delivered.clear();
        Message::SetGlobalHook(
            [](Message* message, RTTIObject& receiver)
            { s_delivered.push_back({message->GetType()->GetNameText(), &receiver, message->GetSender()}); });
    }
    void TearDown() override
    {
        Message::SetGlobalHook(nullptr);
        delete m_skeleton;
        IAnimEventServices::Install(nullptr);
        for (RTTIPrototype* p : m_defined)
            p->Release();
        m_defined.Free();
        RTTIPrototype::UnregisterAll();
        m_world.Stop();
    }

    // Fires a copy of the event as playback does and runs the skeleton's event update once.
    Skeleton::EventInstanceHandle Fire(const AnimEvent& event)
    {
        const Skeleton::EventInstanceHandle handle = m_skeleton->StartEventInstance(event.Clone());
        Update();
        return handle;
    }
    void Update() { m_skeleton->UpdateEventInstances(m_character, 1.0f / 30.0f); }

    Entity* Attach(const char* joint)
    {
        Entity* prop = Entity::Create(Name::Intern("Prop"), m_world.world, nullptr);
        CoTransform* transform = new CoTransform();
        prop->AddComponent(transform);
        EXPECT_TRUE(m_skeleton->AttachToJointByName(Name::Intern(joint), transform, nullptr));
        return prop;
    }
    void DefinePrototypes(const char* text)
    {
        Prototype::RegisterBaseEntity();
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(text)), m_defined, text, false, "events.proto"));
    }

    AnimTestRig::AnimWorld m_world;
    Rig m_rig;
    Entity* m_character = nullptr;
    CoTransform* m_transform = nullptr;
    Skeleton* m_skeleton = nullptr;
    RecordingServices m_services;
    Array<RTTIPrototype*> m_defined;
    int m_domainToken = 0;
};

// Two firings make two sounds; each follows the event while its copy lives and, unless StopAtEnd,
// plays on when the copy ends. The "player" parameter tells the local player's entity from others.
TEST_F(AnimEventKindsTest, PlaySoundCopiesOwnIndependentSounds)
{
    struct Case
    {
        bool stopAtEnd;
        bool local;
    };
    for (const Case c : {Case{false, true}, Case{true, false}})
    {
        SCOPED_TRACE(c.stopAtEnd ? "stop at end" : "play on");
        m_services.sounds.clear();
        m_services.localPlayer = c.local ? m_character : nullptr;
        AnimEvent_PlaySound event;
        event.Sound = SoundCue(Name::Intern("Step"));
        event.StopAtEnd = c.stopAtEnd;
        event.JointName = Name::Intern("Head");
        const auto first = Fire(event);
        const auto second = Fire(event);
        ASSERT_EQ(m_services.sounds.size(), 2u);
        EXPECT_EQ(m_services.sounds[0].entity, m_character);
        EXPECT_FLOAT_EQ(m_services.sounds[0].positions[0].x, 10.0f);
        EXPECT_FLOAT_EQ(m_services.sounds[0].positions[0].y, 2.0f); // the head, two joints up
        EXPECT_FLOAT_EQ(m_services.sounds[1].player, c.local ? 1.0f : 0.0f);
        EXPECT_GE(m_services.sounds[0].positions.size(), 2u); // followed by its update

        m_services.sounds[0].playing = false; // the first sound ends by itself
        Update();
        EXPECT_FALSE(m_skeleton->IsEventInstanceAlive(first));
        EXPECT_TRUE(m_skeleton->IsEventInstanceAlive(second));
        EXPECT_FALSE(m_services.sounds[0].stopped);
        m_skeleton->EndEventInstance(second);
        Update();
        EXPECT_EQ(m_services.sounds[1].stopped, c.stopAtEnd);
        EXPECT_EQ(m_services.sounds[1].playing, !c.stopAtEnd);
    }

    // A cue that cannot start leaves the copy without a sound: its first update ends it.
    AnimEvent_PlaySound silent;
    const auto copy = m_skeleton->StartEventInstance(silent.Clone());
    Update();
    EXPECT_FALSE(m_skeleton->IsEventInstanceAlive(copy));
}

// UseTransform defaults true here; the effect follows the joint with AttachToJoint and stops at
// the copy's end only with StopOnAnimEnd. No particle system spawns nothing.
TEST_F(AnimEventKindsTest, SpawnParticlesFollowsAndStopsAsAsked)
{
    EXPECT_TRUE(AnimEvent_SpawnParticles().UseTransform);
    EXPECT_TRUE(AnimEvent_SpawnParticles().AttachToJoint);
    struct Case
    {
        bool attach;
        bool stop;
    };
    for (const Case c : {Case{true, true}, Case{false, false}})
    {
        SCOPED_TRACE(c.attach ? "attached" : "left");
        m_services.effects.clear();
        AnimEvent_SpawnParticles event;
        event.ParticleSystem = RsRef<Effect>(RsHandle::FromRow(3));
        event.AttachToJoint = c.attach;
        event.StopOnAnimEnd = c.stop;
        event.JointName = Name::Intern("Hand");
        const auto copy = Fire(event);
        ASSERT_EQ(m_services.effects.size(), 1u);
        EXPECT_EQ(m_services.effects[0].entity, m_character);
        m_transform->SetWorldTransform(vec3(20.0f, 0.0f, 0.0f), quat());
        Update();
        EXPECT_EQ(m_services.effects[0].positions.size(), c.attach ? 3u : 1u);
        if (c.attach)
        {
            EXPECT_NEAR(m_services.effects[0].positions.back().x - m_services.effects[0].positions[0].x, 10.0f, 1e-4f);
        }
        m_skeleton->EndEventInstance(copy);
        Update();
        EXPECT_EQ(m_services.effects[0].stopped, c.stop);
        m_transform->SetWorldTransform(vec3(10.0f, 0.0f, 0.0f), quat());
    }
    m_services.effects.clear();
    Fire(AnimEvent_SpawnParticles());
    EXPECT_TRUE(m_services.effects.empty());
}

// A prototype name that finds nothing is forgotten; a joint the rig lacks leaves the entity where
// the prototype put it; without AttachToJoint it stands at the event; it goes when its copy ends.
TEST_F(AnimEventKindsTest, SpawnEntityLivesWithItsCopy)
{
    DefinePrototypes("Prototype Lantern : BaseEntity {\n    Add CoTransform;\n};\n");

    AnimEvent_SpawnEntity missing;
    missing.Prototype = Name::Intern("NoSuchThing");
    AnimEvent_SpawnEntity* copy = static_cast<AnimEvent_SpawnEntity*>(missing.Clone());
    copy->Start(m_skeleton, m_character);
    EXPECT_EQ(copy->Prototype, Name());
    copy->Start(m_skeleton, m_character);
    EXPECT_EQ(copy->SpawnedEntity.Get(), nullptr);
    EXPECT_FALSE(copy->Update(m_skeleton, m_character, 0.1f));
    delete copy;

    struct Case
    {
        const char* joint;
        bool attach;
        vec3 at;
    };
    // The prototype puts its entity at the origin; the head is two up from the character's feet.
    for (const Case c : {Case{"Tail", true, vec3(0.0f, 0.0f, 0.0f)}, Case{"Head", true, vec3(10.0f, 2.0f, 1.0f)},
                         Case{"Head", false, vec3(10.0f, 2.0f, 1.0f)}})
    {
        SCOPED_TRACE(c.joint);
        AnimEvent_SpawnEntity lantern;
        lantern.Prototype = Name::Intern("Lantern");
        lantern.JointName = Name::Intern(c.joint);
        lantern.AttachToJoint = c.attach;
        lantern.Position = vec3(0.0f, 0.0f, 1.0f);
        copy = static_cast<AnimEvent_SpawnEntity*>(lantern.Clone());
        copy->Start(m_skeleton, m_character);
        Entity* spawned = copy->SpawnedEntity.Get();
        ASSERT_NE(spawned, nullptr);
        EXPECT_EQ(spawned->GetPrototypeName(), Name::Intern("Lantern"));
        const vec3 at = spawned->GetTransform()->GetWorldPosition();
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(at[i], c.at[i], 1e-5f);
        EXPECT_TRUE(copy->Update(m_skeleton, m_character, 0.1f));
        copy->Start(m_skeleton, m_character); // a live entity is reused
        EXPECT_EQ(copy->SpawnedEntity.Get(), spawned);
        copy->Stop(m_skeleton);
        EXPECT_TRUE(spawned->IsDestroyPending());
        delete copy;
    }
}

// The joint kinds act on the entities whose transforms hang under the joint's attachment.
TEST_F(AnimEventKindsTest, JointKindsReachTheEntitiesAttachedThere)
{
    // A new child goes first under its parent: c, then b, then a.
    Entity* a = Attach("Hand");
    Entity* b = Attach("Hand");
    Entity* c = Attach("Hand");
    Entity* elsewhere = Attach("Head");

    AnimEvent_RemoveEntity remove;
    remove.JointName = Name::Intern("Hand");
    Fire(remove);
    EXPECT_TRUE(c->IsDestroyPending());
    EXPECT_FALSE(b->IsDestroyPending());
    EXPECT_FALSE(a->IsDestroyPending());
    EXPECT_FALSE(elsewhere->IsDestroyPending());

    AnimEvent_UnhideAttachment unhide;
    unhide.JointName = Name::Intern("Head");
    s_delivered.clear();
    Fire(unhide);
    ASSERT_EQ(s_delivered.size(), 1u);
    EXPECT_EQ(s_delivered[0].type, "UnhideMessage");
    EXPECT_EQ(s_delivered[0].receiver, elsewhere);
    EXPECT_EQ(s_delivered[0].sender, m_character);

    // Hiding with UnhideAtEnd shows the entities again at the copy's first update; without it the
    // copy stays, and they stay hidden.
    AnimEvent_HideAttachment hide;
    hide.JointName = Name::Intern("Head");
    hide.UnhideAtEnd = true;
    s_delivered.clear();
    const auto unhiding = Fire(hide);
    ASSERT_EQ(s_delivered.size(), 2u);
    EXPECT_EQ(s_delivered[0].type, "HideMessage");
    EXPECT_EQ(s_delivered[1].type, "UnhideMessage");
    EXPECT_EQ(s_delivered[1].receiver, elsewhere);
    EXPECT_FALSE(m_skeleton->IsEventInstanceAlive(unhiding));
    hide.UnhideAtEnd = false;
    s_delivered.clear();
    const auto hiding = Fire(hide);
    Update();
    ASSERT_EQ(s_delivered.size(), 1u);
    EXPECT_EQ(s_delivered[0].type, "HideMessage");
    EXPECT_TRUE(m_skeleton->IsEventInstanceAlive(hiding));

    // A joint the rig lacks, or one with nothing attached, reaches nobody.
    s_delivered.clear();
    for (const char* joint : {"Tail", "Spine"})
    {
        remove.JointName = unhide.JointName = Name::Intern(joint);
        Fire(remove);
        Fire(unhide);
    }
    EXPECT_TRUE(s_delivered.empty());
    EXPECT_FALSE(b->IsDestroyPending());
}

// The footstep hands the event's place and switches to the locomotion; without one nothing
// happens. A copy keeps the switches.
TEST_F(AnimEventKindsTest, FootstepCallsTheLocomotion)
{
    AnimEvent_Footstep step;
    step.PlayFX = false;
    step.JointName = Name::Intern("Spine");
    Fire(step); // no locomotion yet
    AnimEvent* copy = step.Clone();
    EXPECT_FALSE(static_cast<AnimEvent_Footstep*>(copy)->PlayFX);
    EXPECT_TRUE(static_cast<AnimEvent_Footstep*>(copy)->PlaySound);
    delete copy;

    FakeLocomotion* locomotion = new FakeLocomotion();
    m_character->AddComponent(locomotion);
    Fire(step);
    ASSERT_EQ(locomotion->steps.size(), 1u);
    EXPECT_FLOAT_EQ(locomotion->steps[0].position.x, 10.0f);
    EXPECT_FLOAT_EQ(locomotion->steps[0].position.y, 1.0f);
    EXPECT_FALSE(locomotion->steps[0].effect);
    EXPECT_TRUE(locomotion->steps[0].sound);
}

// Every kind loads from an event list by its class name with its attributes; the kinds tolerate a
// missing skeleton and services.
TEST_F(AnimEventKindsTest, EveryKindLoadsFromAListAndToleratesMissingPieces)
{
    const char* texts[] = {
        "AnimEvent_PlaySound { Sound = \"Step\"; StopAtEnd = true; }",
        "AnimEvent_SpawnParticles { StopOnAnimEnd = true; AttachToJoint = false; }",
        "AnimEvent_SpawnEntity { Prototype = Nobody; RotOffsetEuler = <0, 90, 0>; }",
        "AnimEvent_RemoveEntity { JointName = Tail; }",
        "AnimEvent_HideAttachment { UnhideAtEnd = true; }",
        "AnimEvent_UnhideAttachment { JointName = Hand; }",
        "AnimEvent_Footstep { PlayFX = false; PlaySound = false; }",
        "AnimEvent_GoRagdoll {}",
    };
    std::vector<AnimEvent*> events;
    for (const char* text : texts)
    {
        SCOPED_TRACE(text);
        TextInputDataStream stream(text, int(std::strlen(text)));
        RTTIObject* object = nullptr;
        ASSERT_TRUE(RTTIObject::CreateFromStream(stream, object, AnimEvent::StaticType()));
        events.push_back(static_cast<AnimEvent*>(object));
        const std::string name(text, std::strchr(text, ' '));
        EXPECT_EQ(name, object->GetType()->GetNameText());
    }
    EXPECT_TRUE(static_cast<AnimEvent_PlaySound*>(events[0])->StopAtEnd);
    EXPECT_FALSE(static_cast<AnimEvent_SpawnParticles*>(events[1])->AttachToJoint);
    EXPECT_FLOAT_EQ(static_cast<AnimEvent_SpawnEntity*>(events[2])->RotOffsetEuler.y, 90.0f);
    EXPECT_FALSE(static_cast<AnimEvent_Footstep*>(events[6])->PlaySound);

    IAnimEventServices::Install(nullptr);
    for (AnimEvent* event : events)
    {
        AnimEvent* copy = event->Clone();
        copy->Start(nullptr, nullptr);
        copy->Update(nullptr, nullptr, 0.1f);
        copy->Stop(nullptr);
        delete copy;
        delete event;
    }
}
} // namespace
