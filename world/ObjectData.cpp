/*
 * Reads and writes the binary form of a set of object placements: a version word, a start tag, an
 * anchor, then tagged and counted sections in a fixed order, and an end tag. Load checks the
 * version and lets ReadBody fill a new object, which is discarded as a whole if anything in the
 * stream is wrong. Links to other resources are stored as names and become handles through the
 * resolver, which must be set before loading. Write mirrors the reader field by field, so a change
 * to one needs the same change to the other and to the minimum record sizes.
 */
#include "world/ObjectData.h"

#include "core/Log.h"
#include "world/BinaryCursor.h"

#include <cstring>

namespace
{
// A tag's letters are its big-endian bytes: 'o' 'b' 'j' 'd' is 0x6F626A64.
constexpr u32 ObjTag(const char (&letters)[5])
{
    // The parameter type takes exactly four letters and the terminating zero, so a literal of
    // another length does not compile. Going through u8 keeps a negative char from spreading sign
    // bits over the other letters.
    return (u32(u8(letters[0])) << 24) | (u32(u8(letters[1])) << 16) | (u32(u8(letters[2])) << 8) | u32(u8(letters[3]));
}

constexpr u32 kTagObjd = ObjTag("objd");
// The start tag with its four bytes in reverse order: 6F 62 6A 64 becomes 64 6A 62 6F.
constexpr u32 kTagEnd = 0x646A626Fu;
constexpr u32 kTagBatched = ObjTag("bmsh");
// Three position floats, four rotation floats, the scale, the id and the flags: ten words of 4
// bytes.
constexpr u32 kHeaderBytes = 40;
constexpr u32 kEntityNameCapacity = 2048;
constexpr u32 kReferenceCapacity = 261;
constexpr u32 kCueCapacity = 256;
// Smallest stored size of each record kind: the header, a length word per string or reference,
// then its fixed fields.
constexpr u32 kMinPrototype = kHeaderBytes + 4 + 4;
constexpr u32 kMinMesh = kHeaderBytes + 4 + 4;
// 48 bytes for the part shared with a mesh record plus 68 for the 17 wind floats, 116 in all.
constexpr u32 kMinFoliage = kMinMesh + 17 * 4;
constexpr u32 kMinOccluder = kHeaderBytes + 19 * 4;
constexpr u32 kMinEffect = kHeaderBytes + 4 + 4;
// 40 for the header, 4 for an empty texture reference, 112 for 28 floats and 3 for the single-byte
// switches: 159 bytes. A field added to the light record must be counted here too.
constexpr u32 kMinLight = kHeaderBytes + 4 + 28 * 4 + 3;
constexpr u32 kMinSound = kHeaderBytes + 4;
constexpr u32 kMinNavMesh = kHeaderBytes + 4;

// Shared by all loads. While it is null, every reference reads as none, yet the load still
// succeeds.
ObjectData::Resolver s_objectResolver = nullptr;

static_assert(sizeof(PlacementHeader) == kHeaderBytes, "the header is read as one block");

void ReadObjHeader(BinaryReadCursor& in, PlacementHeader& h)
{
    // The loader reads little-endian files only: the header's bytes are its fields as they lie.
    if (!in.GetSwap())
    {
        // The block copy relies on the struct having the same size and field order as the file;
        // the assertion above guards only the size.
        in.Bytes(&h, kHeaderBytes);
        return;
    }
    in.F32s(h.position, 3);
    in.F32s(h.rotation, 4);
    h.scale = in.F32();
    h.placementId = in.U32();
    h.flags = in.U32();
}

void WriteObjHeader(BinaryWriteCursor& out, const PlacementHeader& h)
{
    out.F32s(h.position, 3);
    out.F32s(h.rotation, 4);
    out.F32(h.scale);
    out.U32(h.placementId);
    out.U32(h.flags);
}

// Names longer than a capacity keep its first capacity - 1 characters.
u32 KeptLength(u32 kept, u32 capacity)
{
    return kept < capacity ? kept : capacity - 1;
}

RsHandle ReadObjReference(BinaryReadCursor& in, ObjectDataRef kind)
{
    const char* text = nullptr;
    u32 kept = 0;
    // A failed read, an empty name and a missing resolver all give the same empty handle; the
    // cursor's own state tells a damaged file from a link left blank.
    if (!in.StringView(text, kept) || kept == 0 || !s_objectResolver)
        return RsHandle(RsHandle::kNone);
    char name[kReferenceCapacity];
    // The text is a view into the file and has no terminator there, hence the bounded copy. A name
    // of 261 characters keeps 260, and the zero takes the last place of the buffer.
    kept = KeptLength(kept, kReferenceCapacity);
    std::memcpy(name, text, kept);
    name[kept] = 0;
    return RsHandle(s_objectResolver(kind, name));
}

void WriteObjReference(BinaryWriteCursor& out, RsHandle handle)
{
    // A handle whose name cannot be found is written as an empty string and so reads back as none.
    const char* name = nullptr;
    if (handle.IsValid() && RsHandle::GetHooks().getName)
        name = RsHandle::GetHooks().getName(handle.GetWord());
    out.String(name ? name : "");
}

Name ReadObjName(BinaryReadCursor& in, u32 capacity)
{
    const char* text = nullptr;
    u32 kept = 0;
    if (!in.StringView(text, kept) || kept == 0)
        return Name();
    // The text points into the bytes being loaded, so the name has to take a copy that outlives
    // them.
    return Name::Intern(text, KeptLength(kept, capacity), Name::CopyText);
}

void WriteObjName(BinaryWriteCursor& out, const Name& name)
{
    out.String(name.IsEmpty() ? nullptr : name.Text());
}

// The tag, then a count bounded by the bytes left; false when the tag does not match.
bool ReadObjSection(BinaryReadCursor& in, const char (&tag)[5], u32 minRecord, u32& outCount)
{
    // A wrong tag also fails the cursor, so callers that do not return at once still skip the
    // later sections and end up refusing the data.
    if (in.U32() != ObjTag(tag))
    {
        in.Fail();
        return false;
    }
    // The smallest record size limits what a damaged count can make the caller allocate: with 480
    // bytes left and 48 per record, no more than 10 are accepted.
    outCount = in.Count(minRecord);
    return in.Ok();
}

void ReadObjLight(BinaryReadCursor& in, LightPlacement& l)
{
    ReadObjHeader(in, l.header);
    l.texture = ReadObjReference(in, ObjectDataRef::Texture);
    in.F32s(l.position, 3);
    in.F32s(l.color, 3);
    l.brightness = in.F32();
    l.beamBrightness = in.F32();
    l.flickerRate = in.F32();
    l.flickerScale = in.F32();
    l.shadowAttenuation = in.F32();
    l.lodScale = in.F32();
    // These three single bytes are stored without padding, so the floats after them are not
    // aligned in the file. With an empty texture reference the bytes lie at offsets 92 to 94 of
    // the record and the inner colour starts at 95.
    l.allowSubtractiveBlend = in.U8();
    l.affectStaticOnly = in.U8();
    l.shadowCast = in.U8();
    in.F32s(l.innerColor, 3);
    l.innerBrightness = in.F32();
    l.innerRadius = in.F32();
    l.outerRadius = in.F32();
    in.F32s(l.projectionVector, 3);
    in.F32s(l.upVector, 3);
    l.diameter = in.F32();
    l.farDistance = in.F32();
    l.nearDistance = in.F32();
    l.fieldOfView = in.F32();
}

void WriteObjLight(BinaryWriteCursor& out, const LightPlacement& l)
{
    WriteObjHeader(out, l.header);
    WriteObjReference(out, l.texture);
    out.F32s(l.position, 3);
    out.F32s(l.color, 3);
    out.F32(l.brightness);
    out.F32(l.beamBrightness);
    out.F32(l.flickerRate);
    out.F32(l.flickerScale);
    out.F32(l.shadowAttenuation);
    out.F32(l.lodScale);
    out.U8(l.allowSubtractiveBlend);
    out.U8(l.affectStaticOnly);
    out.U8(l.shadowCast);
    out.F32s(l.innerColor, 3);
    out.F32(l.innerBrightness);
    out.F32(l.innerRadius);
    out.F32(l.outerRadius);
    out.F32s(l.projectionVector, 3);
    out.F32s(l.upVector, 3);
    out.F32(l.diameter);
    out.F32(l.farDistance);
    out.F32(l.nearDistance);
    out.F32(l.fieldOfView);
}
} // namespace

