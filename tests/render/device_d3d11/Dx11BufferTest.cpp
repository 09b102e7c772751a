// Vertex and index buffers on the Direct3D 11 device: immutable and dynamic buffers, the rings and
// their map types, the deferred frees, and the input layouts made per vertex type and shader
// signature.

#include "app/AppLayers.h"
#include "render/RenderDevice.h"
#include "render/device_d3d11/Dx11BufferRecords.h"
#include "render/device_d3d11/Dx11Buffers.h"
#include "render/device_d3d11/Dx11GraphicsLayer.h"
#include "render/device_d3d11/Dx11InputLayouts.h"
#include "render/device_d3d11/Dx11ShaderRegistry.h"
#include "render/device_d3d11/Dx11VertexDeclarations.h"
#include "render/records/DeviceResourceLayer.h"
#include "render/records/IndexBuffer.h"
#include "render/records/ShaderCache.h"
#include "render/records/VertexBuffer.h"
#include "render/records/VertexDeclaration.h"
#include "render/records/VertexFormats.h"
#include "tests/render/device_d3d11/Dx11TestDevice.h"
#include "tools/Dx11PackWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace D3D11;
using Bytes = std::vector<u8>;

// Gives the tests short ways to the manager's buffers, to the size of a vertex type and to the
// description of a device buffer.
class Dx11BufferTest : public Dx11TestDevice
{
protected:
    // The vertex formats are set up first because strides, and so the byte sizes of vertex
    // buffers, are looked up in them.
    Dx11BufferTest() { VertexFormats::Init(); }
    Dx11Buffers& Buffers() { return m_manager->Buffers(); }
    static u32 Stride(u32 vertexType) { return VertexFormats::Get(vertexType)->Size(); }
    static D3D11_BUFFER_DESC DescOf(ID3D11Buffer* buffer)
    {
        D3D11_BUFFER_DESC desc;
        buffer->GetDesc(&desc);
        return desc;
    }
};

TEST_F(Dx11BufferTest, RingsWrapWithADiscardAndRefuseMoreThanTheyHold)
{
    Dx11BufferDesc desc;
    desc.count = 1000;
    desc.usage = Dx11VertexBuffer::kDynamic;
    // For a vertex buffer the format is the vertex type, which gives the stride: 1000 vertices
    // take 1000 * Stride(1) bytes.
    desc.format = 1;
    Dx11VertexBuffer* ring = Buffers().CreateVertexBuffer(desc, MemoryTag::Mesh);
    ASSERT_NE(ring->device.buffer, nullptr);
    EXPECT_EQ(DescOf(ring->device.buffer).Usage, D3D11_USAGE_DYNAMIC);
    EXPECT_EQ(DescOf(ring->device.buffer).ByteWidth, 1000 * Stride(1));

    struct Step
    {
        u32 count;
        u32 first;
        u32 mapType;
    };
    // With 1000 vertices the first lock takes 0 to 399 and the second 400 to 799. The third would
    // end at 1200, so it wraps to 0 and discards. A discard hands out fresh storage, while
    // NO_OVERWRITE promises not to touch what earlier draws may still be reading.
    const Step steps[] = {{400, 0, D3D11_MAP_WRITE_DISCARD},
                          {400, 400, D3D11_MAP_WRITE_NO_OVERWRITE},
                          {400, 0, D3D11_MAP_WRITE_DISCARD},
                          {0, 0, D3D11_MAP_WRITE_DISCARD}, // the whole buffer, always from 0
                          {0, 0, D3D11_MAP_WRITE_DISCARD}};
    for (const Step& step : steps)
    {
        // None of the steps expects 99, so a lock that fails to set the start is noticed.
        u32 first = 99;
        u8* data = static_cast<u8*>(Buffers().LockVertices(*ring, step.count, first));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(first, step.first);
        // The pointer handed out is already moved to the first vertex of the range, so the caller
        // writes from its beginning.
        EXPECT_EQ(data, ring->device.buffer->Bytes().data() + first * Stride(1));
        EXPECT_EQ(ring->device.buffer->lastMapType, step.mapType);
        Buffers().UnlockVertices(*ring);
        EXPECT_FALSE(ring->device.buffer->mapped);
    }
    // One vertex more than the ring holds is refused before anything changes: the position stays,
    // and the caller's start keeps its 7.
    const u32 position = ring->position;
    u32 first = 7;
    EXPECT_EQ(Buffers().LockVertices(*ring, 1001, first), nullptr);
    EXPECT_EQ(ring->position, position);
    EXPECT_EQ(first, 7u);

    // Index rings count indices of their own size.
    desc.count = 64;
    desc.format = 1; // 32-bit indices
    Dx11IndexBuffer* indices = Buffers().CreateIndexBuffer(desc, MemoryTag::Mesh);
    ASSERT_NE(indices->device->buffer, nullptr);
    EXPECT_EQ(indices->device->indexSize, 4u);
    EXPECT_EQ(DescOf(indices->device->buffer).BindFlags, D3D11_BIND_INDEX_BUFFER);
    // 40 indices and then 24 fill the ring of 64 exactly, so the second lock still fits without a
    // wrap. Its start at index 40 is byte 160, at four bytes an index.
    ASSERT_NE(Buffers().LockIndices(*indices, 40, first), nullptr);
    Buffers().UnlockIndices(*indices);
    u8* second = static_cast<u8*>(Buffers().LockIndices(*indices, 24, first));
    EXPECT_EQ(first, 40u);
    EXPECT_EQ(second, indices->device->buffer->Bytes().data() + 160);
    EXPECT_EQ(indices->device->buffer->lastMapType, D3D11_MAP_WRITE_NO_OVERWRITE);
    Buffers().UnlockIndices(*indices);
}

