/*
 * Turns Bullet collision shapes into two byte streams and builds them again from a loaded block.
 * The secondary stream carries the records in reading order: class-level segments that open with a
 * layout signature, then indices, lengths and nested records; the main stream carries aligned
 * arrays and reserved storage. WriteShapePointer and ReadShapePointer look up a write and read
 * pair per type in one table and recurse through compounds. A pair must visit both streams in the
 * same order, since position alone ties a value to its field. Loaded shapes and meshes are owned
 * by the block's release list. RegisterShapeTypes must run first, or no type is found.
 */
#include "physics/ShapeBundle.h"

#include "core/BundlePointers.h"
#include "core/Hash.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "core/VarInt.h"
#include "physics/CollisionShape.h"
#include "physics/HeightfieldShape.h"
#include "physics/TriangleMesh.h"
#include "reflection/BinaryOutputStream.h"

#include <BulletCollision/BroadphaseCollision/btQuantizedBvh.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btConvexPointCloudShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/CollisionShapes/btOptimizedBvh.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include <atomic>
#include <cmath>
#include <cstring>

// Several readers copy 16 raw bytes straight into a btVector3 and treat hull points as btScalar
// with a stride of 16, which holds only while a scalar takes four bytes.
static_assert(sizeof(btScalar) == 4, "the stored layout holds single-precision values");