bool PrototypePlacement::HasPrototype() const
{
    // A lone ";" is what Write stores for a placement without a prototype, so it counts as empty
    // here as well.
    const char* text = prototype.CStr();
    return text[0] != 0 && std::strcmp(text, ";") != 0;
}

void ObjectData::SetResolver(Resolver resolver)
{
    // Affects only references read from now on; handles already resolved stay as they are.
    s_objectResolver = resolver;
}

ObjectData::~ObjectData()
{
    // Prototype placements are allocated one by one and owned here; the other record kinds lie by
    // value in their arrays.
    for (PrototypePlacement* placement : prototypes)
        delete placement;
}

ObjectData* ObjectData::Load(const u8* data, size_t size, const char* fileName)
{
    BinaryReadCursor in(data, size, false);
    const u32 version = in.U32();
    // A file too short to hold the version is refused like one with a different version. This
    // happens before anything is allocated.
    if (!in.Ok() || version != kVersion)
    {
        Log::Get().Printf(kLogTile, kLogError, "%s: object data version %u refused", fileName, version);
        return nullptr;
    }
    ObjectData* object = new ObjectData;
    // ReadBody may stop halfway; deleting the object also frees the prototypes it had already
    // added. On success the caller owns the result.
    if (!object->ReadBody(in))
    {
        Log::Get().Printf(kLogTile, kLogError, "%s: object data damaged near byte %zu", fileName, in.Position());
        delete object;
        return nullptr;
    }
    return object;
}

