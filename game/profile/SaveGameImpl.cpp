/*
 * Stores each save as one file under the user root: three little-endian words (tag, version, body
 * length), then the body. A name must pass IsPlainName and gets the user folder in front before it
 * is resolved to a path. Write fills a temporary file and then puts it in place of the old one, so
 * a failed write leaves the previous save readable. Read accepts a file only when tag, version and
 * length all fit. Failures of both are kept as the base class's error code, which the next read,
 * write or delete clears, so it must be fetched before then.
 */
#include "game/profile/SaveGameImpl.h"

#include "core/Log.h"
#include "net/game/GameProfile.h"
#include "platform/NativeFile.h"
#include "resources/File.h"

#include <atomic>
#include <cstring>

#include <unistd.h>

namespace
{
// Bytes that may still be written, shared by every instance; a negative value means no limit.
std::atomic<s64> s_writeBudget{-1};
bool (*s_canSaveQuery)() = nullptr;

// Writes byte by byte, so the file is the same whatever the machine's byte order: version 11
// becomes 0B 00 00 00.
void PutLittle32(u8* out, u32 value)
{
    out[0] = u8(value);
    out[1] = u8(value >> 8);
    out[2] = u8(value >> 16);
    out[3] = u8(value >> 24);
}

u32 GetLittle32(const u8* in)
{
    // Each byte is widened to u32 before its shift; shifting a high byte by 24 as a signed int
    // could overflow.
    return u32(in[0]) | u32(in[1]) << 8 | u32(in[2]) << 16 | u32(in[3]) << 24;
}

// Bytes written, or -1; the test budget cuts a transfer short as a full disk would.
s32 WriteWithinBudget(File& file, const void* data, u32 length)
{
    s64 budget = s_writeBudget.load();
    if (budget >= 0)
    {
        // With a budget of 10 and a length of 24, ten bytes go out and the budget drops to 0;
        // WriteFully sees 10 < 24 and reports kSaveErrorNoSpace.
        if (s64(length) > budget)
            length = u32(budget);
        s_writeBudget.store(budget - s64(length));
        if (length == 0)
            return 0;
    }
    return file.Write(data, length);
}

// 0 when every byte went out, else the storage error of the failure.
s32 WriteFully(File& file, const void* data, u32 length)
{
    if (length == 0)
        return kSaveErrorNone;
    const s32 written = WriteWithinBudget(file, data, length);
    if (written < 0)
        return kSaveErrorAccess;
    return u32(written) < length ? kSaveErrorNoSpace : kSaveErrorNone;
}

bool ReadWord(File& file, u32& value)
{
    // A file that ends inside the word gives false and leaves the value unchanged.
    u8 bytes[4];
    if (file.Read(bytes, 4) != 4)
        return false;
    value = GetLittle32(bytes);
    return true;
}

bool IsNameCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
}
} // namespace

// Allows no path separator and no "..", so a name cannot lead out of the user folder. "prefs.sav"
// passes; ".sav", "a/b" and "a..b" do not. The longest accepted name has 64 characters.
bool SaveGameImpl::IsPlainName(const char* name)
{
    if (name == nullptr || name[0] == 0 || name[0] == '.' || std::strstr(name, "..") != nullptr)
        return false;
    u32 length = 0;
    for (const char* p = name; *p; ++p, ++length)
        if (length >= 64 || !IsNameCharacter(*p))
            return false;
    return true;
}

bool SaveGameImpl::RelativePath(const char* name, String& out) const
{
    if (!IsPlainName(name))
    {
        Log::Get().Printf(kLogGame, kLogError, "refused the save name \"%s\": not a plain file name",
                          name ? name : "(null)");
        return false;
    }
    // Folder and name are joined with nothing between them, so a folder that is not empty must
    // bring its own trailing "/".
    out = UserFolder();
    out.Append(name);
    return true;
}

String SaveGameImpl::UserFolder() const
{
    // With a profile set, the folder is asked for on each call, so a change of platform user takes
    // effect at the next file operation.
    if (m_profile == nullptr)
        return m_userFolder;
    String folder;
    m_profile->GetSaveFolder(folder);
    return folder;
}

