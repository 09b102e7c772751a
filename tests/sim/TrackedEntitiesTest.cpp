/*
 * Walks one SimulationManager through enabling categories, forcing, untracking and shutdown, and
 * counts the live Tracker objects to see which entities are tracked. The create hook makes a
 * Tracker per tracked entity, and NameHasDigit decides category membership from the entity's name,
 * so a1, b2 and c12 cover one category each and both. The steps build on each other, so moving one
 * changes the counts after it.
 */
#include "sim/SimulationManager.h"
#include "tests/sim/SimTestFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class Tracker final : public SimulationManager::TrackedObject
{
public:
    Tracker() { ++s_live; }
    ~Tracker() override { --s_live; }
    void Init(Entity* entity) override { tracked = entity; }
    static inline int s_live = 0;
    Entity* tracked = nullptr;
};

// Category c is satisfied by entities whose name contains the digit c.
bool NameHasDigit(Entity* entity, u32 category)
{
    // Works for categories 0 to 9 only, since the category becomes a single digit character.
    return std::string(entity->GetName().Text()).find(char('0' + category)) != std::string::npos;
}

TEST(TrackedEntitiesTest, CategoriesTrackAndReleaseUnforcedEntities)
{
    SimTest::RegisterClasses();
    EntityHandleTable::Create();
    {
        // The inner scope destroys the manager before the handle table goes away below.
        SimulationManager manager;
        manager.AddWorld(new SimWorld(s32(WorldType::WORLD_Game), nullptr));
        SimWorld* main = manager.GetWorld(0);
        Entity* one = Entity::Create(Name::Intern("Probe"), main, nullptr);
        one->SetName(Name::Intern("a1"));
        Entity* two = Entity::Create(Name::Intern("Probe"), main, nullptr);
        two->SetName(Name::Intern("b2"));
        Entity* both = Entity::Create(Name::Intern("Probe"), main, nullptr);
        both->SetName(Name::Intern("c12"));

        SimulationManager::SetTrackCategory(2, true); // no hooks: only the mask
        // Category c is bit 1 << c: 6 is 2 + 4, so category 1 was already on before this call.
        EXPECT_EQ(SimulationManager::GetTrackCategoryMask(), 6u);
        SimulationManager::TrackEntity(one, true);
        // Even a forced request makes nothing while there is no create hook.
        EXPECT_EQ(Tracker::s_live, 0);

        SimulationManager::SetTrackHooks({[]() -> SimulationManager::TrackedObject* { return new Tracker; },
                                          &NameHasDigit});
        SimulationManager::TrackEntity(two, false); // category 2 is enabled
        SimulationManager::TrackEntity(two, false); // already tracked
        // Only b2 is tracked; c12 also fits category 2, but nothing has asked for it since the
        // hooks were set.
        EXPECT_EQ(Tracker::s_live, 1);
        SimulationManager::SetTrackCategory(2, false);
        SimulationManager::SetTrackCategory(1, true); // a1 reuses b2's freed record, c12 is appended
        EXPECT_EQ(Tracker::s_live, 2);
        SimulationManager::TrackEntity(two, true);
        // Forcing adds b2 although category 2 is off, next to a1 and c12.
        EXPECT_EQ(Tracker::s_live, 3);
        SimulationManager::SetTrackCategory(2, true);
        SimulationManager::SetTrackCategory(1, false); // a1 goes, c12 stays (category 2), b2 is forced
        SimulationManager::TrackEntity(one, false);    // not satisfied for an enabled category
        SimulationManager::UntrackEntity(both);
        // Without hooks the switches below change only the mask; otherwise enabling category 1
        // would track a1 and c12 again.
        SimulationManager::SetTrackHooks({nullptr, nullptr});
        SimulationManager::SetTrackCategory(2, false);
        SimulationManager::SetTrackCategory(1, true);
        EXPECT_EQ(SimulationManager::GetTrackCategoryMask(), 2u);
        // By now only the forced b2 still has a tracker, and shutting down must release that one
        // too.
        manager.Shutdown();
        EXPECT_EQ(Tracker::s_live, 0);
    }
    // Pending destroys are flushed while the handle table still exists.
    Component::FlushPendingDestroys();
    EntityHandleTable::Destroy();
}
} // namespace
