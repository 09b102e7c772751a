/*
 * Checks the binary and text forms of ParticleSystemData by writing objects to memory, reading
 * them back and comparing bytes, fields and log output. WriteBytes and ReadBytes carry the round
 * trip, while the offset constants let a test inspect or damage one chosen place in a written
 * file. The fixture gathers log lines in m_log, so a good load can be required to stay silent and
 * a failed one to name its file. The offsets follow the writer's layout: a change to the fields
 * ahead of the shader name must move them too.
 */
#include "ParticleFixture.h"

#include "core/Log.h"
#include "effects/particles/ParticleRsManager.h"
#include "reflection/TextOutputDataStream.h"
#include "render/records/ShaderCache.h"
#include "resources/MemFile.h"
#include "resources/RsHandleWord.h"
#include "tests/resources/PackFixture.h"

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<u8>;

// A loaded object goes back through ParticleRsManager::Destroy instead of a plain delete, also
// when a failed ASSERT leaves the test early.
struct LoadedDeleter
{
    void operator()(ParticleSystemData* data) const { ParticleRsManager().Destroy(nullptr, data); }
};
using Loaded = std::unique_ptr<ParticleSystemData, LoadedDeleter>;

// Copies the bytes out before the memory file is destroyed at return, so the caller owns a buffer
// it may cut or patch freely.
Bytes WriteBytes(const ParticleSystemData& data, bool bigEndian = false)
{
    std::unique_ptr<MemFile> file(MemFile::CreateGrowable("written"));
    data.WriteBinary(*file, bigEndian);
    return Bytes(file->GetData(), file->GetData() + file->GetSize());
}

// The name passed here is the one DamagedFilesFailWithTheirName looks for in the log. A failed
// load gives an empty Loaded, which compares equal to nullptr.
Loaded ReadBytes(const Bytes& bytes)
{
    std::unique_ptr<MemFile> file(MemFile::CreateView(bytes.data(), u32(bytes.size()), "read"));
    return Loaded(ParticleRsManager::LoadFrom(*file, "Effects/Test.Prtcl"));
}

// Overwrites four bytes in the host's byte order and never grows the buffer, so at + 4 must not
// pass its end. The value matches the little-endian files only on a little-endian host.
void PutWord(Bytes& bytes, size_t at, u32 value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

// Where the fields of a little-endian file without textures stand.
constexpr size_t kTechniqueAt = 4;
// The version word and 125 further bytes, the technique word among them, come first, which puts
// the first curve at 129. A curve takes 148 bytes and begins with its size word.
constexpr size_t kFirstCurveAt = 4 + 125;
// 129 + 296 + 15 = 440. The 15 bytes are three empty texture names, each a length word of 1
// followed by a lone zero byte; a real texture name is longer and would shift the shader name.
constexpr size_t kShaderNameAt = kFirstCurveAt + 2 * 148 + 3 * 5;
// Counted from the end because the shader name before it varies in length, and the file size with
// it.
constexpr size_t kEndWordFromEnd = 4;

class ParticleBinaryTest : public ParticleTest
{
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        Log::Get().AddSink(&Sink, this);
    }
    void TearDown() override
    {
        // The log holds a pointer to this fixture, so the sink has to go before the object does.
        // RemoveSink takes the context first, the reverse of AddSink.
        Log::Get().RemoveSink(this, &Sink);
        ParticleTest::TearDown();
    }
    // Static, so it can be passed as a plain function pointer; the context argument leads back to
    // the fixture. Nothing is added between lines, so m_log is one running text to search.
    static void Sink(void* context, u32, s32, const char* line)
    {
        static_cast<ParticleBinaryTest*>(context)->m_log += line;
    }

    std::string m_log;
};

} // namespace