bool SaveGameImpl::Write(const SaveWriteRequest& request)
{
    ClearError();
    String relative;
    char path[File::kMaxPath];
    if (!RelativePath(request.name.CStr(), relative))
    {
        SetError(kSaveErrorNotWritten);
        return false;
    }
    if (!File::ResolvePath(relative.CStr(), path, File::kUserRoot))
    {
        Log::Get().Printf(kLogGame, kLogError, "cannot save \"%s\": the user folder's path is too long",
                          request.name.CStr());
        SetError(kSaveErrorNotWritten);
        return false;
    }
    // A platform user's folder is made on the first write into it.
    if (!UserFolder().IsEmpty() && File::IsAbsolutePath(path) && !File::CreateFolders(path))
    {
        Log::Get().Printf(kLogGame, kLogError, "cannot make the folder of \"%s\"", path);
        SetError(kSaveErrorNotWritten);
        return false;
    }
    // The temporary carries the process id: another program saving into the same user folder at
    // the same time writes a temporary of its own, so neither truncates nor renames the other's.
    const String temporary = String::FromFormat("%s.%d.tmp", path, int(getpid()));
    // Truncating here touches only the temporary; the stored file keeps its old content until
    // ReplaceFile.
    File* file = File::OpenNative(temporary.CStr(), File::kCreate | File::kTruncate | File::kWrite);
    if (file == nullptr)
    {
        Log::Get().Printf(kLogGame, kLogError, "cannot create \"%s\"", temporary.CStr());
        SetError(kSaveErrorNotWritten);
        return false;
    }

    // Header and body go out in one transfer.
    const u32 bodyLength = request.body.Length();
    Array<u8> bytes(MemoryTag::String);
    // The length word counts the body alone, so a body of 5 bytes makes a transfer of kHeaderSize
    // + 5.
    bytes.Resize(kHeaderSize + bodyLength);
    PutLittle32(bytes.Data(), request.tag);
    PutLittle32(bytes.Data() + 4, request.version);
    PutLittle32(bytes.Data() + 8, bodyLength);
    if (bodyLength > 0)
        std::memcpy(bytes.Data() + kHeaderSize, request.body.CStr(), bodyLength);
    s32 error = WriteFully(*file, bytes.Data(), bytes.Count());
    // A Flush result of 0 counts as a failure. The flush comes before the replace, so the old save
    // is not given up for bytes that failed to go out.
    if (error == kSaveErrorNone && file->Flush() == 0)
        error = kSaveErrorAccess;
    // Closed before the replace and before the temporary is deleted, as both work on the file by
    // its path.
    delete file;
    if (error == kSaveErrorNone && !NativeFile::ReplaceFile(temporary.CStr(), path))
        error = kSaveErrorAccess;
    // All failures after the temporary was created meet here, so it is removed in one place.
    if (error != kSaveErrorNone)
    {
        Log::Get().Printf(kLogGame, kLogError, "writing \"%s\" failed (error %d); the old file stays", path, error);
        NativeFile::DeleteFile(temporary.CStr());
        SetError(error);
        return false;
    }
    return true;
}

