/*
 * Follows camera paths from a generated clip through encoding, storing, loading and sampling to
 * playback on a camera. The generated poses follow simple formulas of the frame number, so
 * expected values can be worked out by hand. The storage tests go through the resource manager and
 * compare memory counts to catch anything left behind. The playback tests install an in-memory
 * path source for the life of the fixture, then run a table of cases that drive the controller
 * tick by tick and look at the camera it moves.
 */
#include "anim/data/AnimRsManagers.h"
#include "anim/data/AnimStream.h"
#include "anim/data/CameraPath.h"
#include "anim/data/SkeletalAnimation.h"
#include "core/Memory.h"
#include "core/Quat.h"
#include "input/camera/CoCamera.h"
#include "input/camera/CoScriptCameraController.h"
#include "resources/MemFile.h"
#include "resources/RsBuiltinTypes.h"
#include "sim/Component.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "tools/AnimEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace
{
// Written as channel 3 of each frame and expected back as the camera's far plane.
constexpr float kFarChannel = 1000.0f;

// Frame f of a generated path: the camera 1 unit further along x each frame, turned f degrees
// about y, its field of view 40 + f / 2, aux scale 1.5, near plane 0.3.
vec3 PathPosition(float frame)
{
    return vec3(frame, 2.0f, 0.0f);
}

AnimClipSource PathClip(u32 frames)
{
    AnimClipSource clip;
    clip.frameCount = frames;
    clip.jointChannels = 1;
    clip.morphChannels = 4;
    for (u32 f = 0; f < frames; ++f)
    {
        JointTransform t;
        t.position = vec4(PathPosition(float(f)), 0.0f);
        t.rotation = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), float(f));
        clip.joints.push_back(t);
        // The order is fixed by what the camera reads: field of view, aux scale, near plane, far
        // plane. Morph values lie in one flat list, four per frame, so frame f starts at index 4f.
        const float channels[4] = {40.0f + 0.5f * float(f), 1.5f, 0.3f, kFarChannel};
        clip.morphs.insert(clip.morphs.end(), channels, channels + 4);
    }
    return clip;
}

// The encoded block in cutscene memory with the decoder's 64 bytes of slack, as a load hands it over.
CompressedSkeletalAnimation* EncodePath(u32 frames)
{
    std::string error;
    AnimEncodeOptions options;
    // These two tolerances equal the defaults of CameraPathCompressionParams, which a later test
    // pins.
    options.positionTolerance = 0.0005f;
    options.rotationTolerance = 0.001f;
    const std::vector<u8> bytes = EncodeAnimation(PathClip(frames), options, error);
    // The cutscene tag matters: the load test compares this tag's totals, so blocks of a path have
    // to be counted there.
    u8* block = static_cast<u8*>(Memory::AllocAligned(bytes.size() + 64, 16, MemoryTag::Cutscene));
    std::memcpy(block, bytes.data(), bytes.size());
    const char* why = "";
    CompressedSkeletalAnimation* anim = CompressedSkeletalAnimation::Create(block, u32(bytes.size()), why);
    // A failed Create leaves the block with the caller, so it is freed here. On success the
    // animation takes it over and no other pointer to it is kept.
    if (!anim)
        Memory::Free(block);
    return anim;
}

// Loads stored streams the way the resource layer does: into a buffer of the manager's, which a
// failed load leaves to FreeBuffers.
CameraPath* LoadStored(const Array<u8>& header, const Array<u8>& data)
{
    CameraPathRsMgr& manager = CameraPathRsMgr::Get();
    Array<RsBufferBlock> blocks(MemoryTag::Cutscene);
    manager.AllocateBuffers(0, RsEntryHeader{}, data.Count(), blocks);
    if (data.Count())
        std::memcpy(blocks[0].data, data.Data(), data.Count());
    MemFile* preamble = MemFile::CreateView(header.Data(), header.Count(), "path.tail");
    MemFile* block = MemFile::CreateView(blocks[0].data, data.Count(), "path.data");
    void* loaded = manager.Load(nullptr, &Rs_BuiltinType(RsBuiltinType::CameraPath), RsEntryHeader{}, preamble, block,
                                nullptr);
    // The views go away after either outcome, but the buffer behind the data view stays. A loaded
    // path keeps it until Destroy, and after a failure it still belongs to the caller.
    delete preamble;
    delete block;
    if (!loaded)
        manager.FreeBuffers(blocks);
    return static_cast<CameraPath*>(loaded);
}

