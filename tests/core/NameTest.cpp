/*
 * Tests the table of interned texts through Name handles and, where slots matter, through
 * NameTable itself. Interning gives a counted reference to a shared entry, and the entry outlives
 * its last reference until a collection pass reaches it, so tests drop their Names and then run
 * CollectAll before they count entries. One table serves the whole process and keeps what earlier
 * tests left there, which is why counts are compared with a baseline taken after such a sweep. The
 * cases range from single handles and crowded home slots to threads racing the collector and a
 * completely full table.
 */
#include "core/Name.h"

#include "core/Log.h"
#include "core/NameTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace
{
u32 HomeOf(const std::string& text)
{
    return NameTable::HomeOfKey(NameTable::KeyOf(text.data(), u32(text.size())));
}

// Texts "<prefix><n>" whose home slot is `home`, found by search.
std::vector<std::string> TextsWithHome(u32 home, u32 wanted, const char* prefix)
{
    // The search counts up from 0, so the same home and prefix give the same texts in the same
    // order, and asking for more only extends the list.
    std::vector<std::string> found;
    for (u32 n = 0; found.size() < wanted; ++n)
    {
        std::string text = prefix + std::to_string(n);
        if (HomeOf(text) == home)
            found.push_back(text);
    }
    return found;
}

// Compares text pointers, not characters, since a Name and its entry share one stored text. Gives
// ~0u when no slot holds it.
u32 EntryIndex(const Name& name)
{
    NameEntry* entries = NameTable::Instance().Entries();
    for (u32 i = 0; i < NameTable::kEntryCount; ++i)
        if (entries[i].text.load() == name.Text())
            return i;
    return ~0u;
}

// CollectGarbage handles one slice per call, so this many calls go once round the whole table.
// While no other thread uses it, entries without references are gone afterwards.
void CollectAll()
{
    for (u32 i = 0; i < NameTable::kEntryCount / NameTable::kCollectSlice; ++i)
        NameTable::Instance().CollectGarbage();
}

// Looks the text up without creating it. Checking the characters too keeps two empty Names from
// passing as a match.
bool Resolves(const std::string& text, const Name& held)
{
    Name found = Name::Intern(text.c_str(), Name::LookUp);
    return found == held && text == found.Text();
}

TEST(NameTest, EmptyTextGivesTheStaticEmptyNameInEveryMode)
{
    for (Name::InternMode mode : {Name::LookUp, Name::CopyText, Name::KeepText})
    {
        SCOPED_TRACE(int(mode));
        Name n = Name::Intern("ignored", 0, mode);
        EXPECT_TRUE(n.IsEmpty());
        EXPECT_STREQ(n.Text(), "");
        EXPECT_EQ(n.GetHash(), 0x5902879eu);
        EXPECT_EQ(n.RefCount(), 0);
        EXPECT_EQ(n, Name::EmptyStatic());
    }
    EXPECT_EQ(HashString(kHashBasis, ""), 0x5902879eu);
}

TEST(NameTest, ReferenceCountsFollowModesAndCopies)
{
    Name a = Name::Intern("name.counts", Name::CopyText);
    Name b = Name::Intern("name.counts", Name::CopyText);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.RefCount(), 2);
    Name c = Name::Intern("name.counts", Name::LookUp);
    EXPECT_EQ(c, a);
    EXPECT_EQ(a.RefCount(), 3);
    {
        Name copy = c;
        Name assigned;
        assigned = copy;
        const Name& self = assigned;
        assigned = self; // self-assignment keeps the count
        // The look-up brought the count from 2 to 3; copy and assigned add one each.
        EXPECT_EQ(a.RefCount(), 5);
    }
    EXPECT_EQ(a.RefCount(), 3);
    EXPECT_TRUE(Name::Intern("name.counts.unknown", Name::LookUp).IsEmpty());

    static const char kLiteral[] = "name.kept";
    {
        Name kept = Name::Intern(kLiteral, Name::KeepText);
        EXPECT_EQ(kept.Text(), kLiteral); // the caller's pointer, not a copy
        // One reference belongs to the handle and one is never given back. When kept goes, the
        // count falls to 1 rather than 0, so the collection below must leave the entry alone.
        EXPECT_EQ(kept.RefCount(), 2);
    }
    CollectAll();
    Name again = Name::Intern(kLiteral, Name::LookUp);
    EXPECT_EQ(again.Text(), kLiteral);
    EXPECT_EQ(again.RefCount(), 2);
}

