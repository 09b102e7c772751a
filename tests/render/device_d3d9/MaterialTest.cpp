/*
 * Checks how a Material turns its plain attributes into derived state (flags, pass masks, texture
 * slot mask, effective blend mode and shader class) and how it travels through the text format.
 * The derived state has to come out the same whether values arrive through setters or from a file,
 * and in whatever order the tests apply them. Expected masks are literal numbers, so a changed
 * rule shows up as a changed row. Later tests cover old attribute names, texture collection,
 * run-time registration, and materials that are embedded in another record or absent. Most tests
 * need just the shader registry; the registration test also starts and stops the resource system.
 */
#include "render/records/Material.h"

#include "reflection/ObjectAttributeValue.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "render/records/DeviceRsManager.h"
#include "render/records/ShaderCache.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "tests/render/device_d3d9/ManagerTest.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

namespace
{
// Fixture without a window or device, since the derived state is computed from the attributes and
// the registered shaders.
class MaterialTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Shader names are looked up among these registrations. An unregistered name still works
        // but gives other state: flags 0x4400 and slots 0x18F instead of RenderMesh's 0x6480 and
        // 0x183.
        ShaderCache::RegisterBuiltIns();
        RegisterGraphicsEnums();
    }
    void TearDown() override { ShaderCache::Shutdown(); }

    // Returns whether the text was read without errors. A file that cannot be opened gives empty
    // text, which is reported under its name; the check is an EXPECT because ASSERT cannot be used
    // in a function that returns a value.
    static bool ReadFile(const char* name, Material& material)
    {
        std::ifstream file(std::string(QUILL_SOURCE_DIR "/tests/render/device_d3d9/materials/") + name);
        // The extra parentheses around the first iterator keep this line from being parsed as a
        // function declaration.
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_FALSE(text.empty()) << name;
        TextInputDataStream in(text.c_str(), 0);
        AttributeValue<Material>::Read(in, material);
        return !in.HasErrors();
    }
    static std::string Write(const Material& material)
    {
        TextOutputDataStream out;
        AttributeValue<Material>::Write(out, material);
        // The text is copied into the returned string before the stream that produced it is
        // destroyed.
        return out.Finish().CStr();
    }
    // The attribute names a written material holds (the words directly before "=").
    static std::set<std::string> WrittenNames(const std::string& text)
    {
        std::set<std::string> names;
        // From each "=" it steps back over spaces and then over letters, digits and underscores.
        // In "Normal1Scale = 2;" end stops after the "e", begin at the "N", and "Normal1Scale" is
        // stored. The set keeps a repeated name once.
        for (size_t at = text.find('='); at != std::string::npos; at = text.find('=', at + 1))
        {
            size_t end = at;
            while (end > 0 && text[end - 1] == ' ')
                --end;
            size_t begin = end;
            // The cast to u8 matters because isalnum is undefined for negative char values.
            while (begin > 0 && (std::isalnum(u8(text[begin - 1])) || text[begin - 1] == '_'))
                --begin;
            names.insert(text.substr(begin, end - begin));
        }
        return names;
    }
};

// One row of the table: a change applied to a default material, and the six derived values
// expected from it.
struct DerivedCase
{
    const char* name;
    std::function<void(Material&)> set;
    // Rows fill these by position, so their order is part of the table. In slots, bit n stands for
    // texture slot n: 0x183 is slots 0, 1, 7 and 8, and 0x393 adds slots 4 and 9 for layer 1.
    u32 flags, passMask, alternate, slots, effectiveBlend, shaderClass;
};

