/*
 * Takes a TerrainMaterial from text to object and back through its registered type descriptor,
 * then tries the same calls with no object at all. Reading, writing and freeing all go through the
 * descriptor that MaterialType returns, so the tests handle the object as a void pointer and cast
 * it only to look at fields.
 */
#include "terrain/TerrainMaterial.h"
#include "terrain/TerrainRsManagers.h"

#include "core/Memory.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsTypeDescriptor.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
const RsTypeDescriptor& MaterialType()
{
    // A function-local static is initialised once per process, so the types are registered on the
    // first call however many tests ask for the descriptor.
    static const bool s_registered = [] {
        Terrain_RegisterTypes();
        return true;
    }();
    (void)s_registered;
    return Rs_BuiltinType(RsBuiltinType::TerrainMaterial);
}

// Success and object are separate results: empty text gives ok == true with a null object, so
// callers check both. The caller owns the object and releases it with FreeMaterial.
void* ReadMaterialText(const std::string& text, bool& ok)
{
    void* object = nullptr;
    TextInputDataStream in(text.c_str(), int(text.size()));
    ok = MaterialType().reader(&object, in);
    return object;
}

void FreeMaterial(void* object)
{
    // A void pointer carries no type to delete, so the descriptor's manager destroys the object;
    // null is skipped.
    if (object)
        MaterialType().manager->Destroy(&MaterialType(), object);
}

// Missing attributes keep their initial values (white, normal scales 1, dirt); given ones are read.
TEST(TerrainMaterialTest, TextBlocksFillAMaterialOverItsInitialValues)
{
    ASSERT_NE(MaterialType().manager, nullptr);
    bool ok = false;
    void* object = ReadMaterialText("TerrainMaterial\n{\n    NormalScale = 2.5;\n}\n", ok);
    ASSERT_TRUE(ok);
    ASSERT_NE(object, nullptr);
    const TerrainMaterial& material = *static_cast<TerrainMaterial*>(object);
    // Exact comparison holds because 2.5 has an exact float representation.
    EXPECT_EQ(material.NormalScale, 2.5f);
    EXPECT_EQ(material.NormalLODScale, 1.0f);
    EXPECT_EQ(material.DiffuseColor.x, 1.0f);
    EXPECT_EQ(material.DiffuseColor.z, 1.0f);
    EXPECT_EQ(material.PhysicsMaterial, kPMT_Dirt);
    EXPECT_FALSE(material.DiffuseTexture.IsValid());
    EXPECT_EQ(MaterialType().manager->GetInstanceSize(&MaterialType(), object), 48u);

    // Written and read back: the same values, every attribute written.
    TextOutputDataStream out;
    MaterialType().writer(object, out);
    const std::string text = out.Finish().CStr();
    // The input named only NormalScale, so finding the other five keys proves that the writer also
    // emits attributes left at their initial values.
    for (const char* key : {"DiffuseTexture", "NormalTexture", "DiffuseColor", "NormalScale", "NormalLODScale",
                            "PhysicsMaterial"})
        EXPECT_NE(text.find(key), std::string::npos) << key << " in\n" << text;
    void* again = ReadMaterialText(text, ok);
    ASSERT_TRUE(ok) << text;
    EXPECT_EQ(static_cast<TerrainMaterial*>(again)->NormalScale, 2.5f);
    FreeMaterial(again);
    FreeMaterial(object);
}

TEST(TerrainMaterialTest, NullValueLeavesTheSlotEmpty)
{
    bool ok = false;
    void* object = ReadMaterialText("", ok);
    EXPECT_EQ(object, nullptr);
    EXPECT_TRUE(ok);
    TextOutputDataStream out;
    // The writer has to accept a null object and return.
    MaterialType().writer(nullptr, out);
}
} // namespace
