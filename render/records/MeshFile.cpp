/*
 * Reads a mesh file from memory into MeshFileData, writes one in either byte order, and finds
 * blend-shape records that name a vertex their subset does not have. Reading runs from the header
 * through the materials to the subsets and their streams, over one reader whose failure flag stays
 * set, so several values can be taken and tested once. The writer puts the fields out in the order
 * the reader takes them, so a change to one side needs the same change on the other. With
 * MeshBytes::Borrow the vertex and index data stay in the caller's buffer, which must outlive the
 * result.
 */
#include "render/records/MeshFile.h"

#include "render/records/VertexFormats.h"

#include <cstring>

namespace
{
// A bounded reader of the mesh file: every read checks the bytes left first; after one failed
// read every later one fails too.
class MeshFileReader
{
public:
    MeshFileReader(const u8* data, u64 size, bool swap, bool borrow)
        : m_data(data), m_size(size), m_swap(swap), m_borrow(borrow)
    {
    }

    bool Ok() const { return m_ok; }
    // Gives 0 after a failure, so counts checked against it are then refused unless they are 0
    // too.
    u64 Left() const { return m_ok ? m_size - m_at : 0; }

    const u8* Take(u64 bytes)
    {
        // m_at never passes m_size, so the subtraction cannot wrap, whereas m_at + bytes could for
        // a huge `bytes`. Taking 0 bytes succeeds even at the end of the data.
        if (!m_ok || bytes > m_size - m_at)
        {
            m_ok = false;
            return nullptr;
        }
        const u8* p = m_data + m_at;
        m_at += bytes;
        return p;
    }
    u32 U32()
    {
        const u8* p = Take(4);
        if (!p)
            return 0;
        // Shifts make the result independent of the machine's byte order. The bytes 00 00 01 02
        // give 258 with m_swap set and 0x02010000 without it.
        return m_swap ? u32(p[3]) | u32(p[2]) << 8 | u32(p[1]) << 16 | u32(p[0]) << 24
                      : u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
    }
    u16 U16()
    {
        const u8* p = Take(2);
        if (!p)
            return 0;
        return m_swap ? u16(p[1] | p[0] << 8) : u16(p[0] | p[1] << 8);
    }
    u8 U8()
    {
        const u8* p = Take(1);
        return p ? *p : 0;
    }
    float F32()
    {
        const u32 bits = U32();
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    void Floats(float* out, u32 count)
    {
        for (u32 i = 0; i < count; ++i)
            out[i] = F32();
    }
    // A failed read gives 0, so the flag is tested as well as the value. A wrong tag returns false
    // without setting the flag, so the caller has to return at once.
    bool Expect(u32 tag) { return U32() == tag && m_ok; }
    // A count of items of at least `itemBytes` each: refused when that many could not fit.
    bool Count(u32& count, u64 itemBytes)
    {
        count = U32();
        // Refuses a damaged count before anything is allocated for it. With 100 bytes left and
        // items of at least 24, a count of 4 passes and 5 fails.
        if (m_ok && itemBytes && u64(count) > Left() / itemBytes)
            m_ok = false;
        return m_ok;
    }
    bool Bytes(Array<u8>& out, u64 bytes)
    {
        const u8* p = Take(bytes);
        if (!p)
            return false;
        out.Resize(u32(bytes));
        if (bytes)
            std::memcpy(out.Data(), p, bytes);
        return true;
    }
    // Vertex or index data: copied into `out`, or left in the file with `borrowed` pointing at it.
    bool Data(Array<u8>& out, const u8*& borrowed, u64 bytes)
    {
        if (!m_borrow)
            return Bytes(out, bytes);
        // `out` is not touched in this mode. The pointer is set even for 0 bytes, so null means
        // failure only.
        borrowed = Take(bytes);
        return borrowed != nullptr;
    }
    // The assignment is also the result, so a caller marks the reader failed and returns false in
    // one statement.
    bool Fail() { return m_ok = false; }

private:
    const u8* m_data;
    u64 m_size;
    u64 m_at = 0;
    bool m_swap;
    bool m_borrow;
    bool m_ok = true;
};

class MeshFileWriter
{
public:
    // Keeps a reference to the caller's array and appends to it, so the array must stand as long
    // as the writer.
    MeshFileWriter(Array<u8>& out, bool bigEndian) : m_out(out), m_big(bigEndian) {}

