/*
 * Takes a PhysicsMaterial through its text form and back, using the registered type descriptor's
 * reader, writer and manager. MaterialType supplies that descriptor, and ReadText and WriteText
 * wrap it so that the tests can chain them into round trips. Materials that the reader or Create
 * makes belong to the test, which returns them through the manager's Destroy.
 */
#include "physics/PhysicsMaterial.h"

#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsManager.h"
#include "resources/RsTypeDescriptor.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
const RsTypeDescriptor& MaterialType()
{
    // The initialiser of a function-local static runs once, on the first call, so the tests work
    // in any order or alone and register the type a single time.
    static const bool s_registered = []
    {
        Physics::RegisterMaterialEnums();
        PhysicsMaterial::RegisterResourceType();
        return true;
    }();
    (void)s_registered;
    return Rs_BuiltinType(RsBuiltinType::PhysicsMaterial);
}

// `object` goes in and out: the reader gets the address of the caller's slot and may fill it.
bool ReadText(const std::string& text, void*& object)
{
    TextInputDataStream in(text.c_str(), int(text.size()));
    return MaterialType().reader(&object, in);
}

std::string WriteText(const void* object)
{
    TextOutputDataStream out;
    MaterialType().writer(object, out);
    // The text is copied into the returned string before `out` is destroyed.
    return out.Finish().CStr();
}

TEST(PhysicsMaterialTest, AllFiveAttributesSurviveWritingAndReading)
{
    const RsTypeDescriptor& type = MaterialType();
    ASSERT_NE(type.manager, nullptr);
    EXPECT_EQ(PhysicsMaterial::GetAttributes().Count(), 5u);
    void* object = type.manager->Create(&type);
    ASSERT_NE(object, nullptr);
    auto& material = *static_cast<PhysicsMaterial*>(object);
    material.DebugColor = Color(0.25f, 0.5f, 0.75f, 1.0f);
    material.Density = 7.5f;
    material.Friction = 0.9f;
    material.Restitution = 0.125f;
    material.MaterialType = kPMT_Wood;

    const std::string text = WriteText(object);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // text begins with the type's name.
    EXPECT_EQ(text.rfind("PhysicsMaterial", 0), 0u) << text;
    for (const char* key : {"DebugColor", "Density", "Friction", "Restitution", "MaterialType", "kPMT_Wood"})
        EXPECT_NE(text.find(key), std::string::npos) << key << " in\n" << text;

    void* again = nullptr;
    ASSERT_TRUE(ReadText(text, again)) << text;
    ASSERT_NE(again, nullptr);
    const auto& read = *static_cast<PhysicsMaterial*>(again);
    EXPECT_EQ(read.DebugColor, material.DebugColor);
    EXPECT_EQ(read.Density, 7.5f);
    // Compared exactly on purpose: 0.9 has no exact binary form, so the text must carry enough
    // digits to give back the same float.
    EXPECT_EQ(read.Friction, 0.9f);
    EXPECT_EQ(read.Restitution, 0.125f);
    EXPECT_EQ(read.MaterialType, kPMT_Wood);
    EXPECT_EQ(type.manager->GetInstanceSize(&type, again), 32u);
    type.manager->Destroy(&type, again);
    type.manager->Destroy(&type, object);
}

// A block that leaves fields out keeps their initial values; a slot that already holds a
// material is read into and keeps its address.
TEST(PhysicsMaterialTest, BlocksReadIntoAnExistingMaterialAndLeaveMissingFieldsAlone)
{
    const RsTypeDescriptor& type = MaterialType();
    void* object = nullptr;
    ASSERT_TRUE(ReadText("PhysicsMaterial\n{\n    Friction = 0.25;\n}\n", object));
    ASSERT_NE(object, nullptr);
    auto* material = static_cast<PhysicsMaterial*>(object);
    EXPECT_EQ(material->Friction, 0.25f);
    EXPECT_EQ(material->Density, 1.0f);
    EXPECT_EQ(material->MaterialType, kPMT_Dirt);

    void* slot = object;
    ASSERT_TRUE(ReadText("PhysicsMaterial\n{\n    MaterialType = kPMT_Ice;\n}\n", slot));
    EXPECT_EQ(slot, object);
    EXPECT_EQ(material->MaterialType, kPMT_Ice);
    // Still the value from the first block; a reader that reset the material before the second one
    // would lose it.
    EXPECT_EQ(material->Friction, 0.25f);
    type.manager->Destroy(&type, object);
}

// Null has a text form of its own: what the writer makes of a null object must read back
// successfully and leave the slot null.
TEST(PhysicsMaterialTest, NullStaysNullBothWays)
{
    void* object = nullptr;
    EXPECT_TRUE(ReadText("", object));
    EXPECT_EQ(object, nullptr);
    void* back = nullptr;
    EXPECT_TRUE(ReadText(WriteText(nullptr), back));
    EXPECT_EQ(back, nullptr);
}
} // namespace