TEST(CameraPathTest, StoredPathsLoadWithTheirFrameCountAndBadOnesLeaveNothing)
{
    CameraPath path;
    path.SetAnimation(EncodePath(90), 90);
    AnimStreamWriter header, data;
    path.Write(header, data);

    // Taken after the source path and both writers have their memory, and compared while they
    // still exist, so their blocks count equally on both sides. Only what the loads below leave
    // behind can make a difference.
    const MemoryTagStats before = Memory::GetTagStats(MemoryTag::Cutscene);
    CameraPath* loaded = LoadStored(header.Bytes(), data.Bytes());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetFrameCount(), 90u);
    EXPECT_EQ(loaded->GetDataSize(), data.Bytes().Count());
    EXPECT_EQ(CameraPathRsMgr::Get().GetInstanceSize(nullptr, loaded), data.Bytes().Count());
    // Has to return the loaded path's buffer as well, or the totals at the end would not match.
    CameraPathRsMgr::Get().Destroy(nullptr, loaded);

    struct BadCase
    {
        const char* what;
        // The good header has 8 bytes: the frame count in the first four, the form word in the
        // next four. Keeping 2 cuts into the count, and keeping 4 leaves the count whole but drops
        // the form word.
        u32 headerBytes; // of the good header, the rest cut off
        u32 form;        // written over the form word when not ~0
        u32 dataBytes;
    };
    const BadCase kBad[] = {
        {"form word 2", 8, 2, data.Bytes().Count()},
        {"no frame count", 2, ~0u, data.Bytes().Count()},
        {"no form word", 4, ~0u, data.Bytes().Count()},
        {"a clip past its bytes", 8, ~0u, data.Bytes().Count() / 2},
    };
    for (const BadCase& c : kBad)
    {
        SCOPED_TRACE(c.what);
        Array<u8> cut(MemoryTag::Cutscene), block(MemoryTag::Cutscene);
        for (u32 i = 0; i < c.headerBytes; ++i)
            cut.Add(header.Bytes()[i]);
        // The patch writes bytes 4 to 7, so a row that sets a form must keep all 8 header bytes.
        if (c.form != ~0u)
            std::memcpy(cut.Data() + 4, &c.form, 4);
        for (u32 i = 0; i < c.dataBytes; ++i)
            block.Add(data.Bytes()[i]);
        EXPECT_EQ(LoadStored(cut, block), nullptr);
    }
    // The cut copies carry the same tag but end with each pass of the loop, so they are gone by
    // now.
    const MemoryTagStats after = Memory::GetTagStats(MemoryTag::Cutscene);
    EXPECT_EQ(after.blocks, before.blocks);
    EXPECT_EQ(after.bytes, before.bytes);
}

TEST(CameraPathTest, BigEndianTargetsGetTheFrameCountSwapped)
{
    CameraPath path;
    // The count has four different bytes, so a swap shows at both ends of the word. It need not
    // match the clip's 31 frames, because the path stores the count it is given.
    path.SetAnimation(EncodePath(31), 0x01020304u);
    for (u32 target : {0u, 1u, 2u, 3u, 4u})
    {
        SCOPED_TRACE(target);
        AnimStreamWriter header(CameraPath::IsBigEndianTarget(target)), data;
        path.Write(header, data);
        const u8* bytes = header.Bytes().Data();
        // Targets 1 to 3 get the high byte first, while 0 and 4 get the low byte first.
        const bool swapped = target >= 1 && target <= 3;
        EXPECT_EQ(bytes[0], swapped ? 0x01 : 0x04);
        EXPECT_EQ(bytes[3], swapped ? 0x04 : 0x01);
    }
}

