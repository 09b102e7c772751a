// The colour draw of a mesh on the Null device (each of its 8 subsets binding its material:
// about fifty shader variables, then the draw) beside the same bindings written as plain stores
// into a block of variables before the same draws. The setters compare before they store and
// mark only what changed, which the plain stores never do.

#include "app/LWApp.h"
#include "bench/PairedRun.h"
#include "platform/PlatformWindow.h"
#include "platform/gfx/D3D9Device.h"
#include "render/device_d3d9/EffectLibrary.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/device_d3d9/RenderContext.h"
#include "render/records/IndexBuffer.h"
#include "render/records/Material.h"
#include "render/records/Mesh.h"
#include "render/records/ShaderCache.h"
#include "render/records/VertexFormats.h"
#include "tools/FxPackWriter.h"

#include "bench/render/device_d3d9/NullDeviceWindow.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
// Times RenderContext::DrawMesh against hand-written binding and drawing of the same mesh.
// MeshFixture builds the device, loads the pack from MeshBenchPack and makes the materials and
// subsets once, and both sides of the pair then use them through SharedMesh. Our side makes one
// DrawMesh call per mesh draw; the peer walks the subsets itself, runs PlainBind for each and
// issues the geometry, technique and draw calls on the same context. PlainBind's values end in a
// local block and never reach the shader variables, so the peer pays for computing and storing
// them but not for the setters.
constexpr u32 kSubsets = 8;
// Eight subsets over four materials also change material between mesh draws: subset 7 uses
// material 3 and subset 0 of the next draw uses material 0.
constexpr u32 kMaterials = 4;
constexpr u32 kDrawsPerPass = 16;

// The mesh effect with the variables material binding writes, in registers c0 onwards.
FxPackWriter::Pack MeshBenchPack()
{
    static const char* const kVariables[] = {
        "g_mCamWorldToProject", "g_mCompressedToCamWorld", "g_vMapTilingVertex", "g_vMapTilingPixel",
        "g_vMapScaleFloats", "g_vDiffuseColor", "g_vSpecularReflectance", "g_vSpecularConstants", "g_vGloss",
        "g_vEnvironmentMapColor", "g_vRimLightColor", "g_vRimLightConstants", "g_vGlowColor",
        "g_vLayerStrengths", "g_vLayerBlendMode", "g_vSunLightDiffuseColor", "g_vFogColor", "g_vCustomVector1",
        "g_vCustomVector2", "g_vTransparencyFloats"};
    FxPackWriter::Pack pack;
    FxPackWriter::Shader vs;
    vs.label = "Bench/Mesh";
    u16 reg = 0;
    for (u16 i = 0; i < sizeof(kVariables) / sizeof(kVariables[0]); ++i)
    {
        // The two matrices take four registers each and the other 18 variables one each, giving c0
        // to c3, c4 to c7, then c8 to c25. Advancing reg by the same count keeps the ranges from
        // overlapping, so a matrix added to the list has to stay among the first entries and move
        // this limit.
        const u8 registers = i < 2 ? 4 : 1;
        pack.variables.push_back({kVariables[i], "", 1, registers});
        vs.constants.push_back({i, reg, 0xFFFF});
        reg = u16(reg + registers);
    }
    FxPackWriter::Shader ps;
    ps.label = "Bench/Mesh";
    pack.vertexShaders = {vs};
    pack.pixelShaders = {ps};
    pack.passes = {{"P0", 0, 0, FxPackWriter::DefaultStates()}};
    // The materials' SetShaderName and the benchmark's ShaderCache::Find use this same name, so a
    // rename has to change all three.
    pack.techniques.push_back({"RenderMesh", {}, 0, -1});
    return pack;
}

// Owns everything the benchmark draws with. The scene opened in the constructor stays open until
// the destructor, so the timed code never begins or ends one.
struct MeshFixture
{
    WindowRecord record;
    GraphicsManager* manager = nullptr;
    RenderContext* context = nullptr;
    Mesh* mesh = nullptr;
    Material materials[kMaterials];
    const Material* slots[kMaterials];
    MeshDrawParams params;
    mat4 transform;