TEST_F(Dx11BufferTest, BuffersWithContentsAreImmutable)
{
    const u16 values[6] = {0, 1, 2, 2, 1, 3};
    Dx11BufferDesc desc;
    // Giving contents while leaving the usage at its default is what makes the buffer immutable.
    // Direct3D 11 wants the data of such a buffer at creation and allows no CPU access later.
    desc.data = values;
    desc.count = 6;
    Dx11IndexBuffer* indices = Buffers().CreateIndexBuffer(desc, MemoryTag::Mesh);
    ID3D11Buffer* buffer = indices->device->buffer;
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(DescOf(buffer).Usage, D3D11_USAGE_IMMUTABLE);
    EXPECT_EQ(DescOf(buffer).CPUAccessFlags, 0u);
    EXPECT_EQ(std::memcmp(buffer->Bytes().data(), values, sizeof(values)), 0);

    // An immutable buffer cannot be mapped: the lock answers none and the ring stays put.
    u32 first = 0;
    EXPECT_EQ(Buffers().LockIndices(*indices, 2, first), nullptr);
    EXPECT_EQ(indices->position, 0u);
    // The refused map was expected, so its error is cleared before the next part.
    Gfx::Core::Get().ClearErrors();

    // A vertex type without a layout gets no device buffer, and no refused call.
    desc.format = 200;
    // The record is still made and returned, only without a device buffer, so a caller has to look
    // at the buffer or at the result of a lock and not just at the record.
    Dx11VertexBuffer* none = Buffers().CreateVertexBuffer(desc, MemoryTag::Mesh);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->device.buffer, nullptr);
    EXPECT_EQ(Buffers().LockVertices(*none, 1, first), nullptr);
}