TEST(NameTest, DeadNameRevivesUntilCollected)
{
    // Removes dead entries of earlier tests first; otherwise the later sweep would take them too
    // and the count would end below this value.
    CollectAll();
    const u32 before = NameTable::Instance().LiveCount();
    {
        Name n = Name::Intern("name.dead", Name::CopyText);
    }
    // LiveCount still includes an entry whose last reference is gone, until the collector removes
    // it.
    EXPECT_EQ(NameTable::Instance().LiveCount(), before + 1);
    {
        Name n = Name::Intern("name.dead", Name::LookUp);
        EXPECT_FALSE(n.IsEmpty());
        EXPECT_EQ(n.RefCount(), 1);
    }
    CollectAll();
    EXPECT_EQ(NameTable::Instance().LiveCount(), before);
    EXPECT_TRUE(Name::Intern("name.dead", Name::LookUp).IsEmpty());
    Name fresh = Name::Intern("name.dead", Name::CopyText);
    EXPECT_EQ(fresh.RefCount(), 1);
    EXPECT_STREQ(fresh.Text(), "name.dead");
}

TEST(NameTest, InternsOnlyTheGivenPrefix)
{
    Name abc = Name::Intern("abcdef", 3, Name::CopyText);
    EXPECT_STREQ(abc.Text(), "abc");
    EXPECT_EQ(abc, Name::Intern("abc", Name::LookUp));
    EXPECT_NE(abc, Name::Intern("abcd", Name::CopyText));
    EXPECT_NE(abc, Name::Intern("ab", Name::CopyText));
}

TEST(NameTest, HighBytesHashAsSignedValues)
{
    const char* ascii = "Attribute_01";
    EXPECT_EQ(Name::Intern(ascii).GetHash(), HashString(kHashBasis, ascii));
    // The last two bytes lie above 0x7f. There the hash of a Name parts from HashString, so the
    // two are interchangeable only for plain ASCII.
    const char* accented = "caf\xc3\xa9";
    EXPECT_NE(Name::Intern(accented).GetHash(), HashString(kHashBasis, accented));
}

// Texts whose Name hashes share the low 16 bits are still two Names, each found by its text.
TEST(NameTest, TextsSharingTheLowHashBitsResolve)
{
    // Keyed by the low 16 bits. They have 65536 values, so a repeat must come by the 65537th text
    // at the latest.
    std::unordered_map<u32, std::string> seen;
    std::string first, second;
    for (u32 n = 0; second.empty(); ++n)
    {
        std::string text = "low." + std::to_string(n);
        auto [it, added] = seen.emplace(Name::HashText(text.data(), u32(text.size())) & 0xffff, text);
        if (!added)
            first = it->second, second = text;
    }
    Name a = Name::Intern(first.c_str()), b = Name::Intern(second.c_str());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.GetHash() & 0xffff, b.GetHash() & 0xffff);
    EXPECT_TRUE(Resolves(first, a));
    EXPECT_TRUE(Resolves(second, b));
}

