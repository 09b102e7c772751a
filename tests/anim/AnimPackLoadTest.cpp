#include "anim/component/AnimRegistration.h"
#include "anim/data/AnimEventKinds.h"
#include "anim/data/AnimEventList.h"
#include "anim/data/AnimResource.h"
#include "anim/data/AnimRsManagers.h"
#include "anim/data/AnimStream.h"
#include "anim/data/CameraPath.h"
#include "anim/data/Rig.h"
#include "anim/data/SkeletalAnimation.h"
#include "resources/MemFile.h"
#include "core/CriticalSection.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "tests/anim/AnimTestClips.h"
#include "tests/resources/DemoDataScope.h"
#include "tests/resources/PackFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
struct WrittenEntry
{
    std::vector<u8> tail;
    std::vector<u8> data;
};

std::vector<u8> MemFileBytes(MemFile* file)
{
    const u8* bytes = file->GetData();
    return std::vector<u8>(bytes, bytes + file->GetSize());
}

// What the type's manager writes for the object: the header stream and the data block.
WrittenEntry WriteThroughManager(RsBuiltinType type, const void* object)
{
    RsTypeDescriptor& descriptor = Rs_BuiltinType(type);
    MemFile* tail = MemFile::CreateGrowable("tail");
    MemFile* main = MemFile::CreateGrowable("main");
    RsEntryHeader header{};
    descriptor.manager->Write(nullptr, &descriptor, nullptr, object, header, tail, main);
    WrittenEntry written{MemFileBytes(tail), MemFileBytes(main)};
    delete tail;
    delete main;
    return written;
}

// A rig, a clip and broken variants of both in a mounted pack, loaded by name.
class AnimPackLoadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Rs_RegisterBuiltinTypes();
        AnimRegistration::RegisterTypes();
        ASSERT_TRUE(AnimTestClips::BuildFiveJointRig(m_rig));
        const u8 joints[] = {0, 1, 3};
        ASSERT_TRUE(AnimTestClips::MakeResource(m_clip, AnimTestClips::Wave(40, 3, true), joints));
        m_rigFile = WriteThroughManager(RsBuiltinType::Rig, &m_rig);
        m_clipFile = WriteThroughManager(RsBuiltinType::AnimResource, &m_clip);
    }
    void TearDown() override
    {
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
    }

    void Add(const std::string& name, const std::string& type, const WrittenEntry& file)
    {
        PackWriter::Entry entry = MakeEntry(name, type, std::string(file.data.begin(), file.data.end()));
        entry.tail = file.tail;
        m_writer.Add(entry);
    }
    void Mount()
    {
        StartResourcesOverPack(m_root, m_writer);
        AnimRegistration::RegisterTypes();
        Rs_InstanceMgr::Get()->GetIoMgr()->Start();
        Rs_InstanceMgr::Get()->StartThread();
    }
    static const void* Request(const char* name, RsBuiltinType type)
    {
        RsTypeDescriptor* descriptor = &Rs_BuiltinType(type);
        const u32 handle = RsHandleWord::FromName(name, descriptor);
        EXPECT_TRUE(RsHandleWord::IsValid(handle)) << name;
        if ((handle & 1u) == 0)
            return nullptr;
        return Rs_InstanceMgr::Get()->Request(handle >> 4, descriptor, 1000, false, true, false);
    }

    Rig m_rig;
    AnimResource m_clip;
    WrittenEntry m_rigFile;
    WrittenEntry m_clipFile;
    PackWriter m_writer;
    TempFolder m_root;
};