TEST_F(Dx11BufferTest, DestroyedBuffersAreFreedByTheSecondFlush)
{
    Dx11BufferDesc desc;
    desc.count = 4;
    desc.usage = Dx11VertexBuffer::kDynamic;
    // Counted before the test's own buffers are made, because other device buffers may be alive
    // already.
    const u64 before = Gfx::Core::Get().LiveCount(Gfx::ObjectType::Buffer);
    Dx11VertexBuffer* vertices = Buffers().CreateVertexBuffer(desc, MemoryTag::Mesh);
    Dx11IndexBuffer* indices = Buffers().CreateIndexBuffer(desc, MemoryTag::Mesh);
    Buffers().DestroyVertexBuffer(vertices);
    Buffers().DestroyIndexBuffer(indices);
    Buffers().DestroyIndexBuffer(indices); // no longer live: ignored
    // The records leave the live counts at once, although their device buffers last until the
    // second flush.
    EXPECT_EQ(Buffers().LiveVertexBuffers() + Buffers().LiveIndexBuffers(), 0u);
    // The first flush only ages the two buffers, so both are still alive and waiting. The second
    // one frees them, which gives work already handed to the device one more round with them.
    Buffers().Flush();
    EXPECT_EQ(Gfx::Core::Get().LiveCount(Gfx::ObjectType::Buffer), before + 2);
    EXPECT_EQ(Buffers().WaitingBuffers(), 2u);
    Buffers().Flush();
    EXPECT_EQ(Gfx::Core::Get().LiveCount(Gfx::ObjectType::Buffer), before);
    EXPECT_EQ(Buffers().WaitingBuffers(), 0u);

    // What is still waiting at shut-down goes with the manager.
    Buffers().DestroyVertexBuffer(Buffers().CreateVertexBuffer(desc, MemoryTag::Mesh));
}

TEST_F(Dx11BufferTest, DeclarationsAreMadeOnceAndHandedOutAgain)
{
    Dx11VertexDeclarations& declarations = m_manager->VertexDeclarations();
    const Dx11VertexDeclaration* standard = declarations.ForType(1);
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(standard->vertexType, 1);
    EXPECT_EQ(standard->streams[0], VertexFormats::Get(1));
    // Asking again returns the same pointer, so declarations can be compared by address.
    EXPECT_EQ(declarations.ForType(1), standard);
    // A type without a format gets no declaration and adds nothing to the count checked at the
    // end.
    EXPECT_EQ(declarations.ForType(33), nullptr);

    Dx11BufferDesc desc;
    desc.count = 2;
    desc.usage = Dx11VertexBuffer::kDynamic;
    desc.format = 1;
    const Dx11VertexBuffer* first = Buffers().CreateVertexBuffer(desc, MemoryTag::Mesh);
    desc.format = 7;
    const Dx11VertexBuffer* second = Buffers().CreateVertexBuffer(desc, MemoryTag::Mesh);
    const Dx11VertexBuffer* streams[2] = {first, second};
    const u32 types[2] = {1, 7};
    const Dx11VertexDeclaration::InstanceStream instance{VertexFormats::Get(9), 3};
    const Dx11VertexDeclaration* two = declarations.ForBuffers(streams, 2, nullptr);
    ASSERT_NE(two, nullptr);
    // A declaration over several streams belongs to no single vertex type, which -1 marks.
    EXPECT_EQ(two->vertexType, -1);
    // The two buffers have types 1 and 7, so asking by buffers and asking by types lead to the
    // same declaration.
    EXPECT_EQ(declarations.ForTypes(types, 2, nullptr), two);
    const Dx11VertexDeclaration* instanced = declarations.ForTypes(types, 2, &instance);
    // The instance stream is part of what is compared: the same two types with it give a
    // declaration of their own.
    EXPECT_NE(instanced, two);
    EXPECT_EQ(instanced->instance.value, 3u);

    // From elements: equal elements find the declaration made first, whatever table they sit in.
    std::vector<VertexElement> elements(VertexFormats::Get(4)->Elements().begin(),
                                        VertexFormats::Get(4)->Elements().end());
    const Dx11VertexDeclaration* made = declarations.ForElements(elements.data(), u32(elements.size()));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->streams[0]->Size(), VertexFormats::Get(4)->Size());
    std::vector<VertexElement> copy = elements;
    EXPECT_EQ(declarations.ForElements(copy.data(), u32(copy.size())), made);
    // Changing the component count of a single element is enough to make the set a different one.
    copy[0].componentCount = 4;
    EXPECT_NE(declarations.ForElements(copy.data(), u32(copy.size())), made);
    EXPECT_EQ(declarations.ForElements(nullptr, 0), nullptr);
    // The five are type 1, the pair of types, the pair with instances, the copied elements and the
    // changed ones. Repeated and refused requests add none.
    EXPECT_EQ(declarations.Count(), 5u);
}

