/*
 * Reads texture and mesh munge parameters from text, checks the values, and writes the texture
 * ones back to see which names are used. Text passes through Read into an object the test already
 * holds, and Write turns an object into text that Read accepts again. SetUp registers the
 * enumerations and class types first, since the text refers to both by name.
 */
#include "reflection/DataStream.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/MeshMungeParams.h"
#include "render/records/TextureMungeParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
class MungeParamsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterGraphicsEnums();
        // The types' registration makes the class names known to the text reader.
        (void)TextureRsMgr::MungeParams::StaticType();
        (void)MeshRsMgr::MungeParams::StaticType();
    }

    // Reports a failure with the reader's own message and also returns it, so that callers can
    // stop with ASSERT_TRUE.
    static bool Read(const char* text, RTTIObject& object)
    {
        TextInputDataStream in(text, 0);
        // The slot already points at the caller's object, so the stream fills that object and
        // values the text leaves out stay as they were.
        RTTIObject* slot = &object;
        // Creation alone is not enough: the stream may have noted errors along the way, so it is
        // asked after the read.
        const bool ok = RTTIObject::CreateFromStream(in, slot, RsMungeParams::StaticType()) && !in.HasErrors();
        EXPECT_TRUE(ok) << in.GetLastMessage();
        return ok;
    }
    static std::string Write(const RTTIObject& object)
    {
        TextOutputDataStream out;
        DataStream::WriteObject(out, object);
        return out.Finish().CStr();
    }
};

TEST_F(MungeParamsTest, TextureParametersReadOldNamesNormaliseMatchesAndPutNewTweaksFirst)
{
    TextureRsMgr::MungeParams params;
    ASSERT_TRUE(Read("TextureRsMgr::MungeParams{DontCompress=true;EnableGamma=true;MaxSize=512;"
                     "CompressedFormat=kTEXFMT_DXT5;"
                     "TweakParams=[TextureRsMgr::Tweak{MatchName=\"UI\\\\Icons\\\\Big.DDS\";MaxMips=3;}];}",
                     params));
    // The old name DontCompress sets DisableCompression, and EnableGamma sets sRGBEnabled.
    // Compression, checked below, is a separate member and stays true.
    EXPECT_TRUE(params.params.DisableCompression);
    EXPECT_TRUE(params.params.sRGBEnabled);
    EXPECT_EQ(params.params.MaxSize, 512u);
    EXPECT_EQ(params.params.CompressedFormat, kTEXFMT_DXT5);
    EXPECT_TRUE(params.Compression);
    ASSERT_EQ(params.GetTweakParams().Count(), 1u);
    // Match names are stored in lower case with forward slashes. The backslashes are escaped
    // twice, once for C++ and once for the text format.
    EXPECT_STREQ(params.GetTweakParams()[0].GetMatchName().CStr(), "ui/icons/big.dds");
    EXPECT_EQ(params.GetTweakParams()[0].MaxMips, 3);
    // -1 is what a tweak holds for a limit the text does not give.
    EXPECT_EQ(params.GetTweakParams()[0].MaxSize, -1);

    // A second list goes in front of the first.
    Array<TextureRsMgr::Tweak> second(MemoryTag::Object);
    second.AddDefault();
    second[0].SetMatchDir(String("Second"));
    // Setting adds to the list instead of replacing it: the new tweak takes index 0 and the one
    // read from text moves to index 1.
    params.SetTweakParams(second);
    ASSERT_EQ(params.GetTweakParams().Count(), 2u);
    EXPECT_STREQ(params.GetTweakParams()[0].GetMatchDir().CStr(), "second");
    EXPECT_EQ(params.GetTweakParams()[1].MaxMips, 3);

    // Written back under the current names only, and read again to the same values.
    const std::string written = Write(params);
    EXPECT_NE(written.find("DisableCompression"), std::string::npos);
    EXPECT_NE(written.find("sRGBEnabled"), std::string::npos);
    for (const char* old : {"DontCompress", "EnableGamma", "ConvertGammaToPWL", "GammaToLinearThreshold",
                            "DefaultParams"})
        EXPECT_EQ(written.find(old), std::string::npos) << old;
    TextureRsMgr::MungeParams again;
    // Order survives as well: the tweak with the match name is still second.
    ASSERT_TRUE(Read(written.c_str(), again)) << written;
    EXPECT_TRUE(again.params.DisableCompression);
    EXPECT_EQ(again.params.CompressedFormat, kTEXFMT_DXT5);
    ASSERT_EQ(again.GetTweakParams().Count(), 2u);
    EXPECT_STREQ(again.GetTweakParams()[1].GetMatchName().CStr(), "ui/icons/big.dds");
}

TEST_F(MungeParamsTest, TheOldNestedDefaultsBlockStillReads)
{
    TextureRsMgr::MungeParams params;
    ASSERT_TRUE(Read("TextureRsMgr::MungeParams{DefaultParams=TextureRsMgr::TextureParams{MaxMips=5;};}", params));
    // The value from the nested block lands in the same member that the flat form fills, and a
    // setting the block leaves out keeps its default.
    EXPECT_EQ(params.params.MaxMips, 5u);
    EXPECT_TRUE(params.params.NonPow2Mipmaps);
}

TEST_F(MungeParamsTest, AnEmptyMeshBlockGivesTheDefaults)
{
    MeshRsMgr::MungeParams params;
    // Set to 9 so that the last read has a value to replace; the check for 2 would fail if the
    // text were ignored.
    params.MaxJointInfluences = 9;
    MeshRsMgr::MungeParams fresh;
    ASSERT_TRUE(Read("MeshRsMgr::MungeParams{}", fresh));
    EXPECT_EQ(fresh.MeshVertexFormat, kVERTTYPE_Mesh_Compact);
    EXPECT_EQ(fresh.SkinVertexFormat, kVERTTYPE_Skin_Compact);
    EXPECT_TRUE(fresh.PreferTriStrips);
    EXPECT_TRUE(fresh.VertexCacheOptimize);
    EXPECT_TRUE(fresh.SplitRigidSubsets);
    EXPECT_TRUE(fresh.UseCompression);
    EXPECT_EQ(fresh.MaxJointInfluences, 4u);
    // The default merge ratio is infinite, so it cannot be compared with an ordinary number.
    EXPECT_TRUE(std::isinf(fresh.MaxMergeVolumeRatio));

    ASSERT_TRUE(Read("MeshRsMgr::MungeParams{MeshVertexFormat=kVERTTYPE_Position3D;MaxJointInfluences=2;}", params));
    EXPECT_EQ(params.MeshVertexFormat, kVERTTYPE_Position3D);
    EXPECT_EQ(params.MaxJointInfluences, 2u);
}
} // namespace
