/*
 * Loads prototype files as resources: it turns their text into lists of prototypes, writes such
 * lists back as text, and unregisters and releases them when the resource goes. Register must run
 * first, since it ties the manager to the resource type and gives the parser its check for
 * required files. LoadAllPrototypes then requests either the combined file or each file it can
 * find, and waits for each in turn. It can run on its own thread through StartLoadThread, and
 * JoinLoadThread waits for that to finish.
 */
#include "sim/PrototypeRsMgr.h"

#include "core/CriticalSection.h"
#include "core/Log.h"
#include "core/Thread.h"
#include "reflection/RTTIPrototype.h"
#include "resources/File.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsFile.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace
{
constexpr u32 kPriority = 1000;
Thread* s_loadThread = nullptr;

RsTypeDescriptor* PrototypeFileType()
{
    return &Rs_BuiltinType(RsBuiltinType::PrototypeResource);
}

// The resource can be had: loaded already, or requested now and waited for.
bool RequestAndWait(u32 handle)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (rows == nullptr || !RsHandleWord::IsValid(handle))
        return false;
    // The request takes the handle without its low four bits: 0x1230 is passed as 0x123.
    return rows->Request(handle >> 4, PrototypeFileType(), kPriority, false, true, false) != nullptr;
}

bool EndsWithProto(const char* name)
{
    // Compares the last six characters and ignores ASCII case, so "Guard.PROTO" matches; a name
    // shorter than six characters cannot match.
    const size_t length = std::strlen(name);
    if (length < 6)
        return false;
    const char* suffix = name + length - 6;
    const char* wanted = ".proto";
    for (int i = 0; i < 6; ++i)
    {
        const char c = suffix[i] >= 'A' && suffix[i] <= 'Z' ? char(suffix[i] - 'A' + 'a') : suffix[i];
        if (c != wanted[i])
            return false;
    }
    return true;
}

u32 RunLoad(Thread*, void*)
{
    PrototypeRsMgr::LoadAllPrototypes();
    return 0;
}
} // namespace

PrototypeRsMgr& PrototypeRsMgr::Get()
{
    static PrototypeRsMgr s_manager;
    return s_manager;
}

void PrototypeRsMgr::Register()
{
    RsTypeDescriptor* type = PrototypeFileType();
    // Set before the type is registered, so that the registry receives a descriptor that already
    // has its manager.
    type->manager = &Get();
    Rs_DescriptorRegistry::Register(type, type->attributeListGetter, type->writer, type->reader);
    RTTIPrototype::SetRequireFunction(&RequireFile);
}

void* PrototypeRsMgr::Create(const RsTypeDescriptor*)
{
    return nullptr; // prototype files come only from data
}

void PrototypeRsMgr::Destroy(const RsTypeDescriptor*, void* instance)
{
    PrototypeList* list = static_cast<PrototypeList*>(instance);
    if (list == nullptr)
        return;
    for (RTTIPrototype* prototype : *list)
    {
        // Named prototypes leave the registry before the list gives up its reference; in the other
        // order the registry could be left with a pointer to a deleted prototype. Anonymous ones
        // are only released.
        if (prototype->GetOwnType() != nullptr)
            RTTIPrototype::Unregister(prototype);
        prototype->Release();
    }
    // Matches the placement construction in Load: destructor first, then the block.
    list->~PrototypeList();
    Memory::Free(list);
}

void* PrototypeRsMgr::Load(RsCacheHelper*, const RsTypeDescriptor*, const RsEntryHeader&, File*, File* data,
                           RsFile* file)
{
    if (data == nullptr)
        return nullptr;
    const s64 position = data->Tell();
    // Only the part from the current position on is prototype text: at position 16 of a 100-byte
    // file, 84 bytes are read. The upper limit keeps the size within the signed 32-bit count that
    // Read's result is compared with.
    const s64 size = data->GetSize() - position;
    if (position < 0 || size < 0 || size > s64(0x7fffffff))
        return nullptr;
    Array<char> text(MemoryTag::Prototype);
    text.Resize(u32(size));
    if (size > 0 && data->Read(text.Data(), u32(size)) != s32(size))
    {
        Log::Get().Printf(kLogRsrc, kLogError, "Prototype file '%s': read failed",
                          file != nullptr && file->GetPath() != nullptr ? file->GetPath() : "?");
        return nullptr;
    }
    void* block = Memory::Alloc(sizeof(PrototypeList), MemoryTag::Prototype);
    PrototypeList* list = new (block) PrototypeList(MemoryTag::Prototype);
    const char* name = file != nullptr && file->GetPath() != nullptr ? file->GetPath() : "<prototype file>";
    // A file with errors keeps the prototypes it defined before the error; the parser logged it.
    (void)RTTIPrototype::ParseText(u32(size), *list, size > 0 ? text.Data() : "", m_allowRedefinition, name);
    // The list becomes the resource's instance and is freed in Destroy. An empty file still gives
    // a list, with nothing in it, and not a null.
    return list;
}

