#include "core/Memory.h"
#include "render/MaterialList.h"
#include "render/MeshSet.h"
#include "render/RenderResourceCache.h"
#include "render/SceneFrame.h"
#include "render/SceneGraph.h"
#include "render/records/DeviceMemoryHeap.h"
#include "render/records/DeviceRsManager.h"
#include "render/records/Material.h"
#include "render/records/Texture.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_Mount.h"
#include "tests/render/DemoDataRendererFixture.h"
#include "tests/render/RendererFixture.h"

#include <bit>
#include <new>
#include <string>
#include <thread>

namespace
{
// The renderer on the software device and a resource system whose rows the test fills with
// objects of its own (never unloaded: their maker frees them).
class RenderResourceCacheTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        StartResourceRows();
        RenderResourceCache::Reset();
        SceneDrawContext& context = m_graph->GetContext();
        m_white = Row(RsBuiltinType::Texture, context.WhiteTexture());
        m_black = Row(RsBuiltinType::Texture, context.BlackTexture());
    }
    void TearDown() override
    {
        RenderResourceCache::Reset();
        for (u32 handle : m_rows)
            RuntimeRows::Detach(handle);
        StopResourceRows();
        RendererFixture::TearDown();
    }

    u32 Row(RsBuiltinType type, void* object)
    {
        const u32 handle = RuntimeRows::Register(&Rs_BuiltinType(type), object);
        EXPECT_TRUE(RsHandleWord::IsValid(handle));
        m_rows.push_back(handle);
        return handle;
    }

    static u32 References(u32 handle)
    {
        Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
        ScopedLock hold(rows->GetLock());
        return rows->GetRow(RsHandleWord::ToRow(handle))->references;
    }

    std::vector<u32> m_rows;
    u32 m_white = 0;
    u32 m_black = 0;
};

TEST_F(RenderResourceCacheTest, CountsNeverGoBelowZeroAndStampTheFrameOfTheirLastStep)
{
    const u32 base = References(m_white);
    RenderResourceCache::AddRef(&m_white, 1);
    EXPECT_EQ(References(m_white), base + 1); // the first render reference holds the manager's
    RenderResourceCache::AdvanceFrame();
    RenderResourceCache::AddRef(&m_white, 1);
    EXPECT_EQ(References(m_white), base + 1); // only the first
    EXPECT_EQ(RenderResourceCache::TextureCount(m_white), 2);
    u32 count = 0, stamp = 0;
    ASSERT_TRUE(RenderResourceCache::GetRecord(m_white, count, stamp));
    EXPECT_EQ(stamp, 1u);
    // The count is the texture's own first usage record; the second is the materials'.
    const Texture* white = m_graph->GetContext().WhiteTexture();
    EXPECT_EQ(white->usage[0].count, 2u);
    EXPECT_EQ(white->usage[0].stamp, 1u);
    EXPECT_EQ(white->usage[1].count, 0x80000000u);

    RenderResourceCache::AdvanceFrame();
    const u32 twice[2] = {m_white, m_white};
    RenderResourceCache::Release(twice, 2);
    EXPECT_EQ(RenderResourceCache::DeferredCount(), 1u); // reaching zero once
    RenderResourceCache::Release(&m_white, 1);
    EXPECT_EQ(RenderResourceCache::TextureCount(m_white), 0);
    EXPECT_EQ(RenderResourceCache::DeferredCount(), 1u);
    ASSERT_TRUE(RenderResourceCache::GetRecord(m_white, count, stamp));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(stamp, 2u);

    // A resident texture whose count fell to zero stays loaded; the manager's reference goes.
    RenderResourceCache::ProcessDeferred();
    EXPECT_EQ(RenderResourceCache::DeferredCount(), 0u);
    EXPECT_TRUE(RsHandleWord::IsLoaded(m_white));
    EXPECT_EQ(References(m_white), base);

    // An invalid handle is not counted.
    const u32 none = 0xFFFFFFF0u;
    RenderResourceCache::AddRef(&none, 1);
    EXPECT_FALSE(RenderResourceCache::GetRecord(none, count, stamp));
}