namespace
{
// ---------------------------------------------------------------------------------------------
// Stored class levels: the record end and every field offset in table order (unnamed entries
// included), which is what the layout signature covers.

struct StoredLevel
{
    // The key LevelSignature searches by; it is not part of the hash, so renaming a level leaves
    // stored data readable.
    const char* name;
    // Offset just past the level's last byte. The stored body runs from offsets[0] up to here, so
    // both numbers decide how many bytes a segment takes.
    u32 end;
    // Offsets count from the start of the whole object, not of the body. The first one is where
    // the body begins; 20 is just capacity, the longest level here uses 18.
    u32 offsets[20];
    u32 count;
};

// The body takes 32 - 16 = 16 bytes. Changing any number in these tables changes both the
// signature and the body size, so data written earlier is then refused instead of being read at
// wrong offsets.
constexpr StoredLevel kCollisionShapeLevel = {"btCollisionShape", 32, {16, 32, 32}, 3};
constexpr StoredLevel kConvexInternalLevel = {"btConvexInternalShape", 80, {32, 48, 64}, 3};
// Capsule and cylinder levels have the same end and offsets and therefore the same signature. What
// tells the two records apart is the type id and the shape type word checked in
// ReadCollisionLevel.
constexpr StoredLevel kCapsuleLevel = {"btCapsuleShape", 96, {80}, 1};
constexpr StoredLevel kCylinderLevel = {"btCylinderShape", 96, {80}, 1};
constexpr StoredLevel kAabbCachingLevel = {"btPolyhedralConvexAabbCachingShape", 128, {80, 96, 112}, 3};
constexpr StoredLevel kConvexHullLevel = {"btConvexHullShape", 160, {128, 144}, 2};
constexpr StoredLevel kPointCloudLevel = {"btConvexPointCloudShape", 160, {128, 136, 144}, 3};
constexpr StoredLevel kConcaveLevel = {"btConcaveShape", 48, {32}, 1};
constexpr StoredLevel kTriangleMeshLevel = {"btTriangleMeshShape", 96, {48, 64, 80}, 3};
constexpr StoredLevel kBvhMeshLevel = {"btBvhTriangleMeshShape", 128, {96, 112, 113}, 3};
constexpr StoredLevel kHeightfieldLevel = {
    "btHeightfieldTerrainShape",
    176,
    {48, 64, 80, 96, 100, 104, 108, 112, 116, 120, 124, 128, 132, 136, 144, 148, 149, 160},
    18};
constexpr StoredLevel kStitchedLevel = {"btStitchedHeightfieldShape", 240, {176, 192, 208, 216, 224, 232, 236}, 7};
// The one level that starts at offset 0, so its body is the full 96 bytes: a 64-byte transform,
// the child's index slot at 64, its shape type at 72 and its margin at 76.
constexpr StoredLevel kCompoundChildLevel = {"btCompoundShapeChild", 96, {0, 64, 72, 76, 80}, 5};
constexpr StoredLevel kCompoundLevel = {"btCompoundShape", 112, {32, 48, 64, 80, 88, 92, 96, 112}, 8};

// Serves the lookup by name in LevelSignature; the read and write functions name their levels
// directly, so a level left out here still works for them but reports 0 there.
constexpr const StoredLevel* kStoredLevels[] = {
    &kCollisionShapeLevel, &kConvexInternalLevel, &kCapsuleLevel,      &kCylinderLevel,     &kAabbCachingLevel,
    &kConvexHullLevel,     &kPointCloudLevel,     &kConcaveLevel,      &kTriangleMeshLevel, &kBvhMeshLevel,
    &kHeightfieldLevel,    &kStitchedLevel,       &kCompoundChildLevel, &kCompoundLevel,
};

// Writer and reader both get the signature through this function, so the two sides can't drift
// apart.
u32 SignatureOf(const StoredLevel& level)
{
    return ShapeBundle::LayoutSignature(level.end, level.offsets, level.count);
}

// Space reserved in the main stream for a mesh's interface record. WriteMesh and ReadMesh must use
// the same sizes, or the main cursor is wrong for everything that follows.
constexpr u32 kMeshInterfaceSize = 96;
constexpr u32 kMeshPartSize = 48;
// Serves as the length given for a tree when it is indexed; the tree's actual bytes have their own
// serialised size, written as a length code.
constexpr u32 kTreeObjectSize = 176;
constexpr u32 kChildRecordSize = 96;

// Always returns false, so a reader can log and fail in one return statement. A failure in a
// nested shape is logged once for each shape record it passes through on the way out.
bool RefuseBundle(const char* name, const char* what)
{
    Log::Get().Printf(kLogPhys, kLogError, "%s: collision shapes refused (%s)", name != nullptr ? name : "bundle",
                      what);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Protected members of Bullet's classes that the stored records carry.

struct ConvexInternalFields : btConvexInternalShape
{
    static btScalar& Margin(btConvexInternalShape& s) { return s.*(&ConvexInternalFields::m_collisionMargin); }
    static btVector3& Scaling(btConvexInternalShape& s) { return s.*(&ConvexInternalFields::m_localScaling); }
    static btVector3& Dimensions(btConvexInternalShape& s)
    {
        return s.*(&ConvexInternalFields::m_implicitShapeDimensions);
    }
};

// The same member-pointer access as for the convex shapes. Scaling is written through here because
// the public setter would also change the children.
struct CompoundFields : btCompoundShape
{
    static btVector3& AabbMin(btCompoundShape& s) { return s.*(&CompoundFields::m_localAabbMin); }
    static btVector3& AabbMax(btCompoundShape& s) { return s.*(&CompoundFields::m_localAabbMax); }
    static btVector3& Scaling(btCompoundShape& s) { return s.*(&CompoundFields::m_localScaling); }
};

// Read access to the terrain shape's protected values for the writer, plus one setter for the
// sample pointer. The getters return what Bullet stores, such as the width as a float beside the
// number of sticks as an int.
struct HeightfieldFields : btHeightfieldTerrainShape
{
    using Shape = btHeightfieldTerrainShape;
    static const btVector3& AabbMin(const Shape& s) { return s.*(&HeightfieldFields::m_localAabbMin); }
    static const btVector3& AabbMax(const Shape& s) { return s.*(&HeightfieldFields::m_localAabbMax); }
    static const btVector3& Origin(const Shape& s) { return s.*(&HeightfieldFields::m_localOrigin); }
    static int StickWidth(const Shape& s) { return s.*(&HeightfieldFields::m_heightStickWidth); }
    static int StickLength(const Shape& s) { return s.*(&HeightfieldFields::m_heightStickLength); }
    static btScalar MinHeight(const Shape& s) { return s.*(&HeightfieldFields::m_minHeight); }
    static btScalar MaxHeight(const Shape& s) { return s.*(&HeightfieldFields::m_maxHeight); }
    static btScalar Width(const Shape& s) { return s.*(&HeightfieldFields::m_width); }
    static btScalar Length(const Shape& s) { return s.*(&HeightfieldFields::m_length); }
    static btScalar HeightScale(const Shape& s) { return s.*(&HeightfieldFields::m_heightScale); }
    static PHY_ScalarType DataType(const Shape& s) { return s.*(&HeightfieldFields::m_heightDataType); }
    static bool Flip(const Shape& s) { return s.*(&HeightfieldFields::m_flipQuadEdges); }
    static bool Diamond(const Shape& s) { return s.*(&HeightfieldFields::m_useDiamondSubdivision); }
    static void SetData(Shape& s, const void* data) { s.*(&HeightfieldFields::m_heightfieldDataUnknown) = data; }
};

// ---------------------------------------------------------------------------------------------
// Writing: one class level's segment. The signature and the zeroed body go to the secondary
// stream first; fields are put into the body in place and extras are appended behind it.

void AppendBytes(BinaryOutputStream& stream, const void* data, u32 size)
{
    if (size != 0)
        stream.GetBytes().AppendRange(static_cast<const u8*>(data), size);
}

// Copies 32-bit units through WriteUInt32 so that the stream's byte order applies to them; a plain
// byte append would leave them in this machine's order. The size is given in words, not bytes, and
// the source needs no alignment because of the memcpy.
void AppendWords(BinaryOutputStream& stream, const void* data, u32 words)
{
    for (u32 i = 0; i < words; ++i)
    {
        u32 word;
        std::memcpy(&word, static_cast<const u8*>(data) + i * 4, 4);
        stream.WriteUInt32(word);
    }
}

// Writes one class level into the secondary stream. The constructor appends the signature and a
// zeroed body at once, so the order in which segments are constructed is the order in the stream,
// and a field that is not set reads back as zero. The body can still be filled after other data
// has been appended behind it.
class SegmentOut
{
public:
    SegmentOut(ShapeBundleWriter& writer, const StoredLevel& level) : m_writer(writer), m_first(level.offsets[0])
    {
        writer.secondary.WriteUInt32(SignatureOf(level));
        m_at = writer.secondary.GetBytes().Count();
        // The body leaves out the bytes before the level's first field, which belong to its base
        // class. For the convex level that is 80 - 32 = 48 bytes.
        writer.secondary.GetBytes().AddZeroed(level.end - m_first);
    }

    ShapeBundleWriter& Writer() { return m_writer; }
    bool Swap() const { return m_writer.secondary.GetSwap(); }
    // Maps an object offset to its place in the body: in the convex level, offset 64 lies 64 - 32
    // = 32 bytes in. The pointer is worked out anew on each call and must not be kept across an
    // append to the secondary stream, which may move the bytes.
    u8* Field(u32 offset) { return m_writer.secondary.GetBytes().Data() + m_at + (offset - m_first); }

    // The body is patched in place, past the stream's own word writer, so the byte order has to be
    // applied here.
    void Word(u32 offset, u32 value)
    {
        if (Swap())
            value = __builtin_bswap32(value);
        std::memcpy(Field(offset), &value, 4);
    }
    // Goes through the bit pattern, so the value is swapped as a word and never exists as a float
    // with reversed bytes.
    void Float(u32 offset, float value)
    {
        u32 word;
        std::memcpy(&word, &value, 4);
        Word(offset, word);
    }
    void Bool(u32 offset, bool value) { *Field(offset) = value ? 1 : 0; }
    // Stores all four components, the unused fourth included, because a vector fills 16 bytes of
    // the record.
    void Vector(u32 offset, const btVector3& value)
    {
        for (u32 i = 0; i < 4; ++i)
            Float(offset + i * 4, value.m_floats[i]);
    }
    // Three basis rows at 0, 16 and 32 and the origin at 48, 64 bytes in all. SegmentIn::Transform
    // reads the same order; writing columns instead would turn each rotation into its inverse.
    void Transform(u32 offset, const btTransform& value)
    {
        for (u32 row = 0; row < 3; ++row)
            Vector(offset + row * 16, value.getBasis()[int(row)]);
        Vector(offset + 48, value.getOrigin());
    }
    // A count in the body and, in the main stream, the elements at a 16-aligned position.
    void WordArray(u32 offset, const void* data, u32 count, u32 elementWords)
    {
        Word(offset, count);
        m_writer.main.Align(16);
        AppendWords(m_writer.main, data, count * elementWords);
    }
    // The 16-bit counterpart of WordArray: elements are swapped as halves, since swapping them as
    // words would also exchange neighbours. With a count of 0 the main stream is still aligned, as
    // the reader aligns there too.
    void HalfArray(u32 offset, const u16* data, u32 count)
    {
        Word(offset, count);
        m_writer.main.Align(16);
        for (u32 i = 0; i < count; ++i)
        {
            const u16 value = Swap() ? u16(__builtin_bswap16(data[i])) : data[i];
            AppendBytes(m_writer.main, &value, 2);
        }
    }

private:
    ShapeBundleWriter& m_writer;
    u32 m_first;
    // A position rather than a pointer, since the secondary stream's bytes can move while nested
    // data is appended.
    u32 m_at = 0;
};

// ---------------------------------------------------------------------------------------------
// Reading: the cursors, each advance checked against the bytes left.

bool TakeSecondary(ShapeBundleReader& reader, u32 size, const u8*& at)
{
    if (u64(reader.secondaryEnd - reader.secondary) < size)
        return false;
    at = reader.secondary;
    reader.secondary += size;
    return true;
}

// Skips to the next multiple of the alignment, counted from the start of the stream and not from
// the memory address. At offset 37 with alignment 16 the padding is (16 - 5) % 16 = 11, giving 48;
// at 48 the outer remainder turns 16 into 0. Padding past the end fails.
bool AlignSecondary(ShapeBundleReader& reader, u32 alignment)
{
    const u64 offset = u64(reader.secondary - reader.secondaryStart);
    const u64 padding = (alignment - offset % alignment) % alignment;
    const u8* at = nullptr;
    return TakeSecondary(reader, u32(padding), at);
}

// Copies instead of dereferencing because words may sit at odd positions: after a mesh's one-byte
// box flag the next segment's signature follows with no alignment. No byte swap is done, so the
// data must already be in this machine's order.
bool ReadSecondaryWord(ShapeBundleReader& reader, u32& value)
{
    const u8* at = nullptr;
    if (!TakeSecondary(reader, 4, at))
        return false;
    std::memcpy(&value, at, 4);
    return true;
}

bool ReadSecondaryByte(ShapeBundleReader& reader, u8& value)
{
    const u8* at = nullptr;
    if (!TakeSecondary(reader, 1, at))
        return false;
    value = *at;
    return true;
}

// Length codes vary in size, so they can't be skipped by a fixed amount; the cursor is handed over
// to be moved on by the decoder.
bool ReadLengthCode(ShapeBundleReader& reader, u32& value)
{
    return VarInt::Read(reader.secondary, reader.secondaryEnd, value);
}

// Aligns the main cursor and takes size bytes there.
bool TakeMain(ShapeBundleReader& reader, u32 alignment, u64 size, u8*& at)
{
    const u64 offset = u64(reader.main - reader.mainStart);
    const u64 padding = (alignment - offset % alignment) % alignment;
    // The padding is compared first, so that the subtraction in the second test can't wrap below
    // zero. The size is 64-bit, which lets callers pass a count times an element size without
    // overflow.
    if (u64(reader.mainEnd - reader.main) < padding || u64(reader.mainEnd - reader.main) - padding < size)
        return false;
    at = reader.main + padding;
    reader.main = at + size;
    return true;
}

// Ignores the fourth component, which carries no coordinate. Values that aren't finite are refused
// on reading because they would spread into the bounding boxes computed from them.
bool AllFinite(const btVector3& v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

// The reading side of SegmentOut. Construction consumes the signature and the body from the
// secondary cursor, so a segment must be constructed exactly where the writer opened its own, and
// data appended behind the body is read after that. The body is viewed in place, not copied, so
// the block must stay alive while the segment is used.
class SegmentIn
{
public:
    SegmentIn(ShapeBundleReader& reader, const StoredLevel& level) : m_reader(reader), m_first(level.offsets[0])
    {
        u32 signature = 0;
        const u8* body = nullptr;
        // Short-circuit order matters: the body is taken just when the signature matches, since
        // otherwise its size can't be relied on. On failure m_body may stay null, so the field
        // accessors may be called only after Ok() has returned true.
        m_ok = ReadSecondaryWord(reader, signature) && signature == SignatureOf(level) &&
               TakeSecondary(reader, level.end - m_first, body);
        m_body = body;
    }

    bool Ok() const { return m_ok; }
    ShapeBundleReader& Reader() { return m_reader; }
    // The same mapping as in SegmentOut. No range check is made, so an offset must lie within the
    // level the segment was opened with.
    const u8* Field(u32 offset) const { return m_body + (offset - m_first); }

    u32 Word(u32 offset) const
    {
        u32 value;
        std::memcpy(&value, Field(offset), 4);
        return value;
    }
    s32 Int(u32 offset) const { return s32(Word(offset)); }
    float Float(u32 offset) const
    {
        float value;
        std::memcpy(&value, Field(offset), 4);
        return value;
    }
    bool Bool(u32 offset) const { return *Field(offset) != 0; }
    btVector3 Vector(u32 offset) const
    {
        btVector3 value;
        for (u32 i = 0; i < 4; ++i)
            value.m_floats[i] = Float(offset + i * 4);
        return value;
    }
    btTransform Transform(u32 offset) const
    {
        const btVector3 x = Vector(offset);
        const btVector3 y = Vector(offset + 16);
        const btVector3 z = Vector(offset + 32);
        return btTransform(btMatrix3x3(x.x(), x.y(), x.z(), y.x(), y.y(), y.z(), z.x(), z.y(), z.z()),
                           Vector(offset + 48));
    }
    // The elements of an array field: the count from the body, the data at the 16-aligned main cursor.
    bool Array(u32 offset, u32 elementSize, u8*& data, u32& count)
    {
        count = Word(offset);
        // The product is formed in 64 bits, so a huge count from damaged data fails the size check
        // and doesn't wrap to a small one: 0x10000000 elements of 16 bytes would be 0 in 32 bits.
        return TakeMain(m_reader, 16, u64(count) * elementSize, data);
    }

private:
    ShapeBundleReader& m_reader;
    u32 m_first;
    const u8* m_body = nullptr;
    bool m_ok = false;
};


// Points lie 16 bytes apart, as four floats. A count of 0 is accepted without touching the
// pointer, which lets an empty point cloud pass with a null address.
bool PointsFinite(const u8* points, u32 count)
{
    for (u32 i = 0; i < count; ++i)
    {
        btVector3 point;
        std::memcpy(point.m_floats, points + u64(i) * 16, 16);
        if (!AllFinite(point))
            return false;
    }
    return true;
}

// Row 3 is the origin, 48 bytes behind the start, so one loop covers the basis and the position.
// It tests finiteness alone, not whether the basis is a rotation.
bool TransformFinite(const SegmentIn& segment, u32 offset)
{
    for (u32 row = 0; row < 4; ++row)
        if (!AllFinite(segment.Vector(offset + row * 16)))
            return false;
    return true;
}

// A linear search by address. Kind and length are left to the caller, so that an index pointing to
// the wrong sort of object can be refused and not merely go unfound.
const ShapeBundleReader::Known* FindKnown(const ShapeBundleReader& reader, const void* address)
{
    for (const ShapeBundleReader::Known& known : reader.known)
        if (known.address == address)
            return &known;
    return nullptr;
}

// A slot's index: a known object of the kind asked for (or null for index 0), or a new one that the
// caller reads next. False for damage.
enum class SlotState : u8
{
    Known,
    New,
    Damaged,
};

SlotState LookUpSlot(ShapeBundleReader& reader, const u8* slot, ShapeBundleReader::Kind kind, u32 minimumLength,
                     void*& handle)
{
    u32 index;
    std::memcpy(&index, slot, 4);
    // The index is put into a pointer-sized handle because ToPointer works in place: it replaces
    // the index by the object's address once the object is known. For a new object the handle must
    // be kept and passed to RegisterKnown.
    handle = reinterpret_cast<void*>(uptr(index));
    switch (BundlePointers::ToPointer(&handle))
    {
    case BundlePointers::Lookup::Resolved:
    {
        if (handle == nullptr)
            return index == 0 ? SlotState::Known : SlotState::Damaged; // an object that points back at itself
        // An index is a bare number, so kind and length are checked before the address is used as
        // that type. If a cloud stored 160 bytes of points and another record refers to them with
        // 12 points, it needs 192 bytes and the result is Damaged.
        const ShapeBundleReader::Known* known = FindKnown(reader, handle);
        return known != nullptr && known->kind == kind && known->length >= minimumLength ? SlotState::Known
                                                                                          : SlotState::Damaged;
    }
    case BundlePointers::Lookup::ReadNext:
        return SlotState::New;
    case BundlePointers::Lookup::Invalid:
        break;
    }
    return SlotState::Damaged;
}

// Makes an object available to later slots. From here on the release function, if given, is
// responsible for the object; when false is returned nothing was added to the known list and the
// caller still has to delete what it built.
bool RegisterKnown(ShapeBundleReader& reader, void* object, void*& handle, u32 length, ShapeBundleReader::Kind kind,
                   BundleReleaseFn release)
{
    if (!BundlePointers::Register(object, &handle, length, release))
        return false;
    reader.known.Add(ShapeBundleReader::Known{object, length, kind});
    return true;
}

// A heap object built from a record lives on through the storage its record reserved inside the
// loaded block: the storage holds its address, and the block's release list deletes it.
template <class T>
T* HeldObject(const void* storage)
{
    T* object;
    std::memcpy(&object, storage, sizeof(object));
    return object;
}

// Called with the storage address, not with the shape, because the storage is what was registered.
// The pointer must therefore have been stored there before registration.
void ReleaseLoadedShape(void* storage)
{
    CollisionShape::DeleteShape(HeldObject<btCollisionShape>(storage));
}

// Deletes the interface object alone; its vertices and indices lie in the loaded block and are not
// freed here.
void ReleaseLoadedMesh(void* storage)
{
    delete HeldObject<LWTriangleIndexVertexArray>(storage);
}

// ---------------------------------------------------------------------------------------------
// Class levels shared by several types.

void WriteCollisionLevel(ShapeBundleWriter& writer, const btCollisionShape& shape)
{
    SegmentOut segment(writer, kCollisionShapeLevel);
    segment.Word(16, u32(shape.getShapeType()));
    writer.secondary.WriteUInt32(CollisionShape::GetFlags(&shape) & ~CollisionShape::kBuiltAtRunTime);
}

// The run-time bit never comes back: a loaded shape's data lives in the block, not with the shape.
bool ReadCollisionLevel(ShapeBundleReader& reader, int shapeType, u32& flags)
{
    SegmentIn segment(reader, kCollisionShapeLevel);
    // The type word guards against a record of another shape whose levels happen to have equal
    // signatures. A mismatch here makes the read function return null.
    if (!segment.Ok() || segment.Int(16) != shapeType || !ReadSecondaryWord(reader, flags))
        return false;
    flags &= ~CollisionShape::kBuiltAtRunTime;
    return true;
}

void WriteConvexLevel(ShapeBundleWriter& writer, const btConvexInternalShape& shape)
{
    // The accessors take a non-const reference; the shape is not changed here. The margin is read
    // from the field because getMargin is virtual and a sphere, for instance, answers with its
    // radius.
    btConvexInternalShape& fields = const_cast<btConvexInternalShape&>(shape);
    SegmentOut segment(writer, kConvexInternalLevel);
    segment.Vector(32, shape.getLocalScaling());
    segment.Vector(48, shape.getImplicitShapeDimensions());
    segment.Float(64, ConvexInternalFields::Margin(fields));
}

// Holds a convex shape's state between reading and building, so that no shape needs to be
// allocated until all of its levels have been accepted.
struct ConvexValues
{
    btVector3 scaling;
    btVector3 dimensions;
    float margin;
};

bool ReadConvexLevel(ShapeBundleReader& reader, ConvexValues& values)
{
    SegmentIn segment(reader, kConvexInternalLevel);
    if (!segment.Ok())
        return false;
    values.scaling = segment.Vector(32);
    values.dimensions = segment.Vector(48);
    values.margin = segment.Float(64);
    return AllFinite(values.scaling) && AllFinite(values.dimensions) && std::isfinite(values.margin);
}

// Writes the fields directly since Bullet's setters adjust the dimensions as well. A box stored
// with dimensions 2.96 and margin 0.04 has half extents of 3; setting margin and scaling through
// the setters would recompute the 2.96 that was just restored.
void ApplyConvexValues(btConvexInternalShape& shape, const ConvexValues& values)
{
    ConvexInternalFields::Scaling(shape) = values.scaling;
    ConvexInternalFields::Dimensions(shape) = values.dimensions;
    ConvexInternalFields::Margin(shape) = values.margin;
}

// Shared by capsules and cylinders, which both keep the axis at offset 80. Limiting it to 0, 1 or
// 2 matters because the axis is used as a vector index.
bool ReadUpAxisLevel(ShapeBundleReader& reader, const StoredLevel& level, int& upAxis)
{
    SegmentIn segment(reader, level);
    if (!segment.Ok())
        return false;
    upAxis = segment.Int(80);
    return upAxis >= 0 && upAxis <= 2;
}

void WriteAabbCachingLevel(ShapeBundleWriter& writer, const btPolyhedralConvexAabbCachingShape& shape)
{
    btVector3 low;
    btVector3 high;
    // With the identity transform and no extra margin this yields the shape's cached local box
    // unchanged, without needing access to the private fields that hold it.
    shape.getNonvirtualAabb(btTransform::getIdentity(), low, high, 0.0f);
    SegmentOut segment(writer, kAabbCachingLevel);
    segment.Vector(80, low);
    segment.Vector(96, high);
    segment.Bool(112, true);
}

// The base, convex and box-caching levels of the point-set shapes; the cached box is computed
// again from the points when they are read.
void WritePolyhedralLevels(const btPolyhedralConvexAabbCachingShape& shape, ShapeBundleWriter& writer)
{
    WriteCollisionLevel(writer, shape);
    WriteConvexLevel(writer, shape);
    WriteAabbCachingLevel(writer, shape);
}

bool ReadPolyhedralLevels(ShapeBundleReader& reader, int shapeType, u32& flags, ConvexValues& values)
{
    return ReadCollisionLevel(reader, shapeType, flags) && ReadConvexLevel(reader, values) &&
           SegmentIn(reader, kAabbCachingLevel).Ok();
}

// ---------------------------------------------------------------------------------------------
// Primitive shapes.

bool WriteBox(const btCollisionShape& shape, ShapeBundleWriter& writer)
{
    WriteCollisionLevel(writer, shape);
    WriteConvexLevel(writer, static_cast<const btConvexInternalShape&>(shape));
    return true;
}

template <class Shape>
btCollisionShape* FinishConvex(Shape* shape, const ConvexValues& values, u32 flags)
{
    // The values replace whatever the constructor derived from the sizes it was given, so they
    // must be applied after construction and before a bounding box is calculated.
    ApplyConvexValues(*shape, values);
    CollisionShape::SetFlags(shape, flags);
    return shape;
}

btCollisionShape* ReadBox(ShapeBundleReader& reader)
{
    u32 flags = 0;
    ConvexValues values;
    if (!ReadCollisionLevel(reader, BOX_SHAPE_PROXYTYPE, flags) || !ReadConvexLevel(reader, values))
        return nullptr;
    // The unit size is a mere placeholder: the stored dimensions, scaling and margin overwrite
    // what the constructor worked out from it.
    return FinishConvex(CollisionShape::New<btBoxShape>(btVector3(1.0f, 1.0f, 1.0f)), values, flags);
}

btCollisionShape* ReadSphere(ShapeBundleReader& reader)
{
    u32 flags = 0;
    ConvexValues values;
    if (!ReadCollisionLevel(reader, SPHERE_SHAPE_PROXYTYPE, flags) || !ReadConvexLevel(reader, values))
        return nullptr;
    return FinishConvex(CollisionShape::New<btSphereShape>(1.0f), values, flags);
}

bool WriteUpAxisShape(const btCollisionShape& shape, ShapeBundleWriter& writer, const StoredLevel& level, int upAxis)
{
    // The base and convex levels come first, as the readers expect; the segment with the axis
    // follows them.
    WriteBox(shape, writer);
    SegmentOut segment(writer, level);
    segment.Word(80, u32(upAxis));
    return true;
}

bool WriteCapsule(const btCollisionShape& shape, ShapeBundleWriter& writer)
{
    return WriteUpAxisShape(shape, writer, kCapsuleLevel, static_cast<const btCapsuleShape&>(shape).getUpAxis());
}

bool WriteCylinder(const btCollisionShape& shape, ShapeBundleWriter& writer)
{
    return WriteUpAxisShape(shape, writer, kCylinderLevel, static_cast<const btCylinderShape&>(shape).getUpAxis());
}

btCollisionShape* ReadCapsule(ShapeBundleReader& reader)
{
    u32 flags = 0;
    ConvexValues values;
    int up = 1;
    if (!ReadCollisionLevel(reader, CAPSULE_SHAPE_PROXYTYPE, flags) || !ReadConvexLevel(reader, values) ||
        !ReadUpAxisLevel(reader, kCapsuleLevel, up))
        return nullptr;
    // Bullet fixes the axis in the class, so the stored number selects the class: 0 is X, 2 is Z
    // and the remaining 1 is the plain Y capsule. The radius and height of 1 are overwritten by
    // FinishConvex.
    btCapsuleShape* shape = up == 0   ? CollisionShape::New<btCapsuleShapeX>(1.0f, 1.0f)
                            : up == 2 ? CollisionShape::New<btCapsuleShapeZ>(1.0f, 1.0f)
                                      : CollisionShape::New<btCapsuleShape>(1.0f, 1.0f);
    return FinishConvex(shape, values, flags);
}

btCollisionShape* ReadCylinder(ShapeBundleReader& reader)
{
    u32 flags = 0;
    ConvexValues values;
    int up = 1;
    if (!ReadCollisionLevel(reader, CYLINDER_SHAPE_PROXYTYPE, flags) || !ReadConvexLevel(reader, values) ||
        !ReadUpAxisLevel(reader, kCylinderLevel, up))
        return nullptr;
    const btVector3 one(1.0f, 1.0f, 1.0f);
    // The axis is chosen through the class as for capsules. All three classes report the same
    // shape type, which is why the type word alone can't tell them apart.
    btCylinderShape* shape = up == 0   ? CollisionShape::New<btCylinderShapeX>(one)
                             : up == 2 ? CollisionShape::New<btCylinderShapeZ>(one)
                                       : CollisionShape::New<btCylinderShape>(one);
    return FinishConvex(shape, values, flags);
}

// ---------------------------------------------------------------------------------------------
// Point sets.

bool WriteConvexHull(const btCollisionShape& shape, ShapeBundleWriter& writer)
{
    const btConvexHullShape& hull = static_cast<const btConvexHullShape&>(shape);
    WritePolyhedralLevels(hull, writer);
    SegmentOut segment(writer, kConvexHullLevel);
    const u32 count = u32(hull.getNumPoints());
    // The address is asked for only when there are points, since an empty array has no first
    // element. The unscaled points are stored because the scaling travels separately in the convex
    // level; scaled ones would be scaled twice after loading.
    segment.WordArray(128, count != 0 ? hull.getUnscaledPoints() : nullptr, count, 4);
    segment.HalfArray(144, nullptr, 0); // no debug triangle indices are kept
    return true;
}

btCollisionShape* ReadConvexHull(ShapeBundleReader& reader)
{
    u32 flags = 0;
    ConvexValues values;
    if (!ReadPolyhedralLevels(reader, CONVEX_HULL_SHAPE_PROXYTYPE, flags, values))
        return nullptr;
    SegmentIn segment(reader, kConvexHullLevel);
    u8* points = nullptr;
    u32 count = 0;
    u8* indices = nullptr;
    u32 indexCount = 0;
    // Both arrays are taken although the indices aren't used, because the main cursor has to pass
    // them in the order they were written.
    if (!segment.Ok() || !segment.Array(128, 16, points, count) || !segment.Array(144, 2, indices, indexCount) ||
        !PointsFinite(points, count))
        return nullptr;
    // The constructor copies the points into the hull's own array, so the block's bytes are not
    // referenced afterwards and, unlike a cloud's points, need no entry in the known list.
    btConvexHullShape* hull =
        CollisionShape::New<btConvexHullShape>(reinterpret_cast<const btScalar*>(points), int(count), 16);
    FinishConvex(hull, values, flags);
    // Has to follow FinishConvex, as the box depends on the restored scaling and margin.
    hull->recalcLocalAabb();
    return hull;
}

bool WritePointCloud(const btCollisionShape& shape, ShapeBundleWriter& writer)
{
    const btConvexPointCloudShape& cloud = static_cast<const btConvexPointCloudShape&>(shape);
    WritePolyhedralLevels(cloud, writer);
    SegmentOut segment(writer, kPointCloudLevel);
    const u32 count = u32(cloud.getNumPoints());
    u32 index = 0;
    // The same point array may serve several clouds. The first one gets true and writes the length
    // and the points; later ones store just the index. ToIndex receives the swap flag, so the
    // result is copied raw instead of through Word, which would apply the byte order again.
    const bool fresh = BundlePointers::ToIndex(index, cloud.getUnscaledPoints(), count * 16, segment.Swap());
    std::memcpy(segment.Field(128), &index, 4);
    if (fresh)
    {
        VarInt::Write(writer.secondary.GetBytes(), count * 16);
        writer.main.Align(16);
        AppendWords(writer.main, cloud.getUnscaledPoints(), count * 4);
    }
    // Set after data has been appended behind the segment, which works because the field's address
    // is looked up again at this moment.
    segment.Word(144, count);
    return true;
}

btCollisionShape* ReadPointCloud(ShapeBundleReader& reader)
{
    u32 flags = 0;
    ConvexValues values;
    if (!ReadPolyhedralLevels(reader, CONVEX_POINT_CLOUD_SHAPE_PROXYTYPE, flags, values))
        return nullptr;
    SegmentIn segment(reader, kPointCloudLevel);
    if (!segment.Ok())
        return nullptr;
    const u32 count = segment.Word(144);
    // Keeps count * 16 within 32 bits: 0x0fffffff * 16 is 0xfffffff0, while one more would wrap to
    // 0 and let any length pass.
    if (count > 0x0fffffff)
        return nullptr;
    void* handle = nullptr;
    switch (LookUpSlot(reader, segment.Field(128), ShapeBundleReader::Kind::Points, count * 16, handle))
    {
    case SlotState::Known:
        break;
    case SlotState::New:
    {
        u32 length = 0;
        u8* points = nullptr;
        // The length may exceed what this cloud needs, and it is registered in full so that
        // another cloud sharing the points is checked against what is really there. No release
        // function is given because the points are part of the block.
        if (!ReadLengthCode(reader, length) || length < count * 16 || !TakeMain(reader, 16, length, points) ||
            !RegisterKnown(reader, points, handle, length, ShapeBundleReader::Kind::Points, nullptr))
            return nullptr;
        break;
    }
    case SlotState::Damaged:
        return nullptr;
    }
    // A null address is accepted for an empty cloud alone. Shared points are checked again for
    // each cloud, as one cloud may use more of them than the cloud that first stored them.
    if ((handle == nullptr && count != 0) || !PointsFinite(static_cast<const u8*>(handle), count))
        return nullptr;
    // The cloud keeps the address and doesn't copy, so the block must outlive it. The false puts
    // off the bounding box until margin and scaling have been restored, after which it is computed
    // once.
    btConvexPointCloudShape* cloud = CollisionShape::New<btConvexPointCloudShape>(
        static_cast<btVector3*>(handle), int(count), values.scaling, false);
    FinishConvex(cloud, values, flags);
    cloud->recalcLocalAabb();
    return cloud;
}

// ---------------------------------------------------------------------------------------------
// Triangle meshes.

bool StorablePart(const MeshPartView& part)
{
    const int unit = part.indexType == PHY_SHORT ? 2 : 4;
    return part.vertexType == PHY_FLOAT && (part.indexType == PHY_SHORT || part.indexType == PHY_INTEGER) &&
           part.vertexStride >= 12 && part.vertexStride <= 255 && part.vertexStride % 4 == 0 &&
           part.indexStride >= 3 * unit && part.indexStride <= 255 && part.indexStride % unit == 0 &&
           part.vertexCount >= 0 && part.triangleCount >= 0;
}

// Writes the data behind a mesh slot: part count, reserved space, the parts and an optional box.
// It returns false for a layout that StorablePart refuses, and the caller passes that on.
bool WriteMesh(const btStridingMeshInterface* mesh, ShapeBundleWriter& writer)
{
    const LWTriangleIndexVertexArray* valued = LWTriangleIndexVertexArray::Cast(mesh);
    const int parts = mesh->getNumSubParts();
    // A first pass over the parts before any byte is written, so an unsuitable last part doesn't
    // leave half a mesh record behind. The view is used here just for its types, strides and
    // counts, which is why it can be unlocked at once.
    for (int part = 0; part < parts; ++part)
    {
        const MeshPartView view = MeshPartView::Lock(*mesh, part);
        MeshPartView::Unlock(*mesh, part);
        if (!StorablePart(view))
            return false;
    }

    VarInt::Write(writer.secondary.GetBytes(), u32(parts));
    writer.secondary.Align(4);
    writer.main.Align(16);
    // Zeroed space for the interface object and the part records. The reader puts the address of
    // its heap-built mesh at the start of the first area and merely steps over the second.
    writer.main.GetBytes().AddZeroed(kMeshInterfaceSize);
    writer.main.Align(16);
    writer.main.GetBytes().AddZeroed(u32(parts) * kMeshPartSize);
    const bool swap = writer.main.GetSwap();
    for (int part = 0; part < parts; ++part)
    {
        const MeshPartView view = MeshPartView::Lock(*mesh, part);
        writer.secondary.WriteUInt32(u32(view.vertexCount));
        writer.secondary.WriteUInt32(u32(view.triangleCount));
        const u8 bytes[4] = {u8(view.vertexType), u8(view.indexType), u8(view.vertexStride), u8(view.indexStride)};
        AppendBytes(writer.secondary, bytes, 4);
        // Each part carries one additional word. A mesh of another class has no such value and
        // stores 0, so the record keeps the same shape.
        writer.secondary.WriteUInt32(valued != nullptr ? valued->GetPartValue(part) : 0u);

        writer.main.Align(16);
        // The full stride is copied, including bytes behind the three coordinates, and is treated
        // as 32-bit words for swapping. With 100 vertices of stride 16 that is 400 words.
        AppendWords(writer.main, view.vertices, u32(view.vertexCount) * u32(view.vertexStride) / 4);
        writer.main.Align(16);
        const u32 indexBytes = u32(view.triangleCount) * u32(view.indexStride);
        // Short indices are swapped as halves. As the index stride is a multiple of 2, stepping by
        // 2 stays on element boundaries through any gap between triangles.
        if (view.indexType == PHY_SHORT)
        {
            for (u32 i = 0; i < indexBytes; i += 2)
            {
                u16 value;
                std::memcpy(&value, view.indices + i, 2);
                if (swap)
                    value = __builtin_bswap16(value);
                AppendBytes(writer.main, &value, 2);
            }
        }
        else
        {
            AppendWords(writer.main, view.indices, indexBytes / 4);
        }
        MeshPartView::Unlock(*mesh, part);
    }

    const btTriangleIndexVertexArray* indexed = dynamic_cast<const btTriangleIndexVertexArray*>(mesh);
    const bool premade = indexed != nullptr && indexed->hasPremadeAabb();
    // This flag is always written, so the reader knows whether the aligned 32-byte box follows. It
    // leaves the secondary stream at an unaligned position.
    const u8 flag = premade ? 1 : 0;
    AppendBytes(writer.secondary, &flag, 1);
    if (premade)
    {
        btVector3 low;
        btVector3 high;
        indexed->getPremadeAabb(&low, &high);
        writer.secondary.Align(16);
        AppendWords(writer.secondary, low.m_floats, 4);
        AppendWords(writer.secondary, high.m_floats, 4);
    }
    return true;
}

// Copies instead of casting, since nothing but the stride governs where an index lies.
u32 ReadIndex(const u8* at, bool shortIndex)
{
    if (shortIndex)
    {
        u16 value;
        std::memcpy(&value, at, 2);
        return value;
    }
    u32 value;
    std::memcpy(&value, at, 4);
    return value;
}

bool ReadMeshPart(ShapeBundleReader& reader, LWTriangleIndexVertexArray& mesh)
{
    u32 vertexCount = 0;
    u32 triangleCount = 0;
    u32 value = 0;
    const u8* types = nullptr;
    // Consumes 16 bytes in WriteMesh's order: two counts, four bytes for types and strides, and
    // the part's value.
    if (!ReadSecondaryWord(reader, vertexCount) || !ReadSecondaryWord(reader, triangleCount) ||
        !TakeSecondary(reader, 4, types) || !ReadSecondaryWord(reader, value))
        return false;
    if (types[0] != PHY_FLOAT || (types[1] != PHY_SHORT && types[1] != PHY_INTEGER))
        return false;
    MeshPartView view;
    view.vertexCount = int(vertexCount);
    view.triangleCount = int(triangleCount);
    view.vertexType = PHY_FLOAT;
    view.indexType = types[1] == PHY_SHORT ? PHY_SHORT : PHY_INTEGER;
    view.vertexStride = types[2];
    view.indexStride = types[3];
    // The counts are compared as unsigned numbers here, because above 0x7fffffff they would have
    // become negative in the view.
    if (vertexCount > 0x7fffffff || triangleCount > 0x7fffffff || !StorablePart(view))
        return false;
    u8* vertices = nullptr;
    u8* indices = nullptr;
    if (!TakeMain(reader, 16, u64(vertexCount) * u64(view.vertexStride), vertices) ||
        !TakeMain(reader, 16, u64(triangleCount) * u64(view.indexStride), indices))
        return false;
    const bool shortIndex = view.indexType == PHY_SHORT;
    const u32 unit = shortIndex ? 2 : 4;
    for (u32 t = 0; t < triangleCount; ++t)
        for (u32 corner = 0; corner < 3; ++corner)
            if (ReadIndex(indices + u64(t) * u64(view.indexStride) + corner * unit, shortIndex) >= vertexCount)
                return false;
    // One loop over all coordinates: v / 3 is the vertex and v % 3 the component. For v = 7 and a
    // stride of 16 that is vertex 2, component y, at byte 2 * 16 + 4 = 36.
    for (u64 v = 0; v < u64(vertexCount) * 3; ++v)
    {
        float c;
        std::memcpy(&c, vertices + (v / 3) * u64(view.vertexStride) + (v % 3) * 4, 4);
        if (!std::isfinite(c))
            return false;
    }
    // The part refers to vertices and indices where they lie in the main block, so the block must
    // stay in place for as long as the mesh is used.
    btIndexedMesh part;
    part.m_numTriangles = view.triangleCount;
    part.m_triangleIndexBase = indices;
    part.m_triangleIndexStride = view.indexStride;
    part.m_numVertices = view.vertexCount;
    part.m_vertexBase = vertices;
    part.m_vertexStride = view.vertexStride;
    part.m_vertexType = PHY_FLOAT;
    part.m_indexType = view.indexType;
    mesh.AddPart(part, value, view.indexType);
    return true;
}

// A new mesh record: its interface is built on the heap and held by the storage reserved for it.
bool ReadMesh(ShapeBundleReader& reader, void*& handle)
{
    u32 parts = 0;
    u8* storage = nullptr;
    u8* records = nullptr;
    if (!ReadLengthCode(reader, parts) || !AlignSecondary(reader, 4) ||
        u64(parts) * 14 > u64(reader.secondaryEnd - reader.secondary) ||
        !TakeMain(reader, 16, kMeshInterfaceSize, storage) || !TakeMain(reader, 16, u64(parts) * kMeshPartSize, records))
        return false;
    LWTriangleIndexVertexArray* mesh = new LWTriangleIndexVertexArray();
    bool ok = true;
    for (u32 part = 0; part < parts && ok; ++part)
        ok = ReadMeshPart(reader, *mesh);
    u8 premade = 0;
    // The loop stops at the first bad part, and this chain keeps the flag from being read at a
    // cursor that no longer means anything. A flag other than 0 or 1 counts as damage.
    ok = ok && ReadSecondaryByte(reader, premade) && premade <= 1;
    if (ok && premade == 1)
    {
        const u8* box = nullptr;
        ok = AlignSecondary(reader, 16) && TakeSecondary(reader, 32, box);
        if (ok)
        {
            btVector3 low;
            btVector3 high;
            std::memcpy(low.m_floats, box, 16);
            std::memcpy(high.m_floats, box + 16, 16);
            ok = AllFinite(low) && AllFinite(high);
            if (ok)
                mesh->setPremadeAabb(low, high);
        }
    }
    // The address must be in the storage before registration, since ReleaseLoadedMesh and
    // HeldObject find the mesh through it.
    std::memcpy(storage, &mesh, sizeof(mesh));
    // A mesh that failed to read is not registered, thanks to the short circuit, so deleting it
    // below can't clash with the release list.
    if (!ok || !RegisterKnown(reader, storage, handle, kMeshInterfaceSize, ShapeBundleReader::Kind::Mesh,
                              &ReleaseLoadedMesh))
    {
        delete mesh;
        return false;
    }
    return true;
}

bool WriteTriangleMesh(const btCollisionShape& shape, ShapeBundleWriter& writer)
{
    const btBvhTriangleMeshShape& mesh = static_cast<const btBvhTriangleMeshShape&>(shape);
    WriteCollisionLevel(writer, shape);
    {
        SegmentOut segment(writer, kConcaveLevel);
        segment.Float(32, mesh.getMargin());
    }
    {
        SegmentOut segment(writer, kTriangleMeshLevel);
        segment.Vector(48, mesh.getLocalAabbMin());
        segment.Vector(64, mesh.getLocalAabbMax());
        u32 index = 0;
        // Shapes may share one mesh interface: the first to be written adds the mesh data behind
        // this segment, the others store the index alone. That data must come before the next
        // segment is opened, as the reader looks for it there.
        const btStridingMeshInterface* interface = mesh.getMeshInterface();
        if (BundlePointers::ToIndex(index, interface, kMeshInterfaceSize, segment.Swap()) &&
            !WriteMesh(interface, writer))
            return false;
        // The slot's address is taken after WriteMesh, which may have moved the secondary bytes.
        std::memcpy(segment.Field(80), &index, 4);
    }
    SegmentOut segment(writer, kBvhMeshLevel);
    const btOptimizedBvh* tree = const_cast<btBvhTriangleMeshShape&>(mesh).getOptimizedBvh();
    u32 index = 0;
    if (BundlePointers::ToIndex(index, tree, kTreeObjectSize, segment.Swap()))
    {
        // Bullet's own serialised tree; the reader builds its tree again from the mesh.
        const u32 size = tree->calculateSerializeBufferSize();
        void* buffer = Memory::AllocAligned(size, 16, MemoryTag::Container);
        // Cleared first, so bytes the serialiser doesn't fill are written as zeros and not as
        // whatever the memory held before.
        std::memset(buffer, 0, size);
        tree->serializeInPlace(buffer, size, writer.main.GetSwap());
        VarInt::Write(writer.secondary.GetBytes(), size);
        writer.main.Align(16);
        AppendBytes(writer.main, buffer, size);
        Memory::Free(buffer);
    }
    std::memcpy(segment.Field(96), &index, 4);
    // The reader passes this flag on when it rebuilds the tree, so the new tree uses the same kind
    // of node boxes.
    segment.Bool(112, mesh.usesQuantizedAabbCompression());
    return true;
}

// Steps over a stored tree and yields no tree object. Its bytes are still registered, because a
// later shape that shares the tree refers to it by index and must find it known. Index 0, meaning
// no tree, is accepted.
bool ReadTree(ShapeBundleReader& reader, const u8* slot)
{
    void* handle = nullptr;
    switch (LookUpSlot(reader, slot, ShapeBundleReader::Kind::Tree, 0, handle))
    {
    case SlotState::Known:
        return true;
    case SlotState::New:
    {
        u32 size = 0;
        u8* bytes = nullptr;
        return ReadLengthCode(reader, size) && TakeMain(reader, 16, size, bytes) &&
               RegisterKnown(reader, bytes, handle, size, ShapeBundleReader::Kind::Tree, nullptr);
    }
    case SlotState::Damaged:
        break;
    }
    return false;
}

btCollisionShape* ReadTriangleMesh(ShapeBundleReader& reader)
{
    u32 flags = 0;
    if (!ReadCollisionLevel(reader, TRIANGLE_MESH_SHAPE_PROXYTYPE, flags))
        return nullptr;
    SegmentIn concave(reader, kConcaveLevel);
    if (!concave.Ok() || !std::isfinite(concave.Float(32)))
        return nullptr;
    SegmentIn triangles(reader, kTriangleMeshLevel);
    if (!triangles.Ok())
        return nullptr;
    void* handle = nullptr;
    switch (LookUpSlot(reader, triangles.Field(80), ShapeBundleReader::Kind::Mesh, kMeshInterfaceSize, handle))
    {
    case SlotState::Known:
        break;
    case SlotState::New:
        if (!ReadMesh(reader, handle))
            return nullptr;
        break;
    case SlotState::Damaged:
        return nullptr;
    }
    // A null index passes LookUpSlot as Known, but a triangle mesh shape can't exist without its
    // mesh.
    if (handle == nullptr)
        return nullptr;
    LWTriangleIndexVertexArray* mesh = HeldObject<LWTriangleIndexVertexArray>(handle);
    // Summed in 64 bits, since several parts of up to 0x7fffffff triangles would overflow an int.
    // A total of 0 is refused below because Bullet can't build a tree over no triangles.
    s64 triangleTotal = 0;
    const IndexedMeshArray& parts = mesh->getIndexedMeshArray();
    for (int i = 0; i < parts.size(); ++i)
        triangleTotal += parts[i].m_numTriangles;
    SegmentIn bvh(reader, kBvhMeshLevel);
    if (!bvh.Ok() || !ReadTree(reader, bvh.Field(96)) || triangleTotal == 0)
        return nullptr;
    // The last argument makes Bullet build the tree now from the mesh. The box stored at 48 and 64
    // is not read; the constructor works it out from the mesh as well.
    btBvhTriangleMeshShape* shape = CollisionShape::New<btBvhTriangleMeshShape>(mesh, bvh.Bool(112), true);
    shape->setMargin(concave.Float(32));
    CollisionShape::SetFlags(shape, flags);
    return shape;
}

// ---------------------------------------------------------------------------------------------
// Height fields.

void WriteHeightfieldLevels(const btHeightfieldTerrainShape& shape, ShapeBundleWriter& writer)
{
    WriteCollisionLevel(writer, shape);
    {
        SegmentOut segment(writer, kConcaveLevel);
        segment.Float(32, shape.getMargin());
    }
    SegmentOut segment(writer, kHeightfieldLevel);
    segment.Vector(48, HeightfieldFields::AabbMin(shape));
    segment.Vector(64, HeightfieldFields::AabbMax(shape));
    segment.Vector(80, HeightfieldFields::Origin(shape));
    segment.Word(96, u32(HeightfieldFields::StickWidth(shape)));
    segment.Word(100, u32(HeightfieldFields::StickLength(shape)));
    segment.Float(104, HeightfieldFields::MinHeight(shape));
    segment.Float(108, HeightfieldFields::MaxHeight(shape));
    segment.Float(112, HeightfieldFields::Width(shape));
    segment.Float(116, HeightfieldFields::Length(shape));
    segment.Float(120, HeightfieldFields::Width(shape) * 0.5f);
    segment.Float(124, HeightfieldFields::Length(shape) * 0.5f);
    segment.Float(128, HeightfieldFields::HeightScale(shape));
    segment.Word(132, u32(shape.getUpAxis()));
    segment.Word(144, u32(HeightfieldFields::DataType(shape)));
    segment.Bool(148, HeightfieldFields::Flip(shape));
    segment.Bool(149, HeightfieldFields::Diamond(shape));
    segment.Vector(160, shape.getLocalScaling());
}

// Filled in before the ranges are checked, so the contents may be used only when
// ReadHeightfieldLevels returned true.
struct HeightfieldValues
{
    u32 flags;
    float margin;
    int width;
    int length;
    float minHeight;
    float maxHeight;
    float heightScale;
    int upAxis;
    PHY_ScalarType dataType;
    bool flip;
    bool diamond;
    btVector3 scaling;
};

// The most samples a side may have. It bounds the offset arrays too, and keeps sums such as width
// + length + 2 far from overflow.
constexpr int kLargestHeightfieldSide = 4097;

bool ReadHeightfieldLevels(ShapeBundleReader& reader, HeightfieldValues& values)
{
    if (!ReadCollisionLevel(reader, TERRAIN_SHAPE_PROXYTYPE, values.flags))
        return false;
    SegmentIn concave(reader, kConcaveLevel);
    if (!concave.Ok())
        return false;
    values.margin = concave.Float(32);
    SegmentIn segment(reader, kHeightfieldLevel);
    if (!segment.Ok())
        return false;
    values.width = segment.Int(96);
    values.length = segment.Int(100);
    values.minHeight = segment.Float(104);
    values.maxHeight = segment.Float(108);
    values.heightScale = segment.Float(128);
    values.upAxis = segment.Int(132);
    const s32 dataType = segment.Int(144);
    const bool typeKnown = dataType == PHY_FLOAT || dataType == PHY_SHORT || dataType == PHY_UCHAR ||
                           dataType == PHY_DOUBLE;
    // The number is converted to the enumeration just when it is one of the four listed; otherwise
    // a placeholder is stored and the function returns false through typeKnown.
    values.dataType = typeKnown ? PHY_ScalarType(dataType) : PHY_FLOAT;
    values.flip = segment.Bool(148);
    values.diamond = segment.Bool(149);
    values.scaling = segment.Vector(160);
    return typeKnown && values.width >= 1 && values.width <= kLargestHeightfieldSide && values.length >= 1 &&
           values.length <= kLargestHeightfieldSide && values.upAxis >= 0 && values.upAxis <= 2 &&
           std::isfinite(values.margin) && std::isfinite(values.minHeight) && std::isfinite(values.maxHeight) &&
           values.minHeight <= values.maxHeight && std::isfinite(values.heightScale) && AllFinite(values.scaling);
}

bool WriteHeightfield(const btCollisionShape& shape, ShapeBundleWriter& writer)
{
    WriteHeightfieldLevels(static_cast<const btHeightfieldTerrainShape&>(shape), writer);
    return true;
}

btCollisionShape* ReadHeightfield(ShapeBundleReader& reader)
{
    HeightfieldValues values;
    // A grid needs two samples a side to form one cell. The shared reader accepts 1 because
    // stitched fields store one less than the count they are built with.
    if (!ReadHeightfieldLevels(reader, values) || values.width < 2 || values.length < 2)
        return nullptr;
    // Built with a null sample pointer, so heights can't be queried until AttachHeightData has
    // been called.
    btHeightfieldTerrainShape* shape = CollisionShape::New<btHeightfieldTerrainShape>(
        values.width, values.length, static_cast<const void*>(nullptr), values.heightScale, values.minHeight,
        values.maxHeight, values.upAxis, values.dataType, values.flip);
    shape->setUseDiamondSubdivision(values.diamond);
    shape->setLocalScaling(values.scaling);
    shape->setMargin(values.margin);
    CollisionShape::SetFlags(shape, values.flags);
    return shape;
}

bool WriteStitched(const btCollisionShape& shape, ShapeBundleWriter& writer)
{
    const btStitchedHeightfieldShape& stitched = static_cast<const btStitchedHeightfieldShape&>(shape);
    WriteHeightfieldLevels(stitched, writer);
    SegmentOut segment(writer, kStitchedLevel);
    // One entry for each grid line in both directions: a field of 64 by 32 blocks has 65 + 33 =
    // 98. The reader recomputes this number from the stored width and length and requires both
    // arrays to match it.
    const u32 count = u32(stitched.GetBlockWidth() + stitched.GetBlockLength() + 2);
    segment.WordArray(176, stitched.GetHeightOffsets(), count, 1);
    segment.WordArray(192, stitched.GetRawOffsets(), count, 1);
    segment.Word(232, stitched.GetStitchState());
    segment.Float(236, stitched.GetRawHeightScale());
    return true;
}

template <class Shape>
btCollisionShape* ReadStitchedAs(ShapeBundleReader& reader)
{
    HeightfieldValues values;
    // These constructors take neither a sample type nor an axis, so a record with other values
    // than short samples and axis 1 couldn't be honoured. The side limit is strict because one is
    // added below: 4096 becomes 4097 samples, and 4097 would exceed the limit.
    if (!ReadHeightfieldLevels(reader, values) || values.dataType != PHY_SHORT || values.upAxis != 1 ||
        values.width >= kLargestHeightfieldSide || values.length >= kLargestHeightfieldSide)
        return nullptr;
    SegmentIn segment(reader, kStitchedLevel);
    u8* heights = nullptr;
    u8* raw = nullptr;
    u32 heightCount = 0;
    u32 rawCount = 0;
    const u32 count = u32(values.width + values.length + 2);
    if (!segment.Ok() || !segment.Array(176, 4, heights, heightCount) || !segment.Array(192, 4, raw, rawCount) ||
        heightCount != count || rawCount != count || !std::isfinite(segment.Float(236)))
        return nullptr;
    for (u32 i = 0; i < count; ++i)
    {
        float offset;
        s32 rawOffset;
        std::memcpy(&offset, heights + i * 4, 4);
        std::memcpy(&rawOffset, raw + i * 4, 4);
        // The raw offsets are limited to the widest difference two 16-bit values can have, which
        // keeps later sums with a sample well inside 32 bits.
        if (!std::isfinite(offset) || rawOffset < -65535 || rawOffset > 65535)
            return nullptr;
    }
    Shape* shape = CollisionShape::New<Shape>(values.width + 1, values.length + 1, nullptr, values.heightScale,
                                              values.minHeight, values.maxHeight);
    // The constructor doesn't receive the offsets, so they are loaded right after it, before the
    // general settings are applied.
    shape->LoadStitch(reinterpret_cast<const float*>(heights), reinterpret_cast<const s32*>(raw), segment.Word(232),
                      segment.Float(236));
    shape->setUseDiamondSubdivision(values.diamond);
    shape->setLocalScaling(values.scaling);
    shape->setMargin(values.margin);
    CollisionShape::SetFlags(shape, values.flags);
    return shape;
}

btCollisionShape* ReadStitched(ShapeBundleReader& reader)
{
    return ReadStitchedAs<btStitchedHeightfieldShape>(reader);
}

// Sampled and stitched fields share one record layout; the stored type id alone decides which
// class is built.
btCollisionShape* ReadSampled(ShapeBundleReader& reader)
{
    return ReadStitchedAs<LWSampledHeightFieldShape>(reader);
}

// ---------------------------------------------------------------------------------------------
// Compounds: the children's records follow their segments, so the records nest.

bool WriteCompound(const btCollisionShape& shape, ShapeBundleWriter& writer)
{
    btCompoundShape& compound = const_cast<btCompoundShape&>(static_cast<const btCompoundShape&>(shape));
    WriteCollisionLevel(writer, shape);
    SegmentOut segment(writer, kCompoundLevel);
    const u32 count = u32(compound.getNumChildShapes());
    segment.Vector(48, CompoundFields::AabbMin(compound));
    segment.Vector(64, CompoundFields::AabbMax(compound));
    segment.Word(88, u32(compound.getUpdateRevision()));
    segment.Float(92, compound.getMargin());
    segment.Vector(96, CompoundFields::Scaling(compound));
    segment.Word(32, count);
    writer.main.Align(16);
    // Space in the main stream for the child list. Its contents stay zero, as the reader rebuilds
    // the list with addChildShape and just steps over this area.
    writer.main.GetBytes().AddZeroed(count * kChildRecordSize);
    for (u32 i = 0; i < count; ++i)
    {
        const btCompoundShapeChild& child = compound.getChildList()[i];
        SegmentOut record(writer, kCompoundChildLevel);
        record.Transform(0, child.m_transform);
        record.Word(72, u32(child.m_childShapeType));
        record.Float(76, child.m_childMargin);
        // The child's index goes into this record's slot, and a child not yet stored is written
        // right behind the record, before the next child's segment. A compound inside a compound
        // nests in the same way.
        if (!ShapeBundle::WriteShapePointer(child.m_childShape, record.Field(64), writer))
            return false;
    }
    return true;
}

btCollisionShape* ReadCompound(ShapeBundleReader& reader)
{
    u32 flags = 0;
    if (!ReadCollisionLevel(reader, COMPOUND_SHAPE_PROXYTYPE, flags))
        return nullptr;
    SegmentIn segment(reader, kCompoundLevel);
    u8* records = nullptr;
    // The limit keeps the count positive as an int and the reserved area, at most 0x00ffffff * 96
    // bytes, within 32 bits.
    if (!segment.Ok() || segment.Word(32) > 0x00ffffff ||
        !TakeMain(reader, 16, u64(segment.Word(32)) * kChildRecordSize, records))
        return nullptr;
    const u32 count = segment.Word(32);
    const btVector3 scaling = segment.Vector(96);
    if (!std::isfinite(segment.Float(92)) || !AllFinite(scaling))
        return nullptr;
    btCompoundShape* compound = CollisionShape::New<btCompoundShape>(true, int(count));
    for (u32 i = 0; i < count; ++i)
    {
        SegmentIn record(reader, kCompoundChildLevel);
        btCollisionShape* child = nullptr;
        // The segment is checked before its slot is used. A null child is refused, and the stored
        // type must agree with the child actually found, which catches an index that leads to the
        // wrong shape.
        if (!record.Ok() || !ShapeBundle::ReadShapePointer(record.Field(64), child, reader) || child == nullptr ||
            record.Int(72) != child->getShapeType() || !TransformFinite(record, 0))
        {
            delete compound;
            return nullptr;
        }
        compound->addChildShape(record.Transform(0), child);
    }
    compound->setMargin(segment.Float(92));
    // The field is set directly because setLocalScaling would scale the children again. A child
    // stored at x = 2 under a scaling of 2 is already scaled; going from 1 to 2 through the setter
    // would move it to x = 4.
    CompoundFields::Scaling(*compound) = scaling;
    // The stored box at 48 and 64 isn't read; this derives it from the children, so it must come
    // after the last one has been added.
    compound->recalculateLocalAabb();
    CollisionShape::SetFlags(compound, flags);
    return compound;
}

// ---------------------------------------------------------------------------------------------
// The type registry.

using WriteShapeFn = bool (*)(const btCollisionShape& shape, ShapeBundleWriter& writer);
using ReadShapeFn = btCollisionShape* (*)(ShapeBundleReader& reader);

// One row per stored type. The write and read functions of a row must walk both streams alike.
struct ShapeType
{
    u32 id;
    // Bytes reserved for the shape in the main stream. The reader keeps the heap shape's address
    // at their start, so the size must at least hold a pointer; changing it shifts all main data
    // behind the shape.
    u32 size;
    u32 alignment;
    WriteShapeFn write;
    ReadShapeFn read;
};

constexpr ShapeType kShapeTypes[] = {
    {ShapeBundle::kBoxType, 80, 16, &WriteBox, &ReadBox},
    {ShapeBundle::kSphereType, 80, 16, &WriteBox, &ReadSphere},
    {ShapeBundle::kCapsuleType, 96, 16, &WriteCapsule, &ReadCapsule},
    {ShapeBundle::kCylinderType, 96, 16, &WriteCylinder, &ReadCylinder},
    {ShapeBundle::kConvexHullType, 160, 16, &WriteConvexHull, &ReadConvexHull},
    {ShapeBundle::kPointCloudType, 160, 16, &WritePointCloud, &ReadPointCloud},
    {ShapeBundle::kTriangleMeshType, 128, 16, &WriteTriangleMesh, &ReadTriangleMesh},
    {ShapeBundle::kHeightfieldType, 176, 16, &WriteHeightfield, &ReadHeightfield},
    {ShapeBundle::kStitchedHeightfieldType, 240, 16, &WriteStitched, &ReadStitched},
    {ShapeBundle::kSampledHeightfieldType, 256, 16, &WriteStitched, &ReadSampled},
    {ShapeBundle::kCompoundType, 112, 16, &WriteCompound, &ReadCompound},
};

// Opens the table for use. The release store pairs with the acquire load in FindShapeType, so a
// thread that sees true also sees what was written before it.
std::atomic<bool> s_shapeTypesRegistered{false};

// Null both for an unknown id and while the types aren't registered; the callers treat the two
// alike and refuse the shape.
const ShapeType* FindShapeType(u32 id)
{
    if (!s_shapeTypesRegistered.load(std::memory_order_acquire))
        return nullptr;
    for (const ShapeType& type : kShapeTypes)
        if (type.id == id)
            return &type;
    return nullptr;
}
} // namespace

// Holds views of the caller's two buffers and copies neither. The main data is writable because
// loaded objects' addresses are stored in it, while the secondary data is only read. Both buffers
// must outlive the reading, and the main one the shapes built from it.
ShapeBundleReader::ShapeBundleReader(u8* mainData, u32 mainSize, const u8* secondaryData, u32 secondarySize,
                                     const char* readerName)
    : mainStart(mainData), main(mainData), mainEnd(mainData + mainSize), secondaryStart(secondaryData),
      secondary(secondaryData), secondaryEnd(secondaryData + secondarySize), name(readerName)
{
}

namespace ShapeBundle
{
void RegisterShapeTypes()
{
    s_shapeTypesRegistered.store(true, std::memory_order_release);
}

// Maps Bullet's shape type to the stored id, with 0 for a shape that has no stored form; this
// relies on no table row using 0. Where several classes share a shape type, the dynamic type
// decides.
u32 GetSerialTypeId(const btCollisionShape* shape)
{
    switch (shape->getShapeType())
    {
    case BOX_SHAPE_PROXYTYPE:
        return kBoxType;
    case SPHERE_SHAPE_PROXYTYPE:
        return kSphereType;
    case CAPSULE_SHAPE_PROXYTYPE:
        return kCapsuleType;
    case CYLINDER_SHAPE_PROXYTYPE:
        return kCylinderType;
    case CONVEX_HULL_SHAPE_PROXYTYPE:
        return kConvexHullType;
    case CONVEX_POINT_CLOUD_SHAPE_PROXYTYPE:
        return kPointCloudType;
    case TRIANGLE_MESH_SHAPE_PROXYTYPE:
        return dynamic_cast<const btBvhTriangleMeshShape*>(shape) != nullptr ? kTriangleMeshType : 0u;
    case TERRAIN_SHAPE_PROXYTYPE:
        // The sampled class is tested first because it is also a stitched one; in the other order
        // it would be stored as stitched and come back as the wrong class.
        if (dynamic_cast<const LWSampledHeightFieldShape*>(shape) != nullptr)
            return kSampledHeightfieldType;
        if (dynamic_cast<const btStitchedHeightfieldShape*>(shape) != nullptr)
            return kStitchedHeightfieldType;
        return kHeightfieldType;
    case COMPOUND_SHAPE_PROXYTYPE:
        return kCompoundType;
    default:
        return 0;
    }
}

// Chains the offsets onto the record's end, so their order counts as well as their values. A level
// with end 96 and the single offset 80 gives HashCombine(96, 80).
u32 LayoutSignature(u32 recordEnd, const u32* offsets, u32 count)
{
    u32 hash = recordEnd;
    for (u32 i = 0; i < count; ++i)
        hash = HashCombine(hash, offsets[i]);
    return hash;
}

// Returns 0 for a name that isn't in the table, so a caller must take 0 as no such level.
u32 LevelSignature(const char* level)
{
    for (const StoredLevel* stored : kStoredLevels)
        if (std::strcmp(stored->name, level) == 0)
            return SignatureOf(*stored);
    return 0;
}

// Stores a shape reference in a 4-byte slot and, on the first meeting, the shape's record behind
// whatever was written last. On false the streams may already hold part of the record, so the
// result shouldn't be used.
bool WriteShapePointer(const btCollisionShape* shape, u8* slot, ShapeBundleWriter& writer)
{
    if (shape == nullptr)
    {
        // Zero bytes are index 0, which LookUpSlot turns back into a null shape; it needs no
        // swapping.
        std::memset(slot, 0, 4);
        return true;
    }
    const u32 id = GetSerialTypeId(shape);
    const ShapeType* type = FindShapeType(id);
    if (type == nullptr)
    {
        Log::Get().Printf(kLogPhys, kLogError, "collision shape of type %d cannot be stored", shape->getShapeType());
        return false;
    }
    u32 index = 0;
    const bool fresh = BundlePointers::ToIndex(index, shape, type->size, writer.secondary.GetSwap());
    // Must come before anything is appended: the slot usually points into the secondary stream,
    // whose bytes may move when it grows.
    std::memcpy(slot, &index, 4);
    if (!fresh)
        return true;
    writer.secondary.Align(4);
    writer.secondary.WriteUInt32(id);
    writer.main.Align(type->alignment);
    // Reserved ahead of the type's own data, since the reader takes this storage before it calls
    // the type's read function.
    writer.main.GetBytes().AddZeroed(type->size);
    if (!type->write(*shape, writer))
    {
        Log::Get().Printf(kLogPhys, kLogError, "collision shape of type %d cannot be stored (mesh layout)",
                          shape->getShapeType());
        return false;
    }
    return true;
}

// Returns true with a null shape for index 0, so callers that need a shape must test for null
// themselves. On false the shape is null as well and the reason has been logged.
bool ReadShapePointer(const u8* slot, btCollisionShape*& shape, ShapeBundleReader& reader)
{
    shape = nullptr;
    void* handle = nullptr;
    switch (LookUpSlot(reader, slot, ShapeBundleReader::Kind::Shape, 0, handle))
    {
    case SlotState::Known:
        shape = handle != nullptr ? HeldObject<btCollisionShape>(handle) : nullptr;
        return true;
    case SlotState::Damaged:
        return RefuseBundle(reader.name, "a shape index out of order");
    case SlotState::New:
        break;
    }
    // Guards the recursion through compounds, so damaged data can't exhaust the stack. Shapes
    // already known return earlier and don't count towards the depth.
    if (reader.depth >= ShapeBundleReader::kLargestDepth)
        return RefuseBundle(reader.name, "shapes nested too deep");
    u32 id = 0;
    if (!AlignSecondary(reader, 4) || !ReadSecondaryWord(reader, id))
        return RefuseBundle(reader.name, "records end early");
    const ShapeType* type = FindShapeType(id);
    if (type == nullptr)
        return RefuseBundle(reader.name, "an unknown shape type");
    u8* storage = nullptr;
    if (!TakeMain(reader, type->alignment, type->size, storage))
        return RefuseBundle(reader.name, "the shape storage runs past the data");
    // Raised just around the read call and lowered whether or not it succeeds, so siblings don't
    // add up; only true nesting does.
    ++reader.depth;
    btCollisionShape* built = type->read(reader);
    --reader.depth;
    if (built == nullptr)
        return RefuseBundle(reader.name, "a damaged shape record");
    // The storage receives the address before registration, because later slots and
    // ReleaseLoadedShape reach the shape through it.
    std::memcpy(storage, &built, sizeof(built));
    if (!RegisterKnown(reader, storage, handle, type->size, ShapeBundleReader::Kind::Shape, &ReleaseLoadedShape))
    {
        // Without registration the release list knows nothing of the shape, so it has to be
        // deleted here.
        CollisionShape::DeleteShape(built);
        return RefuseBundle(reader.name, "a shape index out of order");
    }
    shape = built;
    return true;
}

// Stores the pointer and no copy, so the samples must outlive the shape. They have to match the
// stored grid size and sample type, as Bullet reads them with no length to check against.
void AttachHeightData(btHeightfieldTerrainShape* shape, const void* samples)
{
    HeightfieldFields::SetData(*shape, samples);
}
} // namespace ShapeBundle