// The lookup key and the text comparison read every byte of the text and none past it (the
// buffers are exactly `length` bytes, unterminated, so a sanitizer sees any overread).
TEST(NameTest, KeyAndComparisonCoverEveryByteAndNoMore)
{
    for (u32 length = 1; length <= 40; ++length)
    {
        SCOPED_TRACE(length);
        std::vector<char> pattern(length);
        for (u32 i = 0; i < length; ++i)
            pattern[i] = char('a' + i % 26);
        auto text = std::make_unique<char[]>(length);
        auto other = std::make_unique<char[]>(length);
        std::memcpy(text.get(), pattern.data(), length);
        std::memcpy(other.get(), pattern.data(), length);
        const u32 key = NameTable::KeyOf(text.get(), length);
        EXPECT_EQ(NameTable::KeyOf(other.get(), length), key);
        EXPECT_TRUE(SameBytes(text.get(), other.get(), length));
        for (u32 at = 0; at < length; ++at)
        {
            // Flips one bit in one byte, a to A for instance. The byte is restored before the next
            // position, so each difference is tested alone.
            other[at] = char(other[at] ^ 0x20);
            EXPECT_NE(NameTable::KeyOf(other.get(), length), key) << "byte " << at;
            EXPECT_FALSE(SameBytes(text.get(), other.get(), length)) << "byte " << at;
            other[at] = text[at];
        }
        // CopyText is needed here: the buffer has no terminator and is freed at the end of this
        // turn.
        Name interned = Name::Intern(text.get(), length, Name::CopyText);
        EXPECT_EQ(std::string(interned.Text()), std::string(pattern.begin(), pattern.end()));
        EXPECT_EQ(Name::Intern(other.get(), length, Name::LookUp), interned);
    }
}

TEST(NameTest, LessOrdersByHashThenText)
{
    Name a = Name::Intern("a"), b = Name::Intern("b");
    EXPECT_FALSE(NameLess(a, a));
    EXPECT_NE(NameLess(a, b), NameLess(b, a));
    EXPECT_EQ(NameLess(a, b), a.GetHash() < b.GetHash());
}

// Chains whose home slot is held by an entry of another home, and removals from their middle.
TEST(NameTest, SharedHomesResolveThroughInsertionAndRemoval)
{
    const u32 home = 0x4321;
    std::vector<std::string> same = TextsWithHome(home, 3, "chain.");
    Name a = Name::Intern(same[0].c_str()); // takes the home slot
    Name b = Name::Intern(same[1].c_str()); // second, in a slot of some other home
    Name c = Name::Intern(same[2].c_str());
    const u32 bSlot = EntryIndex(b);
    // The rest depends on b being displaced. Its slot is the home of the squat texts below, so
    // their chain has to start while that slot is held by an entry of another home.
    ASSERT_NE(bSlot, home);

    // Texts of the home that b occupies chain elsewhere while b keeps its slot.
    std::vector<std::string> other = TextsWithHome(bSlot, 2, "squat.");
    Name d = Name::Intern(other[0].c_str());
    Name e = Name::Intern(other[1].c_str());
    EXPECT_EQ(EntryIndex(b), bSlot);
    for (auto [text, held] : {std::pair{same[0], &a}, {same[1], &b}, {same[2], &c}, {other[0], &d}, {other[1], &e}})
        EXPECT_TRUE(Resolves(text, *held)) << text;

    // Free the first of one chain and the squatter of the other.
    a = Name();
    b = Name();
    CollectAll();
    EXPECT_TRUE(Resolves(same[2], c));
    EXPECT_TRUE(Resolves(other[0], d));
    EXPECT_TRUE(Resolves(other[1], e));
    EXPECT_TRUE(Name::Intern(same[0].c_str(), Name::LookUp).IsEmpty());

    // The freed home slots are taken back by their own homes' texts, ahead of the rest of the chain.
    std::vector<std::string> more = TextsWithHome(bSlot, 3, "squat.");
    // The search repeats itself, so more[0] and more[1] are the two squat texts already held and
    // more[2] is the first new one.
    Name f = Name::Intern(more[2].c_str());
    a = Name::Intern(same[0].c_str());
    EXPECT_EQ(EntryIndex(f), bSlot);
    EXPECT_EQ(EntryIndex(a), home);
    for (auto [text, held] : {std::pair{same[0], &a}, {same[2], &c}, {other[0], &d}, {other[1], &e}, {more[2], &f}})
        EXPECT_TRUE(Resolves(text, *held)) << text;
}