TEST_F(RenderResourceCacheTest, ReleaseAllMarksEveryCountNotReferencedSince)
{
    RenderResourceCache::AddRef(&m_black, 1);
    for (int i = 0; i < 5; ++i)
        RenderResourceCache::AdvanceFrame();
    RenderResourceCache::ReleaseAll();
    u32 count = 0, stamp = 0;
    ASSERT_TRUE(RenderResourceCache::GetRecord(m_black, count, stamp));
    EXPECT_EQ(count, 0x80000000u);
    EXPECT_EQ(stamp, 5u - 0x10000000u);
    EXPECT_EQ(RenderResourceCache::TextureCount(m_black), 0);
    RenderResourceCache::Release(&m_black, 1); // already zero: stays so, nothing deferred
    EXPECT_EQ(RenderResourceCache::DeferredCount(), 0u);
    RenderResourceCache::AddRef(&m_black, 1);
    ASSERT_TRUE(RenderResourceCache::GetRecord(m_black, count, stamp));
    EXPECT_EQ(count, 1u); // the mark goes with the first new reference
}

TEST_F(RenderResourceCacheTest, AllPartsOfAOnePartMeshSetIsThatPart)
{
    MeshSet set;
    set._NonMagicalLODCacheSize = 1;
    set._NonMagicalLODCache[0].Mesh_ = RsRef<Mesh>(RsHandle(m_white)); // any resident row
    const u32 handle = Row(RsBuiltinType::MeshSet, &set);
    RenderResourceCache::AddRefMeshParts(handle, RenderResourceCache::kAllParts);
    EXPECT_EQ(RenderResourceCache::MeshPartsCount(handle, 0), 1);
    EXPECT_EQ(RenderResourceCache::DeferredCount(), 1u); // the set enters the streaming table
    RenderResourceCache::AddRefMeshParts(handle, 0);
    EXPECT_EQ(RenderResourceCache::MeshPartsCount(handle, 0), 2);
    EXPECT_EQ(RenderResourceCache::DeferredCount(), 1u);
    RenderResourceCache::ProcessDeferred();
    RenderResourceCache::StreamMeshParts();
    EXPECT_EQ(RenderResourceCache::ResidentParts(handle), 1u);

    RenderResourceCache::ReleaseMeshParts(handle, RenderResourceCache::kAllParts);
    RenderResourceCache::ReleaseMeshParts(handle, 0);
    RenderResourceCache::ReleaseMeshParts(handle, 0);
    EXPECT_EQ(RenderResourceCache::MeshPartsCount(handle, 0), 0);
    EXPECT_EQ(RenderResourceCache::DeferredCount(), 1u);
    RenderResourceCache::ProcessDeferred(); // every part at zero: the set leaves the table
    EXPECT_EQ(RenderResourceCache::ResidentParts(handle), 0u);
    EXPECT_TRUE(RsHandleWord::IsLoaded(m_white));
}

TEST_F(RenderResourceCacheTest, AMaterialListReferencesItsTexturesWhileCountedAndLingersUntilEvicted)
{
    Material material;
    // The slots of the material's mask are collected (0 and 1 of the default mask); slot 0 is the
    // diffuse texture the readiness looks at; slot 2 lies outside the mask.
    ASSERT_EQ(material.GetTextureSlotMask() & 7u, 3u);
    material.textures[0] = RsRef<Texture>(RsHandle(m_white));
    material.textures[1] = RsRef<Texture>(RsHandle(m_black));
    material.textures[2] = RsRef<Texture>(RsHandle(m_white));
    const u32 materialHandle = Row(RsBuiltinType::Material, &material);
    MaterialList* list = MaterialList::Intern(&materialHandle, 1);
    ASSERT_NE(list, nullptr);
    const s32 held = list->refCount.load();

    ASSERT_NE(RenderResource::ResolveLoaded(materialHandle), nullptr);
    RenderResourceCache::AddRefMaterialList(list);
    RenderResourceCache::AddRefMaterialList(list);
    EXPECT_EQ(RenderResourceCache::MaterialListCount(list), 2);
    EXPECT_EQ(RenderResourceCache::MaterialListTextureCount(list), 2u);
    EXPECT_EQ(RenderResourceCache::TextureCount(m_white), 1); // collected once
    EXPECT_EQ(list->allReady.load(), 1);
    EXPECT_EQ(list->refCount.load(), held + 1); // the cache's own
    EXPECT_TRUE(RenderResourceCache::AreMaterialsReady(&materialHandle, 1));
    EXPECT_TRUE(RenderResourceCache::AreMaterialsReady(nullptr, 0));

    RenderResourceCache::ReleaseMaterialList(list);
    RenderResourceCache::ReleaseMaterialList(list);
    EXPECT_EQ(RenderResourceCache::MaterialListCount(list), 0);
    EXPECT_EQ(RenderResourceCache::TextureCount(m_white), 0);
    EXPECT_EQ(RenderResourceCache::MaterialListTextureCount(list), 0u);
    EXPECT_EQ(list->allReady.load(), 0);

    RenderResourceCache::Evict(0); // released in this cache frame: not older than 0
    EXPECT_EQ(list->refCount.load(), held + 1);
    RenderResourceCache::AdvanceFrame();
    RenderResourceCache::Evict(0);
    EXPECT_EQ(list->refCount.load(), held);
    EXPECT_TRUE(RsHandleWord::IsLoaded(m_white)); // acquired rows are never evicted
    list->Release();
}

