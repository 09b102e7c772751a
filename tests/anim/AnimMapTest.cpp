/*
 * Runs clip maps and event lists against a real resource system over a temporary pack. The fixture
 * writes the clips and maps into the pack, starts the resource manager, and gives helpers that
 * turn names into handles, load them, and pass maps through text. The map tests go from parsing
 * and writing, through looking up loaded clips, to blend stacks and follower skeletons that copy a
 * leader's nodes. The event list tests reuse the fixture under another name, because their entries
 * are keyed by clip handles, which need the mounted pack to resolve.
 */
#include "anim/data/AnimEventList.h"
#include "anim/data/AnimMap.h"
#include "anim/blend/BlendNode_Control.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/AnimRegistration.h"
#include "anim/data/AnimResource.h"
#include "anim/data/AnimStream.h"
#include "anim/data/Rig.h"
#include "anim/pose/Skeleton.h"
#include "platform/PlatformThread.h"
#include "reflection/DataStream.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "tests/anim/AnimTestClips.h"
#include "tests/anim/AnimTestRig.h"
#include "tests/resources/PackFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace
{
// Three clips of the five-joint rig and two maps in a mounted pack. The clip names differ in case
// so that an order that minded case would show.
class AnimMapTest : public testing::Test
{
protected:
    // The order matters: the clip is built and serialized first, the pack is written next, and the
    // settings are filled in before Rs_Init. The manager's I/O and its thread start last, once the
    // types are registered.
    void SetUp() override
    {
        Rs_RegisterBuiltinTypes();
        AnimRegistration::RegisterTypes();
        ASSERT_TRUE(AnimTestRig::BuildFiveJointRig(m_rig, false));
        AnimResource clip;
        const u8 joints[] = {0, 1, 3};
        ASSERT_TRUE(AnimTestClips::MakeResource(clip, AnimTestClips::Wave(40, 3), joints));
        AnimStreamWriter header(false);
        AnimStreamWriter data(false);
        clip.Write(header, data);
        // The same bytes go in under three names. The clips differ only in identity, so the tests
        // tell them apart by pointer, row or handle and not by content.
        for (const char* name : {"Anim/Walk.Anim", "Anim/Sway.Anim", "Anim/idle.Anim"})
        {
            PackWriter::Entry entry =
                MakeEntry(name, "AnimResource",
                          std::string(reinterpret_cast<const char*>(data.Bytes().Data()), data.Bytes().Count()));
            // The clip's header stream travels as the entry's tail, apart from the data stream
            // that forms its body.
            entry.tail.assign(header.Bytes().Data(), header.Bytes().Data() + header.Bytes().Count());
            m_writer.Add(entry);
        }
        AddMap("Anim/Echo.AnMap", "AnimMap { Map = { @Anim/Walk.Anim = @Anim/Sway.Anim; }; }");
        // Anim/Missing.Anim is not in the pack, so this map lists Walk but has no clip to give for
        // it.
        AddMap("Anim/Gaps.AnMap", "AnimMap { Map = { @Anim/Walk.Anim = @Anim/Missing.Anim; }; }");
        // As StartResourcesOverPack, keeping the entries' names so that handles write as them.
        PutPack(m_root, "Win/Packs/Base.~p", m_writer);
        File::SetRoot(File::kDataRoot, m_root.Path().c_str());
        Rs_RegisterBuiltinTypes();
        Rs_GetSettings() = Rs_Settings{};
        Rs_GetSettings().usePackfiles = true;
        Rs_GetSettings().discardAssetNames = false;
        Rs_Init();
        AnimRegistration::RegisterTypes();
        Rs_InstanceMgr::Get()->GetIoMgr()->Start();
        Rs_InstanceMgr::Get()->StartThread();
    }
    void TearDown() override
    {
        // The manager goes down while the pack's folder still exists: m_root is a member and
        // outlives TearDown. The data root is put back only after that.
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
    }

    // Stores the text with a closing zero byte, and the size in the header counts that byte: a
    // text of 10 characters is stored as 11. Entries must be added before the pack is written, so
    // this is for SetUp and not for the test bodies.
    void AddMap(const char* name, const std::string& text)
    {
        PackWriter::Entry entry = MakeEntry(name, "AnimMap", text + '\0');
        entry.header[1] = u32(text.size() + 1);
        m_writer.Add(entry);
    }
    // Only names the clip; Load does the requesting. The type is part of the look-up, so a clip
    // and a map are named through different descriptors.
    static RsRef<AnimResource> ClipRef(const char* name)
    {
        return RsRef<AnimResource>(
            RsHandle(RsHandleWord::FromName(name, &Rs_BuiltinType(RsBuiltinType::AnimResource))));
    }
    static RsRef<AnimMap> MapRef(const char* name)
    {
        return RsRef<AnimMap>(RsHandle(RsHandleWord::FromName(name, &Rs_BuiltinType(RsBuiltinType::AnimMap))));
    }
    // Returns null for a name that resolved to no row; otherwise it requests the resource and
    // waits for it. T and the type value must agree, since the cast is unchecked.
    template <class T>
    static T* Load(const RsHandle& handle, RsBuiltinType type)
    {
        if (!handle.IsValid())
            return nullptr;
        return static_cast<T*>(
            Rs_InstanceMgr::Get()->Request(handle.GetRow(), &Rs_BuiltinType(type), 1000, false, true, false));
    }
    static AnimResource* Clip(const char* name)
    {
        return Load<AnimResource>(ClipRef(name), RsBuiltinType::AnimResource);
    }
    static const AnimMap* Map(const char* name) { return Load<AnimMap>(MapRef(name), RsBuiltinType::AnimMap); }

    // Creates a new map, which the caller deletes. It also expects a stream without errors, so a
    // text that names an absent clip must still count as readable.
    static AnimMap* Read(const std::string& text)
    {
        TextInputDataStream stream(text.c_str(), int(text.size()));
        AnimMap* map = nullptr;
        EXPECT_TRUE(AnimMap::ReadReference(map, stream)) << text;
        EXPECT_FALSE(stream.HasErrors()) << text;
        return map;
    }
    // Accepts null, which has a written form of its own.
    static std::string Write(const AnimMap* map)
    {
        TextOutputDataStream stream;
        AnimMap::WriteReference(map, stream);
        return stream.Finish().CStr();
    }

    // Kept as a member because the skeletons in the tests hold its address.
    Rig m_rig;
    PackWriter m_writer;
    TempFolder m_root;
};

TEST_F(AnimMapTest, TextKeepsTheLaterValueOfAKeyAndStoresUnresolvedNamesAsNone)
{
    struct Case
    {
        const char* text;
        std::vector<std::pair<const char*, const char*>> entries; // key, value; null for no resource
    };
    // The first text gives Walk twice and must end with one entry, holding Sway. In the second,
    // the absent key is kept as the empty reference and the absent value as none, so both entries
    // still count.
    const Case cases[] = {
        {"AnimMap { Map = { @Anim/Walk.Anim = @Anim/idle.Anim; @Anim/Walk.Anim = @Anim/Sway.Anim; }; }",
         {{"Anim/Walk.Anim", "Anim/Sway.Anim"}}},
        {"AnimMap { Map = { @Anim/Gone.Anim = @Anim/Sway.Anim; @Anim/Walk.Anim = @Anim/Missing.Anim; }; }",
         {{nullptr, "Anim/Sway.Anim"}, {"Anim/Walk.Anim", nullptr}}},
        {"AnimMap { Map = { }; }", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        AnimMap* map = Read(c.text);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->Map.Count(), c.entries.size());
        for (const auto& [key, value] : c.entries)
        {
            // The empty reference is itself a key that can be looked up, which is how the entry
            // with the unresolved name is found.
            const RsRef<AnimResource>* found = map->Find(key ? ClipRef(key) : RsRef<AnimResource>());
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->GetWord(), value ? ClipRef(value).GetWord() : RsHandle::kNone);
        }
        delete map;
    }
}

