#pragma once

#include "anim/component/AnimRegistration.h"
#include "resources/MemFile.h"
#include "resources/RsBuiltinTypes.h"
#include "tests/anim/AnimTestClips.h"
#include "tests/resources/PackFixture.h"

#include <string>

// Clips written through the animation type's manager into a pack, as the packs of the data hold
// them.
namespace AnimPackClips
{
inline void Add(PackWriter& writer, const std::string& name, const AnimResource& clip)
{
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::AnimResource);
    MemFile* tail = MemFile::CreateGrowable("tail");
    MemFile* main = MemFile::CreateGrowable("main");
    RsEntryHeader header{};
    descriptor.manager->Write(nullptr, &descriptor, nullptr, &clip, header, tail, main);
    PackWriter::Entry entry = MakeEntry(
        name, "AnimResource", std::string(reinterpret_cast<const char*>(main->GetData()), main->GetSize()));
    entry.tail.assign(tail->GetData(), tail->GetData() + tail->GetSize());
    writer.Add(entry);
    delete tail;
    delete main;
}

// The animation types registered, the five-joint rig built and the 40-frame wave over joints 0,
// 1 and 3 (with root tracks when asked) added to the pack as name.
inline bool AddWave(PackWriter& writer, const std::string& name, Rig& rig, AnimResource& clip, bool root)
{
    Rs_RegisterBuiltinTypes();
    AnimRegistration::RegisterTypes();
    const u8 joints[] = {0, 1, 3};
    if (!AnimTestClips::BuildFiveJointRig(rig) ||
        !AnimTestClips::MakeResource(clip, AnimTestClips::Wave(40, 3, root), joints))
        return false;
    Add(writer, name, clip);
    return true;
}
} // namespace AnimPackClips