TEST(CameraPathTest, SamplesCarryTheJointPoseAndTheFourChannels)
{
    CameraPath path;
    path.SetAnimation(EncodePath(31), 31);
    const CameraPathSample first = path.Sample(0.0f);
    EXPECT_NEAR(first.position.x, 0.0f, 1e-3f);
    EXPECT_NEAR(first.position.y, 2.0f, 1e-3f);
    // A quaternion and its negative are the same rotation, so the absolute dot product is compared
    // with 1. Frame 0 is turned by 0 degrees, which is the identity.
    EXPECT_NEAR(std::fabs(quat::Dot(first.rotation, quat())), 1.0f, 1e-4f);
    EXPECT_NEAR(first.channels[0], 40.0f, 0.05f);
    EXPECT_NEAR(first.channels[1], 1.5f, 1e-3f);
    EXPECT_NEAR(first.channels[3], kFarChannel, 1.0f);
    // Clips play at 30 frames per second, so 10/30 s lands on frame 10, where x is 10.
    const CameraPathSample later = path.Sample(10.0f / 30.0f);
    EXPECT_NEAR(later.position.x, 10.0f, 1e-2f);

    const CameraPathCompressionParams params;
    EXPECT_EQ(params.PositionTolerance, 0.0005f);
    EXPECT_EQ(params.RotationTolerance, 0.001f);
    EXPECT_EQ(params.ScaleTolerance, 0.001f);
}

// A path clip may carry more channels than a camera reads. Here the channels a camera reads hold
// still and only far ones move, so the decoders' group writes land well past the first few.
TEST(CameraPathTest, ClipsWithChannelsPastTheFourSampleTheFirstOnes)
{
    constexpr u32 kChannels = 40;
    AnimClipSource clip;
    clip.frameCount = 8;
    clip.jointChannels = kChannels;
    clip.morphChannels = kChannels;
    for (u32 f = 0; f < clip.frameCount; ++f)
        for (u32 c = 0; c < kChannels; ++c)
        {
            // Only channels 34 to 39 move. The others hold a constant that depends on their index,
            // so a value taken from the wrong channel would show.
            const bool moves = c >= kChannels - 6;
            JointTransform t;
            t.position = vec4(moves ? float(f) : float(c), 2.0f, 0.0f, 0.0f);
            clip.joints.push_back(t);
            clip.morphs.push_back(moves ? float(f) : 10.0f + float(c));
        }
    std::string error;
    const std::vector<u8> bytes = EncodeAnimation(clip, AnimEncodeOptions{}, error);
    ASSERT_FALSE(bytes.empty()) << error;
    u8* block = static_cast<u8*>(Memory::AllocAligned(bytes.size() + 64, 16, MemoryTag::Cutscene));
    std::memcpy(block, bytes.data(), bytes.size());
    const char* why = "";
    CompressedSkeletalAnimation* anim = CompressedSkeletalAnimation::Create(block, u32(bytes.size()), why);
    ASSERT_NE(anim, nullptr) << why;
    CameraPath path;
    path.SetAnimation(anim, clip.frameCount);
    // Eight frames last 7/30 s, about 0.23 s. So 0.1 is frame 3, and 1.0 lies past the end, where
    // the still channels must read the same.
    for (float t : {0.0f, 0.1f, 1.0f})
    {
        const CameraPathSample sample = path.Sample(t);
        EXPECT_NEAR(sample.position.x, 0.0f, 1e-3f);
        for (u32 c = 0; c < 4; ++c)
            EXPECT_NEAR(sample.channels[c], 10.0f + float(c), 1e-2f);
    }
}

// In-memory paths by handle row; the rest is the animation layer's source.
class TestPathSource final : public CameraPathSource
{
public:
    const CameraPath* Resolve(RsRef<CameraPath> path, bool wait) override
    {
        (void)wait;
        // Counted before the lookup, so requests for a row that has no path count too.
        ++resolves;
        auto found = paths.find(path.GetRow());
        return found != paths.end() ? found->second : nullptr;
    }
    u32 GetFrameCount(const CameraPath& path) const override { return m_real.GetFrameCount(path); }
    float GetDuration(const CameraPath& path) const override { return m_real.GetDuration(path); }
    CameraPathSample Sample(const CameraPath& path, float time) const override { return m_real.Sample(path, time); }
    void Prefetch(RsRef<CameraPath> path, u32 level) override { (void)path, (void)level; }
    // A row that resolves to null is therefore never reported as still on its way.
    bool IsLoading(RsRef<CameraPath>) override { return false; }

