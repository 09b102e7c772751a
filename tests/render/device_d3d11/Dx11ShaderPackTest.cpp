// Shader packs on the Direct3D 11 device: loading and checking packs, technique ids and the
// permutations their switches choose, refused packs, and the shaders, constants, samplers and
// textures a draw sends from the chosen permutation.

#include "render/device_d3d11/Dx11ShaderPack.h"
#include "core/Memory.h"
#include "render/device_d3d11/Dx11ShaderRegistry.h"
#include "render/records/ShaderCache.h"
#include "tools/Dx11PackWriter.h"
#include "tests/render/device_d3d11/Dx11TestDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>

namespace
{
using namespace D3D11;
using Pack = Dx11ShaderPack;
using Bytes = Dx11PackWriter::Bytes;

// A pack of two techniques: "QuillPackTestBlur" with three switches over eight permutations, and
// "QuillPackTestCopy" with none. Permutation i culls nothing when i is odd.
Dx11PackContents TestContents()
{
    // Index order matters throughout: permutations name shaders by index, techniques name their
    // first permutation, and shaders name samplers by index. The tests rely on these numbers, so
    // an entry inserted in front shifts what they expect.
    Dx11PackContents contents;
    D3D11_SAMPLER_DESC sampler;
    sampler.Filter = 0x15;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = 3;
    contents.samplers = {sampler, sampler, sampler, sampler};
    Dx11PackContents::Shader vertex;
    vertex.bytecode = "vs_blur";
    // Entries are name, byte offset and byte size. They are not in offset order: the screen size
    // fills bytes 16 to 31, the time bytes 0 to 3. The third name has no shader variable, so that
    // a pack with an unknown constant is shown to load all the same.
    vertex.constants = {{"g_vScreenSize", 16, 16}, {"g_fWorldTime", 0, 4}, {"g_notAVariable", 32, 4}};
    contents.vertexShaders = {vertex};
    Dx11PackContents::Shader wide;
    wide.bytecode = "ps_four";
    wide.samplers = {0, 1, 2, 3};
    // The last name is unknown on purpose. The draw test gives only g_txSourceA a texture, so slot
    // 1 covers a known but empty variable and slot 3 a name that resolves to nothing.
    wide.bindings = {"g_txSourceA", "g_txSourceB", "g_txSourceAPoint", "g_txNoSuchTexture"};
    Dx11PackContents::Shader narrow;
    narrow.bytecode = "ps_two";
    // Two samplers and one texture, fewer than the wide shader has, so switching from wide to
    // narrow leaves slots that must be cleared.
    narrow.samplers = {1, 0};
    narrow.bindings = {"g_txSourceB"};
    contents.pixelShaders = {wide, narrow};
    // Three switches give 2^3 = 8 permutations, indices 0 to 7. The ninth, index 8, belongs to the
    // technique without switches and is the one that uses the narrow pixel shader.
    for (u32 i = 0; i < 9; ++i)
    {
        Dx11PackContents::Permutation permutation;
        permutation.pixelShader = i == 8 ? 1 : 0;
        permutation.vertexType = i;
        // Bit 0 of the index is the first switch, g_bSkinning, so within the blur technique the
        // cull mode shows whether skinning was on when the permutation was chosen.
        if (i % 2)
            permutation.states.SetCullMode(Dx11RenderStateBlock::kCullNone);
        contents.permutations.push_back(permutation);
    }
    // Each entry is a name, the index of its first permutation and its switches. Switch order sets
    // the bit values: g_bSkinning adds 1, g_bRigidSkinning 2 and g_bSwizzleNormals 4.
    contents.techniques = {{"QuillPackTestBlur", 0, {"g_bSkinning", "g_bRigidSkinning", "g_bSwizzleNormals"}},
                       {"QuillPackTestCopy", 8, {}}};
    return contents;
}

// Technique ids come from the shader cache by name, not from the pack, which is why two packs can
// define the same technique and meet at one id.
u32 TechniqueId(const char* name)
{
    return ShaderCache::Get(name)->id;
}

// Feeds packs built in memory to the registry that the test device's manager owns, so that
// contexts of the same device draw from them.
class Dx11ShaderPackTest : public Dx11TestDevice
{
protected:
    Dx11ShaderRegistry& Registry() { return m_manager->Device().shaderPacks; }
    // The path opens no file here; it is the text that PathAt reports for the pack afterwards.
    bool Add(const Bytes& pack, const char* path = "DX11/Shaders/test.fxo")
    {
        return Registry().AddPack(pack.data(), pack.size(), path, Device());
    }
};

// Follows one pack from its bytes to lookups by technique id, then adds a second pack over it and
// unloads both.
TEST_F(Dx11ShaderPackTest, LoadsRecordsTechniquesAndSwitchedPermutations)
{
    Dx11PackWriter writer;
    ASSERT_TRUE(Add(writer.Write(TestContents())));
    EXPECT_EQ(Registry().PackCount(), 1u);
    EXPECT_STREQ(Registry().PathAt(0).CStr(), "DX11/Shaders/test.fxo");
    EXPECT_EQ(Registry().PermutationCount(), 9u);
    EXPECT_EQ(Gfx::Core::Get().LiveCount(Gfx::ObjectType::VertexShader), 1u);
    // Nine permutations share two pixel shaders, so one device object is made per shader record
    // and not per permutation.
    EXPECT_EQ(Gfx::Core::Get().LiveCount(Gfx::ObjectType::PixelShader), 2u);

    const u32 blurId = TechniqueId("QuillPackTestBlur");
    const u8* blur = Registry().FindTechnique(blurId);
    // An assertion that stops the test, because the reads below go through this pointer.
    ASSERT_NE(blur, nullptr);
    EXPECT_GE(blurId, ShaderCache::kBuiltInCount);
    // The count is one past the last id, the nearest value that has to be refused instead of read
    // from beyond the table.
    EXPECT_EQ(Registry().FindTechnique(Registry().TechniqueCount()), nullptr);
    EXPECT_EQ(s32(Pack::Word(blur, Pack::kTechniqueSwitchRows)), ShaderVars::Find("g_bSkinning"));
    // Switch rows are 4 bytes apart, so 3 * 4 reaches the fourth slot. The technique has three
    // switches, and -1 marks the slot as unused; the cast to s32 makes that readable from an
    // unsigned word.
    EXPECT_EQ(s32(Pack::Word(blur, Pack::kTechniqueSwitchRows + 3 * 4)), -1);

    // Switch i adds 2^i when its variable is set.
    struct Case
    {
        bool skinning, rigid, swizzle;
        u32 permutation;
    };
    // Worked through for the third case: skinning adds 1, rigid skinning nothing, swizzled normals
    // 4, which gives permutation 5. The registry index equals that sum only because this technique
    // starts at permutation 0 of the first pack.
    const Case cases[] = {
        {false, false, false, 0}, {false, true, false, 2}, {true, false, true, 5}, {true, true, true, 7}};
    for (const Case& c : cases)
    {
        Dx11ShaderVarBlock vars;
        const u32 on = 1;
        const u32 off = 0;
        // The last argument is a size in bytes, here one 32-bit word. Off is written as well as
        // on, so a case does not depend on what a new block holds.
        vars.SetWords(u32(ShaderVars::Find("g_bSkinning")), c.skinning ? &on : &off, 4);
        vars.SetWords(u32(ShaderVars::Find("g_bRigidSkinning")), c.rigid ? &on : &off, 4);
        vars.SetWords(u32(ShaderVars::Find("g_bSwizzleNormals")), c.swizzle ? &on : &off, 4);
        EXPECT_EQ(Dx11ShaderRegistry::SelectPermutation(blur, vars), Registry().PermutationAt(c.permutation))
            << c.permutation;
    }

    // Names resolve to table rows (-1 for names the table lacks); section 2 reads null.
    const u8* vertex =
        static_cast<const u8*>(Pack::Pointer(Registry().PermutationAt(0), Pack::kPermutationVertexShader));
    // The bytecode pointer no longer leads anywhere once the pack is loaded, while the shader
    // object made from it is reachable from the same record.
    EXPECT_EQ(Pack::Pointer(vertex, Pack::kShaderBytecode), nullptr);
    EXPECT_NE(Pack::Pointer(vertex, Pack::kVertexShaderObject), nullptr);
    // Records link by pointers that Pack::Pointer resolves: permutation, vertex shader, constant
    // buffer, then the array of variables in the order TestContents lists them.
    const u8* buffer = static_cast<const u8*>(Pack::Pointer(vertex, Pack::kShaderConstantBuffers));
    const u8* vars = static_cast<const u8*>(Pack::Pointer(buffer, Pack::kConstantBufferVars));
    EXPECT_EQ(Pack::Half(vars, Pack::kConstantVarRow), s16(ShaderVars::kScreenSize));
    // Two strides on is the third variable, g_notAVariable. The row is a signed half word, so -1
    // can stand for no row.
    EXPECT_EQ(Pack::Half(vars + 2 * Pack::kConstantVarStride, Pack::kConstantVarRow), -1);
    EXPECT_STREQ(static_cast<const char*>(Pack::Pointer(blur, Pack::kTechniqueName)), "QuillPackTestBlur");

    // A later pack that defines a technique again wins.
    Dx11PackContents again = TestContents();
    // Only the technique list is replaced. The nine permutations stay, so the second pack brings
    // the registry to 18, and its own start index 3 becomes 9 + 3 = 12 there.
    again.techniques = {{"QuillPackTestCopy", 3, {}}};
    ASSERT_TRUE(Add(writer.Write(again), "DX11/Shaders/workspace.fxo"));
    EXPECT_EQ(Registry().PermutationCount(), 18u);
    const u8* copy = Registry().FindTechnique(TechniqueId("QuillPackTestCopy"));
    EXPECT_EQ(Pack::Pointer(copy, Pack::kTechniquePermutations), Registry().PermutationAt(9 + 3));

    // Unloading releases the shader objects and empties the lookup. The id still exists as a
    // number, and looking it up must give null and not a pointer into a released pack.
    Registry().Unload();
    EXPECT_EQ(Registry().PackCount(), 0u);
    EXPECT_EQ(Gfx::Core::Get().LiveCount(Gfx::ObjectType::VertexShader), 0u);
    EXPECT_EQ(Registry().FindTechnique(blurId), nullptr);
}

// Damages a good pack in one place at a time and expects a refusal that leaves nothing behind,
// then loads the undamaged bytes into the same registry.
TEST_F(Dx11ShaderPackTest, RefusesDamagedPacksWholeAndKeepsLoadingOthers)
{
    Dx11PackWriter writer;
    const Bytes good = writer.Write(TestContents());
    // The writer reports where it placed these records as byte offsets into the pack. The lambdas
    // below capture them by value to aim their damage.
    const u32 relocs = writer.headerRelocTable;
    const u32 technique = writer.firstTechnique;
    const u32 shader = writer.firstVertexShader;
    struct Case
    {
        const char* name;
        std::function<void(Bytes&)> spoil;
    };
    // Several values sit right at a limit. The header size used as a relocation is the first
    // offset outside the block, four switches would need 2^4 = 16 permutations where the pack has
    // nine, and a size of ~0u becomes 0 in 32-bit arithmetic as soon as 1 is added.
    const Case cases[] = {
        {"one byte more than the size says", [](Bytes& b) { b.push_back(0); }},
        {"size field one short", [](Bytes& b) { Dx11PackWriter::Put(b, Pack::kTotalSize, u32(b.size() - 1)); }},
        {"magic", [](Bytes& b) { b[0] = 'x'; }},
        {"layout stamp", [](Bytes& b) { Dx11PackWriter::Put(b, 12, 0xC2FF6921); }},
        {"header block past the file", [](Bytes& b) { Dx11PackWriter::Put(b, Pack::kHeaderSize, u32(b.size() + 8)); }},
        {"relocation outside the header block",
         [relocs](Bytes& b) { Dx11PackWriter::Put(b, relocs, Dx11PackWriter::Get(b, Pack::kHeaderSize)); }},
        {"one slot relocated twice",
         [relocs](Bytes& b) { Dx11PackWriter::Put(b, relocs + 4, Dx11PackWriter::Get(b, relocs)); }},
        {"relocation table past the file", [](Bytes& b) { Dx11PackWriter::Put(b, Pack::kHeaderRelocCount, 1u << 28); }},
        {"technique name past section 1",
         [technique](Bytes& b) { Dx11PackWriter::Put(b, technique + Pack::kTechniqueName, 1u << 20); }},
        {"more switches than permutations",
         [technique](Bytes& b) { Dx11PackWriter::Put(b, technique + Pack::kTechniqueSwitchCount, 4); }},
        {"bytecode longer than section 2",
         [shader](Bytes& b) { Dx11PackWriter::Put(b, shader + Pack::kShaderBytecodeSize, 1u << 20); }},
        {"section 1 larger than it decompresses to", [](Bytes& b)
         { Dx11PackWriter::Put(b, Pack::kSection1Size, Dx11PackWriter::Get(b, Pack::kSection1Size) + 9); }},
        {"section 1 cut short", [](Bytes& b) { Dx11PackWriter::Put(b, Pack::kSection1Offset, u32(b.size() - 2)); }},
        {"section 1 sized one short of 4 GiB", [](Bytes& b) { Dx11PackWriter::Put(b, Pack::kSection1Size, ~0u); }},
        {"section 2 sized past what its bytes decompress to",
         [](Bytes& b) { Dx11PackWriter::Put(b, Pack::kSection2Size, 0xC0000000u); }},
        {"constant past the constant buffer",
         [shader](Bytes& b)
         {
             // The first variable record follows the buffer record the shader points to.
             const u32 buffer = Dx11PackWriter::Get(b, shader + Pack::kShaderConstantBuffers);
             const u32 vars = Dx11PackWriter::Get(b, buffer + Pack::kConstantBufferVars);
             // The start is still inside the buffer, but this variable is 16 bytes long and would
             // end 14 bytes past it. A check of the offset alone would accept it.
             Dx11PackWriter::Put(b, vars + Pack::kConstantVarOffset, Dx11Device::kConstantBufferBytes - 2);
         }},
    };
    // A damaged size must be refused before it is allocated, not by a failing allocation.
    static std::atomic<size_t> largestRequest;
    // The hook only watches: it notes the largest graphics request and lets it go ahead. The
    // lambda has no captures, which works because largestRequest has static storage.
    Memory::SetFailHook(
        [](size_t size, MemoryTag tag)
        {
            if (tag == MemoryTag::Graphics && size > largestRequest)
                largestRequest = size;
            return false;
        });
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new copy per case keeps damage from adding up, so a refusal is due to the one named
        // change.
        Bytes bad = good;
        c.spoil(bad);
        // Reset after the bytes are spoiled, so that the figure covers this call to Add.
        largestRequest = 0;
        EXPECT_FALSE(Add(bad));
        // One MiB lies far below the damaged section sizes, such as 0xC0000000, which is 3 GiB.
        // Reserving memory from such a field before checking it would show here even if the pack
        // were refused later.
        EXPECT_LT(largestRequest, size_t(1) << 20);
        EXPECT_EQ(Registry().PackCount(), 0u);
        // Zero states and zero vertex shaders mean that a refusal part way through loading also
        // gave back whatever had been made by then.
        EXPECT_EQ(Gfx::Core::Get().LiveCount(Gfx::ObjectType::State), 0u);
        EXPECT_EQ(Gfx::Core::Get().LiveCount(Gfx::ObjectType::VertexShader), 0u);
    }
    // The hook is set on Memory and not on the fixture, so it has to be removed here or it would
    // stay in place after this test.
    Memory::SetFailHook(nullptr);
    EXPECT_TRUE(Add(good));