TEST_F(RenderResourceCacheTest, MakeRoomWithoutAHeapAllocatorEvictsInSevenRoundsThenOnceMore)
{
    const u32 before = RenderResourceCache::EvictionRounds();
    EXPECT_FALSE(RenderResourceCache::MakeRoom(4096));
    EXPECT_EQ(RenderResourceCache::EvictionRounds() - before, 8u); // 4830 .. 30, then every age
    const u32 middle = RenderResourceCache::EvictionRounds();
    EXPECT_TRUE(RenderResourceCache::MakeRoom(0)); // nothing wanted: room enough
    EXPECT_EQ(RenderResourceCache::EvictionRounds() - middle, 7u);
}
// The renderer gives the device heap its low-memory callback: when the heap's upkeep finds the
// frames asking for more than it keeps (a budget of zero, as the heap has no allocator), the
// residency cache evicts in rounds down to age 30, so a material list released 31 cache frames ago
// loses the cache's record and reference while one released 30 frames ago keeps them. Once the
// renderer is shut down the heap calls nothing.
TEST_F(RenderResourceCacheTest, AHeapRunningLowMakesTheCacheDropWhatWentUnusedLongest)
{
    DeviceMemoryHeap* heap = DeviceMemoryHeap::Get();
    ASSERT_NE(heap, nullptr);
    Material material;
    material.textures[0] = RsRef<Texture>(RsHandle(m_white));
    const u32 materialHandles[2] = {Row(RsBuiltinType::Material, &material), Row(RsBuiltinType::Material, &material)};
    MaterialList* old = MaterialList::Intern(&materialHandles[0], 1);
    MaterialList* recent = MaterialList::Intern(&materialHandles[1], 1);
    ASSERT_NE(old, nullptr);
    ASSERT_NE(recent, nullptr);
    ASSERT_NE(old, recent);
    const s32 oldHeld = old->refCount.load();
    const s32 recentHeld = recent->refCount.load();
    RenderResourceCache::AddRefMaterialList(old);
    RenderResourceCache::AddRefMaterialList(recent);
    RenderResourceCache::ReleaseMaterialList(old);
    RenderResourceCache::AdvanceFrame();
    RenderResourceCache::ReleaseMaterialList(recent);
    for (int frame = 0; frame < 30; ++frame)
        RenderResourceCache::AdvanceFrame();

    const u32 before = RenderResourceCache::EvictionRounds();
    (void)heap->Update(); // the default budget: not low, nothing asked
    EXPECT_EQ(RenderResourceCache::EvictionRounds(), before);
    EXPECT_EQ(old->refCount.load(), oldHeld + 1);

    DeviceMemoryHeap::SetBudget(0);
    (void)heap->Update();
    EXPECT_EQ(RenderResourceCache::EvictionRounds() - before, 7u); // ages 4830 .. 30
    EXPECT_EQ(old->refCount.load(), oldHeld); // freed by the cache
    EXPECT_EQ(RenderResourceCache::MaterialListCount(old), 0);
    EXPECT_EQ(recent->refCount.load(), recentHeld + 1); // 30 frames: not older than 30

    Renderer::Shutdown();
    const u32 afterShutdown = RenderResourceCache::EvictionRounds();
    (void)heap->Update();
    EXPECT_EQ(RenderResourceCache::EvictionRounds(), afterShutdown);
    DeviceMemoryHeap::SetBudget(4194304);
    RenderResourceCache::Reset();
    old->Release();
    recent->Release();
}