// Checks that the text depends on a map's content and not on the order in which the entries were
// set.
TEST_F(AnimMapTest, EqualMapsWriteEqualTextInKeyOrderIgnoringCase)
{
    const char* keys[] = {"Anim/Walk.Anim", "Anim/idle.Anim", "Anim/Sway.Anim"};
    AnimMap forward, backward;
    // Both maps get Walk to idle, idle to Sway and Sway to Walk. The second gets them in reverse:
    // at i = 0 it sets keys[2], Sway, to keys[3 % 3], Walk.
    for (int i = 0; i < 3; ++i)
    {
        forward.Map.Set(ClipRef(keys[i]), ClipRef(keys[(i + 1) % 3]));
        backward.Map.Set(ClipRef(keys[2 - i]), ClipRef(keys[(3 - i) % 3]));
    }
    const std::string text = Write(&forward);
    EXPECT_EQ(text, Write(&backward));
    // The equals sign makes the search hit the name as a key, as each clip also appears once as a
    // value. Comparing bytes would put the capitals first and give Sway, Walk, idle.
    const size_t idle = text.find("@Anim/idle.Anim=");
    const size_t sway = text.find("@Anim/Sway.Anim=");
    const size_t walk = text.find("@Anim/Walk.Anim=");
    ASSERT_NE(idle, std::string::npos) << text;
    EXPECT_LT(idle, sway);
    EXPECT_LT(sway, walk);

    // Reading the text and writing it again must change nothing, so a saved map stays stable.
    AnimMap* again = Read(text);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Write(again), text);
    delete again;

    // A null map is the empty value: it reads back as no map and creates none.
    const std::string empty = Write(nullptr);
    EXPECT_EQ(empty.find("AnimMap"), std::string::npos);
    TextInputDataStream stream(empty.c_str(), int(empty.size()));
    AnimMap* slot = nullptr;
    EXPECT_TRUE(AnimMap::ReadReference(slot, stream));
    EXPECT_EQ(slot, nullptr);
}