    void U32(u32 v)
    {
        // 0x01020304 goes out as 01 02 03 04 in big-endian order and as 04 03 02 01 otherwise.
        for (int i = 0; i < 4; ++i)
            m_out.Add(u8(v >> (m_big ? 24 - 8 * i : 8 * i)));
    }
    void U16(u16 v)
    {
        m_out.Add(u8(m_big ? v >> 8 : v));
        m_out.Add(u8(m_big ? v : v >> 8));
    }
    void U8(u8 v) { m_out.Add(v); }
    void F32(float f)
    {
        u32 bits;
        std::memcpy(&bits, &f, 4);
        U32(bits);
    }
    void Floats(const float* values, u32 count)
    {
        for (u32 i = 0; i < count; ++i)
            F32(values[i]);
    }
    void Raw(const Array<u8>& bytes) { Raw(bytes.Data(), bytes.Count()); }
    void Raw(const u8* bytes, u64 count)
    {
        for (u64 i = 0; i < count; ++i)
            m_out.Add(bytes[i]);
    }
    // Blend-shape records (one 32-bit and ten 16-bit fields each, in memory order), every field
    // converted to the file's order.
    void Records(const Array<u8>& records)
    {
        if (!m_big)
        {
            Raw(records);
            return;
        }
        for (u32 at = 0; at + MeshFileData::kBlendShapeRecordSize <= records.Count();
             at += MeshFileData::kBlendShapeRecordSize)
        {
            // Each field is reversed on its own, from records held in little-endian order: a
            // 32-bit 05 00 00 00 goes out as 00 00 00 05, and a 16-bit 34 12 as 12 34.
            const u8* r = records.Data() + at;
            for (int i = 3; i >= 0; --i)
                m_out.Add(r[i]);
            for (u32 field = 4; field < MeshFileData::kBlendShapeRecordSize; field += 2)
            {
                m_out.Add(r[field + 1]);
                m_out.Add(r[field]);
            }
        }
    }
    void Text(const String& text)
    {
        const u32 length = text.Length();
        // The length counts the terminator, so a text of three characters is written as 4 and four
        // bytes; an empty text is a bare 0 with no terminator.
        U32(length ? length + 1 : 0);
        for (u32 i = 0; length && i <= length; ++i)
            m_out.Add(u8(text.CStr()[i]));
    }
    bool BigEndian() const { return m_big; }

private:
    Array<u8>& m_out;
    bool m_big;
};

// A length-prefixed text (the length counts the terminating zero); at most `keep` characters
// are kept, the rest is skipped.
bool ReadMeshText(MeshFileReader& in, String& out, u32 keep)
{
    u32 length = 0;
    if (!in.Count(length, 1))
        return false;
    // The whole stored length is taken even when fewer characters are kept, so the reader ends at
    // the next field.
    const u8* p = in.Take(length);
    if (!p)
        return false;
    u32 characters = length;
    // Drops all trailing zeros, not just one: a stored length of 4 with one terminator leaves 3
    // characters.
    while (characters > 0 && p[characters - 1] == 0)
        --characters;
    if (characters > keep)
        characters = keep;
    out = String();
    out.Append(reinterpret_cast<const char*>(p), s32(characters));
    return true;
}

// 0 stands for a type without a layout; ReadStream refuses it before it divides by the size.
u32 VertexSize(u8 type)
{
    const VertexLayout* layout = VertexFormats::Get(type);
    return layout ? layout->Size() : 0;
}

bool ReadStream(MeshFileReader& in, MeshFileStream& stream)
{
    if (!in.Expect(MeshFileData::kTagVertices))
        return false;
    stream.count = in.U32();
    stream.kind = in.U8();
    stream.vertexType = in.U8();
    // Ok covers the three reads above at once, and the type is checked before it is used to look
    // up a layout.
    if (!in.Ok() || stream.vertexType >= VertexFormats::kCount)
        return in.Fail();
    const u64 stride = VertexSize(stream.vertexType);
    // A stride of 32 with 100 bytes left allows at most 3 vertices.
    if (stride == 0 || u64(stream.count) > in.Left() / stride)
        return in.Fail();
    return in.Data(stream.data, stream.borrowed, stride * stream.count);
}

bool ReadSubset(MeshFileReader& in, MeshFileSubset& s)
{
    if (!in.Expect(MeshFileData::kTagSubset))
        return false;
    s.materialIndex = in.U32();
    u32 streamCount = 0;
    if (!in.Count(streamCount, 10)) // a stream chunk is at least its tag, count, kind and type
        return false;
    for (u32 i = 0; i < streamCount; ++i)
        if (!ReadStream(in, s.streams[s.streams.AddDefault()]))
            return false;
    u32 targets = 0;
    if (!in.Count(targets, 4))
        return false;
    // The keys and the name are in the file only when there is a target; otherwise those fields
    // keep the values they had.
    if (targets > 0)
    {
        for (u32 t = 0; t < targets; ++t)
        {
            u32 records = 0;
            if (!in.Count(records, MeshFileData::kBlendShapeRecordSize) ||
                !in.Bytes(s.blendShapeTargets[s.blendShapeTargets.AddDefault()], u64(records) * MeshFileData::kBlendShapeRecordSize))
                return false;
        }
        // Checked once for all keys, two bytes each, so the loop cannot add zeros for keys that
        // are not there.
        if (u64(targets) * 2 > in.Left())
            return in.Fail();
        for (u32 t = 0; t < targets; ++t)
            s.blendShapeTargetKeys.Add(in.U16());
        s.blendShapeKey = in.U16();
        if (!ReadMeshText(in, s.name, MeshFileData::kMaxNameLength))
            return false;
    }
    if (!in.Expect(MeshFileData::kTagIndices))
        return false;
    s.is32 = in.U32();
    s.indexCount = in.U32();
    s.primitiveType = in.U32();
    // Any non-zero is32 means 4-byte indices. The product is taken in 64 bits, since 0x80000000
    // indices of 2 bytes would wrap to 0 in 32.
    const u64 indexBytes = u64(s.indexCount) * (s.is32 ? 4 : 2);
    if (!in.Ok() || !in.Data(s.indices, s.borrowedIndices, indexBytes))
        return in.Fail();
    const u8 jointCount = in.U8();
    if (!in.Bytes(s.joints, jointCount))
        return false;
    // Worked out from the joint list, as the file has no such field for a subset: joints 3, 17 and
    // 9 give 17, and an empty list gives -1.
    s.maxJoint = -1;
    for (u8 joint : s.joints)
        s.maxJoint = s16(joint) > s.maxJoint ? s16(joint) : s.maxJoint;
    in.Floats(s.sphere, 4);
    in.Floats(s.box, 6);
    // Only the low byte of the 32 bits counts: 0xFFFFFFFE gives 0xFE, which is -2. WriteSubset
    // extends the sign to match.
    s.depthBias = s8(u8(in.U32()));
    s.foliage = in.U8();
    s.reserved8 = in.U8();
    s.hiddenFromDepth = in.U8();
    s.shadowOnly = in.U8();
    s.noShadow = in.U8();
    s.rigidSkinning = in.U8();
    for (u16& word : s.reserved16)
        word = in.U16();
    // The fields after the joints are read without a test of their own, so data that ends among
    // them is caught here.
    return in.Ok();
}

void WriteSubset(MeshFileWriter& out, const MeshFileSubset& s)
{
    out.U32(MeshFileData::kTagSubset);
    out.U32(s.materialIndex & 0xFF);
    out.U32(s.streams.Count());
    for (const MeshFileStream& stream : s.streams)
    {
        out.U32(MeshFileData::kTagVertices);
        out.U32(stream.count);
        out.U8(stream.kind);
        out.U8(stream.vertexType);
        // Borrowed data has no array to tell its length, so that comes from the vertex count and
        // size.
        out.Raw(stream.Bytes(), stream.borrowed ? u64(stream.count) * VertexSize(stream.vertexType) : stream.data.Count());
    }
    out.U32(s.blendShapeTargets.Count());
    if (s.blendShapeTargets.Count() > 0)
    {
        for (const Array<u8>& target : s.blendShapeTargets)
        {
            out.U32(target.Count() / MeshFileData::kBlendShapeRecordSize);
            out.Records(target);
        }
        // The reader expects as many keys as targets, so a target without a key gets 0.
        for (u32 t = 0; t < s.blendShapeTargets.Count(); ++t)
            out.U16(t < s.blendShapeTargetKeys.Count() ? s.blendShapeTargetKeys[t] : 0);
        out.U16(s.blendShapeKey);
        out.Text(s.name);
    }
    out.U32(MeshFileData::kTagIndices);
    out.U32(s.is32);
    out.U32(s.indexCount);
    out.U32(s.primitiveType);
    out.Raw(s.IndexBytes(), s.borrowedIndices ? s.IndexByteCount() : s.indices.Count());
    out.U8(u8(s.joints.Count()));
    out.Raw(s.joints);
    out.Floats(s.sphere, 4);
    out.Floats(s.box, 6);
    out.U32(u32(s32(s.depthBias)));
    for (u8 b : {s.foliage, s.reserved8, s.hiddenFromDepth, s.shadowOnly, s.noShadow, s.rigidSkinning})
        out.U8(b);
    for (u16 word : s.reserved16)
        out.U16(word);
}
} // namespace

namespace MeshFile
{
// Materials and subsets are appended to `out`, so it should arrive empty. After a false return it
// may hold part of the mesh.
bool Read(const u8* data, u64 size, MeshFileData& out, MeshBytes bytes)
{
    if (!data || size < 4)
        return false;
    // A writer of the other byte order stores the same tag reversed.
    const bool swap = data[0] == 'm' && data[1] == 'e' && data[2] == 's' && data[3] == 'h';
    MeshFileReader in(data, size, swap, bytes == MeshBytes::Borrow);
    if (!in.Expect(MeshFileData::kTagMesh) || in.U32() != 0 || !in.Ok())
        return false;
    in.Floats(out.sphere, 4);
    in.Floats(out.box, 6);
    in.Floats(out.positionRange, 6);
    out.mipConstantUV0 = in.F32();
    out.mipConstantUV1 = in.F32();
    if (!in.Expect(MeshFileData::kTagMaterials))
        return false;
    u32 materials = 0;
    if (!in.Count(materials, 4))
        return false;
    for (u32 i = 0; i < materials; ++i)
        if (!ReadMeshText(in, out.materials[out.materials.AddDefault()], 259))
            return false;
    u32 subsets = 0;
    // Each subset begins with a four-byte tag, so it cannot take less than that.
    if (!in.Count(subsets, 4))
        return false;
    for (u32 i = 0; i < subsets; ++i)
        if (!ReadSubset(in, out.subsets[out.subsets.AddDefault()]))
            return false;
    // Signed values travel as their bits: Write stores -1 as 0xFFFF and the cast turns it back
    // into -1.
    out.maxJoint = s16(in.U16());
    out.maxBlendShape = s16(in.U16());
    return in.Ok();
}

// The file is added after whatever `bytes` already holds; nothing is cleared first.
void Write(const MeshFileData& mesh, bool bigEndian, Array<u8>& bytes)
{
    MeshFileWriter out(bytes, bigEndian);
    out.U32(MeshFileData::kTagMesh);
    out.U32(0);
    out.Floats(mesh.sphere, 4);
    out.Floats(mesh.box, 6);
    out.Floats(mesh.positionRange, 6);
    out.F32(mesh.mipConstantUV0);
    out.F32(mesh.mipConstantUV1);
    out.U32(MeshFileData::kTagMaterials);
    out.U32(mesh.materials.Count());
    for (const String& name : mesh.materials)
        out.Text(name);
    out.U32(mesh.subsets.Count());
    for (const MeshFileSubset& subset : mesh.subsets)
        WriteSubset(out, subset);
    out.U16(u16(mesh.maxJoint));
    out.U16(u16(mesh.maxBlendShape));
}

// Stops at the first record out of range and reports its subset, target, vertex and the vertex
// count. `out` is left alone when there is none.
bool FindStrayBlendShapeVertex(const MeshFileData& mesh, StrayBlendShapeVertex& out)
{
    for (u32 s = 0; s < mesh.subsets.Count(); ++s)
    {
        const MeshFileSubset& subset = mesh.subsets[s];
        // Without a stream the count is 0, so the subset's first record is already out of range.
        const u32 vertices = subset.streams.Count() ? subset.streams[0].count : 0;
        for (u32 t = 0; t < subset.blendShapeTargets.Count(); ++t)
        {
            const Array<u8>& records = subset.blendShapeTargets[t];
            for (u32 at = 0; at + MeshFileData::kBlendShapeRecordSize <= records.Count();
                 at += MeshFileData::kBlendShapeRecordSize)
            {
                u32 vertex = 0;
                std::memcpy(&vertex, records.Data() + at, sizeof(vertex));
                // Indices run from 0, so with 100 vertices 99 passes and 100 is reported.
                if (vertex < vertices)
                    continue;
                out = StrayBlendShapeVertex{s, t, vertex, vertices};
                return true;
            }
        }
    }
    return false;
}
} // namespace MeshFile
