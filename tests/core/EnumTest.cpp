/*
 * Exercises the registry that maps an enumeration's type to its names and values. The registry is
 * shared by the whole process and keeps its entries from one test to the next, so the tests either
 * repeat a harmless registration or use a type of their own. The last test adds names on one
 * thread while another looks them up.
 */
#include "core/Enum.h"

#include "core/Array.h"
#include "core/String.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
enum class Fruit : s32
{
    Apple = 1,
    Pear = 2,
};
// Must stay out of every AddValue call, or the test of unknown enumerations loses its subject.
enum class Unregistered : s32
{
    A,
};
// Registered in one place only, because that test expects the first AddValue to return true.
enum class CountedEnum : s32
{
    X,
};

// Order matters: Poire has to follow Pear, since GetName answers with the later name of a value.
void RegisterFruit()
{
    Enum::AddValue(typeid(Fruit), "kFRUIT_Apple", 1);
    Enum::AddValue(typeid(Fruit), "kFRUIT_Pear", 2);
    Enum::AddValue(typeid(Fruit), "kFRUIT_Poire", 2); // a second name for one value
}

TEST(EnumTest, NamesAndValuesConvertBothWays)
{
    RegisterFruit();
    struct Case
    {
        const char* name;
        bool found;
        s32 value;
    };
    // Names match whole and by case, so a prefix or a lower-case spelling is a miss.
    const Case cases[] = {
        {"kFRUIT_Apple", true, 1},  {"kFRUIT_Pear", true, 2}, {"kFRUIT_Poire", true, 2},
        {"kfruit_apple", false, 0}, {"kFRUIT_", false, 0},    {"", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        s32 value = 77;
        EXPECT_EQ(Enum::TryGetValue(typeid(Fruit), c.name, value), c.found);
        EXPECT_EQ(value, c.found ? c.value : 77); // a miss leaves the output alone
        // GetValue reports a miss as -1, which TryGetValue can tell apart from a real value of -1.
        EXPECT_EQ(Enum::GetValue(typeid(Fruit), c.name), c.found ? c.value : -1);
    }
    EXPECT_STREQ(Enum::GetName(typeid(Fruit), 1), "kFRUIT_Apple");
    EXPECT_STREQ(Enum::GetName(typeid(Fruit), 2), "kFRUIT_Poire"); // the later name wins
    EXPECT_EQ(Enum::GetName(typeid(Fruit), 3), nullptr);
    EXPECT_TRUE(Enum::IsRegistered(typeid(Fruit)));

    // One name per value, the later name for a value named twice.
    Array<String> names;
    Enum::GetNames(typeid(Fruit), names);
    ASSERT_EQ(names.Count(), 2u);
    // The test assumes no order of the names: it finds Apple and expects Poire in the other place.
    const bool appleFirst = names[0].EqualsText("kFRUIT_Apple");
    EXPECT_TRUE(names[appleFirst ? 1 : 0].EqualsText("kFRUIT_Poire"));
}

TEST(EnumTest, UnknownEnumerationAnswersNothing)
{
    EXPECT_FALSE(Enum::IsRegistered(typeid(Unregistered)));
    EXPECT_EQ(Enum::GetName(typeid(Unregistered), 0), nullptr);
    s32 value = 5;
    EXPECT_FALSE(Enum::TryGetValue(typeid(Unregistered), "A", value));
    EXPECT_EQ(value, 5);
    Array<String> names;
    Enum::GetNames(typeid(Unregistered), names);
    EXPECT_EQ(names.Count(), 0u);
}

TEST(EnumTest, AllEntriesGrowBothArraysTogether)
{
    RegisterFruit();
    EXPECT_TRUE(Enum::AddValue(typeid(CountedEnum), "kCOUNTED_X", 0));
    EXPECT_FALSE(Enum::AddValue(typeid(CountedEnum), "kCOUNTED_X", 0));
    Array<const char*> names;
    Array<s32> values;
    // This entry shows that GetAllEntries appends. It also shifts the arrays by one, so names[i]
    // belongs to values[i - 1].
    names.Add("before");
    Enum::GetAllEntries(names, values);
    ASSERT_EQ(names.Count(), values.Count() + 1);
    bool sawPoire = false;
    bool sawCounted = false;
    for (u32 i = 1; i < names.Count(); ++i)
    {
        if (std::strcmp(names[i], "kFRUIT_Poire") == 0)
        {
            sawPoire = true;
            EXPECT_EQ(values[i - 1], 2);
        }
        sawCounted |= std::strcmp(names[i], "kCOUNTED_X") == 0;
    }
    EXPECT_TRUE(sawPoire);
    EXPECT_TRUE(sawCounted);
}

// A subsystem registers its names as it starts while loader threads read attributes: a reader
// on another thread sees each name once it is in, and never a table as it grows (a race
// ThreadSanitizer reports without the registry's lock).
TEST(EnumTest, NamesRegisteredWhileAnotherThreadReads)
{
    enum class Grown
    {
    };
    constexpr int kNames = 4000;
    // Static storage and filling the vector before the first registration keep each c_str()
    // pointer valid, even after the test ends.
    static std::vector<std::string> names;
    for (int i = 0; i < kNames; ++i)
        names.push_back("Grown" + std::to_string(i));
    // Grown0 goes in before the writer starts, so the reader's checks hold from its first pass.
    Enum::AddValue(typeid(Grown), names[0].c_str(), 0);
    std::atomic<bool> reading{false};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // The writer waits until the reader has finished one pass, which makes the lookups overlap
        // the registrations instead of ending before them.
        while (!reading.load())
            std::this_thread::yield();
        for (int i = 1; i < kNames; ++i)
            Enum::AddValue(typeid(Grown), names[size_t(i)].c_str(), i);
        done = true;
    });
    while (!done.load())
    {
        EXPECT_EQ(Enum::GetValue(typeid(Grown), "Grown0"), 0);
        EXPECT_STREQ(Enum::GetName(typeid(Grown), 0), "Grown0");
        reading = true;
    }
    writer.join();
    EXPECT_EQ(Enum::GetValue(typeid(Grown), "Grown3999"), kNames - 1);
}
} // namespace