TEST_F(Dx11BufferTest, ElementsOfAVertexType)
{
    // A row holds a data type, a number of components and the expected format. The answer 6
    // belongs to three components of type 0, but is also given for pairs such as five components
    // of type 0 or four of type 13.
    const struct
    {
        u32 dataType;
        u32 components;
        u32 format;
    } formats[] = {{0, 1, 41}, {0, 3, 6},  {0, 4, 2},  {1, 2, 34}, {1, 3, 6},  {3, 4, 14}, {5, 4, 30},
                   {5, 2, 6},  {6, 2, 36}, {7, 1, 42}, {8, 1, 87}, {9, 3, 23}, {10, 1, 26}, {11, 2, 37},
                   {12, 4, 28}, {12, 1, 6}, {13, 4, 6}, {0, 5, 6}};
    for (const auto& f : formats)
        EXPECT_EQ(Dx11InputLayoutCache::ElementFormat(f.dataType, f.components), f.format)
            << f.dataType << " x " << f.components;
    EXPECT_STREQ(Dx11InputLayoutCache::SemanticName(11), "POSITIONT");
    EXPECT_STREQ(Dx11InputLayoutCache::SemanticName(9), "");

    // Type 0: offsets run on by element size; the packed colours are four bytes.
    Array<D3D11_INPUT_ELEMENT_DESC> elements(MemoryTag::Graphics);
    ASSERT_TRUE(Dx11InputLayoutCache::DescribeVertexType(0, elements));
    ASSERT_EQ(elements.Count(), 10u);
    EXPECT_STREQ(elements[4].SemanticName, "TEXCOORD");
    EXPECT_EQ(elements[4].SemanticIndex, 1u);
    // Offsets are sums of the sizes before them, so a change to an earlier element's format moves
    // all that follow. Elements 7 and 8 together take the eight bytes from 76 to 84.
    EXPECT_EQ(elements[4].AlignedByteOffset, 52u);
    // The same format that the table above expects for data type 8 with one component.
    EXPECT_EQ(elements[5].Format, 87u);
    EXPECT_EQ(elements[7].AlignedByteOffset, 76u);
    EXPECT_EQ(elements[9].AlignedByteOffset, 84u);
    EXPECT_EQ(elements[9].InputSlotClass, D3D11_INPUT_PER_VERTEX_DATA);
    // Type 9 is instance data: every binormal element steps once per instance.
    ASSERT_TRUE(Dx11InputLayoutCache::DescribeVertexType(9, elements));
    // The array held the ten elements of type 0 before this call, so it has to be replaced and not
    // added to for the loop to pass.
    for (const D3D11_INPUT_ELEMENT_DESC& element : elements)
    {
        EXPECT_STREQ(element.SemanticName, "BINORMAL");
        EXPECT_EQ(element.InputSlotClass, D3D11_INPUT_PER_INSTANCE_DATA);
        EXPECT_EQ(element.InstanceDataStepRate, 1u);
    }
    // The fourth element has semantic index 4, so these indices start at 1 and are not the
    // positions in the array.
    EXPECT_EQ(elements[3].SemanticIndex, 4u);
    EXPECT_FALSE(Dx11InputLayoutCache::DescribeVertexType(33, elements));
}

