#pragma once

#include "resources/RsManager.h"

class File;
class ParticleSystemData;

// The manager of particle settings in their binary form: the munge step writes it, the game
// reads it (never byte-swapped). The text form is read only by the tools that make the binary.
class ParticleRsManager final : public RsManager
{
public:
    // A default object (memory tag "Particle"); null when the allocation fails.
    void* Create(const RsTypeDescriptor* descriptor) override;
    void Destroy(const RsTypeDescriptor* descriptor, void* instance) override;
    // Reads the binary form from the data file's position; null, with a log line naming the
    // resource and nothing left behind, when it cannot be read.
    void* Load(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsEntryHeader& header, File* preamble,
               File* data, RsFile* file) override;
    // The binary form into the main file, big-endian for the target platforms 1, 2 and 3.
    void Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsMungeParams* params,
               const void* object, RsEntryHeader& header, File* tail, File* main) override;
    u32 GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance) override;

    // The load itself, for callers that hold the bytes in a file of their own: `name` is the
    // resource's name for the log line.
    static ParticleSystemData* LoadFrom(File& data, const char* name);
    // Whether a munge target platform stores its 32-bit values big-endian.
    static bool IsBigEndianTarget(u32 targetPlatform) { return targetPlatform >= 1 && targetPlatform <= 3; }
};
