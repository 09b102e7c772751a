/*
 * Collects the files under a folder and adds each to a pack as a typed entry. The type follows
 * from the file's extension and decides how the bytes are divided among the entry's header words,
 * tail and data. Listing and sorting finish before the first file is read. An error stops the
 * work, but entries added before it stay in the writer.
 */
#include "tools/PackFolder.h"

#include "resources/RsBuiltinTypes.h"
#include "tools/PackWriter.h"
#include "tools/StoredTextureWriter.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <strings.h>

namespace
{
// Whether the comma-separated extension list names ext (a leading '.' of an item ignored).
bool ListHasExtension(const char* list, const std::string& ext)
{
    std::string items = list;
    size_t start = 0;
    // The <= lets an empty last item have its turn; after the last item start is size + 1, which
    // ends the loop.
    while (start <= items.size())
    {
        size_t end = items.find(',', start);
        if (end == std::string::npos)
            end = items.size();
        std::string item = items.substr(start, end - start);
        if (!item.empty() && item[0] == '.')
            item.erase(0, 1);
        // The comparison ignores case, and empty items are skipped, so a name ending in a dot
        // matches nothing.
        if (!item.empty() && strcasecmp(item.c_str(), ext.c_str()) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Tries the extensions of all types before any full type name, so an extension wins over a type
// name that reads the same. Falls back to Blob and never returns null.
const RsTypeDescriptor* TypeOfFile(const std::string& fileName)
{
    const size_t slash = fileName.find_last_of("/\\");
    const size_t dot = fileName.rfind('.');
    // A dot before the last slash belongs to a folder: "a.b/file" has no extension.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    {
        const std::string ext = fileName.substr(dot + 1);
        for (u32 i = 0; i < u32(RsBuiltinType::Count); ++i)
        {
            const RsTypeDescriptor& type = Rs_BuiltinType(RsBuiltinType(i));
            if (std::strcmp(type.extension, "*") != 0 && ListHasExtension(type.extension, ext))
                return &type;
        }
        // Files may also carry their type's full name ("Demo.LevelData").
        for (u32 i = 0; i < u32(RsBuiltinType::Count); ++i)
        {
            const RsTypeDescriptor& type = Rs_BuiltinType(RsBuiltinType(i));
            if (ListHasExtension(type.typeName, ext))
                return &type;
        }
    }
    return &Rs_BuiltinType(RsBuiltinType::Blob);
}
// Rigs, animations, camera paths and the tiles' baked plants are loaded from a header stream (the
// entry's tail) and a data block. mkanim and mkterrain write both into one file: the header's byte
// count (32-bit little-endian), the header, the block.
bool SplitHeaderStream(const RsTypeDescriptor& type, PackWriter::Entry& entry)
{
    static const char* const kSplitTypes[] = {"Rig", "AnimResource", "CameraPath", "AmbTileData"};
    // Types outside the list succeed with the entry untouched, so the caller can run this on every
    // file.
    if (std::none_of(std::begin(kSplitTypes), std::end(kSplitTypes),
                     [&](const char* name) { return std::strcmp(type.typeName, name) == 0; }))
        return true;
    if (entry.data.size() < 4)
        return false;
    const size_t headerSize =
        size_t(entry.data[0]) | size_t(entry.data[1]) << 8 | size_t(entry.data[2]) << 16 | size_t(entry.data[3]) << 24;
    // Subtracting from the file size, already known to be at least 4, avoids the overflow that
    // adding 4 to a huge count could cause.
    if (headerSize > entry.data.size() - 4)
        return false;
    // The tail must be copied before the erase removes its source. In a 10-byte file with a count
    // of 2, bytes 4 and 5 become the tail and bytes 6 to 9 the data.
    entry.tail.assign(entry.data.begin() + 4, entry.data.begin() + 4 + std::ptrdiff_t(headerSize));
    entry.data.erase(entry.data.begin(), entry.data.begin() + 4 + std::ptrdiff_t(headerSize));
    return true;
}
} // namespace

std::string PackTypeOfFile(const std::string& fileName)
{
    return TypeOfFile(fileName)->typeName;
}

bool AddFolderToPack(PackWriter& writer, const std::string& folder, u8 compression, std::string& error)
{
    namespace fs = std::filesystem;
    std::error_code code;
    std::vector<fs::path> files;
    // The error_code forms report a failure through code instead of throwing, and the loop stops
    // on it. The check after the loop covers both opening the folder and walking it.
    for (fs::recursive_directory_iterator it(folder, code), end; !code && it != end; it.increment(code))
        if (it->is_regular_file())
            files.push_back(it->path());
    if (code)
    {
        error = "cannot list \"" + folder + "\": " + code.message();
        return false;
    }

    std::vector<std::pair<std::string, fs::path>> named;
    // Entry names are relative to the folder and use '/' on every platform.
    for (const fs::path& file : files)
        named.emplace_back(fs::relative(file, folder).generic_string(), file);
    // Directory order is unspecified, so sorting by name gives the same entry order for the same
    // files.
    std::sort(named.begin(), named.end());

    for (const auto& [name, path] : named)
    {
        std::ifstream in(path, std::ios::binary);
        PackWriter::Entry entry;
        entry.name = name;
        entry.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad())
        {
            error = "cannot read \"" + path.string() + "\"";
            return false;
        }
        const RsTypeDescriptor* type = TypeOfFile(name);
        entry.typeName = type->typeName;
        entry.compression = compression;
        if (!SplitHeaderStream(*type, entry))
        {
            error = "\"" + path.string() + "\" is not a header stream and data block";
            return false;
        }
        // A staged texture carries its header part, which goes in the entry's tail.
        if (entry.typeName == std::string("Texture"))
        {
            // Moved out first because Unstage writes its second part back into entry.data, which
            // must not also be its input.
            const std::vector<u8> staged = std::move(entry.data);
            if (!StoredTextureWriter::Unstage(staged, entry.tail, entry.data))
            {
                error = "\"" + path.string() + "\" is not a staged texture";
                return false;
            }
        }
        // A bundle's file from mkcolshape (--chunks, --rigidbody) begins with the three words of its
        // entry header, which give the sizes of the streams that follow.
        if (entry.typeName == std::string("CollisionShape") || entry.typeName == std::string("PhysicsRigidBody"))
        {
            if (entry.data.size() < 12)
            {
                error = "\"" + path.string() + "\" is not a bundle entry";
                return false;
            }
            // Copies the words in the host's byte order; they are then erased so that data starts
            // at the first stream.
            for (u32 i = 0; i < 3; ++i)
                std::memcpy(&entry.header[i], entry.data.data() + i * 4, 4);
            entry.data.erase(entry.data.begin(), entry.data.begin() + 12);
        }
        if (type->kind == RsTypeKind::kText)
        {
            // Text is stored with exactly one added NUL if it does not already end in one, and the
            // size in the header counts it: "abc" gives 4, an empty file 1.
            if (entry.data.empty() || entry.data.back() != 0)
                entry.data.push_back(0);
            entry.header[1] = u32(entry.data.size());
        }
        writer.Add(std::move(entry));
    }
    return true;
}