TEST_F(AnimPackLoadTest, ARigAndAClipLoadByNameFromAPack)
{
    EXPECT_EQ(m_rigFile.data.size() % 16, 0u);
    Add("Anim/Hero.Rig", "Rig", m_rigFile);
    Add("Anim/Wave.Anim", "AnimResource", m_clipFile);
    Mount();

    const Rig* rig = static_cast<const Rig*>(Request("Anim/Hero.Rig", RsBuiltinType::Rig));
    ASSERT_NE(rig, nullptr);
    EXPECT_EQ(rig->jointCount, 5u);
    EXPECT_EQ(rig->FindJoint(Name::Intern("Hand")), 4);
    EXPECT_EQ(rig->FindJoint(Name::Intern("Tail")), Rig::kNoJoint);
    EXPECT_EQ(rig->GetJointModelBindTransform(4).position, m_rig.GetJointModelBindTransform(4).position);

    const AnimResource* clip = static_cast<const AnimResource*>(Request("Anim/Wave.Anim", RsBuiltinType::AnimResource));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->duration, m_clip.duration);
    ASSERT_EQ(clip->jointChannelCount, 3);
    EXPECT_EQ(clip->jointChannelMap[2], 3);
    ASSERT_NE(clip->animation, nullptr);
    ASSERT_EQ(clip->animation->GetType(), SkeletalAnimation::kCompressed);
    const auto* loaded = static_cast<const CompressedSkeletalAnimation*>(clip->animation);
    const auto* built = static_cast<const CompressedSkeletalAnimation*>(m_clip.animation);
    ASSERT_EQ(loaded->GetDataSize(), built->GetDataSize());
    EXPECT_EQ(std::memcmp(loaded->GetData(), built->GetData(), built->GetDataSize()), 0);

    // What was loaded writes back as it was stored.
    const WrittenEntry rigAgain = WriteThroughManager(RsBuiltinType::Rig, rig);
    EXPECT_EQ(rigAgain.tail, m_rigFile.tail);
    EXPECT_EQ(rigAgain.data, m_rigFile.data);
    const WrittenEntry clipAgain = WriteThroughManager(RsBuiltinType::AnimResource, clip);
    EXPECT_EQ(clipAgain.tail, m_clipFile.tail);
    EXPECT_EQ(clipAgain.data, m_clipFile.data);
}

TEST_F(AnimPackLoadTest, BadFilesAreRefusedAndTheGoodOnesStillLoad)
{
    WrittenEntry shortBlock = m_rigFile; // the matrices' end offset now lies past the block
    shortBlock.data.resize(shortBlock.data.size() - 16);
    WrittenEntry noHeader = m_rigFile;
    noHeader.tail.clear();
    WrittenEntry bigEndian;
    {
        AnimStreamWriter header(true);
        AnimStreamWriter data(true);
        m_rig.Write(header, data);
        bigEndian.tail.assign(header.Bytes().Data(), header.Bytes().Data() + header.Bytes().Count());
        bigEndian.data.assign(data.Bytes().Data(), data.Bytes().Data() + data.Bytes().Count());
    }
    WrittenEntry cutClip = m_clipFile; // the compressed block loses its end
    cutClip.data.resize(cutClip.data.size() / 2);
    const WrittenEntry rigAsClip = m_rigFile;

    struct Case
    {
        const char* name;
        const char* type;
        const WrittenEntry& file;
    };
    const Case cases[] = {
        {"Anim/Short.Rig", "Rig", shortBlock},
        {"Anim/NoHeader.Rig", "Rig", noHeader},
        {"Anim/BigEndian.Rig", "Rig", bigEndian},
        {"Anim/Cut.Anim", "AnimResource", cutClip},
        {"Anim/RigAsClip.Anim", "AnimResource", rigAsClip},
    };
    for (const Case& c : cases)
        Add(c.name, c.type, c.file);
    Add("Anim/Hero.Rig", "Rig", m_rigFile);
    Add("Anim/Wave.Anim", "AnimResource", m_clipFile);
    Mount();

    for (const Case& c : cases)
    {
        const RsBuiltinType type = std::strcmp(c.type, "Rig") == 0 ? RsBuiltinType::Rig : RsBuiltinType::AnimResource;
        EXPECT_EQ(Request(c.name, type), nullptr) << c.name;
    }
    EXPECT_NE(Request("Anim/Hero.Rig", RsBuiltinType::Rig), nullptr);
    EXPECT_NE(Request("Anim/Wave.Anim", RsBuiltinType::AnimResource), nullptr);
}