TEST_F(MaterialTest, DerivedStateTable)
{
    // Rows sit on both sides of a limit. Layer strength 0.75 changes nothing while 0.7501 brings
    // in the layer's slots, and layer 2 gives 0x5A3, which adds slots 5 and 10. Transparency
    // 0.00001 counts as 0, which empties both pass masks. Blend mode 4 on RenderMesh ends with
    // effective mode 0, while mode 5 is kept. An empty shader name gives the RenderMesh row again,
    // unlike an unknown one.
    const DerivedCase cases[] = {
        {"default", [](Material&) {}, 0x6480, 0x201, 0x208, 0x183, 0, 0},
        {"transparency 0", [](Material& m) { m.SetTransparency(0.0f); }, 0x64A0, 0, 0, 0x183, 0, 0},
        {"transparency at eps", [](Material& m) { m.SetTransparency(0.00001f); }, 0x64A0, 0, 0, 0x183, 0, 0},
        {"translucent", [](Material& m) { m.SetTransparency(0.5f); }, 0x64A0, 0x208, 0x208, 0x183, 0, 0},
        {"alpha on RenderMesh", [](Material& m) { m.SetBlendMode(4); }, 0x6480, 0x202, 0x202, 0x183, 0, 0},
        {"additive keeps its mode", [](Material& m) { m.SetBlendMode(5); }, 0x6480, 0x202, 0x202, 0x183, 5, 0},
        {"binary alpha", [](Material& m) { m.SetBlendMode(2); }, 0x6480, 0xA00, 0x208, 0x183, 0, 0},
        {"layer 1 at 0.75", [](Material& m) { m.SetLayerStrength(1, 0.75f); }, 0x6480, 0x201, 0x208, 0x183, 0, 0},
        {"layer 1 above", [](Material& m) { m.SetLayerStrength(1, 0.7501f); }, 0x6480, 0x201, 0x208, 0x393, 0, 0},
        {"layer 2 above", [](Material& m) { m.SetLayerStrength(2, 0.8f); }, 0x6480, 0x201, 0x208, 0x5A3, 0, 0},
        {"environment at 0.6", [](Material& m) { m.SetEnvironmentMapIntensity(0.6f); }, 0x6480, 0x201, 0x208, 0x1C3,
         0, 0},
        {"unknown shader", [](Material& m) { m.SetShaderName("MyOwnEffect"); }, 0x4400, 0x201, 0x208, 0x18F, 0, 0},
        {"empty name is RenderMesh", [](Material& m) { m.SetShaderName(""); }, 0x6480, 0x201, 0x208, 0x183, 0, 0},
        {"light class", [](Material& m) { m.SetShaderName("RenderLight"); }, 0x4400, 0x004, 0x004, 0x18F, 0, 1},
        {"volume fog", [](Material& m) { m.SetShaderName("RenderSimpleVolumeFog"); }, 0x4600, 0x404, 0x404, 0x18F, 0,
         1},
        {"distort class", [](Material& m) { m.SetShaderName("RenderDistort"); }, 0x4000, 0x010, 0x010, 0x18F, 0, 3},
        {"stream class", [](Material& m) { m.SetShaderName("RenderStream"); }, 0x4000, 0x020, 0x020, 0x18F, 0, 4},
        {"ghost class", [](Material& m) { m.SetShaderName("RenderGhost"); }, 0x4400, 0x208, 0x208, 0x18F, 0, 2},
        {"hair blended", [](Material& m) { m.SetShaderName("RenderHair"), m.SetBlendMode(4); }, 0x6D00, 0x002, 0x002,
         0x18B, 0, 0},
        {"fur", [](Material& m) { m.SetShaderName("RenderFur"); }, 0x4C00, 0x201, 0x208, 0x18F, 0, 0},
        {"bloom without scene image",
         [](Material& m) { m.SetSceneImageStrength(0.0f), m.SetLightBloomStrength(1.0f); }, 0x6080, 0x040, 0x040,
         0x183, 0, 0},
        {"image process blocker", [](Material& m) { m.SetImageProcessBlocker(true); }, 0x6481, 0x301, 0x308, 0x183, 0,
         0},
    };
    for (const DerivedCase& c : cases)
    {
        // Adds the row's name to any failure below, which would otherwise show just two numbers.
        SCOPED_TRACE(c.name);
        // A new material for each row, so that no row inherits what an earlier one set.
        Material m;
        c.set(m);
        EXPECT_EQ(m.GetFlags(), c.flags);
        EXPECT_EQ(m.GetPassMask(), c.passMask);
        EXPECT_EQ(m.GetAlternatePassMask(), c.alternate);
        EXPECT_EQ(m.GetTextureSlotMask(), c.slots);
        EXPECT_EQ(m.GetEffectiveBlendMode(), c.effectiveBlend);
        EXPECT_EQ(m.GetShaderClass(), c.shaderClass);
    }
}