void PrototypeRsMgr::Write(RsCacheHelper*, const RsTypeDescriptor*, const RsMungeParams*, const void* object,
                           RsEntryHeader&, File*, File* main)
{
    String text(MemoryTag::Prototype);
    WriteList(*static_cast<const PrototypeList*>(object), text);
    // An empty list writes no bytes at all.
    if (text.Length() > 0)
        main->Write(text.CStr(), u32(text.Length()));
}

void PrototypeRsMgr::WriteList(const PrototypeList& list, String& out)
{
    String body(MemoryTag::Prototype);
    for (const RTTIPrototype* prototype : list)
    {
        // A prototype "Guard" based on "Character" starts as "Prototype Guard  : Character",
        // followed by its body and a line break; without a base the colon part is left out.
        out.Append("Prototype ");
        out.Append(prototype->GetPrototypeName().Text());
        out.Append(" ");
        if (prototype->GetBase() != nullptr)
        {
            out.Append(" : ");
            out.Append(prototype->GetBase()->GetPrototypeName().Text());
        }
        prototype->GetBodyText(body);
        out.Append(body);
        out.Append("\n");
    }
}

bool PrototypeRsMgr::RequireFile(const char* name)
{
    char path[260];
    const int n = std::snprintf(path, sizeof path, "Data/%s", name);
    // snprintf returns the length it needed, so a result of 260 or more means the path was cut.
    // With the five characters of "Data/" and the final zero, names of up to 254 characters fit.
    if (n <= 0 || n >= int(sizeof path))
        return false;
    // Only whether the data holds the file: the loader reads every prototype file itself, so
    // nothing is requested or waited for here.
    return RsHandleWord::IsValid(RsHandleWord::FromName(path, PrototypeFileType()));
}

void PrototypeRsMgr::FindPrototypeFiles(Array<u32>& handles)
{
    // Earlier contents are dropped. A file known to the instance manager and also found in the
    // folders is listed twice; LoadAllPrototypes copes by testing whether a handle is loaded
    // before requesting it.
    handles.Resize(0);
    if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get())
        rows->CollectHandles(handles, PrototypeFileType());

    Array<String> queue(MemoryTag::Prototype);
    queue.Reserve(32);
    queue[queue.AddDefault()].Assign("Data/Prototypes");
    Array<String> names(MemoryTag::Prototype);
    String path(MemoryTag::Prototype);
    // The queue grows while it is walked, so subfolders are visited after the folders found before
    // them; Count must be read again on each pass.
    for (u32 next = 0; next < queue.Count(); ++next)
    {
        names.Resize(0);
        // A copy and not a reference: adding to the queue below can move its elements.
        const String folder = queue[next];
        if (!File::ListInRoot(folder.CStr(), File::kDataRoot, names, nullptr, true))
            continue; // an unreadable folder contributes nothing
        for (const String& entry : names)
        {
            // Skips "." and "..", which would otherwise queue the same folders without end, along
            // with other names that start with a dot.
            if (entry.CStr()[0] == '.')
                continue;
            path.Assign(folder.CStr());
            path.Append("/");
            path.Append(entry);
            if (EndsWithProto(entry.CStr()))
                handles.Add(RsHandleWord::FromName(path.CStr(), PrototypeFileType()));
            else
                queue.Add(path);
        }
    }
}

void PrototypeRsMgr::LoadAllPrototypes()
{
    const u32 all = RsHandleWord::FromName("Data/All.proto", PrototypeFileType());
    // When the combined file loads, the folders are not searched. When it is absent or its request
    // fails, control falls through to the single files.
    if (RsHandleWord::IsValid(all) && RequestAndWait(all))
    {
        // Requested only after the combined file has finished loading, so its prototypes are
        // parsed on top of those.
        const u32 update = RsHandleWord::FromName("Data/Update.proto", PrototypeFileType());
        if (RsHandleWord::IsValid(update) && !RsHandleWord::IsLoaded(update))
            (void)RequestAndWait(update);
        return;
    }
    Array<u32> handles(MemoryTag::Prototype);
    handles.Reserve(256);
    FindPrototypeFiles(handles);
    for (const u32 handle : handles)
        if (RsHandleWord::IsValid(handle) && !RsHandleWord::IsLoaded(handle))
            (void)RequestAndWait(handle);
}

void PrototypeRsMgr::StartLoadThread()
{
    // A second call before the join does nothing, so there is at most one load thread. The pointer
    // has no lock: start and join must not run at the same time.
    if (s_loadThread != nullptr)
        return;
    s_loadThread = new Thread(Thread::MakeClosure(&RunLoad, nullptr), "Prototype Init");
    s_loadThread->Start();
}

void PrototypeRsMgr::JoinLoadThread()
{
    if (s_loadThread == nullptr)
        return;
    (void)s_loadThread->Join(-1);
    // Deleted only after the join, when the thread no longer runs; the null then lets
    // StartLoadThread be used again.
    delete s_loadThread;
    s_loadThread = nullptr;
}