    // The graphics manager's load goes through the data root; none of the packs exists here.
    EXPECT_EQ(Registry().LoadPacks(Dx11ShaderRegistry::kPackNames, 2, Device()), 0u);
    // The failed loads neither count as packs nor push out the one already there.
    EXPECT_EQ(Registry().PackCount(), 1u);
}

// Checks both halves of a draw: applying a technique picks the permutation from the variables, and
// the draw then sends what that permutation needs.
TEST_F(Dx11ShaderPackTest, DrawsSendTheChosenPermutation)
{
    Dx11PackWriter writer;
    ASSERT_TRUE(Add(writer.Write(TestContents())));
    ID3D11DeviceContext* immediate = Immediate();

    // Two textures to sample, and vertices to draw.
    D3D11_TEXTURE2D_DESC desc;
    desc.Width = desc.Height = 8;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    // The first texture is given to a variable and the second serves as the fallback, so their ids
    // tell which way a slot was filled.
    Dx11RenderContext::Texture textures[2];
    for (Dx11RenderContext::Texture& texture : textures)
    {
        ASSERT_EQ(Device()->CreateTexture2D(&desc, nullptr, &texture.texture), S_OK);
        ASSERT_EQ(Device()->CreateShaderResourceView(texture.texture, nullptr, &texture.shaderView), S_OK);
    }
    D3D11_BUFFER_DESC bufferDesc;
    bufferDesc.ByteWidth = 256;
    bufferDesc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    ID3D11Buffer* vertices = nullptr;
    ASSERT_EQ(Device()->CreateBuffer(&bufferDesc, nullptr, &vertices), S_OK);
    m_context->SetVertexStream(this, 0, vertices, 16, 0);

    // Without a technique nothing of the shaders is sent.
    m_context->SetTechnique(1u << 20);
    m_context->ApplyTechniqueState();
    m_context->DrawFullScreenTriangle();
    EXPECT_EQ(Gfx::Core::Get().Current().draws.back().pixelLabel, "");

    const u32 skinning = u32(ShaderVars::Find("g_bSkinning"));
    const u32 on = 1;
    // Variables that act as switches must be set before the technique state is applied, since that
    // is when the permutation is chosen. Skinning alone gives index 1, which is odd and therefore
    // culls nothing.
    m_context->Vars().SetWords(skinning, &on, 4);
    m_context->SetVector4(ShaderVars::kScreenSize, 1.0f, 2.0f, 3.0f, 4.0f);
    const float time = 7.5f;
    m_context->Vars().SetWords(13, &time, 4); // g_fWorldTime
    m_context->Vars().SetTexture(u32(ShaderVars::Find("g_txSourceA")), &textures[0]);
    m_manager->SetFallbackTexture(&textures[1]);
    m_context->SetTechnique(TechniqueId("QuillPackTestBlur"));
    m_context->ApplyTechniqueState();
    EXPECT_EQ(m_context->Permutation(), Registry().PermutationAt(1));
    EXPECT_EQ(m_context->WantedState().rasterizer.CullMode, u32(D3D11_CULL_NONE));
    m_context->DrawFullScreenTriangle();

    // A reference into the list of draws. The next draw can make the list grow and move, so its
    // last use has to come before that.
    const Gfx::DrawRecord& draw = Gfx::Core::Get().Current().draws.back();
    EXPECT_EQ(draw.vertexLabel, "vs_blur");
    EXPECT_EQ(draw.pixelLabel, "ps_four");
    EXPECT_EQ(immediate->BoundRasterizerState()->Description().CullMode, u32(D3D11_CULL_NONE));
    // The vertex constants: each variable at its offset in the one buffer.
    ID3D11Buffer* constants = immediate->BoundConstantBuffer(0, 0);
    ASSERT_EQ(constants, m_manager->Device().vertexConstants);
    // Eight floats are the first 32 bytes: the time at byte 0 is sent[0], and the screen size at
    // bytes 16 to 31 is sent[4] to sent[7]. The values are exact in binary, so they can be
    // compared for equality.
    float sent[8];
    std::memcpy(sent, constants->Bytes().data(), sizeof(sent));
    EXPECT_EQ(sent[0], 7.5f);
    EXPECT_EQ(sent[4], 1.0f);
    EXPECT_EQ(sent[7], 4.0f);
    EXPECT_EQ(immediate->BoundConstantBuffer(1, 0), nullptr); // the pixel shader has no constants
    // Textures in binding order; an empty variable and an unknown name take the fallback.
    EXPECT_EQ(draw.textures[0], textures[0].texture->Id());
    EXPECT_EQ(draw.textures[1], textures[1].texture->Id());
    EXPECT_EQ(draw.textures[3], textures[1].texture->Id());
    for (u32 slot = 0; slot < 4; ++slot)
        EXPECT_NE(immediate->BoundSampler(1, slot), nullptr) << slot;

    // Nothing changed: the next draw sends no shader, constant or texture again.
    const Gfx::Counters before = Gfx::Core::Get().Current().counters;
    m_context->DrawFullScreenTriangle();
    // This one is a reference to the live counters, while the earlier value is a copy that the
    // draw cannot change.
    const Gfx::Counters& after = Gfx::Core::Get().Current().counters;
    EXPECT_EQ(after.shaderCalls, before.shaderCalls);
    EXPECT_EQ(after.constantCalls, before.constantCalls);
    EXPECT_EQ(after.textureCalls, before.textureCalls);

    // A shader with two samplers after one with four clears slots 2 and 3.
    m_context->SetTechnique(TechniqueId("QuillPackTestCopy"));
    // Skinning is still on, but this technique has no switches, so its single permutation is
    // chosen whatever the variables hold.
    m_context->ApplyTechniqueState();
    m_context->DrawFullScreenTriangle();
    EXPECT_EQ(Gfx::Core::Get().Current().draws.back().pixelLabel, "ps_two");
    EXPECT_NE(immediate->BoundSampler(1, 1), nullptr);
    EXPECT_EQ(immediate->BoundSampler(1, 2), nullptr);
    EXPECT_EQ(immediate->BoundSampler(1, 3), nullptr);
    // The narrow shader binds one texture, so slot 1, which held the fallback, must be emptied
    // too.
    EXPECT_EQ(immediate->BoundResource(1, 1), nullptr);

    // New targets drop the permutation until a technique is applied again.
    m_context->SetRenderTargets(nullptr, nullptr, true);
    EXPECT_EQ(m_context->Permutation(), nullptr);

    // The manager and the context hold pointers to textures that live on this test's stack, so
    // both must let go before the function returns.
    m_manager->SetFallbackTexture(nullptr);
    m_context->ClearAllTextures();
    m_context->SetVertexStream(nullptr, 0, nullptr, 0, 0);
    // Sends the emptied stream to the device, so the buffer is no longer bound when its reference
    // is released.
    m_context->BindStreams();
    vertices->Release();
    for (Dx11RenderContext::Texture& texture : textures)
    {
        texture.shaderView->Release();
        texture.texture->Release();
    }
}
} // namespace