// Eviction reads a texture's material touches as well as the cache's own stamp: of two unreferenced
// textures the cache last counted long ago, the one a material touched within the age stays.
TEST_F(RenderResourceCacheTest, EvictionKeepsATextureAMaterialTouchedWithinTheAge)
{
    Texture* touched = m_manager->CreateTexture(kTEXFMT_8888, 4, 4, 1, 0);
    Texture* untouched = m_manager->CreateTexture(kTEXFMT_8888, 4, 4, 1, 0);
    ASSERT_NE(touched, nullptr);
    ASSERT_NE(untouched, nullptr);
    const u32 handles[2] = {Row(RsBuiltinType::Texture, touched), Row(RsBuiltinType::Texture, untouched)};
    {
        Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
        ScopedLock hold(rows->GetLock());
        for (u32 handle : handles)
            rows->GetRow(RsHandleWord::ToRow(handle))->acquisitions = 0; // a loaded row like any other
    }
    touched->handle = s32(handles[0]);
    untouched->handle = s32(handles[1]);
    RenderResourceCache::AddRef(handles, 2);
    RenderResourceCache::Release(handles, 2);
    RenderResourceCache::ProcessDeferred();
    for (int frame = 0; frame < 10; ++frame)
        RenderResourceCache::AdvanceFrame();
    Material material;
    material.textures[0] = RsRef<Texture>(RsHandle(handles[0]));
    EXPECT_EQ(material.TouchResidentTextures(), 1u);

    RenderResourceCache::Evict(5);
    EXPECT_TRUE(RsHandleWord::IsLoaded(handles[0]));
    EXPECT_FALSE(RsHandleWord::IsLoaded(handles[1]));
    for (int frame = 0; frame < 6; ++frame)
        RenderResourceCache::AdvanceFrame();
    RenderResourceCache::Evict(5); // the touch is now older than the age too
    EXPECT_FALSE(RsHandleWord::IsLoaded(handles[0]));
}

TEST_F(RenderResourceCacheTest, TextureStreamingTakesTheSmallerSizesOnceNothingNeedsHighMips)
{
    Material material;
    material.textures[0] = RsRef<Texture>(RsHandle(m_white));
    const float constants[Material::kSlotCount] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                                                   1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    material.SetMipConstants(constants, Material::kSlotCount); // keys of 1.0: sizes above need none
    const u32 materialHandle = Row(RsBuiltinType::Material, &material);
    MaterialList* list = MaterialList::Intern(&materialHandle, 1);
    ASSERT_NE(list, nullptr);
    Array<MaterialList**> requests(MemoryTag::SceneGraph);
    requests.Add(&list);
    const auto bits = [](float f) { return std::bit_cast<u32>(f); };
    EXPECT_EQ(list->requestedSizes[0], ~0u); // the first request always goes through

    list->wantedSizes[0] = 64.0f;
    list->wantedSizes[1] = 32.0f;
    RenderResourceCache::ProcessTextureStreaming(requests);
    EXPECT_EQ(list->requestedSizes[0], bits(64.0f));
    EXPECT_EQ(list->requestedSizes[1], bits(32.0f));
    list->wantedSizes[0] = 128.0f; // larger: nothing to ask for
    RenderResourceCache::ProcessTextureStreaming(requests);
    EXPECT_EQ(list->requestedSizes[0], bits(64.0f));
    list->wantedSizes[0] = 0.5f; // below the key: the texture needs its high mips, sizes stay
    RenderResourceCache::ProcessTextureStreaming(requests);
    EXPECT_EQ(list->requestedSizes[0], bits(64.0f));

    // Forced, the resident textures are touched and the sizes stay for the next request.
    RenderResourceCache::AddRef(&m_white, 1);
    RenderResourceCache::AdvanceFrame();
    RenderResourceCache::AdvanceFrame();
    list->streamingFlags = 0x80000000u;
    list->wantedSizes[0] = 8.0f;
    RenderResourceCache::ProcessTextureStreaming(requests);
    EXPECT_EQ(list->requestedSizes[0], bits(64.0f));
    EXPECT_EQ(m_graph->GetContext().WhiteTexture()->usage[1].stamp, 2u);
    list->Release();
}