// A blend mode set in code after the other attributes gives the state a file gives, where the
// mode is read before the scene-image strength that recomputes everything.
TEST_F(MaterialTest, BlendModeSetLastRecomputesTheDerivedState)
{
    // Sets the mode first and the strength second, as a file does. The second material uses the
    // opposite order and has to end in the same state.
    Material fromFile;
    fromFile.SetBlendMode(2);
    fromFile.SetSceneImageStrength(1.0f);
    Material inCode;
    inCode.SetSceneImageStrength(1.0f);
    inCode.SetBlendMode(2);
    EXPECT_EQ(inCode.GetPassMask(), fromFile.GetPassMask());
    EXPECT_EQ(inCode.GetAlternatePassMask(), fromFile.GetAlternatePassMask());
    // Comparing the two materials alone would also pass if both were wrong in the same way, so the
    // value is pinned to the "binary alpha" row of the table.
    EXPECT_EQ(inCode.GetPassMask(), 0xA00u);
    // Going back to mode 0 has to restore the default mask 0x201, so the masks are computed anew
    // and not merely added to.
    inCode.SetBlendMode(0);
    EXPECT_EQ(inCode.GetPassMask(), 0x201u);
}

TEST_F(MaterialTest, MipConstantsAndSecondUV)
{
    Material m;
    // A constant is a base value divided by the slot's tiling. Tiling 0 cannot be divided by and
    // gives the largest float instead.
    m.SetTiling(0, 0.0f);
    m.SetTiling(1, 2.0f);
    float constants[Material::kSlotCount];
    m.GetMipConstants(constants);
    EXPECT_EQ(constants[0], 3.4028235e38f);
    EXPECT_EQ(constants[1], 4.8656852e-07f / 2.0f);
    // Slot 2 keeps its default tiling, so this is the undivided base value, twice the constant of
    // slot 1.
    EXPECT_EQ(constants[2], 4.8656852e-07f);
    // Slots 6, 7 and 8 have no mip constant and report 0.
    EXPECT_EQ(constants[6] + constants[7] + constants[8], 0.0f);
    // A count above the number of slots is cut down, not refused.
    m.SetMipConstants(constants, 20); // only the first 11 count
    u32 bits;
    // memcpy reads the float's bit pattern without breaking the aliasing rules. The key is its
    // upper 16 bits: slot 1 holds about 2.43e-07, whose bits begin with 0x3482, so the key is
    // 0x3482.
    std::memcpy(&bits, &constants[1], 4);
    EXPECT_EQ(m.GetMipConstantKey(1), u16(bits >> 16));

    m.SetSecondUV(9, true);
    m.SetSecondUV(6, true); // slot 6 has no second-UV bit
    // Bit n belongs to slot n, so slot 9 gives 0x200. The request for slot 6 leaves no trace,
    // neither in its own bit nor in another.
    EXPECT_EQ(m.GetSecondUVMask(), 1u << 9);
    // The same bit in float form: 1.0 when the slot uses the second UV set.
    EXPECT_EQ(m.GetSecondUVFloat(9), 1.0f);
    m.SetSecondUV(9, false);
    EXPECT_EQ(m.GetSecondUVMask(), 0u);
}
TEST_F(MaterialTest, AFileGivesTheDerivedStateOfItsFinalValuesAsTheSettersDo)
{
    Material fromFile;
    ASSERT_TRUE(ReadFile("Blended.Mtrl", fromFile));
    Material inCode;
    // The setters repeat the values of the file, with the blend mode last, so the result must not
    // depend on when the mode arrives.
    inCode.SetShaderName("RenderHair");
    inCode.SetTransparency(0.5f);
    inCode.SetSpecularReflectance(0, 0.25f);
    inCode.SetLayerStrength(1, 0.8f);
    inCode.SetEnvironmentMapIntensity(0.6f);
    inCode.SetFlag(Material::kFlagDoubleSided, true);
    inCode.SetBlendMode(kBLEND_Additive);

    EXPECT_STREQ(fromFile.GetShaderName(), "RenderHair");
    EXPECT_EQ(fromFile.GetBlendMode(), u32(kBLEND_Additive));
    EXPECT_EQ(fromFile.GetEffectiveBlendMode(), u32(kBLEND_Additive));
    EXPECT_EQ(fromFile.GetPassMask(), 0x002u); // blended; a blended hair material has no scene-image bit
    // The file's material is compared with the literals and the one built in code with both the
    // literals and the file's masks, so a failure tells which of the two paths went wrong.
    for (const Material* m : {&fromFile, &inCode})
    {
        EXPECT_EQ(m->GetFlags(), 0x6D28u);
        EXPECT_EQ(m->GetPassMask(), fromFile.GetPassMask());
        EXPECT_EQ(m->GetAlternatePassMask(), fromFile.GetAlternatePassMask());
        // The sum of three table rows: 0x18B for blended hair, 0x210 for layer 1 above 0.75 (slots
        // 4 and 9) and 0x40 for the environment map (slot 6) give 0x3DB.
        EXPECT_EQ(m->GetTextureSlotMask(), 0x3DBu);
    }
    // This blend, the second UV bit and the custom vector were not set in code above; they show
    // that the file's other attributes arrive too.
    EXPECT_EQ(fromFile.layerBlend[0], u8(kLBM_MaskedBlend));
    EXPECT_EQ(fromFile.GetSecondUVMask(), 1u << 4);
    EXPECT_EQ(fromFile.GetSecondUVFloat(4), 1.0f);
    EXPECT_EQ(fromFile.customVectors[1], vec4(1.0f, 2.0f, 3.0f, 4.0f));

    // Written back and read again: the same values and derived state.
    Material again;
    // Derived state has to survive the round trip, so the text must carry every attribute it is
    // computed from.
    const std::string written = Write(fromFile);
    TextInputDataStream in(written.c_str(), 0);
    AttributeValue<Material>::Read(in, again);
    ASSERT_FALSE(in.HasErrors());
    EXPECT_EQ(again.GetFlags(), fromFile.GetFlags());
    EXPECT_EQ(again.GetPassMask(), fromFile.GetPassMask());
    EXPECT_EQ(again.GetTextureSlotMask(), fromFile.GetTextureSlotMask());
    EXPECT_EQ(again.GetSecondUVMask(), fromFile.GetSecondUVMask());
    EXPECT_EQ(again.customVectors[1], fromFile.customVectors[1]);
}

