#pragma once

#include "core/Name.h"
#include "reflection/RTTIObject.h"

struct RsTypeDescriptor;

// The base of every resource type's munge parameters: the settings of the conversion of one
// source asset, read from ".Munge" files beside the sources and a "~m" override per asset.
class RsMungeParams : public RTTIObject
{
    QUILL_RTTI(RsMungeParams)
public:
    bool Compression = true;

    // Whether a munged file written at mungedTime is still current for these parameters.
    virtual bool IsMungedFileCurrent(const char* sourcePath, u64 mungedTime) const;

    // Reads the parameter files of a source into params, outermost first, so the nearest file
    // and then the asset's "~m" override win. params is created from the first file read (by
    // the class the text names) when null; time is raised to the newest file time used. A file
    // naming a class that is not a kind of RsMungeParams is ignored with a log line.
    static void Lookup(const char* sourcePath, const RsTypeDescriptor* descriptor, RsMungeParams*& params, u64& time);

    static void DeclareAttributes(AttributeArray& list);
};

// The parameter files found per (folder, type, typed): typed keys read "<folder>/<Type>.Win.Munge",
// untyped ones "<folder>/<Type>.Munge"; a key without a file answers its parent's node, so every
// folder is read once. Answers are never refreshed while the program runs.
class Rs_MungeFolderCache final
{
public:
    struct Node
    {
        Name folder;
        const RsTypeDescriptor* descriptor;
        bool typed;
        char* text; // the file's text with a terminating zero
        u32 length; // without the zero
        Node* next; // the node of the key outwards, or null
        u64 time;   // the newest file time of this node and those outwards
    };

    // The node of the key (reading and caching files as needed), or null when neither the key
    // nor any key outwards has a file.
    static const Node* Find(const Name& folder, const RsTypeDescriptor* descriptor, bool typed);
    // The folder key of a source: lower case, '/' separators, cut at the last '/'.
    static Name FolderOf(const char* sourcePath);
    // Frees every node and empties the cache (application shut-down).
    static void Clear();
    // Files read since start-up or the last Clear (a test can see that answers are cached).
    static u32 GetFilesRead();
};