// A texture starts both usage records unreferenced and long unused; a material stamps the second
// one of its resident textures, all of them or those its wanted sizes need the high mips of.
TEST_F(RenderResourceCacheTest, MaterialsStampTheUsageRecordsOfTheirTextures)
{
    for (int i = 0; i < 3; ++i)
        RenderResourceCache::AdvanceFrame();
    Texture* fresh = m_manager->CreateTexture(kTEXFMT_8888, 4, 4, 1, 0);
    ASSERT_NE(fresh, nullptr);
    for (const Texture::UsageRecord& record : fresh->usage)
    {
        EXPECT_EQ(record.count, 0x80000000u);
        EXPECT_EQ(record.stamp, 3u - 0x10000000u);
    }
    m_manager->ReleaseTexture(fresh, true);

    // Every slot holds a resident texture, in the slot mask or not.
    Material material;
    for (u32 slot = 0; slot < Material::kSlotCount; ++slot)
        material.textures[slot] = RsRef<Texture>(RsHandle(slot % 2 ? m_black : m_white));
    Texture* white = m_graph->GetContext().WhiteTexture();
    Texture* black = m_graph->GetContext().BlackTexture();
    EXPECT_EQ(material.TouchResidentTextures(), Material::kSlotCount);
    EXPECT_EQ(white->usage[1].stamp, 3u);
    EXPECT_EQ(black->usage[1].stamp, 3u);
    EXPECT_EQ(white->usage[0].stamp, 0u - 0x10000000u); // made at frame 0, and only the second record is stamped

    // Keys of 1.0 in every slot; the normal map reads the second UV set.
    const float constants[Material::kSlotCount] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                                                   1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    material.SetMipConstants(constants, Material::kSlotCount);
    material.SetSecondUV(2, true);
    ASSERT_EQ(material.GetSecondUVMask(), 0x4u);
    const auto bits = [](float f) { return std::bit_cast<u32>(f); };
    // White fills the even slots (the normal map among them), black the odd ones.
    struct MipCase
    {
        float uv0;
        float uv1;
        u32 needing;
        bool whiteStamped;
        bool blackStamped;
    };
    const MipCase cases[] = {{2.0f, 2.0f, 0, false, false},
                             {0.5f, 2.0f, 10, true, true},
                             {2.0f, 0.5f, 1, true, false},
                             {0.5f, 0.5f, 11, true, true},
                             {1.0f, 1.0f, 0, false, false}};
    for (const MipCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.uv0) + " " + std::to_string(c.uv1));
        RenderResourceCache::AdvanceFrame();
        const u32 frame = RenderResourceCache::RenderFrameNumber();
        EXPECT_EQ(material.TouchTexturesForMipKeys(bits(c.uv0), bits(c.uv1)), c.needing);
        EXPECT_EQ(white->usage[1].stamp == frame, c.whiteStamped);
        EXPECT_EQ(black->usage[1].stamp == frame, c.blackStamped);
    }
}
// The particle layer's data as a frame copies it: three texture handles and a count of live copies.
struct FakeParticleData
{
    u32 textures[3];
    int value;
    static inline int s_live = 0;
};

// A frame keeps one copy of a particle system's data per handle, made at the first ask from the
// loaded data (none while the data is not loaded), a blended frame copies them, a frame frees its
// copies when it is cleared, and after drawing marks the textures of its copies used in the render
// frame.
TEST_F(RenderResourceCacheTest, AFrameCopiesParticleDataOncePerHandleAndStampsItsTextures)
{
    SceneFrame::ParticleDataType type;
    type.size = u32(sizeof(FakeParticleData));
    type.copy = [](void* to, const void* from)
    {
        new (to) FakeParticleData(*static_cast<const FakeParticleData*>(from));
        ++FakeParticleData::s_live;
    };
    type.destroy = [](void*) { --FakeParticleData::s_live; };
    type.textures = [](const void* data, u32 handles[3])
    {
        for (u32 i = 0; i < 3; ++i)
            handles[i] = static_cast<const FakeParticleData*>(data)->textures[i];
    };
    SceneFrame::SetParticleDataType(type);
    FakeParticleData data{{m_white, m_black, 0xFFFFFFF0u}, 7};
    const u32 handle = Row(RsBuiltinType::Material, &data);
    SceneFrame* frame = new (Memory::AllocAligned(sizeof(SceneFrame), 16, MemoryTag::SceneGraph)) SceneFrame();

    const auto* copy = static_cast<const FakeParticleData*>(frame->GetParticleData(handle));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, &data);
    EXPECT_EQ(copy->value, 7);
    data.value = 8; // later changes do not reach the frame's copy
    EXPECT_EQ(frame->GetParticleData(handle), copy);
    EXPECT_EQ(frame->GetParticleDataFrom(handle, &data), copy);
    EXPECT_EQ(FakeParticleData::s_live, 1);
    EXPECT_EQ(frame->GetParticleData(RsHandleWord::FromRow(4000)), nullptr); // nothing loaded there

    // A blended frame holds copies of its own under the same handles.
    SceneFrame* blended = new (Memory::AllocAligned(sizeof(SceneFrame), 16, MemoryTag::SceneGraph)) SceneFrame();
    SceneFrame::Interpolate(*blended, *frame, *frame, 0.5f);
    const auto* blendedCopy = static_cast<const FakeParticleData*>(blended->GetParticleDataFrom(handle, nullptr));
    ASSERT_NE(blendedCopy, nullptr);
    EXPECT_NE(blendedCopy, copy);
    EXPECT_EQ(blendedCopy->value, 7);
    EXPECT_EQ(FakeParticleData::s_live, 2);
    SceneGraph::DestroyFrame(blended);
    EXPECT_EQ(FakeParticleData::s_live, 1);

    for (int i = 0; i < 3; ++i)
        RenderResourceCache::AdvanceFrame();
    frame->StampParticleTextures();
    for (const Texture* texture : {m_graph->GetContext().WhiteTexture(), m_graph->GetContext().BlackTexture()})
        EXPECT_EQ(texture->usage[0].stamp, 3u);

    frame->Clear();
    EXPECT_EQ(FakeParticleData::s_live, 0);
    EXPECT_EQ(frame->GetParticleDataFrom(handle, nullptr), nullptr);
    SceneGraph::DestroyFrame(frame);
    SceneFrame::SetParticleDataType(SceneFrame::ParticleDataType{});
}

