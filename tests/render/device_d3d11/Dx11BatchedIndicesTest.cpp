// The batched meshes' index rings on the Direct3D 11 layer: a batch's visible indices are copied
// into its dynamic ring in groups of eight, discarding when the ring starts over, and the
// snapshot's draw reads them from there.

#include "app/AppLayers.h"
#include "render/BatchedMeshFile.h"
#include "render/BatchedSet.h"
#include "render/FrameArenaPool.h"
#include "render/RenderDevice.h"
#include "render/SceneFrame.h"
#include "render/SceneGraph.h"
#include "render/device_d3d11/Dx11BufferRecords.h"
#include "render/device_d3d11/Dx11Buffers.h"
#include "render/device_d3d11/Dx11GraphicsLayer.h"
#include "render/records/DeviceResourceLayer.h"
#include "render/records/IndexBuffer.h"
#include "render/records/VertexFormats.h"
#include "tests/render/device_d3d11/Dx11TestDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

namespace
{
// Holds one batched set and the frame it is gathered into, with this graphics layer registered in
// place of the previous one for as long as the test lasts.
class Dx11BatchedIndicesTest : public Dx11TestDevice
{
protected:
    Dx11BatchedIndicesTest()
    {
        VertexFormats::Init();
        FrameArenaPool::Create();
        // The current layer is remembered before the registration replaces it, so that the
        // destructor can put it back.
        m_previousLayer = AppLayers::Get().graphics;
        RegisterDx11GraphicsLayer();
        // The frame is built in a block aligned to 16 bytes, so it is ended with
        // SceneGraph::DestroyFrame and not with delete.
        void* block = Memory::AllocAligned(sizeof(SceneFrame), 16, MemoryTag::SceneGraph);
        m_frame = new (block) SceneFrame();
        // The values run down from 12 to 0, so a copy that is shifted or reordered shows up in the
        // comparison.
        for (u16 i = 0; i < 13; ++i)
            m_indices.push_back(u16(12 - i));
    }
    ~Dx11BatchedIndicesTest() override
    {
        // The set gives up its buffers while the render device is still there. The device and the
        // resource layer are unset after that, and the arena pool goes last.
        m_set.Destroy();
        SceneGraph::DestroyFrame(m_frame);
        RenderDevice::Set(nullptr);
        DeviceResourceLayer::Set(nullptr);
        AppLayers::Get().graphics = m_previousLayer;
        FrameArenaPool::Destroy();
    }

    AppGraphicsLayer* m_previousLayer = nullptr;
    SceneFrame* m_frame = nullptr;
    std::vector<u16> m_indices;
    BatchedMeshData m_data;
    BatchedSet m_set;
};

TEST_F(Dx11BatchedIndicesTest, ThirteenIndicesTakeSixteenOfTheRing)
{
    // One box of 13 indices in front of the origin, in a batch of its own.
    BatchedMeshData::Batch batch;
    m_data.batches.Add(batch);
    BatchedMeshData::Instance instance;
    instance.bounds = Box3(vec3{-0.5f, -0.5f, -10.5f}, vec3{0.5f, 0.5f, -9.5f});
    instance.indexCount = 13;
    // The instance only points at the indices, so the vector has to stay unchanged while the set
    // is in use.
    instance.indices = m_indices.data();
    m_data.instances.Add(instance);
    m_data.leafMap.Add(0);
    ASSERT_TRUE(m_set.Init(&m_data, vec3{0.0f, 0.0f, 0.0f}));
    const BatchedSet::BatchState& state = m_set.Batch(0);
    ASSERT_NE(state.indices, nullptr);
    const Dx11IndexBuffer* ring = Dx11BufferRecords::IndicesOf(state.indices);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->count, 32u); // room for two rebuilds of 16

    const mat4 viewProjection = mat4::LookAt(vec3{0.0f, 0.0f, 0.0f}, vec3{0.0f, 0.0f, -1.0f}, vec3{0.0f, 1.0f, 0.0f}) *
                                mat4::Perspective(60.0f, 1.0f, 0.5f, 100.0f);
    const Frustum ahead = Frustum::FromMatrix(mat4::InverseOrIdentity(viewProjection));
    // This view looks along +z while the box lies near z = -10, so gathering with it finds
    // nothing.
    const Frustum behind = Frustum::FromMatrix(
        mat4::InverseOrIdentity(mat4::LookAt(vec3{0.0f, 0.0f, 0.0f}, vec3{0.0f, 0.0f, 1.0f}, vec3{0.0f, 1.0f, 0.0f}) *
                                mat4::Perspective(60.0f, 1.0f, 0.5f, 100.0f)));
    // The first write takes 0 to 15 and the second 16 to 31, which fills the ring of 32 exactly.
    // The third would end at 48, so it starts over at 0 with a discard.
    const u32 firsts[3] = {0, 16, 0};
    const u32 maps[3] = {D3D11::D3D11_MAP_WRITE_DISCARD, D3D11::D3D11_MAP_WRITE_NO_OVERWRITE,
                         D3D11::D3D11_MAP_WRITE_DISCARD};
    for (u32 pass = 0; pass < 3; ++pass)
    {
        SCOPED_TRACE(pass);
        // Looking away and back makes the batch write its indices again.
        m_frame->Clear();
        m_set.Gather(*m_frame, vec3{0.0f, 0.0f, 0.0f}, behind);
        m_frame->Clear();
        m_set.Gather(*m_frame, vec3{0.0f, 0.0f, 0.0f}, ahead);
        EXPECT_EQ(state.firstDrawnIndex, firsts[pass]);
        // The position moves by the rounded 16 and not by 13, which keeps the next start on a
        // multiple of eight.
        EXPECT_EQ(state.writePosition, firsts[pass] + 16u);
        EXPECT_EQ(ring->device->buffer->lastMapType, maps[pass]);
        EXPECT_FALSE(ring->device->buffer->mapped);
        u16 written[13];
        // Indices are two bytes wide, so a start at index 16 is byte 32 of the buffer.
        std::memcpy(written, ring->device->buffer->Bytes().data() + 2 * firsts[pass], sizeof(written));
        EXPECT_EQ(std::vector<u16>(written, written + 13), m_indices);
    }
}
} // namespace
