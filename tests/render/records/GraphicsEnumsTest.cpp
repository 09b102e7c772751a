/*
 * Looks up sample names of each listed enumeration by type, once from name to value and once back,
 * after RegisterGraphicsEnums has filled the registry. Registration comes first because the
 * lookups depend on it, and it runs a second time at the end to show that repeating it is
 * harmless.
 */
#include "render/records/GraphicsEnums.h"

#include "core/Enum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <typeinfo>

namespace
{
struct Expected
{
    // A typeid object lives until the program ends, so its address can be kept.
    const std::type_info* type;
    const char* name;
    s32 value;
};

TEST(GraphicsEnumsTest, EveryEnumerationRoundTripsNameAndValue)
{
    RegisterGraphicsEnums();
    // Rows with a plain number pin the value itself; rows that repeat the enumerator would still
    // pass if it were renumbered.
    const Expected cases[] = {
        {&typeid(TextureGeometry), "kTEXGEOM_Cubemap", kTEXGEOM_Cubemap},
        {&typeid(TextureFormat), "kTEXFMT_8888", kTEXFMT_8888},
        {&typeid(TextureFormat), "kTEXFMT_G8R8", 19},
        {&typeid(TextureFormat), "kTEXFMT_DXT5", 67},
        {&typeid(TextureFormat), "kTEXFMT_DXT5_xGxR", 84},
        {&typeid(BlendModes), "kBLEND_Min", 9},
        {&typeid(VertexFormatType), "kVERTTYPE_Mesh_Compact", 3},
        {&typeid(VertexFormatType), "kVERTTYPE_NONE", -1},
        {&typeid(LayerBlendMode), "kLBM_MaskedBlend", 1},
        {&typeid(ShaderVars::MaterialDebugType), "kMDT_None", 0},
        {&typeid(ShaderVars::ParticleBillboardOrientation), "BILLBOARDORIENTATION_FreeRotate", 8},
        {&typeid(ShaderVars::ParticleUVDisplacementType), "UVDISPLACEMENT_None", 0},
    };
    for (const Expected& c : cases)
    {
        SCOPED_TRACE(c.name);
        // -1 is also the expected value of kVERTTYPE_NONE, so for that row the ASSERT on the
        // return value is what proves the name was found.
        s32 value = -1;
        ASSERT_TRUE(Enum::TryGetValue(*c.type, c.name, value));
        EXPECT_EQ(value, c.value);
        EXPECT_STREQ(Enum::GetName(*c.type, c.value), c.name);
    }
    // Registering again adds nothing twice: every name still reads back one value.
    RegisterGraphicsEnums();
    EXPECT_STREQ(Enum::GetName(typeid(BlendModes), kBLEND_Alpha), "kBLEND_Alpha");
}
} // namespace
