/*
 * Checks that an ObjectData written to bytes and loaded again keeps its stored content, and that
 * damaged bytes load as null. A small name table stands behind both directions: the handle hooks
 * turn a word into a name, and the resolver turns a name into a word. The fixture installs both
 * before a test body runs and takes them out afterwards, so tests can build objects with named
 * references and compare handles directly after a round trip.
 */
#include "world/ObjectData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A stand-in for the resource layer's names: handle rows index this table, one per kind.
struct ObjectDataNames
{
    // A handle's row is its position here, so entries are only appended. The table is static and
    // is not cleared between tests, which keeps words handed out earlier valid.
    static inline std::vector<std::string> s_names;

    // Looks the name up before adding it, so the same kind and name give the same word each time.
    // The handle comparisons after a round trip depend on this.
    static u32 Resolve(ObjectDataRef kind, const char* name)
    {
        // The kind is part of the key: kind 2 and "Rock" give "2:Rock", so equal names of
        // different kinds get separate rows.
        const std::string key = std::to_string(u32(kind)) + ":" + name;
        for (u32 i = 0; i < s_names.size(); ++i)
            if (s_names[i] == key)
                return RsHandle::FromRow(i).GetWord();
        s_names.push_back(key);
        return RsHandle::FromRow(u32(s_names.size() - 1)).GetWord();
    }
    static const char* NameOf(u32 word)
    {
        // Undoes the packing of RsHandle::FromRow, so the shift has to match the handle layout.
        // Rows outside the table give null.
        const u32 row = word >> 4;
        if (row >= s_names.size())
            return nullptr;
        // The kind is written as digits, so the first colon is the separator and a colon inside
        // the name survives. The pointer refers to the table's own string; a later Resolve that
        // adds a name may move it.
        return std::strchr(s_names[row].c_str(), ':') + 1;
    }
};

class ObjectDataTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Saved before the change so that TearDown can restore them. The copy replaces getName
        // alone and leaves the other hooks as they were.
        m_savedHooks = RsHandle::GetHooks();
        RsHandle::Hooks hooks = m_savedHooks;
        hooks.getName = &ObjectDataNames::NameOf;
        RsHandle::SetHooks(hooks);
        ObjectData::SetResolver(&ObjectDataNames::Resolve);
    }
    void TearDown() override
    {
        ObjectData::SetResolver(nullptr);
        RsHandle::SetHooks(m_savedHooks);
    }

    static RsHandle Ref(ObjectDataRef kind, const char* name) { return RsHandle(ObjectDataNames::Resolve(kind, name)); }

    // Returns null when the load fails, so callers assert on the result before using it. A
    // non-null keep receives the written bytes for later comparison.
    static std::unique_ptr<ObjectData> RoundTrip(const ObjectData& object, Array<u8>* keep = nullptr)
    {
        Array<u8> bytes;
        object.Write(bytes, false);
        std::unique_ptr<ObjectData> copy(ObjectData::Load(bytes.Data(), bytes.Count(), "test.ObjectData"));
        if (keep)
            *keep = bytes;
        return copy;
    }

    RsHandle::Hooks m_savedHooks;
};

