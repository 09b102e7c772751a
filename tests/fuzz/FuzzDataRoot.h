#pragma once

#include "core/Log.h"
#include "resources/File.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// A temporary data root for targets whose reader takes its bytes from a file; removed at exit.
// Log lines are switched off: refusals are what the inputs are made of.
class FuzzDataRoot final
{
public:
    FuzzDataRoot()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quill-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_path = pattern;
        File::SetRoot(File::kDataRoot, m_path.c_str());
        Log::Init();
        Log::Get().SetThreshold(kLogAllChannels, -1);
    }
    ~FuzzDataRoot()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    FuzzDataRoot(const FuzzDataRoot&) = delete;
    FuzzDataRoot& operator=(const FuzzDataRoot&) = delete;

    const std::string& Path() const { return m_path; }

    // Writes the bytes as the file at relative (its folders made as needed).
    void Write(const std::string& relative, const void* bytes, size_t size) const
    {
        const std::filesystem::path full = std::filesystem::path(m_path) / relative;
        std::error_code error;
        std::filesystem::create_directories(full.parent_path(), error);
        FILE* file = std::fopen(full.c_str(), "wb");
        if (!file)
            std::abort();
        if (size != 0)
            std::fwrite(bytes, 1, size, file);
        std::fclose(file);
    }

private:
    std::string m_path;
};
