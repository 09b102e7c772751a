/*
 * Parses a stored batched mesh set into flat arrays and later joins those arrays to the loaded
 * meshes and materials. Read walks the sections in file order through a bounds-checked cursor and
 * checks each reference between them, since Bind and the set built from its result use the numbers
 * without checking again. Bind is called until the resources are loaded, then fills a
 * BatchedMeshData whose index pointers lead into this object's memory. The file object must
 * therefore outlive that data, and ReleaseMaterials must drop the references Bind took.
 */
#include "render/BatchedMeshFile.h"

#include "core/Log.h"
#include "core/Memory.h"
#include "render/BatchedSet.h"
#include "render/MaterialList.h"
#include "render/RenderResourceCache.h"
#include "render/records/Mesh.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"

#include <cstring>
#include <new>
#include <type_traits>

namespace
{
// Little-endian fields over the bytes; a read past the end fails and every later one with it.
class BatchedCursor
{
public:
    BatchedCursor(const u8* data, size_t size) : m_data(data), m_size(size) {}

    bool U32(u32& out)
    {
        // The cursor never passes the size, so this subtraction cannot wrap, whereas adding to the
        // position before comparing could.
        if (m_size - m_at < 4)
            return Fail();
        out =
            u32(m_data[m_at]) | u32(m_data[m_at + 1]) << 8 | u32(m_data[m_at + 2]) << 16 | u32(m_data[m_at + 3]) << 24;
        m_at += 4;
        return true;
    }
    bool U16(u16& out)
    {
        if (m_size - m_at < 2)
            return Fail();
        out = u16(m_data[m_at] | m_data[m_at + 1] << 8);
        m_at += 2;
        return true;
    }
    bool F32(float& out)
    {
        u32 bits = 0;
        if (!U32(bits))
            return false;
        std::memcpy(&out, &bits, 4);
        return true;
    }
    bool Bytes(void* out, u32 count)
    {
        if (m_size - m_at < count)
            return Fail();
        std::memcpy(out, m_data + m_at, count);
        m_at += count;
        return true;
    }
    // A count of records of `recordSize` bytes that the bytes left can hold (64-bit arithmetic).
    bool Count(u32& out, u64 recordSize) { return U32(out) && (u64(out) * recordSize <= u64(m_size - m_at) || Fail()); }
    // A wrong tag also moves the cursor to the end, so whatever is read after a mismatch fails
    // too.
    bool Tag(u32 wanted)
    {
        u32 found = 0;
        return U32(found) && (found == wanted || Fail());
    }
    size_t Left() const { return m_size - m_at; }
    bool AtEnd() const { return m_at == m_size; }

private:
    // Moving to the end leaves no bytes, which is what makes the failure stick without a separate
    // flag.
    bool Fail()
    {
        m_at = m_size;
        return false;
    }