    MeshFixture()
    {
        // Opening the window also switches the graphics core to Null mode, so it has to come
        // before the device is created.
        record.window = OpenNullDeviceWindow("MeshDrawBench");
        VertexFormats::Init();
        s32 width = 64, height = 64;
        manager = GraphicsManager::Create(width, height, GraphicsManager::kFlagDepthTarget, &record);
        std::vector<u8> bytes;
        FxPackWriter::Build(MeshBenchPack(), bytes);
        EffectLibrary* library = manager->GetDevice()->GetEffectLibrary();
        (void)library->LoadPack(bytes.data(), bytes.size(), "meshbench.fxo", manager->GetD3DDevice());
        // Techniques are registered from what the library holds, so the pack is loaded first.
        library->RegisterTechniques(*manager->GetDevice());
        context = manager->CreateRenderContext();
        context->BeginScene();
        context->SetRenderTarget(manager->GetBackBufferTexture(), manager->GetBackBufferDepth(), true);
        // The materials differ in red, specular and incandescence; material 2, for example, gets
        // 0.4, 0.5 and 2. The other fields keep equal values, so a change of material alters only
        // some of the variables.
        for (u32 i = 0; i < kMaterials; ++i)
        {
            materials[i].SetShaderName("RenderMesh");
            materials[i].diffuseColor = vec3(0.2f * float(i), 0.5f, 0.7f);
            materials[i].SetSpecularReflectance(0, 0.25f * float(i));
            materials[i].incandescence = float(i);
            slots[i] = &materials[i];
        }
        BuildMesh();
        params.transform = &transform;
        params.subsetMaterials = slots;
        params.subsetMaterialCount = kMaterials;
    }
    void BuildMesh()
    {
        mesh = manager->CreateMesh();
        const u32 stride = VertexFormats::Get(kVERTTYPE_Mesh_Compact)->Size();
        std::vector<u8> vertices(64 * stride, 1);
        std::vector<u16> indices;
        // The indices run 0 to 63 and then 0 to 31, which keeps each below the 64 vertices and
        // gives 96 / 3 = 32 triangles per subset.
        for (u16 i = 0; i < 96; ++i)
            indices.push_back(u16(i % 64));
        for (u32 s = 0; s < kSubsets; ++s)
        {
            VertexBufferDescription vb;
            vb.vertexType = kVERTTYPE_Mesh_Compact;
            vb.count = 64;
            vb.data = vertices.data();
            IndexBufferDescription ib;
            ib.is32 = 0;
            ib.count = 96;
            ib.data = indices.data();
            const Box3 box(vec3(-1.0f, -1.0f, -1.0f), vec3(1.0f, 1.0f, 1.0f));
            // Subset s draws with material s % 4, so every subset binds its material anew.
            MeshSubset* subset = mesh->AddSubset(box, Box3::GetBoundingSphere(box), &materials[s % kMaterials],
                                                 manager->CreateVertexBuffer(MemoryTag::Mesh, vb),
                                                 manager->CreateIndexBuffer(MemoryTag::Mesh, ib));
            subset->materialIndex = u8(s % kMaterials);
        }
    }
    ~MeshFixture()
    {
        // Teardown runs in reverse: the scene ends first, the mesh and context go back to the
        // manager that made them while it still exists, and SDL shuts down last.
        manager->EndScene();
        manager->DestroyMesh(mesh);
        manager->DestroyRenderContext(context);
        GraphicsManager::Destroy(manager);
        Platform::ShutdownSdl();
    }
    // params and slots point into this object's own members, so a copy would still refer to the
    // original, and its destructor would release the same mesh and manager again.
    MeshFixture(const MeshFixture&) = delete;
    MeshFixture& operator=(const MeshFixture&) = delete;
};

MeshFixture& SharedMesh()
{
    // Built on the first call and kept until the process exits, so repeated runs of the benchmark
    // function do not pay for the setup again.
    static MeshFixture s_fixture;
    return s_fixture;
}

// Fifty variables as four floats each, written whole every time.
struct PlainVariables
{
    float v[50][4];
};