TEST_F(Dx11BufferTest, LayoutsAreSharedByVertexTypeAndEqualSignature)
{
    Dx11InputLayoutCache cache;
    // The two byte arrays differ only in the last of their nine bytes, so a comparison that stops
    // early would take them for equal.
    const u8 position[9] = {0, 0, 0, 0, 3, 0, 0, 0, 7};
    const u8 other[9] = {0, 0, 0, 0, 3, 0, 0, 0, 1};
    const Dx11InputSignature::Element one[] = {{"POSITION", position}, {"NORMAL", position}};
    const Dx11InputSignature::Element copy[] = {{"POSITION", position}, {"NORMAL", position}};
    const Dx11InputSignature::Element bytes[] = {{"POSITION", position}, {"NORMAL", other}};
    const Dx11InputSignature::Element names[] = {{"POSITION", position}, {"TANGENT", position}};
    const char code[] = "vs";
    // The device and the shader code are the same for these requests, which leaves the vertex type
    // and the signature to decide which layout comes back.
    auto get = [&](u32 type, const Dx11InputSignature::Element* elements, u32 count)
    { return cache.Get(Device(), type, Dx11InputSignature{elements, count}, code, sizeof(code)); };

    ID3D11InputLayout* first = get(1, one, 2);
    ASSERT_NE(first, nullptr);
    // The layout has the three elements of the vertex type although the signature names only two:
    // it is described from the type, and the signature serves as part of the key.
    EXPECT_EQ(first->Elements().size(), 3u);
    EXPECT_EQ(first->Elements()[2].semantic, "TANGENT");
    // The copy sits in another array with equal contents, so signatures are compared by value and
    // not by address.
    EXPECT_EQ(get(1, copy, 2), first);
    EXPECT_NE(get(1, one, 1), first);
    EXPECT_NE(get(1, bytes, 2), first);
    EXPECT_NE(get(1, names, 2), first);
    EXPECT_NE(get(4, one, 2), first);
    // Five different keys were asked for: the first, a shorter signature, other bytes, another
    // semantic name and another vertex type. The equal copy added none.
    EXPECT_EQ(cache.Count(), 5u);
    EXPECT_EQ(Gfx::Core::Get().LiveCount(Gfx::ObjectType::InputLayout), 5u);

    // A refused layout leaves no entry behind, and the next request tries again.
    EXPECT_EQ(cache.Get(Device(), 2, Dx11InputSignature{one, 2}, nullptr, 0), nullptr);
    EXPECT_EQ(cache.Count(), 5u);
    // The refusal left an error on the device, which is cleared so that only the retry counts from
    // here on.
    Gfx::Core::Get().ClearErrors();
    EXPECT_NE(get(2, one, 2), nullptr);
    EXPECT_EQ(cache.Count(), 6u);
    // Releasing the cache gives up its layouts, and the device count of zero shows that nothing
    // else held on to one.
    cache.Release();
    EXPECT_EQ(Gfx::Core::Get().LiveCount(Gfx::ObjectType::InputLayout), 0u);
}