// Every setting survives a write and a read: rewriting what was read gives the same bytes, the
// technique is named, and only the two technique flags are derived again on the way in.
TEST_F(ParticleBinaryTest, SettingsRoundTripThroughTheBinaryForm)
{
    struct Row
    {
        const char* name;
        std::function<void(ParticleSystemData&)> change;
    };
    const Row rows[] = {
        {"default", [](ParticleSystemData&) {}},
        {"derived", [](ParticleSystemData& d) { Derive(d); }},
        {"box emitter",
         [](ParticleSystemData& d)
         {
             d.EmitterType_ = kEMITTER_Box;
             d.EmitterLength = ConstantCurve(2.0f, 0.5f);
             d.EmitterWidth = AttributeCurve::MakeLinear({1.0f, 3.0f}, {0.0f, 0.25f});
             d.EmitterHeight = ConstantCurve(0.5f);
             d.DirectionCone = {10.0f, 45.0f};
             d.DurationType = kDURATION_Burst;
             Derive(d);
         }},
        {"every emitter type",
         [](ParticleSystemData& d)
         {
             d.EmitterType_ = kEMITTER_Weather;
             d.HeightfieldCollision = true;
             d.CollisionRestitution = {0.1f, 0.2f, 0.3f};
             d.NoiseParam = {2.0f, 3.0f, 4.0f};
             d.NoiseMagnitude = ConstantCurve(7.0f);
         }},
        {"ribbon",
         [](ParticleSystemData& d)
         {
             d.Ribbon = true;
             d.RibbonToEmitter = true;
             d.RibbonLength = 33;
             d.RibbonTailLength = 4.5f;
             d.SetShaderName(String("RenderRibbonAdvanced"));
             d.TechniqueProperties.RibbonOrientation = ShaderVars::RIBBONORIENTATION_View;
             d.TechniqueProperties.LightBloomStrength = 0.5f;
         }},
        {"technique",
         [](ParticleSystemData& d)
         {
             d.SetShaderName(String("RenderMesh"));
             d.TechniqueProperties.Opaque = true;
             d.TechniqueProperties.SoftParticle = true;
             d.TechniqueProperties.BlendMode = kBLEND_Min;
             d.TechniqueProperties.UserVec = {1.0f, 2.0f, 3.0f, 4.0f};
             d.TechniqueProperties.SceneImageStrength = 0.0f;
             d.FarCullRange = {0.4f, 0.6f};
             d.GoalSplineX = ConstantCurve(-3.0f, 1.0f);
         }},
    };
    // Must come before the rows run: SetShaderName replaces a name it cannot find with
    // RenderParticleAdvanced, and the ribbon and mesh rows would then test the wrong technique.
    ShaderCache::RegisterBuiltIns();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto data = MakeData();
        row.change(*data);
        const Bytes written = WriteBytes(*data);
        Loaded back = ReadBytes(written);
        ASSERT_NE(back, nullptr) << m_log;
        // An object without a technique loads with the default one; every other byte is kept.
        EXPECT_EQ(back->technique, data->technique ? data->technique : ShaderCache::Find("RenderParticleAdvanced"));
        // Data without a technique was written with an empty name, while the loaded object would
        // write the default's name. Taking over the pointer removes that one expected difference
        // before the byte comparison.
        data->technique = back->technique;
        EXPECT_EQ(WriteBytes(*back), WriteBytes(*data));
        EXPECT_EQ(back->_Cached, data->_Cached);
        EXPECT_EQ(back->coneCos1, data->coneCos1);
        // Compared with the strength and not with the flag in data, since the load works the flag
        // out anew. The technique row has a SceneImageStrength of 0 and must give false; the
        // ribbon row's LightBloomStrength of 0.5 must give true below.
        EXPECT_EQ(back->TechniqueProperties.hasSceneImage,
                  data->TechniqueProperties.SceneImageStrength > 0.00001f);
        EXPECT_EQ(back->TechniqueProperties.hasLightBloom,
                  data->TechniqueProperties.LightBloomStrength > 0.00001f);
    }
    // Checked after the loop, so a line logged while loading any of the rows fails the test.
    EXPECT_EQ(m_log, "");
}