bool ObjectData::ReadBody(BinaryReadCursor& in)
{
    if (in.U32() != kTagObjd)
        return false;
    in.F32s(anchor, 3);

    u32 count = 0;
    if (!ReadObjSection(in, "prot", kMinPrototype, count))
        return false;
    prototypes.Reserve(count);
    for (u32 i = 0; i < count && in.Ok(); ++i)
    {
        PrototypePlacement* placement = new PrototypePlacement;
        // Added to the array before its fields are read, so that a failure in the middle of the
        // record still leaves it to the destructor.
        prototypes.Add(placement);
        ReadObjHeader(in, placement->header);
        placement->entityName = ReadObjName(in, kEntityNameCapacity);
        const char* text = nullptr;
        u32 kept = 0;
        if (in.StringView(text, kept))
            placement->prototype.Assign(text, s32(KeptLength(kept, kEntityNameCapacity)));
    }

    // Each visual type stores its mesh section, its foliage section and six bounds floats, in that
    // order and even when both sections are empty.
    for (u32 group = 0; group < kVisualTypeCount && in.Ok(); ++group)
    {
        if (!ReadObjSection(in, "mesh", kMinMesh, count))
            return false;
        meshes[group].Init(MemoryTag::Container);
        meshes[group].Resize(count, true);
        // The loop does not test the cursor: the count is already bounded, and a failure inside a
        // record is caught by the next section check or the final return.
        for (MeshPlacement& m : meshes[group])
        {
            ReadObjHeader(in, m.header);
            m.mesh = ReadObjReference(in, ObjectDataRef::MeshSet);
            m.value = in.F32();
        }
        if (!ReadObjSection(in, "tree", kMinFoliage, count))
            return false;
        foliage[group].Init(MemoryTag::Container);
        foliage[group].Resize(count, true);
        for (FoliagePlacement& f : foliage[group])
        {
            ReadObjHeader(in, f.header);
            f.mesh = ReadObjReference(in, ObjectDataRef::MeshSet);
            f.value = in.F32();
            in.F32s(f.wind, 17);
        }
        in.F32s(groupBounds[group], 6);
    }

    // From here on a bad section no longer returns directly. The failed cursor makes the following
    // conditions false, and the last line reports it.
    if (ReadObjSection(in, "occl", kMinOccluder, count))
    {
        occluders.Resize(count, true);
        for (OccluderPlacement& o : occluders)
        {
            ReadObjHeader(in, o.header);
            in.F32s(o.matrix, 16);
            in.F32s(o.halfExtents, 3);
        }
    }
    if (in.Ok() && ReadObjSection(in, "efct", kMinEffect, count))
    {
        effects.Resize(count, true);
        for (EffectPlacement& e : effects)
        {
            ReadObjHeader(in, e.header);
            e.effect = ReadObjReference(in, ObjectDataRef::Effect);
            e.visualType = in.S32();
        }
    }
    if (in.Ok() && ReadObjSection(in, "ligt", kMinLight, count))
    {
        lights.Resize(count, true);
        for (LightPlacement& l : lights)
            ReadObjLight(in, l);
    }
    if (in.Ok() && ReadObjSection(in, "soud", kMinSound, count))
    {
        sounds.Resize(count, true);
        for (SoundPlacement& s : sounds)
        {
            ReadObjHeader(in, s.header);
            s.cue = ReadObjName(in, kCueCapacity);
        }
    }
    if (in.Ok() && ReadObjSection(in, "navm", kMinNavMesh, count))
    {
        navMeshes.Resize(count, true);
        for (NavMeshPlacement& n : navMeshes)
        {
            ReadObjHeader(in, n.header);
            n.navMesh = ReadObjReference(in, ObjectDataRef::NavMeshData);
        }
    }
    // The collision reference has no tag or count of its own; it is found only by its place after
    // the last section.
    collision = ReadObjReference(in, ObjectDataRef::CollisionShape);
    // The batched set's reference stands under its tag before the end tag only when there is one,
    // so object data without one keeps its bytes.
    u32 tag = in.U32();
    if (in.Ok() && tag == kTagBatched)
    {
        batchedMeshes = ReadObjReference(in, ObjectDataRef::BatchedMeshes);
        tag = in.U32();
    }
    // The end tag must follow immediately, which catches a stream that is readable but has slipped
    // out of step.
    return in.Ok() && tag == kTagEnd;
}

