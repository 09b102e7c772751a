/*
 * Moves a skeleton between its stored form and memory, builds one from joint descriptions, and
 * answers questions about its joints. The arrays either point into one loaded block or are
 * allocated one by one, and dataBlock tells which, so freeing and resizing depend on it. Read
 * checks the header, the sections and the joint tables before it sets the first member, and Write
 * lays the same sections out with the offsets Read expects. Upward walks that stop at joint 0 and
 * the single downward pass over a subtree both rely on parents coming before their children.
 */
#include "anim/data/Rig.h"

#include "anim/data/AnimStream.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "core/Name.h"

#include <atomic>
#include <cstring>
#include <new>

u32 Rig::NextSerial()
{
    // fetch_add returns the value before the addition, so the first rig gets 1. Relaxed order is
    // enough: rigs made on several threads need distinct numbers, and no other memory is published
    // through the counter.
    static std::atomic<u32> s_next{1};
    return s_next.fetch_add(1, std::memory_order_relaxed);
}

namespace
{
// Seven sections, with the end of the last one in the eighth slot.
constexpr u32 kSectionCount = 8;

void FreeRigArray(void* block)
{
    if (block)
        Memory::Free(block);
}

// Returns false so that a check can log and leave in one statement.
bool RigFail(const char* what, const char* why)
{
    Log::Get().Printf(kLogAnim, kLogError, "%s: rig refused: %s", what, why);
    return false;
}

// A count of 0 gives null, so null means a failed allocation only when count is not 0. No
// constructor runs; the caller fills the elements. JointTransform needs the 16-byte alignment.
template <class T>
T* AllocRigArray(u32 count)
{
    return count ? static_cast<T*>(Memory::AllocAligned(sizeof(T) * count, 16, MemoryTag::AnimRuntime)) : nullptr;
}
// A collision capsule as a record of the simulation block: the joint in the low byte of the first
// word, then the two ends and the radius as floats.
RigCollisionCapsule CapsuleOf(const RigSimulationBlock::Record& record)
{
    RigCollisionCapsule capsule;
    // The upper three bytes are dropped: a word of 0x0105 names joint 5.
    capsule.joint = u8(record.words[0] & 0xff);
    float f[7];
    // Seven floats are 28 bytes, exactly words 1 to 7 of the record.
    std::memcpy(f, &record.words[1], sizeof(f));
    capsule.p0 = vec3(f[0], f[1], f[2]);
    capsule.p1 = vec3(f[3], f[4], f[5]);
    capsule.radius = f[6];
    return capsule;
}

// The inverse of CapsuleOf: a capsule turned into a record and back keeps its joint and the bits
// of its floats.
RigSimulationBlock::Record RecordOf(const RigCollisionCapsule& capsule)
{
    RigSimulationBlock::Record record{};
    record.words[0] = capsule.joint;
    const float f[7] = {capsule.p0.x, capsule.p0.y, capsule.p0.z, capsule.p1.x, capsule.p1.y, capsule.p1.z,
                        capsule.radius};
    std::memcpy(&record.words[1], f, sizeof(f));
    return record;
}
} // namespace

