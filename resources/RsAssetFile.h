#pragma once

#include "resources/RsFile.h"

class RsMungeParams;

// What a munge function receives besides the source: the asset's own handle.
class RsMungeHelper
{
public:
    // (first row << 4) | 1, or -16 while the asset has no rows.
    virtual u32 GetHandle() const = 0;

protected:
    ~RsMungeHelper() = default;
};

// One asset outside the packs: a munged file ("~c", one resource) read as it is, or a source
// file munged on demand when its munged form cannot be read. A relative name is looked up as a
// munged file under "Win/Munged"; an absolute name is its own source and has no munged file.
class RsAssetFile final : public RsFile, private RsMungeHelper
{
public:
    // Error texts of OpenMunged and IsUpToDate.
    static constexpr const char* kMissing = "Missing/invalid";
    static constexpr const char* kErrorOpening = "Error opening";
    static constexpr const char* kSourceNewer = "OOD src";
    static constexpr const char* kParamsNewer = "OOD params";
    static constexpr const char* kParamsOverride = "Params override";
    static constexpr const char* kBadHeader = "Bad header";

    // Call under the name-index lock (the name is interned). sourcePath, when given, names the
    // source of a relative name (the tools' form: munged output and its up-to-date checks).
    RsAssetFile(const char* name, const RsTypeDescriptor* descriptor, const char* sourcePath = nullptr);
    ~RsAssetFile() override;

    // Asset files come from the "RsAssetFile pool" while it has room, else from the heap.
    static void* operator new(size_t size);
    static void operator delete(void* block);
    static void CreatePool(u32 blocks);
    static void DestroyPool();

    const char* GetEntryName(u32 entry) override;
    RsTypeDescriptor* GetEntryDescriptor(u32 entry) override;
    bool IsValid() override;
    bool IsUpToDate(u16 platform, String* error) override;
    void DeleteMunged(bool alsoCrossPlatform) override;
    bool GetMungedPath(String& out) override;
    void GetMungedCachePath(String& out, const RsTypeDescriptor* descriptor) override;
    u32 GetEntryCount() override { return 1; }
    bool IsOnHardDisk() override { return false; }
    File* LockReader(bool asynchronous, u32 device, String* error) override;
    void UnlockReader(File* reader, u32 device) override;
    RsEntryLocation GetEntryLocation(u32 entry) override;
    bool ReadEntry(const u8* firstBytes, const RsTypeDescriptor* descriptor, u32 entry, RsEntryInfo& info,
                   u32 storedSize, u32 headerSize, u32 flags, String* error) override;
    // Refused unless the file is registered and usable.
    bool ConstructEntry(u32 entry, const RsTypeDescriptor* descriptor, const RsEntryHeader& header, File* preamble,
                        File* const* buffers, u32 bufferCount) override;
    // Munges the source into an instance, writes it back as a munged file and stores it in the
    // row. A source without a munge function for its extension, or a munge that makes nothing,
    // marks the file unusable.
    bool BuildEntry(u32 entry, const RsTypeDescriptor* descriptor) override;
    bool LoadMungeParams() override;
    bool Refresh() override;

    // The munged file opened and checked against its source, parameters and dependencies; null
    // (with the first failing check's text in error, when given) when it cannot be used.
    File* OpenMunged(bool asynchronous, String* error);
    // Writes the instance as the asset's munged output file; false when nothing was written.
    bool WriteMunged(const RsTypeDescriptor* descriptor, const void* instance);

    // "<folder text>/<name>" of a resource sub-folder (0..7) that exists: folder 1 under the
    // write root, the others under the data root. For folder 2 (sources) with a type, the
    // name's extension is replaced by each of the type's source extensions in turn.
    static bool FindFile(u32 folder, const RsTypeDescriptor* descriptor, const char* name, char* out);
    // "<name without extension>.<type extension text>~c", or false when it does not fit.
    static bool MakeMungedName(const char* name, const RsTypeDescriptor* descriptor, char* out);

    const char* GetSourcePath() const { return m_path; }
    const RsMungeParams* GetMungeParams() const { return m_params; }
    u64 GetParamsTime() const { return m_paramsTime; }
    // The output and dependency file paths; false for an absolute name or a never-munged type.
    bool GetOutputPath(char* out) const;
    bool GetDependencyPath(char* out) const;

private:
    u32 GetHandle() const override;
    bool FindMunged(char* out) const;
    // Whether every dependency listed for the output is older than time.
    bool DependenciesOlderThan(u64 time) const;

    const char* m_name;
    const RsTypeDescriptor* m_descriptor;
    RsMungeParams* m_params = nullptr;
    u64 m_paramsTime = 0;
    bool m_absoluteName;
};
