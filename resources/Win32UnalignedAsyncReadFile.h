#pragma once

#include "resources/Win32File.h"

// Reads at any offset and length, split at 2048-byte sector boundaries: a head part up to the first boundary
// and a tail part after the last one go through two sector buffers, the whole sectors between them straight into
// the caller's memory. The sector last read for a head (buffer 0) and for a tail (buffer 1) are kept, so
// consecutive small reads inside one sector cost no further transfer.
//
// Read starts the transfer and answers 0; WaitForCompletion answers the length (advancing the position) or -1.
// Transfers complete at once on this system; the split and the caches are what callers and tests observe.
class Win32UnalignedAsyncReadFile final : public Win32File
{
public:
    static constexpr u32 kSectorSize = 2048;

    Win32UnalignedAsyncReadFile(const char* name, NativeFile::Handle handle);
    ~Win32UnalignedAsyncReadFile() override;

    s32 Read(void* buffer, u32 length) override;
    s32 Write(const void* buffer, u32 length) override;
    s64 Seek(s64 offset, u32 origin) override;
    s64 Tell() override;
    bool IsComplete() override;
    s32 WaitForCompletion() override;

private:
    enum : u8
    {
        kHead = 0,
        kMiddle = 1,
        kTail = 2,
        kCallerMemory = 255, // buffer selector of a part read straight into the caller's memory
    };

    struct Part
    {
        bool active = false;
        u8 buffer = kCallerMemory;
        u16 offsetInSector = 0;
        u32 length = 0;
        u8* destination = nullptr;
        s32 error = 0;
    };

    // Reads the sector at `sector` into sector buffer `which`; false when the wanted bytes were not all read.
    bool LoadSector(u8 which, s64 sector, u32 wantedEnd);
    // Marks a part finished and copies its bytes out of its sector buffer, like the completion routine.
    void Complete(Part& part, s32 error);
    // Finishes every active part; false when one failed.
    bool Collect();

    s64 m_pendingLength = -1;
    Part m_parts[3];
    s64 m_sectorOf[2] = {-1, -1};
    u32 m_validBytes[2] = {0, 0};
    u8 m_sectors[2][kSectorSize];
};