TEST_F(ObjectDataTest, EmptyObjectDataHasTheDocumentedBytes)
{
    ObjectData empty;
    Array<u8> bytes;
    empty.Write(bytes, false);
    // The empty stream adds up to 28 + 14 * 40 + 40 + 5 + 4 = 637 bytes. A change to the format
    // that adds or removes a fixed field must change this sum.
    const u32 expected = 4 + 4 + 12 + 8 + 14 * (8 + 8 + 24) + 5 * 8 + 5 + 4;
    ASSERT_EQ(bytes.Count(), expected);
    // Version zero, then the start tag as a little-endian word. The end tag checked next has its
    // letters in the opposite order.
    EXPECT_EQ(std::memcmp(bytes.Data(), "\0\0\0\0djbo", 8), 0);
    EXPECT_EQ(std::memcmp(bytes.Data() + expected - 4, "objd", 4), 0);
    EXPECT_EQ(std::memcmp(bytes.Data() + expected - 9, "\1\0\0\0\0", 5), 0); // empty collision reference

    std::unique_ptr<ObjectData> copy(ObjectData::Load(bytes.Data(), bytes.Count(), "empty"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->prototypes.Count(), 0u);
    EXPECT_FALSE(copy->collision.IsValid());

    // The same object for a big-endian target: this program's loader takes little-endian only.
    Array<u8> swapped;
    empty.Write(swapped, true);
    EXPECT_EQ(std::memcmp(swapped.Data() + 4, "objd", 4), 0);
    EXPECT_EQ(ObjectData::Load(swapped.Data(), swapped.Count(), "swapped"), nullptr);
}

TEST_F(ObjectDataTest, EveryRecordKindRoundTrips)
{
    ObjectData object;
    object.anchor[1] = 7.0f;
    auto* player = new PrototypePlacement;
    player->entityName = Name::Intern("PlayerStart");
    player->prototype = String("PlayerStart");
    player->header.position[0] = 12.5f;
    player->header.placementId = 3;
    object.prototypes.Add(player);
    auto* empty = new PrototypePlacement;
    empty->header.flags = 0;
    object.prototypes.Add(empty);
    MeshPlacement mesh;
    mesh.mesh = Ref(ObjectDataRef::MeshSet, "Rock");
    mesh.header.flags = PlacementHeader::kShadowCaster;
    object.meshes[4].Add(mesh);
    FoliagePlacement tree;
    tree.wind[16] = 0.25f;
    object.foliage[13].Add(tree);
    object.groupBounds[13][5] = 9.0f;
    OccluderPlacement occluder;
    occluder.halfExtents[2] = 3.0f;
    occluder.header.flags = PlacementHeader::kObjectOccluder;
    object.occluders.Add(occluder);
    EffectPlacement effect;
    effect.effect = Ref(ObjectDataRef::Effect, "Smoke");
    effect.visualType = 6;
    object.effects.Add(effect);
    LightPlacement light;
    light.texture = Ref(ObjectDataRef::Texture, "Gobo");
    light.shadowCast = 1;
    light.fieldOfView = 40.0f;
    light.fresnel = 0.5f;       // not stored
    light.fadeInDistance = 9.0f; // not stored
    object.lights.Add(light);
    SoundPlacement sound;
    sound.cue = Name::Intern("Wind");
    object.sounds.Add(sound);
    NavMeshPlacement nav;
    nav.navMesh = Ref(ObjectDataRef::NavMeshData, "Bridge");
    object.navMeshes.Add(nav);
    object.collision = Ref(ObjectDataRef::CollisionShape, "Statics");
    object.batchedMeshes = Ref(ObjectDataRef::BatchedMeshes, "Rocks");

    Array<u8> bytes;
    std::unique_ptr<ObjectData> copy = RoundTrip(object, &bytes);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->anchor[1], 7.0f);
    ASSERT_EQ(copy->prototypes.Count(), 2u);
    EXPECT_STREQ(copy->prototypes[0]->entityName.Text(), "PlayerStart");
    EXPECT_TRUE(copy->prototypes[0]->HasPrototype());
    EXPECT_EQ(copy->prototypes[0]->header.position[0], 12.5f);
    EXPECT_EQ(copy->prototypes[0]->header.placementId, 3u);
    EXPECT_FALSE(copy->prototypes[1]->HasPrototype());
    // A placement without a prototype reads back as ";" and not as an empty string, so ask
    // HasPrototype instead of testing for emptiness.
    EXPECT_STREQ(copy->prototypes[1]->prototype.CStr(), ";");
    EXPECT_EQ(copy->prototypes[1]->header.flags, 0u);
    ASSERT_EQ(copy->meshes[4].Count(), 1u);
    EXPECT_STREQ(ObjectDataNames::NameOf(copy->meshes[4][0].mesh.GetWord()), "Rock");
    EXPECT_EQ(copy->meshes[4][0].header.flags, PlacementHeader::kShadowCaster);
    ASSERT_EQ(copy->foliage[13].Count(), 1u);
    EXPECT_EQ(copy->foliage[13][0].wind[16], 0.25f);
    EXPECT_EQ(copy->groupBounds[13][5], 9.0f);
    EXPECT_EQ(copy->occluders[0].halfExtents[2], 3.0f);
    // The test never sets the matrix, so this checks that a default value survives the trip.
    EXPECT_EQ(copy->occluders[0].matrix[15], 1.0f);
    EXPECT_EQ(copy->effects[0].visualType, 6);
    EXPECT_EQ(copy->lights[0].texture, object.lights[0].texture);
    EXPECT_EQ(copy->lights[0].shadowCast, 1);
    EXPECT_EQ(copy->lights[0].fieldOfView, 40.0f);
    // The object held 0.5 and 9.0 in these two fields. Getting 0.0 and 1.0 back shows that the
    // loaded light has its own values for them.
    EXPECT_EQ(copy->lights[0].fresnel, 0.0f);
    EXPECT_EQ(copy->lights[0].fadeInDistance, 1.0f);
    EXPECT_STREQ(copy->sounds[0].cue.Text(), "Wind");
    EXPECT_EQ(copy->navMeshes[0].navMesh, nav.navMesh);
    EXPECT_EQ(copy->collision, object.collision);
    EXPECT_EQ(copy->batchedMeshes, object.batchedMeshes);
    EXPECT_GT(copy->MemorySize(), sizeof(ObjectData));

    // Written again, the same bytes.
    Array<u8> again;
    copy->Write(again, false);
    ASSERT_EQ(again.Count(), bytes.Count());
    // Comparing bytes also covers stored fields that have no expectation of their own above.
    EXPECT_EQ(std::memcmp(again.Data(), bytes.Data(), bytes.Count()), 0);

    // Without a resolver the names read as no resource; the load still succeeds.
    ObjectData::SetResolver(nullptr);
    std::unique_ptr<ObjectData> unresolved(ObjectData::Load(bytes.Data(), bytes.Count(), "unresolved"));
    ASSERT_NE(unresolved, nullptr);
    EXPECT_FALSE(unresolved->collision.IsValid());
}