TEST_F(Dx11BufferTest, PackPermutationsTakeTheirLayoutsFromTheCache)
{
    Dx11PackContents contents;
    Dx11PackContents::Shader vertex;
    vertex.bytecode = "vs_mesh";
    vertex.signature = {{"POSITION", 0}, {"NORMAL", 0}};
    Dx11PackContents::Shader again = vertex;
    // Differs from the first shader in its bytecode only, to show that the signature decides about
    // sharing and the shader does not.
    again.bytecode = "vs_mesh_again";
    Dx11PackContents::Shader bare = vertex;
    bare.signature.clear();
    contents.vertexShaders = {vertex, again, bare};
    Dx11PackContents::Shader pixel;
    pixel.bytecode = "ps";
    contents.pixelShaders = {pixel};
    // The four permutations use shaders 0, 1, 0 and 2. The third repeats shader 0 because its
    // vertex type is changed to 4 below, which makes the type the only difference from the first.
    for (u32 shader : {0u, 1u, 0u, 2u})
    {
        Dx11PackContents::Permutation permutation;
        permutation.vertexShader = shader;
        permutation.vertexType = 1;
        contents.permutations.push_back(permutation);
    }
    contents.permutations[2].vertexType = 4;
    // Two on/off switches give 2 * 2 = 4 permutations, which matches the four added above,
    // starting at index 0.
    contents.techniques = {{"QuillLayoutTest", 0, {"g_bSkinning", "g_bRigidSkinning"}}};
    Dx11PackWriter writer;
    const Bytes pack = writer.Write(contents);
    Dx11ShaderRegistry& registry = m_manager->Device().shaderPacks;
    ASSERT_TRUE(registry.AddPack(pack.data(), pack.size(), "test", Device()));

    using Pack = Dx11ShaderPack;
    // A permutation keeps its layout as a pointer field of its record in the pack, so it is read
    // through the registry and cast back.
    auto layout = [&](u32 i)
    { return static_cast<ID3D11InputLayout*>(Pack::Pointer(registry.PermutationAt(i), Pack::kPermutationInputLayout)); };
    ASSERT_NE(layout(0), nullptr);
    EXPECT_EQ(layout(1), layout(0)); // another shader with an equal signature
    EXPECT_NE(layout(2), layout(0)); // another vertex type
    EXPECT_NE(layout(3), layout(0)); // an empty signature
    EXPECT_EQ(layout(2)->Elements().size(), 6u);
    // Four permutations need three layouts, since the first two share one.
    EXPECT_EQ(m_manager->Device().inputLayouts.Count(), 3u);

    // A draw binds its permutation's layout.
    m_context->SetTechnique(ShaderCache::Get("QuillLayoutTest")->id);
    // Neither switch is turned on here, so the draw uses the first permutation and is expected to
    // bind layout(0).
    m_context->ApplyTechniqueState();
    Dx11BufferDesc desc;
    desc.count = 3;
    desc.usage = Dx11VertexBuffer::kDynamic;
    desc.format = 1;
    Dx11VertexBuffer* vertices = Buffers().CreateVertexBuffer(desc, MemoryTag::Mesh);
    // The test passes itself as the owner of the stream. The vertices are left unwritten, since
    // only the bound layout is looked at.
    m_context->SetVertexStream(this, 0, vertices->device.buffer, vertices->device.stride, 0);
    m_context->DrawFullScreenTriangle();
    EXPECT_EQ(Immediate()->BoundInputLayout(), layout(0));
    // Clears the stream and binds the empty state, so the context no longer refers to this test's
    // buffer when the test ends.
    m_context->SetVertexStream(nullptr, 0, nullptr, 0, 0);
    m_context->BindStreams();

    // A signature outside the header block refuses the pack.
    Bytes bad = pack;
    // The field holds the offset of the first vertex shader's signature within the pack, so the
    // count is reached in two steps: read the offset, then write at it.
    const u32 slot = writer.firstVertexShader + Pack::kVertexShaderSignature;
    const u32 signature = Dx11PackWriter::Get(bad, slot);
    // 1 << 20 is 1048576 elements, far more than this small pack has room for, while the rest of
    // the bytes stay valid.
    Dx11PackWriter::Put(bad, signature + Pack::kSignatureCount, 1u << 20);
    EXPECT_FALSE(registry.AddPack(bad.data(), bad.size(), "bad", Device()));
    // The refused pack leaves nothing behind, and the good one stays registered.
    EXPECT_EQ(registry.PackCount(), 1u);
}