TEST_F(AnimPackLoadTest, TheManagersWriteInTheTargetsByteOrder)
{
    const auto direct = [](const auto& object, bool swap)
    {
        AnimStreamWriter header(swap);
        AnimStreamWriter data(swap);
        object.Write(header, data);
        return WrittenEntry{std::vector<u8>(header.Bytes().Data(), header.Bytes().Data() + header.Bytes().Count()),
                            std::vector<u8>(data.Bytes().Data(), data.Bytes().Data() + data.Bytes().Count())};
    };
    // "Win" and "DX11" are little-endian, "PS3" big-endian.
    for (const auto& [target, swap] : {std::pair{0u, false}, std::pair{2u, true}, std::pair{6u, false}})
    {
        SCOPED_TRACE(target);
        Rs_GetSettings().targetPlatform = target;
        const WrittenEntry rig = WriteThroughManager(RsBuiltinType::Rig, &m_rig);
        const WrittenEntry clip = WriteThroughManager(RsBuiltinType::AnimResource, &m_clip);
        Rs_GetSettings().targetPlatform = 0;
        const WrittenEntry rigExpected = direct(m_rig, swap);
        const WrittenEntry clipExpected = direct(m_clip, swap);
        EXPECT_EQ(rig.tail, rigExpected.tail);
        EXPECT_EQ(clip.tail, clipExpected.tail);
        EXPECT_EQ(clip.data, clipExpected.data);
        // The clip's header ends with its tag "anim" in the target's order.
        ASSERT_GE(clip.tail.size(), 4u);
        EXPECT_EQ(std::string(clip.tail.end() - 4, clip.tail.end()), swap ? "anim" : "mina");
    }
}

// Prefetching asks for a path at its level's priority: 10 and 3 are background loads (50 or
// less), 100 to 1000 foreground ones. A path already asked for is asked again only above level
// 1, or above level 0 while its load waits in the background, which raises it.
TEST_F(AnimPackLoadTest, CameraPathsArePrefetchedAtTheirLevelsPriority)
{
    CameraPath path;
    {
        AnimClipSource clip = AnimTestClips::Wave(31, 1, false, 4);
        std::string error;
        path.SetAnimation(AnimTestClips::Load(EncodeAnimation(clip, {}, error)), 31);
    }
    const WrittenEntry stored = WriteThroughManager(RsBuiltinType::CameraPath, &path);
    const char* const names[] = {"Anim/L0.CmPth", "Anim/L1.CmPth", "Anim/L2.CmPth", "Anim/L3.CmPth", "Anim/L4.CmPth"};
    for (const char* name : names)
        Add(name, "CameraPath", stored);
    StartResourcesOverPack(m_root, m_writer);
    AnimRegistration::RegisterTypes(); // the loads wait: the reading threads are not started yet
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::CameraPath);
    auto ref = [&](u32 level) { return RsRef<CameraPath>(RsHandle(RsHandleWord::FromName(names[level], type))); };
    auto info = [&](u32 level)
    {
        // The name is looked up before the rows' lock is taken: the look-up takes the mount lock, which the
        // mounting holds while it adds rows.
        const u32 row = ref(level).GetRow();
        ScopedLock lock(rows->GetLock());
        return rows->GetRow(row)->info;
    };
    CameraPathSource* source = CameraPathSource::Get();
    for (u32 level = 0; level < 5; ++level)
    {
        SCOPED_TRACE(level);
        EXPECT_EQ(info(level) & Rs_Row::kInUse, 0u);
        source->Prefetch(ref(level), level);
        EXPECT_NE(info(level) & Rs_Row::kQueued, 0u);
        EXPECT_EQ((info(level) & Rs_Row::kBackground) != 0, level == 0 || level == 4);
    }
    source->Prefetch(ref(4), 0); // level 0 does not ask again
    EXPECT_NE(info(4) & Rs_Row::kBackground, 0u);
    source->Prefetch(ref(0), 1); // level 1 raises a background load
    EXPECT_EQ(info(0) & Rs_Row::kBackground, 0u);

    Rs_InstanceMgr::Get()->GetIoMgr()->Start();
    Rs_InstanceMgr::Get()->StartThread();
    for (u32 level = 0; level < 5; ++level)
    {
        const CameraPath* loaded = source->Resolve(ref(level), true);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetFrameCount(), 31u);
    }
}