bool Rig::Read(AnimStreamReader& header, u8* block, u32 blockSize, const char* what)
{
    // The previous contents go first, even when the new data is then refused.
    Destroy();
    u32 leading = 1;
    if (!header.ReadU32(leading) || leading != 0)
        return RigFail(what, "leading word is not 0");
    u64 word = 0;
    u32 nameBytes = 0, jc = 0, aCount = 0, bCount = 0, levels = 0;
    u8 levelCounts[kMaxLevels];
    float bounds[8];
    u32 offsets[kSectionCount];
    if (!header.ReadU64(word) || !header.ReadU32(nameBytes) || !header.ReadU32(jc) || !header.ReadU32(aCount) ||
        !header.ReadU32(bCount) || !header.ReadU32(levels) || !header.ReadBytes(levelCounts, 8) ||
        !header.ReadBytes(bounds, 32) || !header.ReadBytes(offsets, 32))
        return RigFail(what, "header truncated");
    // Summed in 64 bits because the joint count is not yet range-checked here. Ten joints at
    // offset 1024 must end at 1664.
    if (u64(offsets[7]) != u64(offsets[6]) + 64ull * jc)
        return RigFail(what, "wrong end offset of the inverse bind matrices");
    // Index 255 is kNoJoint, so the highest usable index is 254.
    if (jc == 0 || jc > 255)
        return RigFail(what, "joint count out of range");
    if (levels == 0 || levels > kMaxLevels || levelCounts[0] == 0 || levelCounts[0] > jc)
        return RigFail(what, "level counts out of range");
    // Equal neighbours pass: 60, 60, 25 is accepted and 25, 60 is refused.
    for (u32 l = 1; l < levels; ++l)
        if (levelCounts[l] == 0 || levelCounts[l] > levelCounts[l - 1])
            return RigFail(what, "level joint counts do not shrink");

    // Sections inside the block, aligned for their element types.
    const u64 sizes[7] = {nameBytes, 8ull * jc, 2ull * jc, 4ull * aCount, 8ull * bCount, 48ull * jc, 64ull * jc};
    const u32 aligns[7] = {1, 4, 2, 4, 8, 16, 16};
    // The section offsets are checked relative to the block, so they give aligned addresses only
    // if the block itself starts on 16 bytes.
    if (!block || (reinterpret_cast<uptr>(block) & 15) != 0)
        return RigFail(what, "data block missing or misaligned");
    // The 64-bit sum keeps a huge offset from wrapping: 0xFFFFFFF0 plus 48 would be 0x20 in 32
    // bits and seem to fit. An empty section still needs an offset within the block.
    for (u32 s = 0; s < 7; ++s)
        if (u64(offsets[s]) + sizes[s] > blockSize || offsets[s] % aligns[s] != 0)
            return RigFail(what, "section outside the data block");

    u32 marker = 0;
    if (!header.ReadU32(marker))
        return RigFail(what, "simulation marker missing");
    RigSimulationBlock* sim = nullptr;
    // Another marker value is no error by itself; it means there is no simulation block, and the
    // end tag must come next.
    if (marker == kSimulationTag)
    {
        u32 dataSize = 0, count = 0;
        float value = 0.0f;
        // The count is held against the bytes left before it sizes an array: 100 records need 3200
        // bytes. The stored data size is only compared with the block and not kept.
        if (!header.ReadU32(dataSize) || dataSize > blockSize || !header.ReadFloat(value) || !header.ReadU32(count) ||
            u64(count) * 32 > header.Remaining())
            return RigFail(what, "simulation block truncated");
        void* memory = Memory::AllocAligned(sizeof(RigSimulationBlock), 16, MemoryTag::AnimData);
        if (!memory)
            return RigFail(what, "out of memory");
        sim = new (memory) RigSimulationBlock;
        sim->value = value;
        sim->records.Resize(count, true);
        if (count && !header.ReadBytes(sim->records.Data(), count * 32))
            return RigFail(what, "simulation block truncated");
    }
    if (!header.Expect(kChunkTag))
    {
        if (sim)
        {
            // Built by placement new in Memory's storage, so the destructor call and the free are
            // separate steps. No member points to the block yet, so Destroy would not reach it.
            sim->~RigSimulationBlock();
            Memory::Free(sim);
        }
        return RigFail(what, "end tag missing");
    }

    const JointEntry* table = reinterpret_cast<const JointEntry*>(block + offsets[1]);
    const s16* parentTable = reinterpret_cast<const s16*>(block + offsets[2]);
    const char* nameBlock = reinterpret_cast<const char*>(block + offsets[0]);
    const char* bad = nullptr;
    // With a zero as the last byte, a name starting at any offset inside the block also ends
    // inside it.
    if (nameBytes && nameBlock[nameBytes - 1] != 0)
        bad = "names block not terminated";
    // The first fault ends the loop. Joint 3 may hang from 0, 1 or 2 only; this is what makes the
    // parent walks end at joint 0 and lets CollectSubtreeJoints work in one pass.
    for (u32 j = 0; j < jc && !bad; ++j)
    {
        if (nameBytes == 0 ? table[j].nameOffset != 0 : table[j].nameOffset >= nameBytes)
            bad = "joint name offset outside the names block";
        else if (j == 0 ? parentTable[0] != -1 : (parentTable[j] < 0 || parentTable[j] >= s16(j)))
            bad = "joint parents out of order";
    }
    if (bad)
    {
        if (sim)
        {
            sim->~RigSimulationBlock();
            Memory::Free(sim);
        }
        return RigFail(what, bad);
    }

    // Nothing below refuses the data any more. Setting dataBlock hands the block to this rig, and
    // the other pointers are views into it.
    headerWord = word;
    dataBlock = block;
    names = reinterpret_cast<char*>(block + offsets[0]);
    namesSize = nameBytes;
    jointCount = jc;
    joints = reinterpret_cast<JointEntry*>(block + offsets[1]);
    parents = reinterpret_cast<s16*>(block + offsets[2]);
    tableACount = aCount;
    tableA = reinterpret_cast<u32*>(block + offsets[3]);
    tableBCount = bCount;
    tableB = reinterpret_cast<u64*>(block + offsets[4]);
    levelCount = levels;
    std::memcpy(levelJointCounts, levelCounts, 8);
    bindPose = reinterpret_cast<JointTransform*>(block + offsets[5]);
    inverseBind = reinterpret_cast<mat4*>(block + offsets[6]);
    simulation = sim;
    // A record naming a joint the rig lacks gets no capsule but stays in the simulation block, so
    // Write still stores it.
    if (sim)
        for (const RigSimulationBlock::Record& record : sim->records)
            if (RigCollisionCapsule capsule = CapsuleOf(record); capsule.joint < jc)
                collisionCapsules.Add(capsule);
    boundsMin = vec4(bounds[0], bounds[1], bounds[2], bounds[3]);
    boundsMax = vec4(bounds[4], bounds[5], bounds[6], bounds[7]);
    return true;
}