TEST_F(ObjectDataTest, DamagedFilesLoadAsNull)
{
    ObjectData object;
    object.prototypes.Add(new PrototypePlacement);
    object.meshes[0].Resize(2);
    object.sounds.Resize(1);
    // A named reference makes the truncations below also fall inside a reference that is not
    // empty.
    object.collision = Ref(ObjectDataRef::CollisionShape, "Statics");
    Array<u8> good;
    object.Write(good, false);

    // Every truncation, including one inside each section, fails and frees what it read.
    for (u32 size = 0; size < good.Count(); ++size)
        ASSERT_EQ(ObjectData::Load(good.Data(), size, "cut"), nullptr) << size;

    struct Damage
    {
        const char* what;
        // Four bytes are overwritten from here, so the offset must be at most the stream size
        // minus 4.
        u32 offset;
        u32 value;
    };
    // Version, start tag and anchor take 4 + 4 + 12 bytes, which puts the first section's tag at
    // 20 and its count at 24.
    const Damage cases[] = {
        {"version 1", 0, 1},
        {"section tag", 20, 0x746F7270},          // "prot" in the wrong byte order
        {"prototype count", 24, 0x0FFFFFFF},       // far more records than bytes
        {"end tag", good.Count() - 4, 0x6F626A64}, // "objd" in the wrong byte order
    };
    for (const Damage& d : cases)
    {
        SCOPED_TRACE(d.what);
        // Each case damages a fresh copy, so a failure comes from that one change.
        std::vector<u8> bytes(good.Data(), good.Data() + good.Count());
        std::memcpy(&bytes[d.offset], &d.value, 4);
        EXPECT_EQ(ObjectData::Load(bytes.data(), bytes.size(), d.what), nullptr);
    }
}

TEST_F(ObjectDataTest, LongNamesAreCutAndTheStreamStaysInStep)
{
    ObjectData object;
    const std::string longCue(300, 'c');
    const std::string longName(3000, 'n');
    // The second sound is there to show that reading resumes at the right byte after the cut name:
    // its cue and placement id must arrive intact.
    object.sounds.Resize(2);
    object.sounds[0].cue = Name::Intern(longCue.c_str());
    object.sounds[1].cue = Name::Intern("Next");
    object.sounds[1].header.placementId = 42;
    auto* placement = new PrototypePlacement;
    placement->entityName = Name::Intern(longName.c_str());
    placement->prototype = String("Crate");
    object.prototypes.Add(placement);

    std::unique_ptr<ObjectData> copy = RoundTrip(object);
    ASSERT_NE(copy, nullptr);
    // The 300 characters come back as 255, while the entity name below has its own limit and goes
    // from 3000 to 2047.
    EXPECT_EQ(std::strlen(copy->sounds[0].cue.Text()), 255u);
    EXPECT_STREQ(copy->sounds[1].cue.Text(), "Next");
    EXPECT_EQ(copy->sounds[1].header.placementId, 42u);
    EXPECT_EQ(std::strlen(copy->prototypes[0]->entityName.Text()), 2047u);
    EXPECT_STREQ(copy->prototypes[0]->prototype.CStr(), "Crate");
}
} // namespace
