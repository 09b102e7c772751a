#pragma once

#include "core/Array.h"
#include "core/String.h"
#include "resources/RsManager.h"

class RTTIPrototype;
class Thread;

// The resource manager of prototype files (".proto"): a loaded file is the list of the
// prototypes it defines, holding one reference on each, in file order. Freeing a file removes
// its named prototypes from the prototype table.
class PrototypeRsMgr final : public RsManager
{
public:
    using PrototypeList = Array<RTTIPrototype*>;

    static PrototypeRsMgr& Get();
    // Puts the manager into the prototype file type's record, registers the type and installs
    // the loader's "Require" (start-up, after the resource types are registered).
    static void Register();

    // Whether a file may redefine prototypes that another file defined (off by default).
    void SetAllowRedefinition(bool allow) { m_allowRedefinition = allow; }

    void* Create(const RsTypeDescriptor* descriptor) override;
    void Destroy(const RsTypeDescriptor* descriptor, void* instance) override;
    // Parses the file's bytes from the data file's position; an empty list when nothing parsed.
    void* Load(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsEntryHeader& header, File* preamble,
               File* data, RsFile* file) override;
    void Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsMungeParams* params,
               const void* object, RsEntryHeader& header, File* tail, File* main) override;

    // One line per prototype: "Prototype <name> ", " : <base>" when it has one, its body, "\n".
    static void WriteList(const PrototypeList& list, String& out);

    // The loader's "Require": whether the data holds the prototype file "Data/<name>" (it is
    // neither requested nor waited for).
    static bool RequireFile(const char* name);
    // Loads "Data/All.proto" and then "Data/Update.proto" when the combined file exists, else
    // every ".proto" file under "Data/Prototypes". Waits for each load.
    static void LoadAllPrototypes();
    // The handles of every prototype file row and of every ".proto" file under "Data/Prototypes"
    // (breadth first; names starting with "." skipped; the suffix compared ignoring case).
    static void FindPrototypeFiles(Array<u32>& handles);

    // The "Prototype Init" thread: Start runs LoadAllPrototypes on it, Join waits for the end.
    static void StartLoadThread();
    static void JoinLoadThread();

private:
    bool m_allowRedefinition = false;
};
