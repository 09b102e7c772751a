/*
 * Checks how an AmbMeshDefinition travels between its text form, its attribute list and a live
 * object. The helpers go through the type descriptor: its reader makes the object from text, its
 * writer turns the object back into text, and its manager destroys it. Feeding written text back
 * to the reader shows a default that is lost on the way as a changed field. The last test reads an
 * AmbTileData through the same text streams.
 */
#include "terrain/ambient/AmbMeshDefinition.h"
#include "terrain/TerrainRsManagers.h"
#include "terrain/ambient/AmbTileData.h"

#include "reflection/Attribute.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsTypeDescriptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// The lambda that initialises the static runs on the first call only, so the terrain types are
// registered before the descriptor is looked up.
const RsTypeDescriptor& DefinitionType()
{
    static const bool s_registered = []
    {
        Terrain_RegisterTypes();
        return true;
    }();
    (void)s_registered;
    return Rs_BuiltinType(RsBuiltinType::AmbMeshDefinition);
}

// The reader gets the address of a null pointer and stores the object it makes there. A failed
// expectation does not stop the test, so callers assert that the result is not null before using
// it, and free it with FreeDefinition.
AmbMeshDefinition* ReadDefinition(const std::string& text)
{
    void* object = nullptr;
    TextInputDataStream in(text.c_str(), int(text.size()));
    EXPECT_TRUE(DefinitionType().reader(&object, in)) << text << in.GetLastMessage();
    return static_cast<AmbMeshDefinition*>(object);
}

std::string WriteDefinition(const AmbMeshDefinition* definition)
{
    TextOutputDataStream out;
    DefinitionType().writer(definition, out);
    return out.Finish().CStr();
}

void FreeDefinition(AmbMeshDefinition* definition)
{
    if (definition)
        DefinitionType().manager->Destroy(&DefinitionType(), definition);
}

TEST(AmbMeshDefinitionTest, DefaultsRoundTripWithoutTheMeshViews)
{
    AmbMeshDefinition* definition = ReadDefinition("AmbMeshDefinition\n{\n}\n");
    ASSERT_NE(definition, nullptr);
    const std::string text = WriteDefinition(definition);
    // Keys follow the block's brace or the previous value's semicolon.
    auto hasKey = [&text](const char* key)
    {
        // The leading delimiter matters: "Mesh1=" is also the tail of "_NonMagicalMesh1=", so a
        // search for the bare key would find a view in text that has only the slot.
        return text.find(std::string("{") + key + "=") != std::string::npos ||
               text.find(std::string(";") + key + "=") != std::string::npos;
    };
    for (const char* view : {"Mesh", "Mesh1", "Mesh2"})
        EXPECT_FALSE(hasKey(view)) << view << " in\n" << text;
    for (const char* slot : {"_NonMagicalMesh", "_NonMagicalMesh1", "MeshFreq", "HeightScale3", "HasWindResponse"})
        EXPECT_TRUE(hasKey(slot)) << slot << " in\n" << text;
    AmbMeshDefinition* again = ReadDefinition(text);
    ASSERT_NE(again, nullptr);
    const u8 frequencies[4] = {1, 1, 1, 0};
    for (const AmbMeshDefinition* d : {definition, again})
    {
        EXPECT_EQ(0, std::memcmp(d->MeshFreq, frequencies, 4));
        EXPECT_EQ(d->DensityMax, 1.0f);
        EXPECT_EQ(d->FadeDistance, 50.0f);
        EXPECT_EQ(d->FadeRange, 20.0f);
        EXPECT_EQ(d->HeightScale[3], 1.0f);
        EXPECT_EQ(d->TextureFreq[2], 0.0f);
        EXPECT_FALSE(d->HasWindResponse[0]);
        EXPECT_FALSE(d->NonMagicalMesh[2].IsValid());
    }
    EXPECT_EQ(DefinitionType().manager->GetInstanceSize(&DefinitionType(), again), 96u);
    FreeDefinition(again);
    FreeDefinition(definition);
}

