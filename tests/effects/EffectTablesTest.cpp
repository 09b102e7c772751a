/*
 * Checks the lookup and the text reading of effect tables: the fallback for a material without an
 * entry, entries matched by material name, and the changed mark on impact records. The reading
 * goes through the reflection layer, so the fixture registers the effect types before each test.
 * No effect is loaded or played; the tables are compared by their handles and numbers alone.
 */
#include "effects/EffectInstance.h"
#include "effects/EffectTables.h"
#include "reflection/Attribute.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TypedAttribute.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
class EffectTablesTest : public ::testing::Test
{
protected:
    void SetUp() override { RegisterEffectLayer(); }
};

TEST_F(EffectTablesTest, StepsOnAMaterialWithoutAnEntryUseTheDirtEffect)
{
    EffectTable table;
    const RsRef<Effect> grass(RsHandle::FromRow(1));
    const RsRef<Effect> dirt(RsHandle::FromRow(2));
    table.MaterialMap[kPMT_Grass] = grass;
    table.MaterialMap[kPMT_Dirt] = dirt;
    struct Case
    {
        u32 material;
        RsRef<Effect> expected;
    };
    // Snow has no entry and gets dirt, as do the bare numbers 26 and 400. kPMT_None is the
    // exception: it gives an empty reference and not the dirt effect.
    const Case cases[] = {
        {kPMT_Grass, grass}, {kPMT_Snow, dirt}, {kPMT_Dirt, dirt}, {kPMT_None, RsRef<Effect>()}, {26, dirt}, {400, dirt},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.material);
        EXPECT_EQ(table.ForMaterial(c.material).GetRow(), c.expected.GetRow());
        EXPECT_EQ(table.ForMaterial(c.material).IsValid(), c.expected.IsValid());
    }
    EXPECT_EQ(EffectTable::Get(RsRef<EffectTable>()), nullptr);
}

TEST_F(EffectTablesTest, AMaterialMapReadsItsEntriesByNameAndSkipsUnknownOnes)
{
    // The misspelt entry carries 9, which no other entry uses, and stands before the ocean entry,
    // so the reader has to drop it and still go on to the next.
    const std::string text = "WaterEffectTable { MaterialMap = { kPMT_Water = WaterEffectData { MotionEffectMinSpeed = "
                             "2; }; kPMT_Wattr = WaterEffectData { ExitEffectMinSpeed = 9; }; kPMT_Ocean = "
                             "WaterEffectData { EntranceEffectMinSpeed = 3; }; }; }";
    TextInputDataStream in(text.c_str(), int(text.size()));
    RTTIObject* read = nullptr;
    ASSERT_TRUE(RTTIObject::CreateFromStream(in, read, WaterEffectTable::StaticType()));
    // The stream was asked for this type, which the unchecked cast relies on; the pointer then
    // frees the object.
    std::unique_ptr<WaterEffectTable> table(static_cast<WaterEffectTable*>(read));
    EXPECT_EQ(table->MaterialMap[kPMT_Water].MotionEffectMinSpeed, 2.0f);
    EXPECT_EQ(table->MaterialMap[kPMT_Water].EntranceEffectMinSpeed, 1.0f); // kept its default
    EXPECT_EQ(table->MaterialMap[kPMT_Ocean].EntranceEffectMinSpeed, 3.0f);
    for (u32 i = 0; i < kPMT_Num; ++i)
        EXPECT_EQ(table->MaterialMap[i].ExitEffectMinSpeed, 1.0f) << i; // the misspelt entry went nowhere
}

TEST_F(EffectTablesTest, WritingTheTableOrTheSoundMarksAnImpactRecordChanged)
{
    struct Case
    {
        const char* text;
        bool changed;
    };
    const Case cases[] = {
        {"ImpactEffectsData { MinImpactSpeed = 3; MinTimeBetweenImpacts = 0.5; }", false},
        {"ImpactEffectsData { Sound = Bonk; }", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // A new record for each case, since a mark left by an earlier read would hide a missing
        // one.
        ImpactEffectsData impact;
        TextInputDataStream in(c.text, 0);
        Attribute::ReadTyped(in, &impact, ImpactEffectsData::GetAttributes());
        EXPECT_FALSE(in.HasErrors());
        EXPECT_EQ(impact.changed, c.changed);
    }
    ImpactEffectsData impact;
    const Attribute* effects = Attribute::FindInList(Name::Intern("Effects"), ImpactEffectsData::GetAttributes());
    ASSERT_NE(effects, nullptr);
    // Even an empty reference sets the mark: the write counts, not the value. The attribute is
    // found by name only, so the cast has to match the member's type exactly.
    static_cast<const TypedAttribute<RsRef<EffectTable>>*>(effects)->SetValue(&impact, RsRef<EffectTable>());
    EXPECT_TRUE(impact.changed);
}
} // namespace