// The rendering core's buffer records on this layer, reached through its RenderDevice.
TEST_F(Dx11BufferTest, TheCoresRecordsHaveThisLayersBuffersBehindThem)
{
    // Remembered before the registration replaces it and put back on the last line of the test.
    AppGraphicsLayer* previous = AppLayers::Get().graphics;
    RegisterDx11GraphicsLayer();
    RenderDevice& device = RenderDevice::Get();

    // A ring of 1000 vertices: 400, 400 and 400 start at 0, 400 and 0, the third with a discard;
    // more than the ring holds is refused and moves nothing.
    VertexBufferDescription ringDescription;
    ringDescription.vertexType = 1;
    ringDescription.count = 1000;
    ringDescription.kind = VertexBuffer::kDynamic;
    // The core's record and this layer's record are separate objects. VerticesOf leads from the
    // first to the second, where the device buffer is found.
    VertexBufferDesc* ring = device.CreateVertexBuffer(MemoryTag::Mesh, ringDescription);
    ASSERT_NE(ring, nullptr);
    ID3D11Buffer* ringBuffer = Dx11BufferRecords::VerticesOf(ring)->device.buffer;
    EXPECT_EQ(DescOf(ringBuffer).Usage, D3D11_USAGE_DYNAMIC);
    const u32 starts[3] = {0, 400, 0};
    const u32 maps[3] = {D3D11_MAP_WRITE_DISCARD, D3D11_MAP_WRITE_NO_OVERWRITE, D3D11_MAP_WRITE_DISCARD};
    for (u32 i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        u32 first = 99;
        u8* data = static_cast<u8*>(device.LockRing(*ring, 400, first));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(first, starts[i]);
        EXPECT_EQ(data, ringBuffer->Bytes().data() + starts[i] * Stride(1));
        EXPECT_EQ(ringBuffer->lastMapType, maps[i]);
        device.UnlockVertices(*ring);
    }
    u32 first = 99;
    EXPECT_EQ(device.LockRing(*ring, 1001, first), nullptr);
    // The third lock wrapped to 0 and took 400, so the next start is 400, and the refused lock of
    // 1001 leaves it there.
    EXPECT_EQ(ring->first, 400u);

    // Contents make an immutable buffer, which no lock maps; a range past the indices is refused.
    const u16 indices[6] = {0, 1, 2, 2, 1, 3};
    IndexBufferDescription indexDescription;
    indexDescription.is32 = 0;
    indexDescription.count = 6;
    indexDescription.data = indices;
    IndexBufferDesc* stored = device.CreateIndexBuffer(MemoryTag::Mesh, indexDescription);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(DescOf(Dx11BufferRecords::IndicesOf(stored)->device->buffer).Usage, D3D11_USAGE_IMMUTABLE);
    // Four indices from index 4 would end at 8 in a buffer of 6. The range is checked before the
    // device is asked, which is why no error is recorded.
    EXPECT_EQ(device.LockIndices(*stored, VertexBuffer::kLockDiscard, 4, 4), nullptr);
    EXPECT_TRUE(Gfx::Core::Get().Errors().empty());
    // This range fits, so the request does reach the device, and the refusal comes from there.
    EXPECT_EQ(device.LockIndices(*stored, VertexBuffer::kLockDiscard, 0, 6), nullptr);
    Gfx::Core::Get().ClearErrors(); // the device refused to map the immutable buffer

    // Declarations are records of this layer's, one for each set of streams.
    VertexDeclaration* declaration = device.GetStandardVertexDeclaration(1);
    ASSERT_NE(declaration, nullptr);
    EXPECT_EQ(declaration, device.GetStandardVertexDeclaration(1));
    // The core's declaration has no device object of its own on this layer. ForRecord finds the
    // matching declaration, the same one that type 1 gives.
    EXPECT_EQ(declaration->DeviceDeclaration(), nullptr);
    EXPECT_EQ(m_manager->VertexDeclarations().ForRecord(declaration), m_manager->VertexDeclarations().ForType(1));

    // A destroyed record's buffer goes with the second flush; the records still live when the
    // manager goes are freed with it (the fixture finds no object left).
    device.DestroyIndexBuffer(stored);
    // The pointer is taken by reference and set to null, so the caller keeps no handle to the
    // destroyed record.
    EXPECT_EQ(stored, nullptr);
    EXPECT_EQ(Buffers().WaitingBuffers(), 1u);
    // The first call leaves the buffer waiting and the second frees it, so both are needed for the
    // count to reach zero.
    device.FlushDestroyedBuffers();
    device.FlushDestroyedBuffers();
    EXPECT_EQ(Buffers().WaitingBuffers(), 0u);
    // The ring made at the start is the one vertex record left, and the manager frees it.
    EXPECT_EQ(m_manager->VertexRecords().Count(), 1u);

    // The device and the resource layer are unset before the previous graphics layer is put back,
    // so neither outlasts the layer it was made for.
    RenderDevice::Set(nullptr);
    DeviceResourceLayer::Set(nullptr);
    AppLayers::Get().graphics = previous;
}
} // namespace
