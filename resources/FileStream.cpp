/*
 * Adapts a File to the Stream interface, where one Transfer call either moves bytes or, given a
 * null buffer, skips ahead. Short transfers only set m_error, so callers can run many transfers
 * and check once at the end.
 */
#include "resources/FileStream.h"

#include "resources/File.h"

FileStream::FileStream(File* file, bool ownsFile) : m_file(file), m_ownsFile(ownsFile) {}

FileStream::~FileStream()
{
    if (m_ownsFile)
        delete m_file;
}

const char* FileStream::GetName() const { return m_file->GetName(); }

void FileReader::Transfer(void* buffer, u32 length)
{
    if (!buffer)
    {
        if (m_file->Seek(length, File::kFromCurrent) == -1)
            m_error = 1;
        return;
    }
    if (m_file->Read(buffer, length) != s32(length))
        m_error = 1;
}

u64 FileReader::GetRemaining() const
{
    const s64 left = m_file->GetSize() - m_file->Tell();
    // A negative difference, as when the position is past the end, becomes 0 instead of a huge
    // unsigned count.
    return left > 0 ? u64(left) : 0;
}

FileWriter::FileWriter(File* file, bool ownsFile) : FileStream(file, ownsFile) { m_writing = 1; }

void FileWriter::Transfer(void* buffer, u32 length)
{
    if (!buffer)
    {
        m_file->Seek(length, File::kFromCurrent);
        return;
    }
    if (m_file->Write(buffer, length) != s32(length))
        m_error = 1;
}