// Five values meet four slots: 3, 2 and 1 fill the first three, and slot 3 ends with 5, the last
// value, not with 0. A list shorter than its array leaves the remaining slots at their defaults,
// and a numbered key such as HeightScale2 sets one slot alone.
TEST(AmbMeshDefinitionTest, FixedListsKeepSurplusValuesInTheLastSlot)
{
    AmbMeshDefinition* definition =
        ReadDefinition("AmbMeshDefinition\n{\n\tMeshFreq = [3, 2, 1, 0, 5];\n\tMeshAOInfluence = [0.5];\n"
                       "\tHeightScale2 = 4;\n}\n");
    ASSERT_NE(definition, nullptr);
    const u8 frequencies[4] = {3, 2, 1, 5};
    EXPECT_EQ(0, std::memcmp(definition->MeshFreq, frequencies, 4));
    EXPECT_EQ(definition->MeshAOInfluence[0], 0.5f);
    EXPECT_EQ(definition->MeshAOInfluence[1], 0.0f);
    EXPECT_EQ(definition->HeightScale[2], 4.0f);
    EXPECT_EQ(definition->HeightScale[1], 1.0f);
    FreeDefinition(definition);
}

// "Mesh1" reads mesh slot 1; setting it through the reflection interface changes nothing.
TEST(AmbMeshDefinitionTest, MeshViewsReadTheSlotsAndIgnoreWrites)
{
    const AttributeArray& list = AmbMeshDefinition::GetAttributes();
    const Attribute* view = Attribute::FindInList(Name::Intern("Mesh1"), list);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetFlags() & kAttrWritten, 0u);
    AmbMeshDefinition definition;
    definition.NonMagicalMesh[1] = RsRef<Mesh>(RsHandle::FromRow(7));
    Any value;
    view->GetValueAsAny(value, &definition);
    ASSERT_NE(value.Get<RsRef<Mesh>>(), nullptr);
    EXPECT_EQ(value.Get<RsRef<Mesh>>()->GetRow(), 7u);
    // The setter returns true although the write has no effect, so its result does not prove a
    // change: the slot still holds row 7, not 9.
    EXPECT_TRUE(view->SetFromAny(&definition, Any::NewHolder(RsRef<Mesh>(RsHandle::FromRow(9)), MemoryTag::Object)));
    EXPECT_EQ(definition.NonMagicalMesh[1].GetRow(), 7u);
    EXPECT_EQ(list.Count(), 23u);
}

TEST(AmbMeshDefinitionTest, NullDefinitionWritesAndReadsAsNull)
{
    const std::string text = WriteDefinition(nullptr);
    void* object = nullptr;
    TextInputDataStream in(text.c_str(), int(text.size()));
    // The pointer is null before the call too, so the reader's true result is what tells a null
    // that was read from a failed read.
    EXPECT_TRUE(DefinitionType().reader(&object, in));
    EXPECT_EQ(object, nullptr);
}

// A tile's plant kinds are a bracketed list of "AmbMeshData" blocks.
TEST(AmbMeshDefinitionTest, TilePlantKindsReadAsBlocks)
{
    (void)DefinitionType();
    const std::string text = "AmbTileData\n{\n\tMeshData = [ AmbMeshData { DensityChannel = 3; DensityScale = 0.5; },"
                             " AmbMeshData { } ];\n\tTerrainScale = <1, 2, 3>;\n}\n";
    TextInputDataStream in(text.c_str(), int(text.size()));
    AmbTileData* tile = AmbTileData::Create();
    // Read fills a tile the caller has already created, unlike the descriptor's reader, which
    // makes the object itself.
    AttributeValue<AmbTileData>::Read(in, *tile);
    EXPECT_FALSE(in.HasErrors()) << in.GetLastMessage();
    ASSERT_EQ(tile->MeshData.Count(), 2u);
    EXPECT_EQ(tile->MeshData[0].DensityChannel, 3u);
    EXPECT_EQ(tile->MeshData[0].DensityScale, 0.5f);
    EXPECT_EQ(tile->MeshData[1].DensityScale, 1.0f);
    EXPECT_EQ(tile->TerrainScale.y, 2.0f);
    TextOutputDataStream out;
    AttributeValue<AmbTileData>::Write(out, *tile);
    const std::string written = out.Finish().CStr();
    EXPECT_NE(written.find("AmbMeshData"), std::string::npos) << written;
    AmbTileData::Destroy(tile);
}
} // namespace