// The game's event list is text naming clips by resource name: registered by name, its entries
// reach the table by their clips' rows without loading any clip, and answer for the clip once it is
// loaded; an entry whose clip is missing stays out.
TEST_F(AnimPackLoadTest, TheNamedEventListRegistersUnderItsLoadedClips)
{
    const std::string text = "AnimEventList { Events = [ "
                             "AnimEventList::EventData { Anim = @Anim/Wave.Anim; Time = 0.5; "
                             "Event = AnimEvent_LoopWindow { JointName = Hand; }; }, "
                             "AnimEventList::EventData { Anim = @Anim/Gone.Anim; Time = 0.1; "
                             "Event = AnimEvent_LoopWindow { }; }, "
                             "AnimEventList::EventData { Anim = @Anim/Wave.Anim; Time = 0.25; "
                             "Event = AnimEvent_LoopWindow { }; } ]; }";
    PackWriter::Entry list = MakeEntry("Quill", "AnimEventList", text + '\0');
    list.header[1] = u32(text.size() + 1);
    m_writer.Add(list);
    Add("Anim/Wave.Anim", "AnimResource", m_clipFile);
    Mount();
    AnimEventList::ResetRegistry();

    const u32 stamp = AnimEventList::GetRegistryStamp();
    AnimEventList::RegisterByName("Missing"); // no such list: nothing happens
    EXPECT_EQ(AnimEventList::GetRegistryStamp(), stamp);
    AnimEventList::RegisterByName("Quill");
    AnimEventList::RegisterByName("Quill"); // once only
    EXPECT_EQ(AnimEventList::GetRegistryStamp(), stamp + 1);
    const u32 wave = RsHandleWord::FromName("Anim/Wave.Anim", &Rs_BuiltinType(RsBuiltinType::AnimResource));
    ASSERT_TRUE(RsHandleWord::IsValid(wave));
    EXPECT_FALSE(Rs_InstanceMgr::Get()->GetRow(RsHandleWord::ToRow(wave))->HasRealInstance())
        << "registering the list loaded its clip";

    const auto* clip = static_cast<const AnimResource*>(Request("Anim/Wave.Anim", RsBuiltinType::AnimResource));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(AnimEventList::Table().GetEvents().Count(), 2u);
    Array<AnimEvent*> out(MemoryTag::AnimRuntime);
    AnimEventList::Table().QueryTable(out, clip, 0.0f, 1.0f);
    ASSERT_EQ(out.Count(), 2u);
    EXPECT_EQ(out[0]->JointName, Name());
    EXPECT_EQ(out[1]->JointName, Name::Intern("Hand"));
    AnimEventList::ResetRegistry();
}