// Each offset is taken after the padding that precedes its section, so it names the first byte of
// the data itself.
void Rig::Write(AnimStreamWriter& header, AnimStreamWriter& data) const
{
    u32 offsets[kSectionCount];
    offsets[0] = data.Position();
    data.WriteBytes(names, namesSize);
    data.PadTo(16);
    offsets[1] = data.Position();
    for (u32 j = 0; j < jointCount; ++j)
    {
        data.WriteU16(joints[j].nameOffset);
        data.WriteU16(joints[j].extra);
        data.WriteU32(joints[j].nameHash);
    }
    data.PadTo(16);
    offsets[2] = data.Position();
    // The root's -1 goes out as 0xFFFF, which Read sees as -1 again through its s16 pointer.
    for (u32 j = 0; j < jointCount; ++j)
        data.WriteU16(u16(parents[j]));
    data.PadTo(16);
    offsets[3] = data.Position();
    for (u32 i = 0; i < tableACount; ++i)
    {
        // Low half first: 0x00020001 is written as 1, then 2.
        data.WriteU16(u16(tableA[i]));
        data.WriteU16(u16(tableA[i] >> 16));
    }
    data.PadTo(16);
    offsets[4] = data.Position();
    for (u32 i = 0; i < tableBCount; ++i)
    {
        // Each field goes out in its own width: 0x0000000500020001 becomes 1, 2 and then the
        // 32-bit 5.
        data.WriteU16(u16(tableB[i]));
        data.WriteU16(u16(tableB[i] >> 16));
        data.WriteU32(u32(tableB[i] >> 32));
    }
    data.PadTo(128);
    offsets[5] = data.Position();
    for (u32 j = 0; j < jointCount; ++j)
    {
        // Runs over position, rotation and scale as twelve consecutive floats, the 48 bytes per
        // joint that Read counts on. Changing the layout of JointTransform would change the stored
        // format.
        const float* f = &bindPose[j].position.x;
        for (u32 i = 0; i < 12; ++i)
            data.WriteFloat(f[i]);
    }
    data.PadTo(128);
    offsets[6] = data.Position();
    for (u32 j = 0; j < jointCount; ++j)
        for (u32 r = 0; r < 4; ++r)
            for (u32 c = 0; c < 4; ++c)
                data.WriteFloat(inverseBind[j].m[r][c]);
    // No padding may come before this: Read requires it to equal the matrices' offset plus 64
    // bytes per joint.
    offsets[7] = data.Position();

    header.WriteU32(0);
    header.WriteU64(headerWord);
    header.WriteU32(namesSize);
    header.WriteU32(jointCount);
    header.WriteU32(tableACount);
    header.WriteU32(tableBCount);
    header.WriteU32(levelCount);
    header.WriteBytes(levelJointCounts, 8);
    const vec4 bounds[2] = {boundsMin, boundsMax};
    for (const vec4& b : bounds)
    {
        header.WriteFloat(b.x);
        header.WriteFloat(b.y);
        header.WriteFloat(b.z);
        // The fourth lane is stored as 0 whatever the member holds.
        header.WriteFloat(0.0f);
    }
    for (u32 o : offsets)
        header.WriteU32(o);
    // A simulation block takes precedence over the capsule list. For a loaded rig the capsules
    // were derived from that block's records, so writing both would store them twice.
    if (simulation)
    {
        header.WriteU32(kSimulationTag);
        header.WriteU32(data.Position());
        header.WriteFloat(simulation->value);
        header.WriteU32(simulation->records.Count());
        for (const RigSimulationBlock::Record& r : simulation->records)
            for (u32 w : r.words)
                header.WriteU32(w);
    }
    else if (!collisionCapsules.IsEmpty())
    {
        // A rig built in memory stores its capsules as the simulation block's records.
        header.WriteU32(kSimulationTag);
        header.WriteU32(data.Position());
        header.WriteFloat(0.0f);
        header.WriteU32(collisionCapsules.Count());
        for (const RigCollisionCapsule& capsule : collisionCapsules)
            for (u32 w : RecordOf(capsule).words)
                header.WriteU32(w);
    }
    else
        header.WriteU32(0);
    header.WriteU32(kChunkTag);
    data.PadTo(16);
}

