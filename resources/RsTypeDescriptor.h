#pragma once

#include "core/Types.h"

class Attribute;
class InputDataStream;
class OutputDataStream;
class RsManager;
class RsMungeHelper;
class RsMungeParams;
class String;
template <class T>
class Array;

// Behaviour bits of a resource type (RsTypeDescriptor::flags).
namespace RsTypeFlag
{
constexpr u32 kRender = 0x1;               // graphics type: clumps neither wait for it nor always preload it
constexpr u32 kNeverCached = 0x2;          // never read from or copied into the asset cache
constexpr u32 kRawData = 0x4;              // marks Blob and MeshMunger; no behaviour of its own
constexpr u32 kNeverMunged = 0x8;          // as kNeverCached, and no munged file is looked up or written
constexpr u32 kManagerBuffers = 0x10;      // the manager allocates the read buffers itself
constexpr u32 kBackgroundConstruct = 0x20; // constructed on the resource thread below blocking priority
constexpr u32 kNoSourceExtensions = 0x40;  // name and extensions are not offered as source extensions
constexpr u32 kOwnerThread = 0x80;         // constructed, unloaded and given buffers only on its owner thread
constexpr u32 kUnloadable = 0x100;         // an instance may be unloaded when nobody references it
constexpr u32 kSimulationData = 0x200;     // marks physics, particle and dialogue types; no behaviour here
constexpr u32 kKeepExtension = 0x400;      // names keep their extension; unknown names fall back to a loose file
constexpr u32 kReaderCreates = 0x800;      // the reader creates the object (abstract types)
constexpr u32 kPlaceholder = 0x1000;       // the manager stands a placeholder in while the resource is absent
constexpr u32 kReloadWhileAcquired = 0x2000;
constexpr u32 kRequestHooks = 0x4000;          // the manager takes part in each request's input and output
constexpr u32 kAnyAttributeSignature = 0x8000; // munged files stay valid when the attribute signature changes
} // namespace RsTypeFlag

// Category bits (RsTypeDescriptor::categoryMask); bulk unloads select types by them.
namespace RsTypeCategory
{
constexpr u32 kRender = 0x1;
constexpr u32 kGameData = 0x2;
constexpr u32 kWorld = 0x4;
constexpr u32 kAnimation = 0x8;
constexpr u32 kAudio = 0x10;
constexpr u32 kInterface = 0x20;
} // namespace RsTypeCategory

// RsTypeDescriptor::kind
namespace RsTypeKind
{
constexpr u32 kText = 0;   // a reflected object read from its text form
constexpr u32 kBinary = 1; // a binary resource with a manager of its own
} // namespace RsTypeKind

// One accepted source extension of a type, with the function that turns such a source file
// into an instance. Built when the type registers; freed at application shut-down.
struct RsSourceExtension
{
    using MungeFn = void* (*)(const char* path, const struct RsTypeDescriptor* descriptor, const RsMungeParams* params,
                              RsMungeHelper* helper);

    char* extension = nullptr; // memory tag "Rsrc System"
    MungeFn munge = nullptr;
    RsSourceExtension* next = nullptr;
};

// The static record of one resource type. The first nine fields are written in the static
// record (or by the owning subsystem before it registers the type); the rest belong to the
// registry. A descriptor is never unregistered and never moves, so rows and files keep
// plain pointers to it.
struct RsTypeDescriptor
{
    using AttributeListGetter = const Array<Attribute*>& (*)();
    using Writer = void (*)(const void* object, OutputDataStream& stream);
    using Reader = bool (*)(void** object, InputDataStream& stream);

    static constexpr u8 kNoTypeIndex = 255;

    const char* typeName;
    const char* extension; // comma-separated, a leading '.' of an item is ignored; "*" accepts any
    const char* description;
    u32 instanceSize;
    u32 categoryMask;
    u32 flags;
    u32 version;
    u32 kind;
    RsManager* manager;

    AttributeListGetter attributeListGetter = nullptr;
    Writer writer = nullptr;
    Reader reader = nullptr;
    u8 signatureDone = 0;
    u8 ready = 0;
    u8 typeIndex = kNoTypeIndex;
    u32 nameHash = 0;
    u32 attributeSignature = 0;
    s64 ownerThreadId = -1; // the owner thread's id (Platform::GetCurrentThreadId), -1 for none
    s32 ownerNotAccepting = -1;
    void* ownerSemaphore = nullptr;
    RsSourceExtension* sourceExtensions = nullptr;

    bool HasFlag(u32 flag) const { return (flags & flag) != 0; }

    // hash = hash * 31 + byte over the type name, from the instance size for text types and
    // from 0 for binary ones. Munged files store it, so a text type whose instance size
    // changes makes its munged files stale.
    u32 ComputeNameHash() const;

    // The munge function of every source extension: reads a whole text file (an absolute path)
    // and runs the type's reader on it; null when the file cannot be read or the reader fails.
    static void* LoadTextFile(const char* path, const RsTypeDescriptor* descriptor);
};
