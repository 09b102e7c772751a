#include "core/EntityHandleTable.h"
#include "core/EntityRef.h"
#include "sim/Entity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Two threads copy and resolve handles of a set of entities while the main thread creates enough
// entities to grow the table twice and deletes some of the watched ones: slots must never move
// under the readers, and every resolution answers the entity or null.
TEST(EntityHandleThreadTest, ReadersCopyAndResolveWhileTheTableGrows)
{
    EntityHandleTable::Create(1024);
    constexpr int kWatched = 64;
    std::vector<Entity*> watched;
    std::vector<EntityRef> handles(kWatched);
    for (int i = 0; i < kWatched; ++i)
    {
        watched.push_back(new Entity);
        EntityRef::FromObject(watched.back(), handles[i]);
    }

    std::atomic<bool> stop{false};
    std::atomic<int> resolved{0};
    auto reader = [&]() {
        int found = 0;
        while (!stop.load(std::memory_order_acquire))
        {
            for (int i = 0; i < kWatched; ++i)
            {
                EntityRef copy = handles[i]; // the shared handles are only read
                if (copy.Get() != nullptr)
                    ++found;
            }
        }
        resolved.fetch_add(found);
    };
    std::thread first(reader);
    std::thread second(reader);

    std::vector<Entity*> created;
    for (int i = 0; i < 3000; ++i)
        created.push_back(new Entity);
    for (int i = 0; i < kWatched; i += 2)
    {
        delete watched[i];
        watched[i] = nullptr;
    }
    for (int i = 0; i < 3000; ++i)
        created.push_back(new Entity);

    stop.store(true, std::memory_order_release);
    first.join();
    second.join();
    EXPECT_GT(resolved.load(), 0);
    EXPECT_GE(EntityHandleTable::Get()->Capacity(), 8192u);

    for (int i = 0; i < kWatched; ++i)
        EXPECT_EQ(handles[i].Get(), watched[i]);
    for (Entity* entity : created)
        delete entity;
    for (Entity* entity : watched)
        delete entity;
    handles.clear();
    EXPECT_EQ(EntityHandleTable::Get()->LiveCount(), 0u);
    EXPECT_EQ(EntityHandleTable::Get()->DeadCount(), 0u);
    EntityHandleTable::Destroy();
}
} // namespace
