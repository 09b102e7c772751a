#pragma once

#include "core/String.h"
#include "core/Types.h"

// Storage error codes; the player sees each as a dialog with the matching system line text.
enum SaveError : s32
{
    kSaveErrorNone = 0,
    kSaveErrorDeviceNotFound = 1,
    kSaveErrorNotFound = 2, // file missing or not readable, or a refused name on read
    kSaveErrorAccess = 3,   // a failed write, sync or replace, or a slot text that holds "|"
    kSaveErrorDeviceRemoved = 4,
    kSaveErrorNoSpace = 5, // a short write
    kSaveErrorCorrupt = 6,
    kSaveErrorIncompatible = 7, // wrong tag or version, a short header or body, a body length out of range
    kSaveErrorOwner = 8,
    kSaveErrorNotWritten = 9, // the file cannot be created, or a refused name on write
};

// Stored-file tags as the four letters appear in the file, packed little-endian.
constexpr u32 MakeSaveTag(const char (&letters)[5])
{
    return u32(u8(letters[0])) | u32(u8(letters[1])) << 8 | u32(u8(letters[2])) << 16 | u32(u8(letters[3])) << 24;
}
constexpr u32 kSlotFileTag = MakeSaveTag("GSWL");
constexpr u32 kSlotFileVersion = 11;
constexpr u32 kPrefsTag = MakeSaveTag("FPWL");
constexpr u32 kPrefsVersion = 0;
constexpr u32 kSuspendTag = MakeSaveTag("RSWL");
constexpr u32 kSuspendVersion = 0;
constexpr u32 kUnlocksTag = MakeSaveTag("LUWL");
constexpr u32 kUnlocksVersion = 4;

// One queued write of a stored file.
struct SaveWriteRequest
{
    String name;
    u32 tag = 0;
    u32 version = 0;
    String body;
    String notice; // shown by the saving indicator; not used by the file back end
};

struct GameOptions;

// What a storage tells of its device; the file back end has nothing to tell.
struct SaveStorageInfo
{
    String description;
};

// The storage interface behind the profile's saves: the last error code and the device and
// ownership queries that console back ends need. The base answers as a storage that is always
// present, selected and valid.
class SaveGameIFace
{
public:
    // The space a device must offer for the profile's files.
    static constexpr u32 kDeviceSize = 1048576;

    virtual ~SaveGameIFace() = default;

    virtual void Update(float dt) { (void)dt; }
    [[nodiscard]] virtual bool Write(const SaveWriteRequest& request) = 0;
    [[nodiscard]] virtual bool Read(const char* name, u32 tag, u32 version, String& body) = 0;
    // Removes the stored file of that name; false for a refused name or a file that exists and
    // could not be removed. A file that does not exist is no failure.
    [[nodiscard]] virtual bool Delete(const char* name) = 0;
    virtual void DeleteAll() = 0;
    virtual bool CanSave() = 0;
    virtual bool IsBusy() { return false; }
    virtual bool IsActive() { return false; }
    virtual bool Exists(const char* name) = 0;
    virtual bool CanWrite() { return true; }
    virtual bool CanRead() { return true; }
    // A back end may change the defaults a new player starts from; answers whether it may.
    virtual bool AdjustDefaultOptions(GameOptions& options)
    {
        (void)options;
        return true;
    }
    // The overwrite warning takes a token while the player answers and gives it back on refusal.
    virtual s32 TakeOverwriteToken() { return 0; }
    virtual void ReturnOverwriteToken(s32 token) { (void)token; }
    virtual void ReleaseDeviceHold() {}
    // Asks for a device of at least size bytes; forced asks again although one was chosen.
    virtual void SelectDevice(bool forced, u32 size)
    {
        (void)forced;
        (void)size;
    }
    virtual bool IsDeviceStillValid() { return true; }
    virtual bool IsDeviceQueryBusy() { return false; }
    virtual bool IsDeviceSelected() { return true; }
    virtual bool IsDeviceRemoved() { return false; }
    virtual bool RefreshContents() { return true; }
    virtual void BeginRefresh() {}
    // The device's description; each flag given is set.
    virtual const SaveStorageInfo& GetStorageInfo(bool* first, bool* second) = 0;
    virtual bool IsSaveCorrupt() { return false; }
    virtual bool IsSaveOwnedByOtherUser() { return false; }
    virtual void DeleteCorruptSave() {}
    virtual void NoSpaceAnswered(u32 size) { (void)size; }
    virtual void CorruptDataAccepted() {}
    virtual void CorruptDataDeclined(s32 value) { (void)value; }

    void SetError(s32 code) { m_error = code; }
    s32 GetError() const { return m_error; }
    void ClearError() { m_error = kSaveErrorNone; }

private:
    s32 m_error = kSaveErrorNone;
};
