/*
 * Gathers the conversion settings for a source asset from parameter files in its folder and the
 * folders above, then from a file of its own. Lookup turns the source path into a folder key and
 * asks Rs_MungeFolderCache::Find for a linked chain of nodes, which it applies from the far end so
 * that nearer files overwrite farther ones. Each text goes through ReadParams into the same
 * object. The cache keeps file texts, not parsed objects, so they are parsed anew for each lookup.
 * Its lock is held while nodes are found, not while Lookup reads them.
 */
#include "resources/RsMungeParams.h"

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "core/HashTable.h"
#include "core/Log.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TypedAttribute.h"
#include "resources/File.h"
#include "resources/FileHost.h"
#include "resources/RsTypeDescriptor.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace
{
// The platform word of parameter file names.
constexpr const char* kPlatformWord = "Win";

struct FolderKey
{
    Name folder;
    const RsTypeDescriptor* descriptor;
    bool typed;

    bool operator==(const FolderKey& other) const
    {
        return folder == other.folder && descriptor == other.descriptor && typed == other.typed;
    }
};

struct FolderKeyHash
{
    u32 operator()(const FolderKey& key) const
    {
        // Covers the same three fields as operator==, so equal keys hash alike. The two constants
        // give the typed and untyped key of one folder and type different hashes.
        const u32 m = u32(uptr(key.descriptor) / 4) * 0x5BD1E995u;
        const u32 t = key.typed ? 0xCCCCCCCCu : 0x55555555u;
        return t ^ key.folder.GetHash() ^ (m >> 24) ^ m ^ 0x5BD1E995u;
    }
};

using Node = Rs_MungeFolderCache::Node;

struct FolderCache
{
    // Several keys can point to one node, or to null where nothing was found; nodes holds each
    // node once and is the list Clear frees from.
    HashTable<FolderKey, Node*, FolderKeyHash> keys{MemoryTag::TitleMisc};
    Array<Node*> nodes{MemoryTag::TitleMisc};
    u32 filesRead = 0;
};

// Munging runs on the threads that complete requests, so the cache takes a lock of its own.
CriticalSection& CacheLock()
{
    static CriticalSection s_paramsLock;
    return s_paramsLock;
}

FolderCache& Cache()
{
    static FolderCache s_cache;
    return s_cache;
}

// The folder above folder, or an empty name when it has no '/'.
Name ParentFolder(const Name& folder)
{
    const char* text = folder.Text();
    const char* slash = std::strrchr(text, '/');
    // "art/rock" gives "art"; "art" gives the empty name, which ends the climb in Find.
    if (!slash || slash == text)
        return Name();
    char parent[File::kMaxPath];
    std::snprintf(parent, sizeof(parent), "%.*s", int(slash - text), text);
    return Name::Intern(parent);
}

// Reads one parameter text into params; false when the text does not hold a kind of
// RsMungeParams or does not parse.
bool ReadParams(const char* text, u32 length, const char* fileName, RsMungeParams*& params)
{
    TextInputDataStream stream(text, int(length));
    stream.SetSourceName(fileName);
    // Work goes through slot so that params is set only on success. On failure an object created
    // here is destroyed, while one that came in stays with the caller.
    RTTIObject* slot = params;
    const bool read = RTTIObject::CreateFromStream(stream, slot, RsMungeParams::StaticType());
    if (!read || stream.HasErrors())
    {
        Log::Get().Printf(kLogRsrc, kLogWarning,
                          "%s: munge parameters ignored (not a kind of RsMungeParams or "
                          "not readable)",
                          fileName);
        if (!params && slot)
        {
            slot->~RTTIObject();
            Memory::Free(slot);
        }
        return false;
    }
    params = static_cast<RsMungeParams*>(slot);
    return true;
}
} // namespace

QUILL_RTTI_DEFINE(RsMungeParams, RTTIObject, MemoryTag::RsrcSystem, RTTICreate<RsMungeParams>,
                  &RsMungeParams::DeclareAttributes, nullptr)

void RsMungeParams::DeclareAttributes(AttributeArray& list)
{
    auto* compression =
        new ReferenceAttribute<bool>("Compression", false, QUILL_MEMBER_POSITION(RsMungeParams, Compression));
    list.Add(compression);
}

bool RsMungeParams::IsMungedFileCurrent(const char* sourcePath, u64 mungedTime) const
{
    (void)sourcePath, (void)mungedTime;
    // The base class accepts any munged file; a derived class can override this with a test of its
    // own.
    return true;
}