// Textures are written and read as resource references, by their rows' names: a texture in
// the data comes back as the same row, and one without a resource as the empty name.
TEST_F(ParticleBinaryTest, TexturesAreResourceReferencesByName)
{
    TempFolder root;
    PackWriter writer;
    for (const char* name : {"Textures/Dust", "Textures/Cube"})
        writer.Add(MakeEntry(name, "Texture", "texture bytes"));
    StartResourcesOverPack(root, writer);
    const RsTypeDescriptor* texture = &Rs_BuiltinType(RsBuiltinType::Texture);
    {
        // The inner scope destroys data and back, and the texture references they hold, before
        // Rs_Shutdown runs.
        auto data = MakeData();
        data->Albedo = RsRef<Texture>(RsHandle(RsHandleWord::FromName("Textures/Dust", texture)));
        data->Sparkle = RsRef<Texture>(RsHandle(RsHandleWord::FromName("Textures/Cube", texture)));
        ASSERT_TRUE(data->Albedo.IsValid() && data->Sparkle.IsValid());
        const Bytes written = WriteBytes(*data);
        // A length counts the closing zero: "Textures/Dust" has 13 characters and is stored as 14.
        // The record of length 1 between the two names is the unset Normal texture, so the order
        // is Albedo, Normal, Sparkle.
        const u8 names[] = {14, 0, 0, 0, 'T', 'e', 'x', 't', 'u', 'r', 'e', 's', '/', 'D', 'u', 's', 't', 0,
                            1,  0, 0, 0, 0,   14,  0,   0,   0,   'T', 'e', 'x', 't', 'u', 'r', 'e', 's', '/',
                            'C', 'u', 'b', 'e', 0};
        // Guards the iterator range below, which would otherwise run past the end of a file that
        // came out too short.
        ASSERT_GT(written.size(), kFirstCurveAt + 2 * 148 + sizeof(names));
        EXPECT_EQ(Bytes(written.begin() + kFirstCurveAt + 2 * 148,
                        written.begin() + kFirstCurveAt + 2 * 148 + sizeof(names)),
                  Bytes(names, names + sizeof(names)));
        Loaded back = ReadBytes(written);
        ASSERT_NE(back, nullptr) << m_log;
        EXPECT_EQ(back->Albedo.GetWord(), data->Albedo.GetWord());
        EXPECT_FALSE(back->Normal.IsValid());
        EXPECT_EQ(back->Sparkle.GetWord(), data->Sparkle.GetWord());

        // A name running past the end fails the load.
        Bytes cut(written.begin(), written.begin() + kFirstCurveAt + 2 * 148 + 10);
        // The ten bytes kept are the length word, still promising 14, and only six characters of
        // the name.
        EXPECT_EQ(ReadBytes(cut), nullptr);
    }
    Rs_Shutdown();
    File::SetRoot(File::kDataRoot, "");
}

TEST_F(ParticleBinaryTest, ByteOrderOfTheTargetAndLoadsThatNeedNoDerivation)
{
    auto data = MakeData();
    const Bytes big = WriteBytes(*data, true);
    const Bytes little = WriteBytes(*data, false);
    ASSERT_GE(big.size(), 8u);
    // The explicit length of 8 is needed because the literal starts with zero bytes and would
    // otherwise make an empty string. The version word is zero in either order, so the word after
    // it tells them apart: 0x70727470 is "prtp" big-endian and "ptrp" little-endian.
    EXPECT_EQ(std::string(big.begin(), big.begin() + 8), std::string("\0\0\0\0prtp", 8));
    EXPECT_EQ(std::string(little.begin(), little.begin() + 8), std::string("\0\0\0\0ptrp", 8));
    EXPECT_TRUE(ParticleRsManager::IsBigEndianTarget(2));
    EXPECT_FALSE(ParticleRsManager::IsBigEndianTarget(0));

    // The stored statistics are taken as they stand, uncached or not; the flags are not.
    data->_SpawnCount = 123.0f;
    // Written as false, the flag still comes back true, because the load derives it from
    // SceneImageStrength, which this object leaves at its default.
    data->TechniqueProperties.hasSceneImage = false;
    data->TechniqueProperties.LightBloomStrength = 2.0f;
    Loaded back = ReadBytes(WriteBytes(*data));
    ASSERT_NE(back, nullptr);
    // The object stays uncached and keeps the 123 set by hand, which shows that loading does not
    // recompute the statistics.
    EXPECT_FALSE(back->_Cached);
    EXPECT_EQ(back->_SpawnCount, 123.0f);
    EXPECT_EQ(back->_AvgLifetime, 0.0f);
    EXPECT_TRUE(back->TechniqueProperties.hasSceneImage);
    EXPECT_TRUE(back->TechniqueProperties.hasLightBloom);
}