TEST_F(AnimMapTest, ALoadedMapCountsItsObjectAloneAndMapsLoadedClips)
{
    const AnimMap* echo = Map("Anim/Echo.AnMap");
    ASSERT_NE(echo, nullptr);
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::AnimMap);
    // The reported size leaves out the storage of the entries: the map with 64 entries below must
    // report the same number as this small one.
    EXPECT_EQ(descriptor.manager->GetInstanceSize(&descriptor, echo), u32(sizeof(AnimMap)));
    AnimMap big;
    // The rows serve only as 64 distinct keys; nothing is loaded through them.
    for (u32 row = 0; row < 64; ++row)
        big.Map.Set(RsRef<AnimResource>(RsHandle::FromRow(row)), RsRef<AnimResource>());
    EXPECT_EQ(descriptor.manager->GetInstanceSize(&descriptor, &big), u32(sizeof(AnimMap)));

    AnimResource* mapped = nullptr;
    // The return value says whether the clip is listed, and the out parameter says what it maps
    // to. The two are separate answers.
    EXPECT_TRUE(echo->MapClip(Clip("Anim/Walk.Anim"), mapped));
    EXPECT_EQ(mapped, Clip("Anim/Sway.Anim"));
    // mapped still holds Sway from the call before, so the null below shows that a miss clears it.
    EXPECT_FALSE(echo->MapClip(Clip("Anim/idle.Anim"), mapped));
    EXPECT_EQ(mapped, nullptr);
    const AnimMap* gaps = Map("Anim/Gaps.AnMap");
    ASSERT_NE(gaps, nullptr);
    EXPECT_TRUE(gaps->MapClip(Clip("Anim/Walk.Anim"), mapped)); // listed, but with no clip
    EXPECT_EQ(mapped, nullptr);
}