Name Rs_MungeFolderCache::FolderOf(const char* sourcePath)
{
    char folder[File::kMaxPath];
    u32 n = 0;
    // Longer paths are cut at kMaxPath - 1 characters. "Art\Rock\A.tga" becomes "art/rock", so
    // paths to one folder that differ in case or slashes share a key.
    for (const char* p = sourcePath; *p && n < File::kMaxPath - 1; ++p)
    {
        const char c = *p == '\\' ? '/' : *p;
        folder[n++] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    folder[n] = 0;
    if (char* slash = std::strrchr(folder, '/'))
        *slash = 0;
    return folder[0] ? Name::Intern(folder) : Name();
}

const Rs_MungeFolderCache::Node* Rs_MungeFolderCache::Find(const Name& folder, const RsTypeDescriptor* descriptor,
                                                           bool typed)
{
    if (folder.IsEmpty())
        return nullptr;
    ScopedLock lock(CacheLock());
    FolderCache& cache = Cache();
    const FolderKey key{folder, descriptor, typed};
    if (Node** cached = cache.keys.Find(key))
        return *cached;

    // The next node outwards is found first, by recursion: typed, then untyped in the same folder,
    // then typed in the folder above. For type T in "art/rock" the chain runs
    // art/rock/T.Win.Munge, art/rock/T.Munge, art/T.Win.Munge, art/T.Munge. CacheLock is held
    // meanwhile, so it must let its own thread in again.
    const Node* parent = nullptr;
    if (typed)
        parent = Find(folder, descriptor, false);
    else
    {
        const Name above = ParentFolder(folder);
        parent = above.IsEmpty() ? nullptr : Find(above, descriptor, true);
    }

    char path[File::kMaxPath];
    const int n =
        typed ? std::snprintf(path, sizeof(path), "%s/%s.%s.Munge", folder.Text(), descriptor->typeName, kPlatformWord)
              : std::snprintf(path, sizeof(path), "%s/%s.Munge", folder.Text(), descriptor->typeName);
    Array<u8> bytes(MemoryTag::TitleMisc);
    if (n <= 0 || n >= int(sizeof(path)) || !FileHost::ReadText(path, File::kDataRoot, bytes))
    {
        // The miss is remembered too, even when parent is null, so the path is not tried again
        // before Clear.
        cache.keys.Set(key, const_cast<Node*>(parent));
        return parent;
    }
    ++cache.filesRead;

    Node* node = static_cast<Node*>(Memory::Alloc(sizeof(Node), MemoryTag::TitleMisc));
    new (node) Node{folder, descriptor, typed, nullptr, bytes.Count() - 1, const_cast<Node*>(parent), 0};
    node->text = static_cast<char*>(Memory::Alloc(bytes.Count(), MemoryTag::TitleMisc));
    std::memcpy(node->text, bytes.Data(), bytes.Count());
    u64 fileTime = 0;
    if (!File::GetPathModifiedTime(path, fileTime, File::kDataRoot))
        fileTime = 0;
    // The newer of the two: a file time of 50 under a parent at 80 gives 80.
    node->time = parent && parent->time > fileTime ? parent->time : fileTime;
    cache.nodes.Add(node);
    cache.keys.Set(key, node);
    return node;
}

void Rs_MungeFolderCache::Clear()
{
    ScopedLock lock(CacheLock());
    FolderCache& cache = Cache();
    // Freed through nodes, since going through keys would free a shared node more than once.
    // Pointers returned by Find are invalid afterwards.
    for (Node* node : cache.nodes)
    {
        Memory::Free(node->text);
        node->~Node();
        Memory::Free(node);
    }
    cache.nodes.Free();
    cache.keys.Clear();
    cache.filesRead = 0;
}

u32 Rs_MungeFolderCache::GetFilesRead()
{
    ScopedLock lock(CacheLock());
    return Cache().filesRead;
}

void RsMungeParams::Lookup(const char* sourcePath, const RsTypeDescriptor* descriptor, RsMungeParams*& params,
                           u64& time)
{
    (void)StaticType(); // the class must be known by name before a file names it
    const char* relative = File::StripRoot(sourcePath);

    // Nearest first in the chain; applied outermost first.
    const Rs_MungeFolderCache::Node* chain[64];
    u32 depth = 0;
    // Past 64 nodes the outermost ones are left out.
    for (const Node* node = Rs_MungeFolderCache::Find(Rs_MungeFolderCache::FolderOf(relative), descriptor, true);
         node && depth < 64; node = node->next)
        chain[depth++] = node;
    while (depth-- > 0)
    {
        const Node* node = chain[depth];
        char fileName[File::kMaxPath];
        // The name labels the text for ReadParams; no file is opened with it. The untyped format
        // uses two of the three arguments and the extra one is ignored.
        std::snprintf(fileName, sizeof(fileName), node->typed ? "%s/%s.%s.Munge" : "%s/%s.Munge", node->folder.Text(),
                      descriptor->typeName, kPlatformWord);
        if (ReadParams(node->text, node->length, fileName, params) && node->time > time)
            time = node->time;
    }

    // The asset's own override, read every time.
    char overridePath[File::kMaxPath];
    const char* extension = File::GetExtension(sourcePath);
    const int stem = extension ? int(extension - sourcePath) : int(std::strlen(sourcePath));
    const int n =
        std::snprintf(overridePath, sizeof(overridePath), "%.*s.%s~m", stem, sourcePath, descriptor->extension);
    // A path that does not fit is not opened; what the folder files gave stays in params and time.
    if (n <= 0 || n >= int(sizeof(overridePath)))
        return;
    Array<u8> bytes(MemoryTag::TitleMisc);
    if (!FileHost::ReadText(overridePath, File::kDataRoot, bytes))
        return;
    if (!ReadParams(reinterpret_cast<const char*>(bytes.Data()), bytes.Count() - 1, overridePath, params))
        return;
    u64 overrideTime = 0;
    if (File::GetPathModifiedTime(overridePath, overrideTime, File::kDataRoot) && overrideTime > time)
        time = overrideTime;
}
