#pragma once

#include "audio/DialogSet.h"
#include "core/HashTable.h"
#include "resources/RsManager.h"

// Dialogue sets by name ("Dialg"), as cutscenes, scripts and talking characters name them.
class DialogSets final : public RTTIObject
{
    QUILL_RTTI(DialogSets)
public:
    static constexpr u32 kClosingCode = 0x446C6753; // "DlgS"
    static constexpr const char* kWhat = "Dialogue sets";

    HashTable<Name, DialogSet> Sets{MemoryTag::Voice};

    const DialogSet* Find(const Name& name) const { return Sets.Find(name); }

    // The binary form; multi-byte fields swapped when `swap` is set.
    void WriteBinary(EndianFile& out) const;
    // False when a count exceeds the bytes left (the data is damaged).
    [[nodiscard]] bool ReadBinary(EndianFile& in);

    static void DeclareAttributes(AttributeArray& list);
    // Both dialogue resource types with their managers, and the enumerations; once.
    static void RegisterResourceTypes();
};

// The reaction sets of a speaker ("SayUh"): sets for generic dialog events, which event plays
// which set, and the lines to cache at once.
class DialogReactionSets final : public RTTIObject
{
    QUILL_RTTI(DialogReactionSets)
public:
    static constexpr u32 kClosingCode = 0x44675253; // "DgRS"
    static constexpr const char* kWhat = "Dialogue reaction sets";

    HashTable<Name, Name> DialogSetTypesByName{MemoryTag::Voice};
    HashTable<Name, DialogSet> Sets{MemoryTag::Voice};
    Array<LineCode> PreloadToLRUCache{MemoryTag::Voice};

    void WriteBinary(EndianFile& out) const;
    [[nodiscard]] bool ReadBinary(EndianFile& in);

    static void DeclareAttributes(AttributeArray& list);
};

// The binary manager of one of the two types. Writing takes the byte order of the resource
// build's target platform; loading reads little-endian.
template <class T>
class DialogBinaryRsMgr final : public RsManager
{
public:
    void* Create(const RsTypeDescriptor* descriptor) override;
    void Destroy(const RsTypeDescriptor* descriptor, void* instance) override;
    void* Load(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsEntryHeader& header,
               File* preamble, File* data, RsFile* file) override;
    void Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsMungeParams* params,
               const void* object, RsEntryHeader& header, File* tail, File* main) override;
    u32 GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance) override;
};
using DialogSetsRsMgr = DialogBinaryRsMgr<DialogSets>;
using DialogReactionSetsRsMgr = DialogBinaryRsMgr<DialogReactionSets>;

// Whether a resource build for the platform identifier writes big-endian (1 to 3).
inline bool DialogIsBigEndianTarget(u32 platform) { return platform >= 1 && platform <= 3; }
