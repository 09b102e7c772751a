#pragma once

#include "core/EntityHandleTable.h"
#include "effects/EffectInstance.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

class CoTransform;
class PhysicsWorld;
struct Rig;
class btCollisionObject;
class btCollisionShape;

// Event data by row, read by the data class's resolver while the table lives.
template <class T>
class DataTable
{
public:
    DataTable()
    {
        s_current = this;
        T::SetResolver(&Resolve);
    }
    ~DataTable()
    {
        T::SetResolver(nullptr);
        s_current = nullptr;
    }
    T& Add(u32 row)
    {
        m_rows[row] = std::make_unique<T>();
        return *m_rows[row];
    }

private:
    static const T* Resolve(RsHandle handle)
    {
        auto found = s_current->m_rows.find(handle.GetRow());
        return found == s_current->m_rows.end() ? nullptr : found->second.get();
    }
    static inline DataTable* s_current = nullptr;
    std::map<u32, std::unique_ptr<T>> m_rows;
};

// Effects of event kinds that make entities, played on the global effect manager in two
// simulation worlds (0 and 1) over the process-wide entity handle table.
class WorldEventTest : public ::testing::Test
{
protected:
    WorldEventTest();
    ~WorldEventTest() override; // where the bodies' types are complete
    void SetUp() override;
    void TearDown() override;

    // An effect of the given events (taken) at the row; its handle.
    RsHandle AddEffect(u32 row, std::initializer_list<fx::Event*> events, float durationScale = 1.0f);
    EffectHandle Spawn(RsHandle effect, const vec3& position = {0.0f, 0.0f, 0.0f}, s32 target = -1,
                       float durationMultiplier = 1.0f, s32 worldIndex = 0);
    EffectInstance* Instance(const EffectHandle& handle) const;
    // The single event instance of a spawned one-event effect.
    template <class T>
    T* Event(const EffectHandle& handle) const
    {
        EffectInstance* instance = Instance(handle);
        return instance && !instance->events.IsEmpty() ? static_cast<T*>(instance->events[0]) : nullptr;
    }
    // The effect manager's update, then the deferred destructions of both worlds.
    void Step(float dt);
    // An entity with a transform at the position in world 0.
    Entity* MakeEntity(const char* name, const vec3& position, CoTransform** placed = nullptr);
    // A static box in the physics world of world 0 (removed at the end of the test).
    void AddBox(const vec3& centre, const vec3& half);
    // An entity at the position in world 0 with a skeleton of the five-joint test rig (root, spine,
    // head, arm, hand), which the fixture keeps.
    Entity* MakeSkeletonTarget(const vec3& position);
    // Entities of world `index` with that prototype name that are not being destroyed.
    u32 CountLive(const char* prototypeName, u32 index = 0) const;
    Entity* FindLive(const char* prototypeName, u32 index = 0) const;

    // An object of class T read from its text form (owned by the caller), or null.
    template <class T>
    static T* Read(const char* text)
    {
        return static_cast<T*>(ReadObject(text, T::StaticType()));
    }
    static RTTIObject* ReadObject(const char* text, const RTTIType* type);

    template <class Visit>
    void ForEachLive(const char* prototypeName, u32 index, Visit visit) const
    {
        EntityHandleTable* table = EntityHandleTable::Get();
        const Name name = Name::Intern(prototypeName);
        for (u32 i = 0; i < table->Capacity(); ++i)
        {
            Entity* entity = table->GetEntity(s32(i));
            if (entity && entity->GetWorld() == m_worlds[index].get() && entity->GetPrototypeName() == name &&
                !entity->IsDestroyPending())
                visit(entity);
        }
    }

    std::map<u32, Effect*> m_effects;
    std::unique_ptr<SimWorld> m_worlds[2];
    PhysicsWorld* m_physics = nullptr; // world 0's
    std::unique_ptr<Rig> m_rig;
    std::vector<std::unique_ptr<btCollisionObject>> m_bodies;
    std::vector<std::unique_ptr<btCollisionShape>> m_shapes;
};
