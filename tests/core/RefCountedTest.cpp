/*
 * Checks intrusive reference counting through a type that counts its own destructor calls. The
 * tests share one static counter, so each sets it to zero before the steps it measures and then
 * compares it with the deletions it expects. The cases cover two threads racing to release,
 * assignment of a pointer to itself, and an array that owns its elements.
 */
#include "core/RefCounted.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Counts deletions: a double delete or a leak shows in the total (and to the sanitizer).
struct Counted final : RefCounted
{
    static inline std::atomic<int> s_deleted{0};
    ~Counted() override { s_deleted.fetch_add(1); }
};

TEST(RefCountedTest, TwoThreadsReleasingTheLastTwoReferencesDeleteOnce)
{
    constexpr int kObjects = 20000;
    std::vector<Counted*> objects(kObjects);
    for (Counted*& object : objects)
    {
        // A new object starts with no references, so two AddRef calls give one reference to each
        // thread.
        object = new Counted;
        object->AddRef();
        object->AddRef();
    }
    Counted::s_deleted = 0;
    std::atomic<bool> go{false};
    auto releaseAll = [&] {
        // Spinning on the flag lets both threads start together, so their releases overlap on the
        // same objects.
        while (!go.load())
        {
        }
        for (Counted* object : objects)
            RefCounted::Release(object);
    };
    std::thread a(releaseAll);
    std::thread b(releaseAll);
    go = true;
    a.join();
    b.join();
    EXPECT_EQ(Counted::s_deleted.load(), kObjects);
}

TEST(RefCountedTest, AssignTakesTheNewReferenceFirst)
{
    Counted::s_deleted = 0;
    {
        RefCountedPtr<Counted> member(new Counted);
        EXPECT_EQ(member->GetRefCount(), 1);
        member.Assign(member.Get()); // the only reference: must not delete on the way
        EXPECT_EQ(member->GetRefCount(), 1);
        const RefCountedPtr<Counted>& self = member;
        member = self;
        EXPECT_EQ(member->GetRefCount(), 1);
        EXPECT_EQ(Counted::s_deleted.load(), 0);

        RefCountedPtr<Counted> other(new Counted);
        // The first object loses its last reference here, and member and other now share the
        // second.
        member = other;
        EXPECT_EQ(Counted::s_deleted.load(), 1);
        EXPECT_EQ(other->GetRefCount(), 2);
        RefCounted::Release(nullptr);
    }
    EXPECT_EQ(Counted::s_deleted.load(), 2);
}

TEST(RefCountedTest, ArraysOfCountedPointersReleaseEveryElement)
{
    Counted::s_deleted = 0;
    Counted* shared = new Counted;
    RefCountedPtr<Counted> keep(shared);
    {
        RefPtrArray<Counted> a;
        // Even i adds 20 references to shared, which with keep makes 21. Odd i adds 20 objects
        // owned by the array alone.
        for (int i = 0; i < 40; ++i) // growth moves the pointers bitwise
            a.Add(RefCountedPtr<Counted>(i % 2 == 0 ? shared : new Counted));
        a.Add(RefCountedPtr<Counted>());
        EXPECT_EQ(shared->GetRefCount(), 21);
        // Index 1 holds such a sole-owned object, so it dies at once. Clear then deletes the other
        // 19.
        a.RemoveAtSwap(1);
        EXPECT_EQ(Counted::s_deleted.load(), 1);
        a.Clear();
        EXPECT_EQ(a.Count(), 0u);
        EXPECT_EQ(Counted::s_deleted.load(), 20);
        EXPECT_EQ(shared->GetRefCount(), 1);
    }
}
} // namespace