// Against a model: random interns, releases and collection slices over texts that crowd a few homes.
TEST(NameTest, RandomChurnMatchesModel)
{
    std::vector<std::string> texts;
    for (u32 home : {0x1001u, 0x1002u, 0x1003u})
        for (const std::string& t : TextsWithHome(home, 12, "model."))
            texts.push_back(t);
    for (u32 i = 0; i < 64; ++i)
        texts.push_back("model.spread." + std::to_string(i));

    CollectAll();
    const u32 baseline = NameTable::Instance().LiveCount();
    // This is the model: held[i] has one Name for each outstanding reference to texts[i], so its
    // size is the expected count.
    std::vector<std::vector<Name>> held(texts.size());
    std::mt19937 rng(7);
    for (u32 step = 0; step < 20000; ++step)
    {
        const u32 i = rng() % u32(texts.size());
        // Half of the draws intern, a quarter release and a quarter collect one slice, so a
        // released text may be revived or may have to be created anew.
        switch (rng() % 4)
        {
        case 0:
        case 1:
            held[i].push_back(Name::Intern(texts[i].c_str()));
            break;
        case 2:
            if (!held[i].empty())
                held[i].pop_back();
            break;
        default:
            NameTable::Instance().CollectGarbage();
            break;
        }
        if (!held[i].empty())
        {
            // Resolves drops its temporary reference before it returns; the exact count on the
            // next line depends on that.
            ASSERT_TRUE(Resolves(texts[i], held[i][0])) << texts[i];
            ASSERT_EQ(held[i][0].RefCount(), s32(held[i].size()));
        }
    }
    CollectAll();
    u32 alive = 0;
    for (size_t i = 0; i < texts.size(); ++i)
    {
        alive += held[i].empty() ? 0 : 1;
        EXPECT_EQ(Name::Intern(texts[i].c_str(), Name::LookUp).IsEmpty(), held[i].empty()) << texts[i];
    }
    EXPECT_EQ(NameTable::Instance().LiveCount(), baseline + alive);
}

// Texts interned with KeepText must outlive the process' Names.
const std::vector<std::string>& SharedTexts()
{
    // The vector is complete before anyone takes a c_str from it, because growing it could move
    // short strings and change their addresses. It is never destroyed.
    static const std::vector<std::string>* s_texts = []
    {
        auto* texts = new std::vector<std::string>();
        for (u32 i = 0; i < 50000; ++i)
            texts->push_back("thread.text." + std::to_string(i));
        return texts;
    }();
    return *s_texts;
}

// Depends on the index alone, so all threads use the same mode for a text and the final counts can
// be calculated.
Name::InternMode ModeOf(u32 i)
{
    return i % 5 == 0 ? Name::KeepText : Name::CopyText;
}

