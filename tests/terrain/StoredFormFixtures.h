#pragma once

#include "resources/MemFile.h"
#include "terrain/TerrainStream.h"

#include <memory>
#include <string>
#include <vector>

// Names of a table kept by the test: each name resolves to a row (the same name to the same row),
// so stored forms can name resources without a resource system.
class TableRefNames final : public TerrainRefNames
{
public:
    u32 Resolve(RsBuiltinType, const char* name) override
    {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return u32(i << 4) | 1u;
        names.emplace_back(name);
        return u32((names.size() - 1) << 4) | 1u;
    }
    const char* NameOf(u32 handle) override
    {
        return (handle & 1) && (handle >> 4) < names.size() ? names[handle >> 4].c_str() : nullptr;
    }
    std::vector<std::string> names;
};

struct StoredFileDeleter
{
    void operator()(File* f) const { delete f; }
};
using StoredFile = std::unique_ptr<File, StoredFileDeleter>;

inline StoredFile StoredView(const std::vector<u8>& bytes, const char* name)
{
    return StoredFile(MemFile::CreateView(bytes.data(), u32(bytes.size()), name));
}

// What a growable memory file holds.
inline std::vector<u8> StoredBytes(File* file)
{
    MemFile* memory = static_cast<MemFile*>(file);
    return std::vector<u8>(memory->GetData(), memory->GetData() + memory->GetSize());
}