    const u8* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Value-initialised records (trivially destructible); null when the heap refuses. One record at
// least, so that an empty section still has storage to point at.
template <class T>
T* AllocRecords(u64 count)
{
    // FreeRecords gives the block back without running destructors, so only types that need none
    // may be stored.
    static_assert(std::is_trivially_destructible_v<T>);
    const u64 n = count == 0 ? 1 : count;
    T* records = static_cast<T*>(Memory::AllocAligned(size_t(n) * sizeof(T), 16, MemoryTag::SceneGraph));
    // The constructor call zeroes plain types such as char and u16; Read counts on that for the
    // terminators in the name pool.
    if (records)
        for (u64 i = 0; i < n; ++i)
            new (records + i) T();
    return records;
}

template <class T>
void FreeRecords(T*& records)
{
    // The pointer is taken by reference and nulled, so clearing twice, or clearing after a
    // half-finished Read, frees nothing a second time.
    if (records)
        Memory::Free(records);
    records = nullptr;
}
} // namespace

void BatchedMeshFile::Clear()
{
    FreeRecords(m_batches);
    FreeRecords(m_instances);
    FreeRecords(m_indices);
    FreeRecords(m_leafMap);
    FreeRecords(m_names);
    FreeRecords(m_materialNames);
    m_batchCount = m_instanceCount = m_indexCount = m_leafCount = 0;
}

// The parsing sits in a lambda that returns at the first problem, so each failure leaves through
// the same log line and the same Clear, whatever had been allocated by then.
bool BatchedMeshFile::Read(const u8* data, size_t size, const char* fileName)
{
    Clear();
    BatchedCursor in(data, size);
    const char* problem = nullptr;
    const auto fail = [&](const char* what)
    {
        problem = what;
        return false;
    };
    const auto read = [&]() -> bool
    {
        u32 version = 0;
        if (!in.Tag(kMagic) || !in.U32(version) || version != kVersion)
            return fail("not a batched mesh file of version 1");

        // Batches: each takes at least 28 bytes, each name at least its length word, so pools
        // as large as the bytes left hold every name and material reference.
        if (!in.Tag(kBatchTag) || !in.Count(m_batchCount, 28))
            return fail("a bad batch section");
        // The bytes left bound both pools. A five-letter name takes 9 bytes in the file (length
        // word and letters) but 6 in the pool with its terminator, and each material name uses at
        // least the 4 bytes that pay for its offset slot.
        const size_t poolSize = in.Left();
        m_batches = AllocRecords<Batch>(m_batchCount);
        m_names = AllocRecords<char>(poolSize);
        m_materialNames = AllocRecords<u32>(poolSize / 4);
        if (!m_batches || !m_names || !m_materialNames)
            return fail("no memory for the batches");
        u32 poolUsed = 0;
        u32 materialsUsed = 0;
        const auto readName = [&](u32& offset)
        {
            u32 length = 0;
            if (!in.Count(length, 1) || !in.Bytes(m_names + poolUsed, length))
                return false;
            offset = poolUsed;
            poolUsed += length + 1; // the pool is zeroed: the terminator is there
            return true;
        };
        for (u32 i = 0; i < m_batchCount; ++i)
        {
            Batch& b = m_batches[i];
            if (!in.U32(b.firstInstance) || !in.U32(b.lastInstance) || !in.U32(b.vertexCount) || !in.U32(b.flags) ||
                !readName(b.meshName) || !in.Count(b.materialCount, 4))
                return fail("a batch cut short");
            // The range is inclusive, so equal ends mean one instance and an empty batch cannot be
            // expressed.
            if (b.lastInstance < b.firstInstance)
                return fail("a batch whose last instance comes before its first");
            // Bind collects a batch's handles in a fixed array of this size, so a larger count
            // must not get past here.
            if (b.materialCount > kMaxMaterials)
                return fail("a batch of more materials than a mesh draws");
            b.firstMaterial = materialsUsed;
            for (u32 m = 0; m < b.materialCount; ++m)
                if (!readName(m_materialNames[materialsUsed++]))
                    return fail("a material name cut short");
        }

        if (!in.Tag(kInstanceTag) || !in.Count(m_instanceCount, 28))
            return fail("a bad instance section");
        // Leaves hold 16-bit instance numbers, 0 to 65535, so 65536 instances is the largest count
        // allowed.
        if (m_instanceCount > 0x10000)
            return fail("more instances than a leaf map can name");
        m_instances = AllocRecords<Instance>(m_instanceCount);
        if (!m_instances)
            return fail("no memory for the instances");
        u64 indexTotal = 0;
        for (u32 i = 0; i < m_instanceCount; ++i)
        {
            Instance& instance = m_instances[i];
            float box[6];
            for (float& f : box)
                if (!in.F32(f))
                    return fail("an instance cut short");
            if (!in.U16(instance.batch) || !in.U16(instance.indexCount))
                return fail("an instance cut short");
            instance.bounds = Box3(vec3(box[0], box[1], box[2]), vec3(box[3], box[4], box[5]));
            if (instance.batch >= m_batchCount)
                return fail("an instance of no batch");
            const Batch& b = m_batches[instance.batch];
            if (i < b.firstInstance || i > b.lastInstance)
                return fail("an instance outside its batch's range");
            // Runs are laid end to end: index counts of 6, 9 and 3 start at 0, 6 and 15 and total
            // 18. At most 65536 instances of 65535 indices give 4294901760, which still fits 32
            // bits, so the cast loses nothing.
            instance.firstIndex = u32(indexTotal);
            indexTotal += instance.indexCount;
        }
        // The ranges can be checked only now, because the batches are stored before the instance
        // count is known.
        for (u32 i = 0; i < m_batchCount; ++i)
            if (m_batches[i].lastInstance >= m_instanceCount)
                return fail("a batch range past the instances");

        if (!in.Tag(kIndexTag) || !in.Count(m_indexCount, 2))
            return fail("a bad index section");
        // This equality keeps each instance's run inside the array allocated next, so the loop
        // below needs no bounds test of its own.
        if (m_indexCount != indexTotal)
            return fail("index runs that do not add up to the index section");
        m_indices = AllocRecords<u16>(m_indexCount);
        if (!m_indices)
            return fail("no memory for the indices");
        for (u32 i = 0; i < m_instanceCount; ++i)
        {
            const Instance& instance = m_instances[i];
            const u32 vertices = m_batches[instance.batch].vertexCount;
            for (u32 k = 0; k < instance.indexCount; ++k)
            {
                u16& index = m_indices[instance.firstIndex + k];
                if (!in.U16(index))
                    return fail("the indices cut short");
                // The limit is the vertex count stored with the batch; Bind compares that count
                // with the real mesh, and the two checks together keep indices inside the vertex
                // data.
                if (index >= vertices)
                    return fail("an index past its batch's vertices");
            }
        }

        if (!in.Tag(kLeafTag) || !in.Count(m_leafCount, 2))
            return fail("a bad leaf section");
        m_leafMap = AllocRecords<u16>(m_leafCount);
        if (!m_leafMap)
            return fail("no memory for the leaf map");
        for (u32 i = 0; i < m_leafCount; ++i)
            if (!in.U16(m_leafMap[i]) || m_leafMap[i] >= m_instanceCount)
                return fail("a leaf naming no instance");
        // Bytes after the end tag are refused as well, so the file's size must match its contents
        // exactly.
        if (!in.Tag(kEndTag) || !in.AtEnd())
            return fail("no end tag where the file should end");
        return true;
    };
    if (read())
        return true;
    Log::Get().Printf(kLogAlways, kLogTrace, "Batched meshes: %s: %s", fileName ? fileName : "?", problem);
    Clear();
    return false;
}

// Works in two passes. The first asks for every resource and changes nothing in the output; the
// second fills it once all are there. A false answer with `refused` unset means try again later.
bool BatchedMeshFile::Bind(BatchedMeshData& out, bool& refused) const
{
    refused = false;
    const RsTypeDescriptor* meshType = &Rs_BuiltinType(RsBuiltinType::Mesh);
    const RsTypeDescriptor* materialType = &Rs_BuiltinType(RsBuiltinType::Material);
    bool ready = true;
    for (u32 i = 0; i < m_batchCount; ++i)
    {
        const Batch& b = m_batches[i];
        const auto* mesh = static_cast<const Mesh*>(
            RenderResource::ResolveOrRequest(RsHandleWord::FromName(Name(b.meshName), meshType)));
        // The request is the left operand of the &&, so it is made even when `ready` is already
        // false. One call thus asks for all the materials instead of one per attempt.
        for (u32 m = 0; m < b.materialCount; ++m)
            ready = RenderResource::ResolveOrRequest(
                        RsHandleWord::FromName(Name(m_materialNames[b.firstMaterial + m]), materialType)) &&
                    ready;
        // Going on to the next batch lets the remaining meshes be requested in the same call.
        if (!mesh)
        {
            ready = false;
            continue;
        }
        if (mesh->Subsets().IsEmpty() || mesh->Subsets()[0]->vertexCount < b.vertexCount)
        {
            Log::Get().Printf(kLogAlways, kLogTrace, "Batched meshes: %s has fewer vertices than its batch indexes",
                              Name(b.meshName));
            refused = true;
            return false;
        }
    }
    // Up to here `out` is untouched, so a caller that has to wait keeps what it had.
    if (!ready)
        return false;

    out.instances.Resize(0);
    out.batches.Resize(0);
    out.leafMap.Resize(0);
    out.instances.Reserve(m_instanceCount);
    for (u32 i = 0; i < m_instanceCount; ++i)
    {
        const Instance& stored = m_instances[i];
        BatchedMeshData::Instance& instance = out.instances[out.instances.AddDefault()];
        instance.bounds = stored.bounds;
        instance.batch = stored.batch;
        instance.indexCount = stored.indexCount;
        // A pointer into this file's own array, not a copy: clearing or reading the file again
        // leaves it dangling.
        instance.indices = m_indices + stored.firstIndex;
    }
    for (u32 i = 0; i < m_batchCount; ++i)
    {
        const Batch& b = m_batches[i];
        BatchedMeshData::Batch& batch = out.batches[out.batches.AddDefault()];
        batch.firstInstance = b.firstInstance;
        batch.lastInstance = b.lastInstance;
        batch.flags = b.flags;
        // The first pass found this mesh loaded, so a plain lookup is enough and no request is
        // made.
        batch.mesh =
            static_cast<const Mesh*>(RenderResource::ResolveLoaded(RsHandleWord::FromName(Name(b.meshName), meshType)));
        u32 handles[kMaxMaterials];
        for (u32 m = 0; m < b.materialCount; ++m)
            handles[m] = RsHandleWord::FromName(Name(m_materialNames[b.firstMaterial + m]), materialType);
        batch.materials = MaterialList::Intern(handles, b.materialCount);
    }
    for (u32 i = 0; i < m_leafCount; ++i)
        out.leafMap.Add(m_leafMap[i]);
    return true;
}

// Each pointer is nulled once its reference is dropped, so a second call on the same data releases
// nothing twice.
void BatchedMeshFile::ReleaseMaterials(BatchedMeshData& data)
{
    for (BatchedMeshData::Batch& batch : data.batches)
        if (batch.materials)
        {
            batch.materials->Release();
            batch.materials = nullptr;
        }
}