float GammaChannel(float c)
{
    // A negative base with a fractional exponent gives NaN, so zero and below return 0. For
    // example, 0.5 becomes about 0.218.
    return c > 0.0f ? std::pow(c, 2.2f) : 0.0f;
}

// The peer: the values of the material binding computed from the same fields and stored plainly.
void PlainBind(PlainVariables& out, const Material& m)
{
    u32 k = 0;
    auto store = [&](float x, float y, float z, float w) {
        out.v[k][0] = x, out.v[k][1] = y, out.v[k][2] = z, out.v[k][3] = w;
        // The index wraps after the last of the 50 variables, and the closing loop relies on
        // reading 0 there as a full block.
        k = (k + 1) % 50;
    };
    for (u32 slot = 0; slot < 11; ++slot)
        store(m.GetTiling(slot), m.GetSecondUVFloat(slot), 0.0f, 0.0f);
    const vec3 diffuse = m.diffuseColor * m.diffuseIntensity;
    store(GammaChannel(diffuse.x), GammaChannel(diffuse.y), GammaChannel(diffuse.z), 0.0f);
    const float s = std::sqrt(std::max(m.GetSpecularAt<0>(), 0.0f));
    const float i = std::sqrt(std::max(m.incandescence / 8.0f, 0.0f));
    // The last component packs two values. The first is cut to sixteenths, with 15.999 keeping a
    // full 1.0 at step 15; the second adds at most 15/255, about 0.059, which stays below one step
    // of 0.0625. A specular of 0.25 gives s = 0.5 and step 7, or 0.4375; an incandescence of 1
    // adds about 0.021, for 0.458 in all.
    store(m.GetSpecularAt<0>(), m.GetSpecularAt<1>(), m.GetSpecularAt<2>(),
          std::floor(std::min(s, 1.0f) * 15.999f) * 0.0625f + std::min(i, 1.0f) * 15.0f / 255.0f);
    store(0.0f, 0.0f, m.fresnel, 0.0f);
    store(m.gloss[0], m.gloss[1], m.gloss[2], 0.0f);
    store(m.rimLightColor.x, m.rimLightColor.y, m.rimLightColor.z, m.rimLightWidth);
    store(0.0f, 0.0f, 0.0f, m.incandescence);
    for (const vec4& v : m.customVectors)
        store(v.x, v.y, v.z, v.w);
    // Fills the rest of the block, so each bind writes all 50 variables. This needs fewer than 50
    // stores before it: at exactly 50 it adds none, and beyond that the early ones are
    // overwritten.
    while (k != 0)
        store(m.GetTransparency(), 1.0f, 0.5f, float(k));
}

void BM_DrawMeshBindings(benchmark::State& state)
{
    MeshFixture& f = SharedMesh();
    PlainVariables plain{};
    // Every subset is built with 96 indices, so the first one's count serves them all.
    const u32 indexCount = f.mesh->Subsets()[0]->indexBuffer->count;
    PairedSide ours([&] {
        for (u32 d = 0; d < kDrawsPerPass; ++d)
            f.context->DrawMesh(*f.mesh, f.params);
    });
    PairedSide peer([&] {
        for (u32 d = 0; d < kDrawsPerPass; ++d)
            for (const MeshSubset* subset : f.mesh->Subsets())
            {
                PlainBind(plain, *f.slots[subset->materialIndex]);
                benchmark::DoNotOptimize(plain);
                f.context->BindGeometry(subset->vertexDeclaration, subset->vertexStreams[0], subset->indexBuffer);
                f.context->ApplyTechnique();
                f.context->DrawIndexedPrimitive(kPRIM_TriangleList, indexCount / 3, 0, subset->vertexCount, 0);
            }
    });
    // The peer calls ApplyTechnique without choosing a technique, so one is selected before either
    // side runs.
    f.context->SelectTechnique(ShaderCache::Find("RenderMesh"));
    // Both sides draw 16 x 8 = 128 subsets per pass, so the result is per subset draw.
    RunPaired(state, ours, peer, double(kDrawsPerPass * kSubsets));
}
} // namespace

BENCHMARK(BM_DrawMeshBindings)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