TEST_F(MaterialTest, OldNamesAreReadIntoTheNewFieldsAndNeverWritten)
{
    Material m;
    ASSERT_TRUE(ReadFile("OldNames.Mtrl", m));
    // The old normal-map attributes end up in slot 2: its tiling, its scale, its layer-alpha flag
    // and bit 2 of the second-UV mask.
    EXPECT_EQ(m.GetTiling(2), 3.0f);
    EXPECT_EQ(m.normal1Scale, 2.0f);
    EXPECT_TRUE(m.GetFlags() & Material::kFlagNormal1UseLayerAlpha);
    EXPECT_EQ(m.GetSecondUVMask(), 1u << 2);

    const std::string written = Write(m);
    const std::set<std::string> names = WrittenNames(written);
    // The five old names still stand in the attribute list so that they can be read, but the
    // writer leaves them out. That is why the expected number of names is the list's count less 5.
    for (const char* old : {"NormalTexture", "NormalTiling", "NormalScale", "NormalMaskLayer1", "NormalSecondUV"})
        EXPECT_EQ(names.count(old), 0u) << old;
    // Every other attribute is written, defaults included, the two detail-normal fields among them.
    EXPECT_EQ(names.size(), Material::GetAttributes().Count() - 5);
    // These have to appear once a material is written, whether or not their value differs from the
    // default.
    for (const char* kept : {"Normal1Tiling", "Normal1Scale", "DetailNormalTiling", "DetailNormalScale",
                             "_MipConstants", "BlendMode", "ShaderName"})
        EXPECT_EQ(names.count(kept), 1u) << kept;

    // Reads the new names back, so values that came in under old names must be found again under
    // the current ones.
    Material again;
    TextInputDataStream in(written.c_str(), 0);
    AttributeValue<Material>::Read(in, again);
    ASSERT_FALSE(in.HasErrors());
    EXPECT_EQ(again.GetTiling(2), 3.0f);
    // The detail-normal pair has its own fields, and its 5 and 6 must not be mixed up with the
    // tiling 3 and scale 2 of the first normal map.
    EXPECT_EQ(again.detailNormalTiling, 5.0f);
    EXPECT_EQ(again.detailNormalScale, 6.0f);
    EXPECT_EQ(again.GetSecondUVMask(), 1u << 2);
    // The mip constants written come back as keys.
    float constants[Material::kSlotCount];
    // The constants come from the first material and the key from the one read back, so the check
    // covers writing and reading together.
    m.GetMipConstants(constants);
    u32 bits;
    std::memcpy(&bits, &constants[2], 4);
    EXPECT_EQ(again.GetMipConstantKey(2), u16(bits >> 16));
}