TEST(NameTest, ThreadsInternAndReleaseWhileTheCollectorSweeps)
{
    const std::vector<std::string>& texts = SharedTexts();
    const u32 n = u32(texts.size());
    constexpr u32 kThreads = 8;
    CollectAll();
    const u32 baseline = NameTable::Instance().LiveCount();

    std::atomic<bool> stop{false};
    std::thread collector(
        [&]
        {
            while (!stop.load())
                NameTable::Instance().CollectGarbage();
        });

    // Each thread walks every text from its own offset, briefly holding most of them and keeping
    // every seventh, so interns, revivals, releases and claims race on the same entries.
    std::vector<std::vector<Name>> kept(kThreads, std::vector<Name>(n));
    std::atomic<u32> failures{0};
    std::vector<std::thread> workers;
    for (u32 t = 0; t < kThreads; ++t)
        workers.emplace_back(
            [&, t]
            {
                std::vector<Name> window;
                for (u32 k = 0; k < n; ++k)
                {
                    // 7919 shares no factor with 50000, so k reaches each index exactly once.
                    // Threads start 6250 apart: k = 1 gives 7919 in thread 0 and 14169 in thread
                    // 1. The sum stays below 2^32, so no wrap disturbs this.
                    const u32 i = (k * 7919u + t * (n / kThreads)) % n;
                    Name name = Name::Intern(texts[i].c_str(), u32(texts[i].size()), ModeOf(i));
                    if (texts[i] != name.Text() || Name::Intern(texts[i].c_str(), Name::LookUp) != name)
                        failures.fetch_add(1);
                    if (i % 7 == 0)
                        kept[t][i] = name;
                    window.push_back(std::move(name));
                    if (window.size() == 64)
                        window.clear();
                }
            });
    for (std::thread& w : workers)
        w.join();
    stop = true;
    collector.join();
    EXPECT_EQ(failures.load(), 0u);

    // Equal texts share one entry, and its count is exactly the references held.
    u32 keptTexts = 0;
    for (u32 i = 0; i < n; i += 7)
    {
        ++keptTexts;
        for (u32 t = 1; t < kThreads; ++t)
            ASSERT_EQ(kept[t][i], kept[0][i]) << texts[i];
        // Eight Names, one per thread, plus the permanent reference of a KeepText entry, which is
        // added once however many threads intern the text: index 0 has 9, index 7 has 8.
        ASSERT_EQ(kept[0][i].RefCount(), s32(kThreads) + (ModeOf(i) == Name::KeepText ? 1 : 0)) << texts[i];
    }
    u32 keptForever = 0;
    for (u32 i = 0; i < n; ++i)
        keptForever += ModeOf(i) == Name::KeepText ? 1 : 0;
    CollectAll();
    // Texts in both groups would be counted twice, so they are subtracted once: 10000 + 7143 -
    // 1429 = 15714 entries above the baseline.
    const u32 keptKept = (n + 34) / 35; // kept by threads and interned with KeepText: both multiples of 7 and 5
    EXPECT_EQ(NameTable::Instance().LiveCount(), baseline + keptForever + keptTexts - keptKept);

    kept.clear();
    CollectAll();
    EXPECT_EQ(NameTable::Instance().LiveCount(), baseline + keptForever);
}

TEST(NameTest, AFullTableRefusesNewTextsWithOneLogLineAndRecovers)
{
    struct Errors
    {
        std::vector<std::string> lines;
        static void Sink(void* context, u32, s32 level, const char* line)
        {
            if (level == kLogError)
                static_cast<Errors*>(context)->lines.push_back(line);
        }
    } errors;

    CollectAll();
    const u32 baseline = NameTable::Instance().LiveCount();
    std::vector<Name> names;
    names.reserve(NameTable::kEntryCount - baseline);
    char text[32];
    // Adds exactly as many texts as there are free entries. The buffer is overwritten on each
    // turn, which works because the default mode copies the text.
    for (u32 i = baseline; i < NameTable::kEntryCount; ++i)
    {
        std::snprintf(text, sizeof(text), "full.%u", i);
        names.push_back(Name::Intern(text));
        ASSERT_FALSE(names.back().IsEmpty()) << text; // the last free entry is still handed out
    }
    ASSERT_EQ(NameTable::Instance().LiveCount(), NameTable::kEntryCount);

    {
        Log::Get().AddSink(&Errors::Sink, &errors);
        // Only this call may log an error. The two after it ask for texts already present and must
        // succeed although no entry is free.
        const Name refused = Name::Intern("full.one.too.many");
        const Name found = Name::Intern(names.front().Text(), Name::LookUp);
        const Name again = Name::Intern(names.back().Text());
        // RemoveSink takes the context first, the reverse of AddSink. It runs before the
        // assertions because a failed ASSERT returns at once and would leave the log holding a
        // pointer to the local errors object.
        Log::Get().RemoveSink(&errors, &Errors::Sink);

        EXPECT_TRUE(refused.IsEmpty());
        EXPECT_EQ(found, names.front());
        EXPECT_EQ(again, names.back());
        ASSERT_EQ(errors.lines.size(), 1u);
        EXPECT_NE(errors.lines[0].find("full.one.too.many"), std::string::npos) << errors.lines[0];
    }

    names.clear();
    CollectAll();
    EXPECT_EQ(NameTable::Instance().LiveCount(), baseline);
    const Name afterwards = Name::Intern("full.one.too.many");
    EXPECT_STREQ(afterwards.Text(), "full.one.too.many");
}
} // namespace
