#pragma once

#include "core/Stream.h"

class File;

// A stream over a File. Its error flag is set by a short transfer and never cleared.
class FileStream : public Stream
{
public:
    // Destroys the file with the stream when ownsFile is set.
    FileStream(File* file, bool ownsFile);
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    const char* GetName() const override;
    File* GetFile() const { return m_file; }

protected:
    File* m_file;
    bool m_ownsFile;
};

// Reads with File::Read; a null buffer seeks forward, and a seek the file refuses sets the error flag.
class FileReader final : public FileStream
{
public:
    using FileStream::FileStream;

    void Transfer(void* buffer, u32 length) override;
    u64 GetRemaining() const override;
};

// Writes with File::Write; a null buffer seeks forward without checking the result.
class FileWriter final : public FileStream
{
public:
    FileWriter(File* file, bool ownsFile);

    void Transfer(void* buffer, u32 length) override;
};