    // Plain pointers that the map does not free; the fixture deletes them in TearDown.
    std::map<u32, CameraPath*> paths;
    u32 resolves = 0;

private:
    AnimCameraPathSource m_real;
};

// Declared ahead because the case table's function type takes the fixture, which is defined
// further down.
class ScriptCameraTest;

struct ScriptCase
{
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture; they reach everything
    // through these arguments.
    void (*run)(ScriptCameraTest& test, CoScriptCameraController& controller, CoCamera& camera);
};

// A camera entity with the script controller, playing generated paths from the test source.
class ScriptCameraTest : public ::testing::TestWithParam<ScriptCase>
{
public:
    void SetUp() override
    {
        CameraPathSource::Set(&m_source);
        m_entity->AddComponent(m_camera = new CoCamera);
        m_entity->AddComponent(m_controller = new CoScriptCameraController);
    }
    void TearDown() override
    {
        CameraPathSource::Set(nullptr);
        // The camera may still hang under a transform of an extra entity, so it is detached before
        // any entity is deleted.
        m_camera->SetParent(nullptr, nullptr);
        delete m_entity;
        for (Entity* entity : m_extra)
            delete entity;
        // Finishes pending component destruction before the paths go, so no component is left
        // holding a path that has been deleted.
        Component::FlushPendingDestroys();
        for (auto& entry : m_source.paths)
            delete entry.second;
    }
    // A generated path of the frames under row `row` (no frames: a clip that has some).
    RsRef<CameraPath> MakePath(u32 frames, u32 row = 1)
    {
        CameraPath* path = new CameraPath;
        // For 0 frames the clip is still a valid one of 2 frames, and only the recorded count is
        // 0. That tests the count alone, not a broken clip.
        path->SetAnimation(EncodePath(frames ? frames : 2), frames);
        // A row used twice in one test would replace the earlier pointer, and TearDown could no
        // longer delete that path, so a test with several paths gives each its own row.
        m_source.paths[row] = path;
        return RsRef<CameraPath>(RsHandle::FromRow(row));
    }
    void Play(u32 frames) { m_controller->PlayPath(MakePath(frames), mat4(), 0.0f); }
    void Ticks(u32 count, float dt)
    {
        for (u32 i = 0; i < count; ++i)
            m_controller->Tick(dt);
    }
    vec3 Eye() { return m_camera->GetWorldPosition(); }
    Entity* NewEntity()
    {
        m_extra.push_back(new Entity);
        // Deleted in TearDown after the camera's own entity, so a parent made here outlives the
        // camera.
        return m_extra.back();
    }
    u32 Resolves() const { return m_source.resolves; }

protected:
    TestPathSource m_source;
    Entity* m_entity = new Entity;
    std::vector<Entity*> m_extra;
    CoCamera* m_camera = nullptr;
    CoScriptCameraController* m_controller = nullptr;
};

