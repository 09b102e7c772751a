/*
 * Builds effect packs in memory and checks which records EffectLibrary holds after loading them.
 * SmallPack gives a valid pack, a test changes one thing in it, Bytes turns it into file form and
 * Load hands it to a library. Loading merges: records of several packs share one set of tables,
 * where variables and sampler states meet by name and indices inside a pack are turned into
 * library indices. Entry 0 of the technique table is the empty one, so a lookup that answers 0 has
 * found nothing. Most tests pass no device and look at the tables alone; one makes a device to
 * check the shader objects and their release.
 */
#include "render/device_d3d9/EffectLibrary.h"

#include "render/records/ShaderVars.h"

#include "core/Log.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "tests/render/device_d3d9/TestWindow.h"
#include "tests/resources/PackFixture.h"
#include "tools/FxPackWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using Pack = FxPackWriter::Pack;

namespace
{
// A pack with one sampler, two variables, one shader of each stage and a technique of one pass.
Pack SmallPack(const std::string& prefix = "")
{
    // The prefix goes on the sampler, the labels and the technique but not on the variables, so
    // packs with different prefixes keep their own techniques and still share variables.
    Pack pack;
    pack.samplers.push_back({prefix + "s_Linear"});
    pack.variables.push_back({"g_mCamWorldToProject", "", 1, 4});
    pack.variables.push_back({"g_txAlbedo", prefix + "s_Linear", 2, 1});
    FxPackWriter::Shader vs;
    vs.label = prefix + "Blit/P0";
    // Binds variable 0, the camera matrix, from c0; its four registers fill c0 to c3. The pixel
    // shader's entry below binds variable 1, the texture, at stage 0 with sampler 0.
    vs.constants.push_back({0, 0, 0xFFFF});
    FxPackWriter::Shader ps;
    ps.label = prefix + "Blit/P0";
    ps.samplers.push_back({1, 0, 0});
    ps.samplerMask = 1;
    pack.vertexShaders.push_back(vs);
    pack.pixelShaders.push_back(ps);
    pack.passes.push_back({"P0", 0, 0, FxPackWriter::DefaultStates()});
    pack.techniques.push_back({prefix + "Blit", {}, 0, -1});
    return pack;
}

std::vector<u8> Bytes(const Pack& pack)
{
    std::vector<u8> bytes;
    FxPackWriter::Build(pack, bytes);
    return bytes;
}

// Passing the device is optional, for tests that need nothing but the library's tables.
bool Load(EffectLibrary& library, const std::vector<u8>& bytes, D3D9::IDirect3DDevice9* device = nullptr)
{
    return library.LoadPack(bytes.data(), bytes.size(), "test.fxo", device);
}

struct EdgeCase
{
    const char* name;
    std::function<std::vector<u8>()> make;
    bool loads;
    u32 techniques; // technique entries after loading, the empty one included
};

TEST(EffectLibraryTest, EdgePacksLoadOrAreSkippedWhole)
{
    // Apart from the first two, each case spoils a single thing, so a refusal can be traced to it.
    // The short header is 59 bytes, one less than the 60 a header takes. An empty pack is valid
    // and leaves just the empty technique.
    const EdgeCase cases[] = {
        {"zero blocks", [] { return Bytes(Pack{}); }, true, 1},
        {"small pack", [] { return Bytes(SmallPack()); }, true, 2},
        {"bad magic",
         [] {
             std::vector<u8> b = Bytes(SmallPack());
             b[0] = 'x';
             return b;
         },
         false, 1},
        {"version 5",
         [] {
             Pack p = SmallPack();
             p.version = 5;
             return Bytes(p);
         },
         false, 1},
        {"short header", [] { return std::vector<u8>(59, 0); }, false, 1},
        {"file shorter than its blocks",
         [] {
             // Dropping the last byte leaves a header whose blocks reach one byte past the end of
             // the file.
             std::vector<u8> b = Bytes(SmallPack());
             b.pop_back();
             return b;
         },
         false, 1},
        {"bytecode stream without its end",
         [] {
             Pack p = SmallPack();
             std::vector<u32> tokens = FxPackWriter::ShaderTokens(false, "Cut");
             // Removes the closing token from otherwise good bytecode; rawBytecode then stands in
             // for the bytecode the writer would have made.
             tokens.pop_back();
             p.vertexShaders[0].rawBytecode.assign(reinterpret_cast<u8*>(tokens.data()),
                                                   reinterpret_cast<u8*>(tokens.data() + tokens.size()));
             return Bytes(p);
         },
         false, 1},
        {"string offset outside the pool",
         [] {
             std::vector<u8> b = Bytes(SmallPack());
             // 60 bytes of header and one 48-byte sampler record come before the first variable.
             // Byte 3 is the high byte of its name offset, so the offset lands far behind the
             // string pool.
             b[60 + 48 + 3] = 0x7F; // the first variable's name offset
             return b;
         },
         false, 1},
        {"constant binding past 256 registers",
         [] {
             Pack p = SmallPack();
             // The variable takes 4 registers, so 253 would reach 256 while the last valid one is
             // 255; 252 is the highest start that fits.
             p.vertexShaders[0].constants[0].reg = 253; // 4 registers from 253
             return Bytes(p);
         },
         false, 1},
        {"sampler binding past stage 15",
         [] {
             Pack p = SmallPack();
             // Stages run from 0 to 15, so 16 is the first one out of range.
             p.pixelShaders[0].samplers[0].reg = 16;
             return Bytes(p);
         },
         false, 1},
        {"binding of variable 9 of 2",
         [] {
             Pack p = SmallPack();
             p.vertexShaders[0].constants[0].variable = 9;
             return Bytes(p);
         },
         false, 1},
        {"pass naming shader 3 of 1",
         [] {
             Pack p = SmallPack();
             p.passes[0].pixelShader = 3;
             return Bytes(p);
         },
         false, 1},
        {"technique of 2^32 passes",
         [] {
             Pack p = SmallPack();
             // 32 switches would mean 1 << 32 passes, more than a 32-bit count can hold, so the
             // pack must be refused and the count not allowed to wrap to something small.
             p.techniques[0].switchCountOverride = 32;
             return Bytes(p);
         },
         false, 1},
        {"technique of 2 switches over 1 pass",
         [] {
             Pack p = SmallPack();
             // Two switches have four combinations and need four passes; the pack has one, so
             // selecting by bits would run past the list.
             p.techniques[0].switches = {"g_bA", "g_bB"};
             return Bytes(p);
         },
         false, 1},
    };
    for (const EdgeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new library for every case, so the counts below come from this pack alone.
        EffectLibrary library;
        EXPECT_EQ(Load(library, c.make()), c.loads);
        EXPECT_EQ(library.Techniques().Count(), c.techniques);
        if (!c.loads)
        {
            // A refused pack must leave nothing behind, not even the variables and samplers that
            // were fine and stand before the damaged part.
            EXPECT_EQ(library.Variables().Count(), 0u);
            EXPECT_EQ(library.SamplerStates().Count(), 0u);
        }
    }
}

// A log sink: `user` is the vector given to AddSink, and the line is stored as a string of its
// own. The other two arguments are not needed.
void KeepLine(void* user, u32, s32, const char* line)
{
    static_cast<std::vector<std::string>*>(user)->push_back(line);
}

TEST(EffectLibraryTest, ABadPackIsSkippedWithALineNamingItAndTheOthersStillLoad)
{
    std::vector<std::string> lines;
    Log::Get().AddSink(&KeepLine, &lines);
    std::vector<u8> bad = Bytes(SmallPack("b"));
    bad[4] = 5;
    EffectLibrary library;
    // The pack is built twice in one call, once for its data and once for its size. Both
    // temporaries last until the call returns, and equal input gives equal length.
    EXPECT_TRUE(library.LoadPack(Bytes(SmallPack("a")).data(), Bytes(SmallPack("a")).size(), "a.fxo", nullptr));
    EXPECT_FALSE(library.LoadPack(bad.data(), bad.size(), "Win/Shaders/bad.fxo", nullptr));
    EXPECT_TRUE(library.LoadPack(Bytes(SmallPack("c")).data(), Bytes(SmallPack("c")).size(), "c.fxo", nullptr));
    // The sink points at a local vector, so it must be gone before the test ends. RemoveSink takes
    // the user pointer first, the reverse of AddSink.
    Log::Get().RemoveSink(&lines, &KeepLine);
    EXPECT_NE(library.FindTechnique("aBlit"), 0u);
    EXPECT_EQ(library.FindTechnique("bBlit"), 0u);
    EXPECT_NE(library.FindTechnique("cBlit"), 0u);
    // Pack a owns variant 0 and the refused pack took none, so c's single pass follows directly at
    // 1.
    EXPECT_EQ(library.Techniques()[library.FindTechnique("cBlit")].firstVariant, 1u);
    bool named = false;
    for (const std::string& line : lines)
        named = named || line.find("Win/Shaders/bad.fxo") != std::string::npos;
    EXPECT_TRUE(named);
}

// The packs are raw-file resources: from a mounted pack by their name or by the disc name under
// d:\, or loose under the data root; they merge in the order of the list, and their rows are let go.
TEST(EffectLibraryTest, PacksLoadAsResourceRowsInListOrder)
{
    auto text = [](const char* prefix)
    {
        const std::vector<u8> bytes = Bytes(SmallPack(prefix));
        // Built from iterators and not from a C string, because the pack's binary data can contain
        // zero bytes.
        return std::string(bytes.begin(), bytes.end());
    };
    TempFolder root;
    PackWriter writer;
    writer.Add(MakeEntry("Win/Shaders/a.fxo", "Blob", text("a")));
    writer.Add(MakeEntry("d:\\Win/Shaders/b.fxo", "Blob", text("b")));
    root.Put("Win/Shaders/c.fxo", text("c"));
    StartResourcesOverPack(root, writer);
    Rs_InstanceMgr::Get()->GetIoMgr()->Start();
    Rs_InstanceMgr::Get()->StartThread();

    // The list order differs from the order in which the files were stored, and the second path
    // does not exist. The result must follow the list, c, a, b, with the missing one skipped: 3
    // packs loaded, and 4 techniques with the empty one.
    const char* const paths[] = {"Win/Shaders/c.fxo", "Win/Shaders/missing.fxo", "Win/Shaders/a.fxo",
                                 "Win/Shaders/b.fxo"};
    EffectLibrary library;
    EXPECT_EQ(library.LoadPacks(paths, 4, nullptr), 3u);
    ASSERT_EQ(library.Techniques().Count(), 4u);
    EXPECT_STREQ(library.Techniques()[1].name.CStr(), "cBlit");
    EXPECT_STREQ(library.Techniques()[2].name.CStr(), "aBlit");
    EXPECT_STREQ(library.Techniques()[3].name.CStr(), "bBlit");
    for (const char* name : {"Win/Shaders/a.fxo", "d:\\Win/Shaders/b.fxo", "Win/Shaders/c.fxo"})
        EXPECT_FALSE(RsHandleWord::IsLoaded(RsHandleWord::FromName(name, &Rs_BuiltinType(RsBuiltinType::Blob))))
            << name;

    Rs_Shutdown();
    // The data root is a setting of the whole process, so it must not stay on the temporary folder
    // when later tests run.
    File::SetRoot(File::kDataRoot, "");
}

TEST(EffectLibraryTest, TheVariableWithMoreRegistersWinsInEitherOrder)
{
    // Both orders are needed: with the larger variable first, the later pack must not shrink it to
    // 1; with the smaller first, it must grow to 4.
    for (bool fourFirst : {false, true})
    {
        SCOPED_TRACE(fourFirst);
        Pack one;
        one.variables.push_back({"g_vShared", "", 1, 1});
        Pack four;
        four.variables.push_back({"g_vShared", "", 1, 4});
        EffectLibrary library;
        ASSERT_TRUE(Load(library, Bytes(fourFirst ? four : one)));
        ASSERT_TRUE(Load(library, Bytes(fourFirst ? one : four)));
        ASSERT_EQ(library.Variables().Count(), 1u);
        EXPECT_EQ(library.Variables()[0].registers, 4u);
    }
}

TEST(EffectLibraryTest, TheFirstSamplerStateOfANameWinsAndTexturesFindTheirs)
{
    Pack first = SmallPack();
    first.samplers[0].mag = 1;
    Pack second = SmallPack();
    second.samplers[0].mag = 3;
    second.samplers.push_back({"s_Point"});
    EffectLibrary library;
    ASSERT_TRUE(Load(library, Bytes(first)));
    ASSERT_TRUE(Load(library, Bytes(second)));
    // s_Linear is in both packs and counts once; s_Point is new. The second pack's mag of 3 is
    // dropped in favour of the first pack's 1.
    ASSERT_EQ(library.SamplerStates().Count(), 2u);
    EXPECT_EQ(library.SamplerStates()[0].mag, 1u);
    const s32 texture = library.FindVariable("g_txAlbedo");
    ASSERT_GE(texture, 0);
    EXPECT_EQ(library.Variables()[u32(texture)].samplerState, 0);
    // The second pack's bindings name the library's records.
    const EffectBinding& binding = library.Bindings(kPixelSamplers)[1];
    EXPECT_EQ(binding.variable, u16(texture));
    EXPECT_EQ(binding.samplerState, 0u);
    // Techniques are not merged by name: both packs' Blit entries stay, next to the empty one, and
    // the second begins at variant 1.
    EXPECT_EQ(library.Techniques().Count(), 3u);
    EXPECT_EQ(library.Techniques()[2].firstVariant, 1u);
}

TEST(EffectLibraryTest, ThreeSwitchesOwnEightPassesSelectedByTheirBits)
{
    Pack pack = SmallPack();
    pack.passes.clear();
    // Nine passes for eight combinations: the technique starts at pass 1 and owns passes 1 to 8,
    // exactly up to the end of the list.
    for (int i = 0; i < 9; ++i)
        pack.passes.push_back({"P" + std::to_string(i), 0, 0, FxPackWriter::DefaultStates()});
    pack.techniques[0] = {"Switched", {"g_bA", "g_bB", "g_bC"}, 1, -1};
    EffectLibrary library;
    // Loaded first so that the pack's pass numbers and the library's differ: its one variant
    // pushes Switched's first pass from 1 to 2.
    ASSERT_TRUE(Load(library, Bytes(SmallPack("x"))));
    ASSERT_TRUE(Load(library, Bytes(pack)));
    const u32 technique = library.FindTechnique("Switched");
    ASSERT_NE(technique, 0u);
    EXPECT_EQ(library.Techniques()[technique].switchCount, 3u);
    EXPECT_EQ(library.Techniques()[technique].switchNames[2], String("g_bC"));
    // Bit 0 belongs to the first switch, g_bA. 0b101 is 5, so the sixth of the technique's passes
    // is chosen.
    const EffectPassVariant* variant = library.SelectVariant(technique, 0b101); // (true, false, true)
    ASSERT_NE(variant, nullptr);
    EXPECT_EQ(variant->name, String("P6")); // first pass 1, then + 5
    EXPECT_EQ(library.SelectVariant(0, 0), nullptr);
}

TEST(EffectLibraryTest, APassWithoutBytecodeHasANullShaderAndShadersCarryTheirLabels)
{
    TestWindow window("FxTest");
    D3D9::IDirect3D9* d3d = nullptr;
    D3D9::IDirect3DDevice9* device = window.CreateDevice(d3d);
    ASSERT_NE(device, nullptr);
    {
        Pack pack = SmallPack();
        // A second pixel shader record without bytecode. The pass that names it reuses vertex
        // shader 0, so it loads with a vertex shader and a null pixel shader.
        pack.pixelShaders.push_back({});
        pack.pixelShaders.back().hasBytecode = false;
        pack.passes.push_back({"NoPixels", 0, 1, FxPackWriter::DefaultStates()});
        pack.techniques.push_back({"VertexOnly", {}, 1, -1});
        EffectLibrary library;
        ASSERT_TRUE(Load(library, Bytes(pack), device));
        const EffectPassVariant* full = library.SelectVariant(library.FindTechnique("Blit"), 0);
        const EffectPassVariant* vertexOnly = library.SelectVariant(library.FindTechnique("VertexOnly"), 0);
        ASSERT_NE(full->pixelShader, nullptr);
        EXPECT_EQ(full->pixelShader->Label(), "Blit/P0");
        EXPECT_EQ(full->pixelSamplerMask, 1u);
        EXPECT_EQ(vertexOnly->pixelShader, nullptr);
        EXPECT_NE(vertexOnly->vertexShader, nullptr);
        // Two pixel shader records but one live object, as the record without bytecode makes none.
        EXPECT_EQ(Gfx::Core::Get().LiveCount(Gfx::ObjectType::PixelShader), 1u);
    }
    EXPECT_EQ(Gfx::Core::Get().LiveCount(Gfx::ObjectType::PixelShader), 0u); // released with the library
    // The inner block has already destroyed the library, whose shaders belong to this device; the
    // device and then the Direct3D object are released after it.
    device->Release();
    d3d->Release();
}

TEST(EffectLibraryTest, ShaderVarsRowsAndPackVariablesBindToThem)
{
    struct Telling
    {
        const char* name;
        u32 index;
        u8 type;
        u16 offset;
        u16 size;
    };
    // Samples from across the table, so a row added or lost shifts the indices and offsets after
    // it. Neighbours agree: g_avSkinningMatrices covers 96 registers of 16 bytes, 1536, and 664 +
    // 1536 is 2200, where g_bSkinning starts. g_bCelShaded takes its index and offset from the
    // table, so its entry really checks the type, float despite the name's g_b, and the size.
    const Telling rows[] = {
        {"g_mCamWorldToProject", 0, ShaderVars::kFloat, 0, 64},  {"g_bSwizzleNormals", 22, ShaderVars::kBool, 504, 4},
        {"g_avSkinningMatrices", 28, ShaderVars::kFloat, 664, 1536}, {"g_bSkinning", 29, ShaderVars::kBool, 2200, 4},
        {"g_iQTMaterialCount", 36, ShaderVars::kInt, 2260, 4},   {"g_mCamWorldToBlend", 41, ShaderVars::kFloat, 2304, 64},
        {"g_eMaterialDebugType", 363, ShaderVars::kInt, 7308, 4}, {"g_txRampLight", 388, ShaderVars::kTexture, 7616, 4},
        {"g_txSourceA", 426, ShaderVars::kTexture, 7768, 4},     {"g_vClipPlane5", 474, ShaderVars::kFloat, 8032, 16},
        {"g_bCelShaded", u32(ShaderVars::Find("g_bCelShaded")), ShaderVars::kFloat, ShaderVars::Get(u32(ShaderVars::Find("g_bCelShaded")))->offset, 4},
    };
    for (const Telling& t : rows)
    {
        SCOPED_TRACE(t.name);
        ASSERT_EQ(ShaderVars::Find(t.name), s32(t.index));
        const ShaderVars::Row* row = ShaderVars::Get(t.index);
        EXPECT_EQ(row->index, t.index);
        EXPECT_EQ(row->type, t.type);
        EXPECT_EQ(row->offset, t.offset);
        EXPECT_EQ(row->size, t.size);
    }
    const ShaderVars::Row* last = ShaderVars::Get(ShaderVars::kCount - 1);
    // The last row ends exactly at the block's size; past the end, Get answers null, and an
    // unknown name gives -1.
    EXPECT_EQ(u32(last->offset + last->size), ShaderVars::kBlockSize);
    EXPECT_EQ(ShaderVars::Get(ShaderVars::kCount), nullptr);
    EXPECT_EQ(ShaderVars::Find("g_vNotARow"), -1);

    Pack pack = SmallPack();
    // A variable without a row is no reason to refuse the pack. It becomes variable 2 and is bound
    // at c4, right after the matrix in c0 to c3.
    pack.variables.push_back({"g_vNotARow", "", 1, 1});
    pack.vertexShaders[0].constants.push_back({2, 4, 0xFFFF});
    EffectLibrary library;
    ASSERT_TRUE(Load(library, Bytes(pack)));
    EXPECT_EQ(library.Variables()[0].row, 0);
    EXPECT_EQ(library.Variables()[2].row, -1);
    EXPECT_EQ(library.Bindings(kVertexConstants)[0].row, 0u);
    // The missing row is -1 in the signed field of the variable and 0xFFFF in the binding, so code
    // that reads a binding must test for 0xFFFF.
    EXPECT_EQ(library.Bindings(kVertexConstants)[1].row, 0xFFFFu);
}

TEST(EffectLibraryTest, TheTextFormMakesTheSamePack)
{
    // The text names variables and samplers where the binary form uses indices. The two numbers of
    // a pass are its vertex and pixel shader, w2=1 sets state word 2, and the technique's number
    // is its first pass.
    const char* text = "sampler s_Linear mag=2 aniso=16\n"
                       "variable g_mCamWorldToProject float 4\n"
                       "variable g_txAlbedo texture 1 s_Linear\n"
                       "vshader Blit/P0 c:g_mCamWorldToProject:0\n"
                       "pshader Blit/P0 s:g_txAlbedo:0:0\n"
                       "pass P0 0 0 w2=1\n"
                       "technique Blit 0\n";
    Pack pack;
    std::string error;
    ASSERT_TRUE(FxPackWriter::Parse(text, pack, error)) << error;
    EffectLibrary library;
    ASSERT_TRUE(Load(library, Bytes(pack)));
    EXPECT_EQ(library.SamplerStates()[0].anisotropy, 16u);
    EXPECT_EQ(library.Variants()[0].states[2], 1);
    EXPECT_EQ(library.Variants()[0].counts[kVertexConstants], 1u);
    Pack broken;
    EXPECT_FALSE(FxPackWriter::Parse("variable g_x matrix 4\n", broken, error));
    // rfind with position 0 matches at the start alone, so this asks for an error that begins with
    // the line number. `matrix` is not a type the parser knows.
    EXPECT_EQ(error.rfind("line 1", 0), 0u);
}
} // namespace