// May be called repeatedly: the pointers are cleared after freeing, so a second call releases
// nothing. Read, Build and the destructor all start from it.
void Rig::Destroy()
{
    collisionCapsules.Free();
    if (simulation)
    {
        simulation->~RigSimulationBlock();
        Memory::Free(simulation);
        simulation = nullptr;
    }
    // The arrays of a loaded rig lie inside this block and must not be freed one by one.
    if (dataBlock)
        Memory::Free(dataBlock);
    else
    {
        // A rig built in memory owns every array, the inverse bind matrices included.
        FreeRigArray(names);
        FreeRigArray(joints);
        FreeRigArray(tableA);
        FreeRigArray(parents);
        FreeRigArray(tableB);
        FreeRigArray(bindPose);
        FreeRigArray(inverseBind);
    }
    dataBlock = nullptr;
    names = nullptr;
    joints = nullptr;
    tableA = nullptr;
    parents = nullptr;
    tableB = nullptr;
    bindPose = nullptr;
    inverseBind = nullptr;
    namesSize = jointCount = tableACount = tableBCount = levelCount = 0;
}

u8 Rig::FindJoint(const Name& name, u32 hint) const
{
    return FindJointByHash(name.GetHash(), hint);
}

// A good hint finds the joint at once. In a rig of 40 joints, hint 10 tries 10 to 39, then 0 to 9.
// Of joints with equal hashes, the first one met from the hint wins.
u8 Rig::FindJointByHash(u32 hash, u32 hint) const
{
    for (u32 j = hint; j < jointCount; ++j)
        if (joints[j].nameHash == hash)
            return u8(j);
    // A hint past the last joint skips the first loop, and this one then covers the whole rig.
    const u32 end = hint < jointCount ? hint : jointCount;
    for (u32 j = 0; j < end; ++j)
        if (joints[j].nameHash == hash)
            return u8(j);
    return kNoJoint;
}

const char* Rig::GetJointName(u32 joint) const
{
    // Gives an empty string, not null, for an index out of range or a rig without names.
    return joint < jointCount && namesSize ? names + joints[joint].nameOffset : "";
}

// Starts at the identity and applies each ancestor after what is gathered so far: for the chain 3,
// 1, 0 it composes bind 3, bind 1, bind 0. The joint must be below jointCount.
JointTransform Rig::GetJointModelBindTransform(u32 joint) const
{
    JointTransform acc;
    u32 j = joint;
    while (j != 0)
    {
        JointTransform::Compose(acc, acc, bindPose[j]);
        j = u32(parents[j]);
    }
    // The root is applied outside the loop because its parent is -1, which is no index.
    JointTransform::Compose(acc, acc, bindPose[0]);
    return acc;
}