// A leader plays Walk (listed) and idle (not listed) on layers of its stack; mirrors and followers
// copy them through each map, or without one.
TEST_F(AnimMapTest, MirrorsAndFollowersPlayTheMappedClipWithTheSourcesIdTimeAndRate)
{
    AnimResource* walk = Clip("Anim/Walk.Anim");
    AnimResource* idle = Clip("Anim/idle.Anim");
    AnimResource* sway = Clip("Anim/Sway.Anim");
    ASSERT_TRUE(walk && idle && sway);
    // The leader's nodes are the source of every copy below, so its skeleton and stack live for
    // the whole test.
    Skeleton leader(&m_rig);
    BlendStack stack(&leader);
    static const Name root = Name::Intern("Root");
    // These pointers stay in use after the stack takes the nodes, as the copies are compared with
    // their id, time and rate.
    BlendNode_Control* walking = new BlendNode_Control(walk, true, root, 0, false);
    BlendNode_Control* idling = new BlendNode_Control(idle, true, root, 0, false);
    // A rate that differs from the idle node's shows whether a copy took its values from the right
    // source.
    walking->playRate = 1.5f;
    stack.AddBlendNode(kAP_Movement, walking, 0.0f, 0.0f, -1.0f);
    stack.AddBlendNode(kAP_Idle, idling, 0.0f, 0.0f, -1.0f);
    // Five frames move the nodes' time along. The last frame is left open, so mirrors and
    // followers read the leader in the middle of its frame; it is closed at the end of the test.
    for (int i = 0; i < 5; ++i)
    {
        leader.BeginFrame(false);
        stack.Schedule(nullptr, 1.0f / 30.0f);
        if (i < 4)
            leader.EndFrame();
    }
    // With the time still at zero, the equal times checked below would prove nothing.
    ASSERT_GT(walking->time, 0.0f);

    struct Case
    {
        const char* map;
        AnimResource* walkCopy; // null: no copy
        AnimResource* idleCopy;
    };
    // Echo lists only Walk, so idle gets no copy. Gaps lists Walk with no clip, so neither is
    // copied. Without a map each clip stands for itself.
    const Case cases[] = {
        {"Anim/Echo.AnMap", sway, nullptr}, {"Anim/Gaps.AnMap", nullptr, nullptr}, {nullptr, walk, idle}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.map ? c.map : "no map");
        const AnimMap* map = c.map ? Map(c.map) : nullptr;
        // A named map that fails to load would otherwise pass as the case without a map.
        ASSERT_TRUE(map || !c.map);

        // A fresh skeleton and stack for each case, so no copy from the previous map is left on a
        // layer.
        Skeleton mirrorSkeleton(&m_rig);
        BlendStack mirrors(&mirrorSkeleton);
        for (s32 priority : {kAP_Movement, kAP_Idle})
            mirrors.MirrorLayer(u32(priority), stack, map);
        for (auto [priority, source, expected] :
             {std::tuple{kAP_Movement, walking, c.walkCopy}, std::tuple{kAP_Idle, idling, c.idleCopy}})
        {
            // A source without a mapped clip must leave its layer empty, and not hold a node that
            // plays nothing.
            const Array<BlendSlot>& slots = mirrors.GetLayer(u32(priority)).active;
            BlendNode* node = slots.Count() ? slots[0].node : nullptr;
            if (!expected)
            {
                EXPECT_EQ(node, nullptr);
                continue;
            }
            ASSERT_NE(node, nullptr);
            const auto* mirror = static_cast<const BlendNode_Control*>(node);
            EXPECT_EQ(mirror->GetAnimation(), expected);
            EXPECT_EQ(mirror->id, source->id);
            // Exact equality is meant: the mirror copies the source's time and does not advance
            // it.
            EXPECT_EQ(mirror->time, source->time);
            EXPECT_EQ(mirror->playRate, source->playRate);
        }

        // The same sources and map again, this time through a follower skeleton, which keeps its
        // copies in one list and not on layers.
        Skeleton follower(&m_rig);
        follower.UpdateFollowers(&leader, map, 1.0f / 30.0f, 0.0f);
        std::vector<AnimResource*> played;
        for (BlendNode* node : follower.GetFollowers())
        {
            const auto* copy = static_cast<const BlendNode_Control*>(node);
            played.push_back(copy->GetAnimation());
            // The copy carries its source's id, and that is the link back, since its clip may be
            // another one.
            const BlendNode_Control* source = copy->id == walking->id ? walking : idling;
            EXPECT_EQ(copy->time, source->time);
            EXPECT_EQ(copy->priority, source->priority);
        }
        // Walk comes before idle, as in the followers' list. Comparing whole lists also catches a
        // missing copy, which the loop above would pass over: with Gaps both lists must be empty.
        std::vector<AnimResource*> wanted;
        for (AnimResource* clip : {c.walkCopy, c.idleCopy})
            if (clip)
                wanted.push_back(clip);
        EXPECT_EQ(played, wanted);
        follower.EndFrame();
    }
    leader.EndFrame();
}