// The slots in use by default are 0, 1, 7 and 8: handles of other slots are collected only
// outside the mask, and an array gets nothing when no slot qualifies.
TEST_F(MaterialTest, TexturesAreCollectedInSlotOrderByTheSlotMask)
{
    Material m;
    Array<u32> inMask;
    Array<u32> outside;
    // A new material holds no handles, so neither call adds anything: slots without a texture are
    // skipped and add no null entry.
    m.CollectTextures(inMask);
    m.CollectTexturesOutsideMask(outside);
    EXPECT_EQ(inMask.Count(), 0u);
    EXPECT_EQ(outside.Count(), 0u);

    // Filled out of order on purpose. Row 100 + slot makes each handle tell its slot, so 100 then
    // 107 inside the mask and 102 then 110 outside it prove ascending slot order.
    for (u32 slot : {7u, 2u, 0u, 10u})
        m.textures[slot] = RsRef<Texture>(RsHandle::FromRow(100 + slot));
    // A value placed beforehand shows that collecting appends and does not clear the array.
    inMask.Add(1); // appended after what the array holds
    m.CollectTextures(inMask);
    m.CollectTexturesOutsideMask(outside);
    ASSERT_EQ(inMask.Count(), 3u);
    EXPECT_EQ(inMask[0], 1u);
    EXPECT_EQ(inMask[1], RsHandle::FromRow(100).GetWord());
    EXPECT_EQ(inMask[2], RsHandle::FromRow(107).GetWord());
    ASSERT_EQ(outside.Count(), 2u);
    EXPECT_EQ(outside[0], RsHandle::FromRow(102).GetWord());
    EXPECT_EQ(outside[1], RsHandle::FromRow(110).GetWord());

    // Layer 2 at full strength brings slots 5 and 10 into use; only 10 holds a handle.
    m.SetLayerStrength(2, 1.0f);
    Array<u32> withLayer;
    m.CollectTextures(withLayer);
    // Slots 0, 7 and 10. Slot 5 is now in the mask too but holds no handle, so it adds no entry,
    // and slot 2 is still outside the mask.
    ASSERT_EQ(withLayer.Count(), 3u);
    EXPECT_EQ(withLayer[2], RsHandle::FromRow(110).GetWord());
}

TEST_F(MaterialTest, AMaterialMadeAtRunTimeIsNamedByItsOwnRow)
{
    // Registering no material gives the null handle, here even before the resource system is
    // started.
    EXPECT_EQ(Material::Register(nullptr), RsHandleWord::kNull);
    StartResourceSystem(QUILL_DATA_DIR);
    Material made;
    made.SetShaderName("RenderSkyBox");
    const u32 handle = Material::Register(&made);
    ASSERT_TRUE(RsHandleWord::IsValid(handle));
    // The handle leads to the very object that was registered, not to a copy, so that object has
    // to live as long as its row.
    EXPECT_EQ(Material::Resolve(handle), &made);
    EXPECT_EQ(Material::Resolve(RsHandleWord::kNull), nullptr);
    // The material is a local, so its row is detached while the resource system still runs and
    // before the object goes out of scope.
    RuntimeRows::Detach(handle);
    StopResourceSystem();
    // After the stop, a once valid handle resolves to null instead of reaching into tables that
    // are gone.
    EXPECT_EQ(Material::Resolve(handle), nullptr); // no resource system
}

} // namespace

namespace
{
// A value that embeds a material it owns.
struct MaterialHolder : Object
{
    QUILL_RECORD(MaterialHolder)
public:
    // Has to be spelled out: declaring the copy constructor, even as deleted, suppresses the
    // implicit default constructor.
    MaterialHolder() = default;
    // A copy would share the look pointer, and both destructors would delete the same material.
    MaterialHolder(const MaterialHolder&) = delete;
    MaterialHolder& operator=(const MaterialHolder&) = delete;
    // Also frees a material that the text reader created, since reading a holder stores a new one
    // in look.
    ~MaterialHolder() { Memory::Delete(look); }