void Rig::GetJointTransformUnder(u32 a, const Transform& t, Transform& out, u32 b) const
{
    if (a == 0)
    {
        JointTransform::Assign(out, bindPose[0]);
        return;
    }
    JointTransform acc = bindPose[a];
    u32 j = u32(parents[a]);
    // For the chain 5, 3, 1, 0 and b = 1, this composes bind 5 and bind 3, and t then takes the
    // place of joint 1's bind transform. With b = 4, off the chain, it goes on through bind 1 and
    // ends with bind 0.
    while (j != b && j != 0)
    {
        JointTransform::Compose(acc, acc, bindPose[j]);
        j = u32(parents[j]);
    }
    // Tested before the root case, so b = 0 uses t and not joint 0's bind transform.
    if (j == b)
        JointTransform::Compose(acc, acc, JointTransform::MakeUnitScale(vec4(t.position, 0.0f), t.rotation));
    else
        JointTransform::Compose(acc, acc, bindPose[0]);
    JointTransform::Assign(out, acc);
}

void Rig::CollectSubtreeJoints(u32 joint, Array<u8>& out) const
{
    if (joint >= jointCount)
        return;
    u8 inside[256] = {};
    inside[joint] = 1;
    out.Add(u8(joint));
    // A parent's flag is settled before its children are reached. With parents -1, 0, 1, 0, 2 and
    // joint 1, the result is 1, 2, 4. Starting above joint keeps the root's -1 from being used as
    // an index.
    for (u32 j = joint + 1; j < jointCount; ++j)
    {
        if (inside[parents[j]])
        {
            inside[j] = 1;
            out.Add(u8(j));
        }
    }
}

bool Rig::SetFloatChannelCount(u32 count)
{
    // A loaded rig's tableB points into its block and cannot be replaced alone. Call this after
    // Build, which clears the table.
    if (dataBlock || jointCount == 0)
        return false;
    u64* table = AllocRigArray<u64>(count);
    if (count && !table)
        return false;
    for (u32 i = 0; i < count; ++i)
        table[i] = 0;
    // The old table goes only once the new one exists, so a failed allocation leaves the channels
    // as they were.
    FreeRigArray(tableB);
    tableB = table;
    tableBCount = count;
    return true;
}

// The descriptions must list joint 0 as the root and parents before children, since parent values
// are copied as given. When levelCounts is passed, it must hold one entry per level.
bool Rig::Build(const JointDesc* descs, u32 count, const u8* levelCounts, u32 levels)
{
    Destroy();
    if (count == 0 || count > 255 || levels == 0 || levels > kMaxLevels)
        return false;
    // Counts the terminators too: "hip" and "knee" take 9 bytes, at offsets 0 and 4.
    u32 bytes = 0;
    for (u32 j = 0; j < count; ++j)
        bytes += u32(std::strlen(descs[j].name)) + 1;
    names = AllocRigArray<char>(bytes);
    joints = AllocRigArray<JointEntry>(count);
    parents = AllocRigArray<s16>(count);
    bindPose = AllocRigArray<JointTransform>(count);
    inverseBind = AllocRigArray<mat4>(count);
    namesSize = bytes;
    jointCount = count;
    u32 at = 0;
    for (u32 j = 0; j < count; ++j)
    {
        const u32 len = u32(std::strlen(descs[j].name));
        std::memcpy(names + at, descs[j].name, len + 1);
        joints[j] = {u16(at), 0, Name::HashText(descs[j].name, len)};
        at += len + 1;
        parents[j] = descs[j].parent;
        bindPose[j] = descs[j].bind;
    }
    levelCount = levels;
    for (u32 l = 0; l < levels; ++l)
        levelJointCounts[l] = levelCounts ? levelCounts[l] : u8(count);
    // The walk up the chain reads parents and bindPose, which the loop above has filled.
    for (u32 j = 0; j < count; ++j)
    {
        mat4 model;
        JointTransform::ToMatrix(GetJointModelBindTransform(j), model);
        // A default matrix stands in when the model matrix cannot be inverted, as with a scale of
        // 0 on one axis.
        if (!mat4::Invert(model, inverseBind[j]))
            inverseBind[j] = mat4();
    }
    return true;
}