// The follower map is built on this thread only, so it stays loading until this thread waits for it.
TEST_F(AnimMapTest, NoFollowerIsMadeWhileTheFollowerMapLoads)
{
    AnimResource* walk = Clip("Anim/Walk.Anim");
    AnimResource* sway = Clip("Anim/Sway.Anim");
    ASSERT_TRUE(walk && sway);
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::AnimMap);
    // The descriptor is shared by the whole resource system, so its flags are saved here and put
    // back at the end.
    const u32 flags = descriptor.flags;
    descriptor.flags |= RsTypeFlag::kOwnerThread;
    // The flag and the owner go together: maps may now be built only by the thread that runs this
    // test, which makes the loading state last as long as the test wants.
    Rs_InstanceMgr::Get()->SetOwnerThread(&descriptor, s64(Platform::GetCurrentThreadId()), 0, nullptr);

    Skeleton leader(&m_rig);
    BlendStack stack(&leader);
    stack.AddBlendNode(kAP_Movement, new BlendNode_Control(walk, true, Name::Intern("Root"), 0, false), 0.0f, 0.0f,
                       -1.0f);
    Skeleton follower(&m_rig);
    follower.SetLeader(&leader, MapRef("Anim/Echo.AnMap"), 0.0f);
    // One frame of both skeletons. The leader's stack is scheduled before the follower updates, so
    // there are nodes to copy, and the leader's frame closes last.
    auto step = [&]
    {
        leader.BeginFrame(false);
        stack.Schedule(nullptr, 1.0f / 30.0f);
        follower.BeginFrame(false);
        follower.Update(nullptr, 1.0f / 30.0f);
        const u32 count = follower.GetFollowers().Count();
        follower.EndFrame();
        leader.EndFrame();
        return count;
    };
    // Nothing has waited for the map yet. The follower must make no copies at all; playing the
    // leader's clips unmapped until the map arrives would be wrong.
    EXPECT_EQ(step(), 0u);
    EXPECT_EQ(step(), 0u);
    // This request waits on the owner thread, so the map gets built within the call and the next
    // frame can use it.
    ASSERT_NE(Map("Anim/Echo.AnMap"), nullptr); // built here, by its owner
    EXPECT_EQ(step(), 1u);
    ASSERT_EQ(follower.GetFollowers().Count(), 1u);
    // The single follower plays Sway and not Walk, so it was made through the map.
    EXPECT_EQ(static_cast<const BlendNode_Control*>(follower.GetFollowers()[0])->GetAnimation(), sway);

    // Takes the ownership off the shared descriptor again before its flags are restored.
    Rs_InstanceMgr::Get()->SetOwnerThread(&descriptor, -1, -1, nullptr);
    descriptor.flags = flags;
}
} // namespace

namespace
{
using AnimEventListTextTest = AnimMapTest;

// The caller deletes the list. A failed read is reported but returns whatever the stream left, so
// callers check for null.
AnimEventList* ReadList(const std::string& text)
{
    TextInputDataStream stream(text.c_str(), int(text.size()));
    RTTIObject* object = nullptr;
    EXPECT_TRUE(RTTIObject::CreateFromStream(stream, object, AnimEventList::StaticType())) << text;
    return static_cast<AnimEventList*>(object);
}

// Gives the text as a string of its own, which stays valid after the stream is gone.
std::string WriteList(const AnimEventList& list)
{
    TextOutputDataStream stream;
    DataStream::WriteObject(stream, list);
    return stream.Finish().CStr();
}

// The stored form of a list is its sorted entries and the look-up by clip handle.
TEST_F(AnimEventListTextTest, AListWrittenAndReadBackKeepsItsLookUpAndSortedEntries)
{
    // Walk's later event comes first in the text and Sway's stands between the two, so the input
    // is ordered neither by clip nor by time. Frame 4 is (4 - 1) / 30 = 0.1 seconds.
    AnimEventList* list = ReadList("AnimEventList { Events = [ "
                                   "AnimEventList::EventData { Anim = @Anim/Walk.Anim; Time = 0.5; "
                                   "Event = AnimEvent_LoopWindow { JointName = Hand; }; }, "
                                   "AnimEventList::EventData { Anim = @Anim/Sway.Anim; Frame = 4; "
                                   "Event = AnimEvent_LoopWindow { }; }, "
                                   "AnimEventList::EventData { Anim = @Anim/Walk.Anim; Time = 0.2; "
                                   "Event = AnimEvent_LoopWindow { }; } ]; }");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetEvents().Count(), 3u);
    const RsWeakRef<AnimResource> walk(ClipRef("Anim/Walk.Anim"));
    const RsWeakRef<AnimResource> sway(ClipRef("Anim/Sway.Anim"));
    // Checked before the index is used: -1 cast to unsigned would reach far past the entries.
    ASSERT_GE(list->FindFirstEntry(walk), 0);
    // The look-up leads to a clip's earliest event, 0.2 and not the 0.5 that came first in the
    // text.
    EXPECT_EQ(list->GetEvents()[u32(list->FindFirstEntry(walk))].Time, 0.2f);
    // One look-up entry for each clip: three events, two clips.
    EXPECT_EQ(list->GetEventLut().Count(), 2u);