// The game's list "Quill" of the generated data folder: registered by its bare name, its entries
// land under the demo walk they name.
TEST(AnimDemoDataTest, TheGamesEventListRegistersUnderTheDemoWalk)
{
    DemoDataScope data;
    AnimRegistration::RegisterTypes();
    Rs_InstanceMgr::Get()->GetIoMgr()->Start();
    Rs_InstanceMgr::Get()->StartThread();
    AnimEventList::ResetRegistry();
    const u32 stamp = AnimEventList::GetRegistryStamp();
    AnimEventList::RegisterByName("Quill");
    EXPECT_EQ(AnimEventList::GetRegistryStamp(), stamp + 1);

    RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::AnimResource);
    const u32 handle = RsHandleWord::FromName("Anim/Walk.Anim", type);
    ASSERT_TRUE(RsHandleWord::IsValid(handle));
    const auto* walk =
        static_cast<const AnimResource*>(Rs_InstanceMgr::Get()->Request(handle >> 4, type, 1000, false, true, false));
    ASSERT_NE(walk, nullptr);
    Array<AnimEvent*> events(MemoryTag::AnimRuntime);
    AnimEventList::Table().QueryTable(events, walk, 0.0f, 1.0f);
    // Each foot marker carries its loop window, its puff of dust and its footstep, which plays the
    // walker's step sound and effect; the waist leaves its trail, attached to the joint.
    ASSERT_EQ(events.Count(), 7u);
    u32 left = 0, right = 0, waist = 0, sounds = 0, puffs = 0, steps = 0;
    for (const AnimEvent* event : events)
    {
        left += event->JointName == Name::Intern("Lf_Ankle") ? 1u : 0u;
        right += event->JointName == Name::Intern("Rt_Ankle") ? 1u : 0u;
        waist += event->JointName == Name::Intern("Pelvis") ? 1u : 0u;
        sounds += event->GetType() == AnimEvent_PlaySound::StaticType() ? 1u : 0u;
        puffs += event->GetType() == AnimEvent_SpawnParticles::StaticType() ? 1u : 0u;
        steps += event->GetType() == AnimEvent_Footstep::StaticType() ? 1u : 0u;
    }
    EXPECT_EQ(left, 3u);
    EXPECT_EQ(right, 3u);
    EXPECT_EQ(waist, 1u);
    EXPECT_EQ(sounds, 0u);
    EXPECT_EQ(puffs, 3u);
    EXPECT_EQ(steps, 2u);
    AnimEventList::ResetRegistry();
}
// The demo character's rig, built by mkanim from its text, carries its collision capsules on the
// joints the text names.
TEST(AnimDemoDataTest, TheDemoCharactersRigCarriesItsCollisionCapsules)
{
    DemoDataScope data;
    AnimRegistration::RegisterTypes();
    Rs_InstanceMgr::Get()->GetIoMgr()->Start();
    Rs_InstanceMgr::Get()->StartThread();
    RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::Rig);
    const u32 handle = RsHandleWord::FromName("Anim/Character.Rig", type);
    ASSERT_TRUE(RsHandleWord::IsValid(handle));
    const auto* rig = static_cast<const Rig*>(Rs_InstanceMgr::Get()->Request(handle >> 4, type, 1000, false, true, false));
    ASSERT_NE(rig, nullptr);
    ASSERT_EQ(rig->collisionCapsules.Count(), 9u);
    const RigCollisionCapsule& head = rig->collisionCapsules[2];
    EXPECT_EQ(head.joint, rig->FindJoint(Name::Intern("Head")));
    EXPECT_FLOAT_EQ(head.radius, 0.14f);
    EXPECT_EQ(head.p1, vec3(0.0f, 0.25f, 0.0f));
    EXPECT_EQ(rig->collisionCapsules[8].joint, rig->FindJoint(Name::Intern("Rt_Arm")));
}

// The demo's camera path, built by mkanim from its text: the cameras reach it through the
// source the animation layer registers, by name, and prefetching a loaded path asks nothing new.
TEST(AnimDemoDataTest, TheDemoFlybyResolvesThroughTheCamerasPathSource)
{
    DemoDataScope data;
    AnimRegistration::RegisterTypes();
    Rs_InstanceMgr::Get()->GetIoMgr()->Start();
    Rs_InstanceMgr::Get()->StartThread();
    const u32 handle = RsHandleWord::FromName("Anim/DemoFlyby.CmPth", &Rs_BuiltinType(RsBuiltinType::CameraPath));
    ASSERT_TRUE(RsHandleWord::IsValid(handle));
    const RsRef<CameraPath> ref{RsHandle(handle)};
    CameraPathSource* source = CameraPathSource::Get();
    ASSERT_NE(source, nullptr);
    source->Prefetch(ref, 1);
    const CameraPath* path = source->Resolve(ref, true);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(source->GetFrameCount(*path), 91u);
    EXPECT_FLOAT_EQ(source->GetDuration(*path), 3.0f);
    const CameraPathSample last = source->Sample(*path, 3.0f);
    EXPECT_NEAR(last.position.x, 40.0f, 1e-2f);
    EXPECT_NEAR(last.channels[0], 50.0f, 0.05f);
    EXPECT_EQ(source->Resolve(RsRef<CameraPath>(), true), nullptr);
}
} // namespace