TEST_F(ParticleBinaryTest, ShaderNamesOfEveryLength)
{
    auto data = MakeData();
    EXPECT_EQ(data->GetShaderName(), String());
    const Bytes none = WriteBytes(*data);
    // No technique is written as an empty name: length 1 for the terminator, then the zero byte
    // itself.
    EXPECT_EQ(std::string(none.begin() + kShaderNameAt, none.begin() + kShaderNameAt + 5), std::string("\1\0\0\0\0", 5));
    Loaded back = ReadBytes(none);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->GetShaderName().CStr(), "RenderParticleAdvanced");
    EXPECT_TRUE(back->builtInTechnique);

    // A name made for this test (so known to the shader layer) of 255 and of 300 characters,
    // followed by a field that must still be read from its place.
    for (size_t length : {size_t(255), size_t(300)})
    {
        SCOPED_TRACE(length);
        // The prefix has 10 characters, so the name is exactly length long. The fill letter
        // differs per pass ('v' for 255, 'o' for 300), so the cut 300-character name cannot be
        // mistaken for the one registered in the first pass.
        const std::string name = "RenderLong" + std::string(length - 10, char('a' + length % 26));
        // At most 255 characters survive a round trip. The shortened name is registered as well,
        // since the load looks that one up and would fall back to the default technique if it were
        // unknown.
        const std::string kept = name.substr(0, 255);
        (void)ShaderCache::Get(kept.c_str());
        data->technique = ShaderCache::Get(name.c_str());
        data->SoftParticleScale = 2.5f;
        Loaded longer = ReadBytes(WriteBytes(*data));
        ASSERT_NE(longer, nullptr) << m_log;
        EXPECT_EQ(std::string(longer->GetShaderName().CStr()), kept);
        EXPECT_FALSE(longer->builtInTechnique);
        EXPECT_EQ(longer->SoftParticleScale, 2.5f);
    }
}

// Empty and unknown names both end at RenderParticleAdvanced, and GetShaderName then reports that
// technique, not the name asked for. Being known is not enough for the flag: RenderMesh is found,
// yet builtInTechnique is false.
TEST_F(ParticleBinaryTest, ShaderNameSelectsTheTechniqueAndItsFlag)
{
    struct Row
    {
        const char* name;
        const char* technique;
        bool builtIn;
    };
    const Row rows[] = {
        {"", "RenderParticleAdvanced", true},
        {"NoSuchTechniqueAnywhere", "RenderParticleAdvanced", true},
        {"RenderRibbonAdvanced", "RenderRibbonAdvanced", true},
        {"RenderParticleNormalAdvanced", "RenderParticleNormalAdvanced", true},
        {"RenderMesh", "RenderMesh", false},
    };
    ShaderCache::RegisterBuiltIns();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto data = MakeData();
        data->SetShaderName(String(row.name));
        EXPECT_STREQ(data->GetShaderName().CStr(), row.technique);
        EXPECT_STREQ(data->TechniqueName(), row.technique);
        EXPECT_EQ(data->builtInTechnique, row.builtIn);
    }
}