    const std::string text = WriteList(*list);
    EXPECT_NE(text.find("_EventLUT="), std::string::npos) << text;
    EXPECT_NE(text.find("_SortedEvents="), std::string::npos) << text;
    AnimEventList* again = ReadList(text);
    ASSERT_NE(again, nullptr);
    // The second reading starts from the stored form, so equal text shows that the sorted entries
    // and the look-up survive without the original Events list.
    EXPECT_EQ(WriteList(*again), text);
    EXPECT_EQ(again->FindFirstEntry(walk), list->FindFirstEntry(walk));
    EXPECT_EQ(again->FindFirstEntry(sway), list->FindFirstEntry(sway));
    delete again;
    delete list;

    // A look-up key that names no clip is dropped (with a log line); the others stay.
    AnimEventList* gaps = ReadList("AnimEventList { _EventLUT = { @Anim/Missing.Anim = 0; @Anim/Walk.Anim = 0; }; }");
    ASSERT_NE(gaps, nullptr);
    EXPECT_EQ(gaps->GetEventLut().Count(), 1u);
    EXPECT_EQ(gaps->FindFirstEntry(walk), -1); // no entries: the index is out of range
    delete gaps;
}

// The table finds a clip's events by its resource row: a clip unloaded (as a return to the front
// end unloads unreferenced clips) and loaded again answers the same events, and a clip made in
// memory answers none of them.
TEST_F(AnimEventListTextTest, AClipLoadedAgainKeepsItsEventsInTheTable)
{
    // The registry is shared by the whole process, so it is emptied before the test and again
    // after it.
    AnimEventList::ResetRegistry();
    AnimEventList* list = ReadList("AnimEventList { Events = [ "
                                   "AnimEventList::EventData { Anim = @Anim/Walk.Anim; Time = 0.5; "
                                   "Event = AnimEvent_LoopWindow { }; }, "
                                   "AnimEventList::EventData { Anim = @Anim/Walk.Anim; Time = 0.2; "
                                   "Event = AnimEvent_LoopWindow { }; }, "
                                   "AnimEventList::EventData { Anim = @Anim/Sway.Anim; Time = 0.3; "
                                   "Event = AnimEvent_LoopWindow { }; } ]; }");
    ASSERT_NE(list, nullptr);
    AnimEventList::Register(list);
    // Counts a clip's events between 0 and 1 second. The array is new on each call, because a
    // query adds to what the array already holds.
    auto walkEvents = [](const AnimResource* clip)
    {
        Array<AnimEvent*> out(MemoryTag::AnimRuntime);
        AnimEventList::Table().QueryTable(out, clip, 0.0f, 1.0f);
        return out.Count();
    };
    const RsRef<AnimResource> walk = ClipRef("Anim/Walk.Anim");
    const AnimResource* first = Clip("Anim/Walk.Anim");
    ASSERT_NE(first, nullptr);
    // The row is what ties a loaded clip to the entries, which were read by handle before this
    // clip was requested here.
    EXPECT_EQ(first->row, walk.GetRow());
    EXPECT_EQ(walkEvents(first), 2u);

    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    // From here on first points at an unloaded clip and must not be used.
    ASSERT_TRUE(rows->UnloadRow(walk.GetRow(), &Rs_BuiltinType(RsBuiltinType::AnimResource), true, false, false));
    // Something else takes the freed memory meanwhile, so the clip comes back elsewhere.
    AnimResource* squatter = new AnimResource;
    const AnimResource* again = Clip("Anim/Walk.Anim");
    ASSERT_NE(again, nullptr);
    // Both of Walk's events answer for the new object, so the table does not depend on the clip's
    // old address.
    EXPECT_EQ(walkEvents(again), 2u);
    // This clip was made in memory and has no row in the pack; even if it sits where the old clip
    // was, it must not inherit the events.
    EXPECT_EQ(walkEvents(squatter), 0u);
    delete squatter;
    // The list is destroyed while still registered, and the registry is reset only afterwards.
    delete list;
    AnimEventList::ResetRegistry();
}
} // namespace