void ExpectNear(const vec3& a, const vec3& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

const ScriptCase kScriptCases[] = {
    {"a second of path goes idle after a second of ticks, the first advancing by 0",
     [](ScriptCameraTest& test, CoScriptCameraController& c, CoCamera&)
     {
         // 31 frames have 30 steps between them, which is 1 s at 30 frames per second.
         test.Play(31);
         EXPECT_FLOAT_EQ(c.GetDuration(), 1.0f);
         EXPECT_TRUE(c.IsIdle()); // standing on the first frame until the caller starts it
         ExpectNear(test.Eye(), PathPosition(0.0f), 1e-3f);
         c.SetIdle(false);
         test.Ticks(1, 0.125f);
         EXPECT_EQ(c.GetTime(), 0.0f);
         // The first tick advanced by 0, so these seven bring the time to 0.875 s and the next one
         // reaches 1 s. A step of 0.125 is exact in binary, so the sums carry no rounding error.
         test.Ticks(7, 0.125f);
         EXPECT_FALSE(c.IsIdle());
         test.Ticks(1, 0.125f);
         EXPECT_TRUE(c.IsIdle());
         ExpectNear(test.Eye(), PathPosition(30.0f), 1e-2f);
         test.Ticks(2, 0.125f); // idle: the last pose holds
         ExpectNear(test.Eye(), PathPosition(30.0f), 1e-2f);
     }},
    {"a blend-in starts exactly on the record and weighs 0.5 halfway",
     [](ScriptCameraTest& test, CoScriptCameraController& c, CoCamera& camera)
     {
         test.Play(31);
         const vec3 from(-20.0f, 5.0f, 7.0f);
         c.SetBlend(CoScriptCameraController::kBlendIn, quat(), from, 70.0f, 0.5f);
         // The record applies as soon as the blend is set, before any tick, and at weight 0 the
         // path adds nothing, so the comparison can be exact.
         EXPECT_EQ(test.Eye(), from);
         EXPECT_EQ(camera.GetFieldOfView(), 70.0f);
         c.SetIdle(false);
         test.Ticks(1 + 2, 0.125f); // 0.25 s
         // Taken from the controller rather than from the formula, so the blend is checked apart
         // from the encoding error.
         const vec3 onPath = c.GetCurrentSample().position.xyz();
         ExpectNear(test.Eye(), (from + onPath) * 0.5f, 1e-4f);
         EXPECT_NEAR(camera.GetFieldOfView(), 0.5f * (70.0f + c.GetCurrentSample().channels[0]), 1e-4f);
     }},
    {"a blend-out leaves the path at full weight and ends on the record",
     [](ScriptCameraTest& test, CoScriptCameraController& c, CoCamera& camera)
     {
         // 61 frames last 2 s and the blend-out covers the last second, so the first second plays
         // the path unblended.
         test.Play(61);
         const vec3 to(0.0f, 30.0f, -30.0f);
         const quat turned = quat::FromAxisAngle(vec3(1.0f, 0.0f, 0.0f), -60.0f);
         c.SetBlend(CoScriptCameraController::kBlendOut, turned, to, 20.0f, 1.0f);
         c.SetIdle(false);
         test.Ticks(1 + 8, 0.125f); // r = 1 s
         // With r = 1 the formula below gives 2 (smoothstep(0, 2, 2) - 0.5) = 1, so the record has
         // no share yet.
         ExpectNear(test.Eye(), c.GetCurrentSample().position.xyz(), 1e-5f);
         test.Ticks(4, 0.125f); // r = 0.5 s: w = 2 (smoothstep(0, 2, 1.5) - 0.5) = 0.6875
         ExpectNear(test.Eye(), to * 0.3125f + c.GetCurrentSample().position.xyz() * 0.6875f, 1e-3f);
         test.Ticks(4, 0.125f);
         EXPECT_TRUE(c.IsIdle());
         // With r = 0 the weight is 2 (smoothstep(0, 2, 1) - 0.5) = 0, leaving only the record.
         ExpectNear(test.Eye(), to, 1e-4f);
         EXPECT_NEAR(std::fabs(quat::Dot(camera.GetWorldTransform().rotation, turned)), 1.0f, 1e-5f);
         EXPECT_NEAR(camera.GetFieldOfView(), 20.0f, 1e-4f);
     }},
    {"the channels feed the lens: a near plane of 0.3 gives 0.25, channel 1 the aux scale",
     [](ScriptCameraTest& test, CoScriptCameraController& c, CoCamera& camera)
     {
         test.Play(31);
         c.SetIdle(false);
         test.Ticks(3, 0.125f);
         // Compared exactly: the near plane is not the decoded channel passed through, which would
         // be near 0.3.
         EXPECT_EQ(camera.GetNearPlane(), 0.25f);
         EXPECT_NEAR(camera.AuxScale, 1.5f, 1e-3f);
         EXPECT_NEAR(camera.GetFarPlane(), kFarChannel, 1.0f);
         EXPECT_NEAR(camera.GetFieldOfView(), c.GetCurrentSample().channels[0], 1e-5f);
     }},
    {"an idle controller with shakes on still wobbles the held pose",
     [](ScriptCameraTest& test, CoScriptCameraController& c, CoCamera& camera)
     {
         // The controller is left idle on purpose, so time on the path stands still and only the
         // shake can act.
         test.Play(31);
         const vec3 held = test.Eye();
         c.SetShakesEnabled(true);
         CameraShakeData shake;
         shake.Strength = 1.0f;
         shake.Duration = 2.0f;
         shake.FadeOutTime = 0.0f;
         c.StartCameraShake(shake);
         // 0.15 s in all, well inside the shake's duration of 2, so it is still running when
         // checked.
         test.Ticks(3, 0.05f);
         EXPECT_TRUE(c.IsIdle());
         EXPECT_NE(camera.ShakeOffsetPosition, vec3());
         // The shake goes into a separate offset, so the camera's world position must stay exactly
         // as held.
         EXPECT_EQ(test.Eye(), held);
     }},
    {"a parented camera plays in its parent's space and ignores the origin",
     [](ScriptCameraTest& test, CoScriptCameraController& c, CoCamera& camera)
     {
         Entity* parent = test.NewEntity();
         CoTransform* frame = new CoTransform;
         parent->AddComponent(frame);
         frame->SetWorldPosition(vec3(100.0f, 0.0f, 0.0f));
         camera.SetParent(frame, nullptr);
         mat4 origin;
         origin.SetRow(3, vec3(0.0f, 50.0f, 0.0f), 1.0f);
         c.PlayPath(test.MakePath(31), origin, 0.0f);
         c.SetIdle(false);
         test.Ticks(1 + 4, 0.125f);
         // Only the parent's 100 along x is added; the origin's 50 along y must not appear.
         ExpectNear(test.Eye(), vec3(100.0f, 0.0f, 0.0f) + c.GetCurrentSample().position.xyz(), 1e-4f);

         // Unparented, the origin places the same pose.
         camera.SetParent(nullptr, nullptr);
         c.PlayPath(test.MakePath(31, 2), origin, 0.0f);
         // The origin's 50 plus the path's constant height of 2 gives 52, with x and z still 0 on
         // the first frame.
         ExpectNear(test.Eye(), vec3(0.0f, 52.0f, 0.0f), 1e-3f);
     }},
    {"a path that does not load or has no frames leaves the controller idle, asked for once",
     [](ScriptCameraTest& test, CoScriptCameraController& c, CoCamera&)
     {
         // Row 9 is not in the source, so it resolves to null. Row 3 resolves to a path whose
         // frame count is 0.
         for (RsRef<CameraPath> path : {RsRef<CameraPath>(RsHandle::FromRow(9)), test.MakePath(0, 3)})
         {
             const vec3 held = test.Eye();
             c.PlayPath(path, mat4(), 0.0f);
             // Read after PlayPath, so requests made by that call are not counted. The one more
             // expected below comes from the first tick, and the three idle ticks must add none.
             const u32 asked = test.Resolves();
             c.SetIdle(false);
             test.Ticks(1, 0.125f);
             EXPECT_TRUE(c.IsIdle());
             test.Ticks(3, 0.125f);
             EXPECT_EQ(test.Resolves(), asked + 1); // idle again after the first try
             EXPECT_EQ(test.Eye(), held);
         }
     }},
};

TEST_P(ScriptCameraTest, PlaysBlendsPlacesAndStopsAsRecorded)
{
    SCOPED_TRACE(GetParam().what);
    GetParam().run(*this, *m_controller, *m_camera);
}

// Each row becomes a test of its own with a fresh fixture, so no case sees the camera, paths or
// request count of another.
INSTANTIATE_TEST_SUITE_P(Cases, ScriptCameraTest, ::testing::ValuesIn(kScriptCases));
} // namespace
