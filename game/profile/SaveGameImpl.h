#pragma once

#include "game/profile/SaveGameIFace.h"

class GameProfile;

// Stored files in the user folder: a 12-byte header (tag, version, body length; little-endian)
// and the body text. A write goes to a temporary file beside the target, every transfer and the
// sync checked, and is then renamed over the old file, so a crash leaves the old file or the new
// one. Names are plain file names; the platform user's folder, when set, sits between the user
// folder and the name.
class SaveGameImpl final : public SaveGameIFace
{
public:
    // The profile (borrowed; null for none) names the platform user's folder each time a path is built.
    explicit SaveGameImpl(const GameProfile* profile = nullptr) : m_profile(profile) {}

    // Bodies beyond this are refused on read, whatever the header says.
    static constexpr u32 kMaxBodyLength = 64u << 20;
    static constexpr u32 kHeaderSize = 12;

    bool Write(const SaveWriteRequest& request) override;
    bool Read(const char* name, u32 tag, u32 version, String& body) override;
    // Deletes only the ".sav" files of this user's own folder.
    bool Delete(const char* name) override;
    void DeleteAll() override;
    bool CanSave() override;
    bool Exists(const char* name) override;
    // Both flags false and an empty description.
    const SaveStorageInfo& GetStorageInfo(bool* first, bool* second) override;

    // "12345/" for a platform user, empty for none; without a profile.
    void SetUserFolder(const char* folder) { m_userFolder.Assign(folder); }

    // Whether a game runs with rules that are ready for saving; the rules register the query.
    static void SetCanSaveQuery(bool (*query)());
    // Tests: the next writes move at most this many bytes in all before coming up short; -1 lifts
    // the limit.
    static void SetWriteBudgetForTest(s64 bytes);

    // A name the storage accepts: 1 to 64 characters of [A-Za-z0-9_.-], no leading dot, no "..".
    static bool IsPlainName(const char* name);

private:
    // The path under the user folder; false (logged) for a refused name.
    bool RelativePath(const char* name, String& out) const;
    // The platform user's folder: the profile's answer, else the one set.
    String UserFolder() const;

    const GameProfile* m_profile;
    String m_userFolder;
};