// Load reads only the unswapped form, so output written with swap set is not meant for it.
void ObjectData::Write(Array<u8>& bytes, bool swap) const
{
    BinaryWriteCursor out(bytes, swap);
    out.U32(kVersion);
    out.U32(kTagObjd);
    out.F32s(anchor, 3);
    out.U32(ObjTag("prot"));
    // Empty sections still get their tag and a count of 0, because the reader insists on every
    // section in turn.
    out.U32(prototypes.Count());
    for (const PrototypePlacement* p : prototypes)
    {
        WriteObjHeader(out, p->header);
        WriteObjName(out, p->entityName);
        // Writes ";" for a missing prototype, whether the text was empty or already that mark, so
        // both come out the same.
        out.String(p->HasPrototype() ? p->prototype.CStr() : ";");
    }
    for (u32 group = 0; group < kVisualTypeCount; ++group)
    {
        out.U32(ObjTag("mesh"));
        out.U32(meshes[group].Count());
        for (const MeshPlacement& m : meshes[group])
        {
            WriteObjHeader(out, m.header);
            WriteObjReference(out, m.mesh);
            out.F32(m.value);
        }
        out.U32(ObjTag("tree"));
        out.U32(foliage[group].Count());
        for (const FoliagePlacement& f : foliage[group])
        {
            WriteObjHeader(out, f.header);
            WriteObjReference(out, f.mesh);
            out.F32(f.value);
            out.F32s(f.wind, 17);
        }
        out.F32s(groupBounds[group], 6);
    }
    out.U32(ObjTag("occl"));
    out.U32(occluders.Count());
    for (const OccluderPlacement& o : occluders)
    {
        WriteObjHeader(out, o.header);
        out.F32s(o.matrix, 16);
        out.F32s(o.halfExtents, 3);
    }
    out.U32(ObjTag("efct"));
    out.U32(effects.Count());
    for (const EffectPlacement& e : effects)
    {
        WriteObjHeader(out, e.header);
        WriteObjReference(out, e.effect);
        out.S32(e.visualType);
    }
    out.U32(ObjTag("ligt"));
    out.U32(lights.Count());
    for (const LightPlacement& l : lights)
        WriteObjLight(out, l);
    out.U32(ObjTag("soud"));
    out.U32(sounds.Count());
    for (const SoundPlacement& s : sounds)
    {
        WriteObjHeader(out, s.header);
        WriteObjName(out, s.cue);
    }
    out.U32(ObjTag("navm"));
    out.U32(navMeshes.Count());
    for (const NavMeshPlacement& n : navMeshes)
    {
        WriteObjHeader(out, n.header);
        // A navigation mesh whose name is unknown is written as length 0, like none.
        const char* name = nullptr;
        if (n.navMesh.IsValid() && RsHandle::GetHooks().getName)
            name = RsHandle::GetHooks().getName(n.navMesh.GetWord());
        out.String(name);
    }
    WriteObjReference(out, collision);
    if (batchedMeshes.IsValid())
    {
        out.U32(kTagBatched);
        WriteObjReference(out, batchedMeshes);
    }
    out.U32(kTagEnd);
}

u32 ObjectData::MemorySize() const
{
    // Counts the records in use at their struct size; text held by names and strings and spare
    // array capacity are not included. The sum is kept in 64 bits and narrowed only on return.
    u64 size = sizeof(ObjectData) + u64(prototypes.Count()) * sizeof(PrototypePlacement);
    for (u32 group = 0; group < kVisualTypeCount; ++group)
        size +=
            u64(meshes[group].Count()) * sizeof(MeshPlacement) + u64(foliage[group].Count()) * sizeof(FoliagePlacement);
    size += u64(effects.Count()) * sizeof(EffectPlacement) + u64(lights.Count()) * sizeof(LightPlacement) +
            u64(sounds.Count()) * sizeof(SoundPlacement) + u64(occluders.Count()) * sizeof(OccluderPlacement) +
            u64(navMeshes.Count()) * sizeof(NavMeshPlacement);
    return u32(size);
}