    Material* look = nullptr;
    s32 count = 0;
    static void DeclareAttributes(AttributeArray& list)
    {
        // The attribute is tied to the member's position and typed as a pointer, which is what
        // lets the text hold either a material block or nothing.
        list.Add(new ReferenceAttribute<Material*>("Look", false, QUILL_MEMBER_POSITION(MaterialHolder, look)));
        list.Add(new ReferenceAttribute<s32>("Count", false, QUILL_MEMBER_POSITION(MaterialHolder, count)));
    }
};
QUILL_RECORD_DEFINE(MaterialHolder, &MaterialHolder::DeclareAttributes)

std::string WriteHolder(const MaterialHolder& holder)
{
    TextOutputDataStream out;
    AttributeValue<MaterialHolder>::Write(out, holder);
    return out.Finish().CStr();
}

TEST_F(MaterialTest, AnEmbeddedMaterialWritesItsBlockOrTheNullValueAndReadsBackEqual)
{
    MaterialHolder none;
    // Follows look in the text, so reading 2 back shows that the reader continues properly after
    // the null value.
    none.count = 2;
    const std::string empty = WriteHolder(none);
    EXPECT_NE(empty.find("Look=;"), std::string::npos) << empty;
    MaterialHolder readNone;
    TextInputDataStream emptyIn(empty.c_str(), 0);
    AttributeValue<MaterialHolder>::Read(emptyIn, readNone);
    EXPECT_FALSE(emptyIn.HasErrors()) << emptyIn.GetLastMessage();
    EXPECT_EQ(readNone.look, nullptr);
    EXPECT_EQ(readNone.count, 2);

    MaterialHolder held;
    // Allocated with Memory::New to match the Memory::Delete in the holder's destructor.
    held.look = Memory::New<Material>(MemoryTag::Object);
    held.look->SetShaderName("RenderMesh");
    held.look->SetBlendMode(kBLEND_BinaryAlpha);
    held.look->diffuseColor = vec3(0.25f, 0.5f, 0.75f);
    const std::string text = WriteHolder(held);
    // A present material is written with its type name before the block, where an absent one
    // leaves nothing between "=" and ";".
    EXPECT_NE(text.find("Look=Material{"), std::string::npos) << text;
    MaterialHolder read;
    TextInputDataStream in(text.c_str(), 0);
    AttributeValue<MaterialHolder>::Read(in, read);
    ASSERT_FALSE(in.HasErrors()) << in.GetLastMessage();
    ASSERT_NE(read.look, nullptr);
    EXPECT_STREQ(read.look->GetShaderName(), "RenderMesh");
    EXPECT_EQ(read.look->GetBlendMode(), u32(kBLEND_BinaryAlpha));
    EXPECT_EQ(read.look->GetPassMask(), held.look->GetPassMask());
    EXPECT_EQ(read.look->diffuseColor.y, 0.5f);
    // Comparing the written texts covers every written attribute, beyond the few checked one by
    // one above.
    EXPECT_EQ(Write(*read.look), Write(*held.look));

    // A broken block fails the value with the reader's error.
    const char* broken = "MaterialHolder{Look=Material{DiffuseColor=<1,2;};}";
    MaterialHolder bad;
    TextInputDataStream badIn(broken, 0);
    // The colour stops after two numbers without its closing bracket. The error arises deep inside
    // the nested material and has to show on the stream of the outer read.
    AttributeValue<MaterialHolder>::Read(badIn, bad);
    EXPECT_TRUE(badIn.HasErrors());
}
} // namespace

namespace
{
// The material type's text reader and writer, as the descriptor registers them: no material writes
// the stream's null value, and that value reads back as no material, where a material's block reads
// back as a new material equal to the written one.
TEST_F(MaterialTest, TheMaterialTypesTextFormsWriteAndReadBackNoMaterialAsTheNullValue)
{
    Material written;
    written.SetShaderName("RenderDecal");
    written.diffuseColor = vec3(0.5f, 0.25f, 1.0f);
    // The casts give both entries the same pointer type, which the list in a range-based for
    // needs. The first pass runs with no material, the second with the one above.
    for (const Material* source : {static_cast<const Material*>(nullptr), static_cast<const Material*>(&written)})
    {
        TextOutputDataStream out;
        RsWriteRecord<Material>(source, out);
        const std::string text = out.Finish().CStr();
        // With a material the type name opens the text, at position 0; without one it must not
        // occur anywhere.
        EXPECT_EQ(text.find("Material"), source ? 0u : std::string::npos) << text;
        // The reader creates the object itself and stores its address here. Starting from null
        // lets the null value be told from a material.
        void* slot = nullptr;
        TextInputDataStream in(text.c_str(), 0);
        EXPECT_TRUE(RsReadRecord<Material>(&slot, in)) << text << in.GetLastMessage();
        auto* read = static_cast<Material*>(slot);
        // Both have to be null or both non-null. A mismatch ends the test before the pointer is
        // used.
        ASSERT_EQ(read != nullptr, source != nullptr) << text;
        if (!read)
            continue;
        EXPECT_EQ(Write(*read), Write(written));
        // The reader hands over ownership through an untyped pointer, so the caller ends the
        // object by hand: destructor first, while the memory is still there, then the block
        // itself.
        read->~Material();
        Memory::Free(read);
    }
}
} // namespace
