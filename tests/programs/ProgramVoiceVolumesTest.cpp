/*
 * Tests how voice code watches trigger volumes: WatchTriggerVolume ties a watcher to the volume on
 * an entity, and a later NotifyListeners on that volume reaches the watcher as OnVolumeChanged.
 * The fixture registers the voice game before the program's volume hooks and takes them down in
 * the reverse order. Volumes here are driven by hand, and the watcher turns the calls it gets into
 * strings to compare. The watches are global state, counted by GetWatchCount.
 */
#include "programs/ProgramVoiceVolumes.h"

#include "core/EntityHandleTable.h"
#include "game/characters/CharacterVoiceGame.h"
#include "game/world/TriggerVolumes.h"
#include "game/world/WorldObjectsRegistration.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/SimRegistration.h"
#include "sim/SimWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A volume whose occupants the test decides.
class TestVolume final : public CoTriggerVolume
{
public:
    bool IsOccupied() const override { return occupied; }
    const Array<OverlapHit>& GetOccupants() const override { return none; }
    void OnShapeChanged() override {}
    void OnActiveChanged() override {}
    bool occupied = false;
    Array<OverlapHit> none;
};

class RecordingWatcher final : public IVolumeWatcher
{
public:
    void OnVolumeChanged(const Array<Entity*>& entered, bool someoneLeft, bool nowEmpty) override
    {
        // One entity entering a volume gives "1"; nobody entering while the last occupant leaves
        // gives "0 left empty".
        calls.push_back(std::to_string(entered.Count()) + (someoneLeft ? " left" : "") + (nowEmpty ? " empty" : ""));
    }
    std::vector<std::string> calls;
};

// The game's voice services with the program's volume watching, over one world.
class ProgramVoiceVolumesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SimRegistration::Register();
        WorldObjectsRegistration::Register();
        EntityHandleTable::Create();
        m_world = new SimWorld(0, nullptr);
        m_world->Initialize();
        CharacterVoiceGame::Register();
        ProgramVoiceVolumes::Register();
    }
    void TearDown() override
    {
        // The watches and hooks go first, while the voice game and the world's volumes still
        // exist.
        ProgramVoiceVolumes::Clear();
        CharacterVoiceGame::Unregister();
        delete m_world;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }

    Entity* Make(const char* name, TestVolume** volume = nullptr)
    {
        Entity* entity = Entity::Create(Name::Intern(name), m_world, nullptr);
        if (volume != nullptr)
        {
            *volume = new TestVolume();
            // The entity takes the component over; the caller's pointer is just a way to reach it
            // and dangles once the entity is destroyed.
            entity->AddComponent(*volume);
        }
        return entity;
    }
    static Array<OverlapHit> Refs(Entity* entity)
    {
        Array<OverlapHit> refs;
        // AddDefault appends a blank hit and returns its index, so MakeHit fills the new slot in
        // place.
        CoPlayerTrigger::MakeHit(entity, refs[refs.AddDefault()]);
        return refs;
    }

    SimWorld* m_world = nullptr;
};
} // namespace

TEST_F(ProgramVoiceVolumesTest, WatcherHearsEntriesAndTheLastLeaving)
{
    IVoiceGame& game = VoiceGame::Get();
    TestVolume* volume = nullptr;
    Entity* gate = Make("Gate", &volume);
    Entity* player = Make("Player");
    RecordingWatcher watcher;
    EXPECT_FALSE(game.WatchTriggerVolume(player, &watcher)); // no volume on it
    EXPECT_FALSE(game.WatchTriggerVolume(nullptr, &watcher));
    ASSERT_TRUE(game.WatchTriggerVolume(gate, &watcher));
    // Watching the same pair again reports success but adds no second watch, so the count stays 1
    // and one entry later gives one call.
    ASSERT_TRUE(game.WatchTriggerVolume(gate, &watcher)); // once only
    EXPECT_EQ(ProgramVoiceVolumes::GetWatchCount(), 1u);

    // The flag is set before each notification so that IsOccupied agrees with the hits passed:
    // occupied as the player enters, empty as the player leaves.
    volume->occupied = true;
    volume->NotifyListeners(Refs(player), Array<OverlapHit>());
    volume->occupied = false;
    volume->NotifyListeners(Array<OverlapHit>(), Refs(player));
    EXPECT_EQ(watcher.calls, (std::vector<std::string>{"1", "0 left empty"}));

    game.UnwatchTriggerVolume(gate, &watcher);
    EXPECT_EQ(ProgramVoiceVolumes::GetWatchCount(), 0u);
    // The volume still fires, but the watcher's two earlier calls must remain the total.
    volume->NotifyListeners(Refs(player), Array<OverlapHit>());
    EXPECT_EQ(watcher.calls.size(), 2u);
}

TEST_F(ProgramVoiceVolumesTest, WatchesOfDestroyedVolumesAreDroppedAndClearForgetsTheRest)
{
    IVoiceGame& game = VoiceGame::Get();
    TestVolume* first = nullptr;
    TestVolume* second = nullptr;
    Entity* gone = Make("Gone", &first);
    Entity* kept = Make("Kept", &second);
    RecordingWatcher watcher;
    ASSERT_TRUE(game.WatchTriggerVolume(gone, &watcher));
    gone->Destroy();
    // The flushes carry out the pending destruction, so the watch outlives its volume before it is
    // dropped below.
    m_world->FlushPendingDestroys();
    Component::FlushPendingDestroys();
    // The watcher cannot name the gone volume any more: unwatching with none drops its watch.
    game.UnwatchTriggerVolume(nullptr, &watcher);
    EXPECT_EQ(ProgramVoiceVolumes::GetWatchCount(), 0u);

    ASSERT_TRUE(game.WatchTriggerVolume(kept, &watcher));
    ProgramVoiceVolumes::Clear();
    EXPECT_EQ(ProgramVoiceVolumes::GetWatchCount(), 0u);
    // This volume is still alive and notifies, so an empty call list shows that Clear cut the link
    // to the watcher.
    second->NotifyListeners(Refs(kept), Array<OverlapHit>());
    EXPECT_TRUE(watcher.calls.empty());
    EXPECT_FALSE(game.WatchTriggerVolume(kept, &watcher)); // no hooks after Clear
}