TEST_F(RenderResourceCacheTest, CountsFromSeveralThreadsBalance)
{
    const u32 handles[2] = {m_white, m_black};
    const auto churn = [&handles]()
    {
        for (int i = 0; i < 2000; ++i)
        {
            RenderResourceCache::AddRef(handles, 2);
            RenderResourceCache::Release(handles, 2);
        }
    };
    RenderResourceCache::AddRef(handles, 2); // held throughout: no count reaches zero
    std::thread a(churn), b(churn);
    churn();
    a.join();
    b.join();
    EXPECT_EQ(RenderResourceCache::TextureCount(m_white), 1);
    EXPECT_EQ(RenderResourceCache::TextureCount(m_black), 1);
    EXPECT_EQ(RenderResourceCache::DeferredCount(), 0u);
    RenderResourceCache::Release(handles, 2);
    EXPECT_EQ(RenderResourceCache::DeferredCount(), 2u);
}

using MaterialReadinessTest = DemoDataRendererFixture;

// Readiness asks for the textures of the slots the material uses and leaves a texture that sits
// in a slot outside its mask unasked.
TEST_F(MaterialReadinessTest, AMaterialAsksOnlyForTheTexturesOfItsSlots)
{
    Material material;
    const u32 diffuse = RsHandleWord::FromName("Textures/Rock.Txtr", TextureType());
    const u32 unused = RsHandleWord::FromName("Textures/Player.Txtr", TextureType());
    ASSERT_TRUE(RsHandleWord::IsValid(diffuse));
    ASSERT_TRUE(RsHandleWord::IsValid(unused));
    ASSERT_EQ(material.GetTextureSlotMask() & 0x11u, 1u); // slot 0 used, slot 4 (the first layer) not
    material.textures[0] = RsRef<::Texture>(RsHandle(diffuse));
    material.textures[4] = RsRef<::Texture>(RsHandle(unused));
    const u32 handle = RuntimeRows::Register(&Rs_BuiltinType(RsBuiltinType::Material), &material);
    ASSERT_TRUE(RsHandleWord::IsValid(handle));
    const auto asked = [](u32 texture) { return Queued(texture) || RsHandleWord::IsLoaded(texture); };
    ASSERT_FALSE(asked(diffuse));

    (void)RenderResourceCache::AreMaterialsReady(&handle, 1); // ready once the diffuse texture is in
    EXPECT_TRUE(asked(diffuse));
    EXPECT_FALSE(asked(unused));
    WaitForLoad(diffuse);
    EXPECT_TRUE(RenderResourceCache::AreMaterialsReady(&handle, 1));
    EXPECT_FALSE(asked(unused));
    material.textures[0] = RsRef<::Texture>();
    material.textures[4] = RsRef<::Texture>();
    RuntimeRows::Detach(handle);
}
} // namespace