bool SaveGameImpl::Read(const char* name, u32 tag, u32 version, String& body)
{
    ClearError();
    body = String();
    String relative;
    char path[File::kMaxPath];
    // A folder with the save's name is treated like a missing file.
    if (!RelativePath(name, relative) || !File::ResolvePath(relative.CStr(), path, File::kUserRoot) ||
        NativeFile::IsFolder(path))
    {
        SetError(kSaveErrorNotFound);
        return false;
    }
    File* file = File::OpenNative(path, File::kRead);
    if (file == nullptr)
    {
        SetError(kSaveErrorNotFound);
        return false;
    }
    file->SetQuiet(true);

    u32 foundTag = 0;
    u32 foundVersion = 0;
    u32 length = 0;
    const s64 size = file->GetSize();
    // The && chain reads the three words in file order and stops at the first mismatch; changing
    // the order of the terms would read the wrong words.
    bool ok = ReadWord(*file, foundTag) && foundTag == tag && ReadWord(*file, foundVersion) &&
              foundVersion == version && ReadWord(*file, length);
    // The length is checked against the bytes present before anything is allocated for it.
    ok = ok && size >= s64(kHeaderSize) && s64(length) <= size - s64(kHeaderSize) && length <= kMaxBodyLength;
    if (ok && length > 0)
    {
        Array<char> text(MemoryTag::String);
        text.Resize(length);
        // Fewer bytes than the header promised make the read fail; the body is set only from a
        // complete text.
        ok = file->Read(text.Data(), length) == s32(length);
        if (ok)
            body.SetText(text.Data(), length);
    }
    delete file;
    // Whatever went wrong after opening, the caller gets an empty body and the one error
    // kSaveErrorIncompatible.
    if (!ok)
    {
        Log::Get().Printf(kLogGame, kLogError, "\"%s\" is not a stored file of this version", path);
        body = String();
        SetError(kSaveErrorIncompatible);
    }
    return ok;
}

namespace
{
void DeleteStoredFile(void* user, const char* name, bool isFolder)
{
    // The user pointer is the resolved folder DeleteAll passes; names arrive without it and are
    // joined here.
    const char* folder = static_cast<const char*>(user);
    if (isFolder)
        return;
    const String path = String::FromFormat("%s/%s", folder, name);
    NativeFile::DeleteFile(path.CStr());
}
} // namespace

bool SaveGameImpl::Delete(const char* name)
{
    ClearError();
    String relative;
    char path[File::kMaxPath];
    if (!RelativePath(name, relative) || !File::ResolvePath(relative.CStr(), path, File::kUserRoot))
        return false;
    if (!NativeFile::Exists(path))
        return true;
    if (NativeFile::DeleteFile(path))
        return true;
    // A failed delete is logged and answered with false, but sets no error code, so no dialog
    // follows from it.
    Log::Get().Printf(kLogGame, kLogError, "cannot delete the save \"%s\"", name);
    return false;
}

void SaveGameImpl::DeleteAll()
{
    ClearError();
    char folder[File::kMaxPath];
    const String userFolder = UserFolder();
    // Without a user folder the user root itself is listed, written as ".".
    const char* relative = userFolder.IsEmpty() ? "." : userFolder.CStr();
    if (!File::ResolvePath(relative, folder, File::kUserRoot))
        return;
    NativeFile::ListFolder(folder, "*.sav", false, &DeleteStoredFile, folder);
}

bool SaveGameImpl::CanSave()
{
    // Until a query is installed the answer is false, which keeps slot files waiting in the front
    // end's queue.
    return s_canSaveQuery != nullptr && s_canSaveQuery();
}

bool SaveGameImpl::Exists(const char* name)
{
    String relative;
    char path[File::kMaxPath];
    // Tested ahead of RelativePath, which would log an error for a refused name; a mere question
    // stays silent and also leaves the error code alone.
    if (!IsPlainName(name) || !RelativePath(name, relative) ||
        !File::ResolvePath(relative.CStr(), path, File::kUserRoot))
        return false;
    return NativeFile::Exists(path) && !NativeFile::IsFolder(path);
}

const SaveStorageInfo& SaveGameImpl::GetStorageInfo(bool* first, bool* second)
{
    // One shared empty record, so the returned reference stays valid after the call.
    static const SaveStorageInfo s_none;
    if (first != nullptr)
        *first = false;
    if (second != nullptr)
        *second = false;
    return s_none;
}

void SaveGameImpl::SetCanSaveQuery(bool (*query)())
{
    s_canSaveQuery = query;
}

void SaveGameImpl::SetWriteBudgetForTest(s64 bytes)
{
    // The budget runs on across files: with 100 bytes, a first transfer of 60 succeeds and a
    // second of 60 is cut to 40 and fails. A negative value lifts the limit.
    s_writeBudget.store(bytes);
}