// The text of a default object leaves out exactly the attributes that declare a default.
TEST_F(ParticleBinaryTest, DefaultTextOmitsTheDeclaredDefaults)
{
    auto data = MakeData();
    TextOutputDataStream out;
    DataStream::WriteObject(out, *data);
    const std::string text = out.Finish().CStr();
    const std::set<std::string> omitted = {
        "DurationType", "SoftParticleScale", "AnimTimeScale", "BillboardOrientation", "RibbonOrientation",
        "LightingNormal", "LightingModel", "AnimationType", "UVDisplacementType", "UVDisplacementScrollRate",
        "UVDisplacementTileRate", "UVDisplacementMag", "UserVec", "DiffuseColor", "SpecularColor",
        "SceneImageStrength", "LightBloomStrength", "EdgeAlpha", "BottomPivot", "NormalMapped", "SoftParticle"};
    // Requires a delimiter before the name and an equals sign after it, so "Duration" is not found
    // in "DurationType=" nor "SoftParticle" in "SoftParticleScale=".
    auto written = [&](const std::string& name)
    {
        for (const char* before : {"{", ";"})
            if (text.find(before + name + "=") != std::string::npos)
                return true;
        return false;
    };
    for (const std::string& name : omitted)
        EXPECT_FALSE(written(name)) << name;
    for (const char* name : {"BlendMode", "AnimAlphaRampWidth", "TopDownMixLighting", "Opaque", "Duration",
                             "EmitterType", "FogAmount", "ShaderName", "_Cached", "DirectionCone"})
        EXPECT_TRUE(written(name)) << name;

    // Once they differ from their defaults, two attributes from the omitted list must appear, the
    // enum by its name and the bool as 1.
    data->DurationType = kDURATION_Infinite;
    data->TechniqueProperties.SoftParticle = true;
    TextOutputDataStream changed;
    DataStream::WriteObject(changed, *data);
    const std::string changedText = changed.Finish().CStr();
    EXPECT_NE(changedText.find(";DurationType=kDURATION_Infinite;"), std::string::npos);
    EXPECT_NE(changedText.find(";SoftParticle=1;"), std::string::npos);
}

// Damaged files load as nothing, with a line naming the file; each read is checked against the
// bytes left, so no length from the file moves the reader past the end.
TEST_F(ParticleBinaryTest, DamagedFilesFailWithTheirName)
{
    auto data = MakeData();
    data->SetShaderName(String("RenderRibbonAdvanced"));
    const Bytes good = WriteBytes(*data);
    struct Row
    {
        const char* name;
        std::function<void(Bytes&)> damage;
        // Text the log must contain besides the file name. An empty string is found in any log, so
        // those rows check only the name.
        const char* why;
    };
    // Each row breaks one thing in a fresh copy of the good file. The end word row writes the
    // valid technique word there, so the two markers must differ; the curve row keeps 100 of the
    // first curve's 148 bytes.
    const Row rows[] = {
        {"version 1", [](Bytes& b) { PutWord(b, 0, 1); }, "version"},
        {"end word", [](Bytes& b) { PutWord(b, b.size() - kEndWordFromEnd, 0x70727470); }, "end word"},
        {"technique word", [](Bytes& b) { PutWord(b, kTechniqueAt, 0x70727471); }, ""},
        {"big-endian file", [&](Bytes& b) { b = WriteBytes(*data, true); }, ""},
        {"curve size", [](Bytes& b) { PutWord(b, kFirstCurveAt, 140); }, "size"},
        {"name past the end", [](Bytes& b) { PutWord(b, kShaderNameAt, 0x7fffffff); }, "past the end"},
        {"curve past the end", [](Bytes& b) { b.resize(kFirstCurveAt + 100); }, "past the end"},
        {"empty", [](Bytes& b) { b.clear(); }, "ends early"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Bytes bytes = good;
        row.damage(bytes);
        m_log.clear();
        EXPECT_EQ(ReadBytes(bytes), nullptr);
        EXPECT_NE(m_log.find("'Effects/Test.Prtcl'"), std::string::npos) << m_log;
        EXPECT_NE(m_log.find(row.why), std::string::npos) << m_log;
    }
    // Cut anywhere, a file never loads.
    for (size_t size = 0; size < good.size(); ++size)
        ASSERT_EQ(ReadBytes(Bytes(good.begin(), good.begin() + size)), nullptr) << size;
}
