#include "resources/Rs_Mount.h"

#include "core/Array.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "core/String.h"
#include "platform/NativeFile.h"
#include "resources/File.h"
#include "resources/RsAssetFile.h"
#include "resources/RsHandleWord.h"
#include "resources/RsIndieFile.h"
#include "resources/RsManager.h"
#include "resources/RsPackFile.h"
#include "resources/RsTypeDescriptor.h"
#include "resources/Rs_CacheMgr.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_NameIndex.h"

#include <cstdio>
#include <cstring>

namespace
{
Rs_Settings s_settings;
char s_patchFolder[File::kMaxPath] = "";
u32 s_language = 0;

const char* const kLanguageCodes[] = {"enUS", "frFR", "itIT", "deDE", "esES", "jaJP"};

// Whether name begins with prefix, ignoring case for 'A'..'Z' and with '\' equal to '/'.
bool StartsWithPath(const char* name, const char* prefix, u32 length)
{
    return std::strlen(name) >= length && File::ComparePath(name, prefix, length);
}

void DisableRows(RsFile* file)
{
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    for (u32 i = 0; i < file->GetEntryCount(); ++i)
        manager->DisableRow(file->GetFirstRow() + i);
}

// For language 0 nothing; else the key of a localised entry: the rest of the name after
// "Localized/<code>/", or "dlc1/" and the rest after "DLC1/Localized/<code>/".
bool LocalisedKey(const char* name, u32 language, char* key)
{
    if (language == 0)
        return false;
    char prefix[64];
    const char* code = Rs_LanguageCode(language);
    u32 length = u32(std::snprintf(prefix, sizeof(prefix), "Localized/%s/", code));
    if (StartsWithPath(name, prefix, length))
    {
        std::snprintf(key, File::kMaxPath, "%s", name + length);
        return true;
    }
    length = u32(std::snprintf(prefix, sizeof(prefix), "DLC1/Localized/%s/", code));
    if (StartsWithPath(name, prefix, length))
    {
        std::snprintf(key, File::kMaxPath, "dlc1/%s", name + length);
        return true;
    }
    return false;
}

// The mounted pack whose path is the resolved form of path, if any.
RsFile* FindMounted(const char* path)
{
    char resolved[File::kMaxPath];
    if (!File::ResolvePath(path, resolved, File::kDataRoot))
        return nullptr;
    for (u32 i = 0; i < Rs_GetMountedPackCount(); ++i)
    {
        RsFile* pack = Rs_GetMountedPack(i);
        if (pack->GetPath() && File::ComparePath(pack->GetPath(), resolved, File::kMaxPath))
            return pack;
    }
    return nullptr;
}
} // namespace

Rs_Settings& Rs_GetSettings()
{
    return s_settings;
}

bool Rs_IsLocalisedPackPath(const char* path)
{
    char lowered[File::kMaxPath];
    Rs_NormalizeName(lowered, path);
    return std::strstr(lowered, "/loc_") != nullptr;
}

const char* Rs_LanguageCode(u32 language)
{
    return language < 6 ? kLanguageCodes[language] : kLanguageCodes[0];
}

bool Rs_MountFile(RsFile* file, u32 language)
{
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    // A pack always goes through the mounted table, whatever its entry count, so that the
    // first mounted file keeps a name and the pack can be found by its path.
    if (file->GetEntryCount() == 1 && !dynamic_cast<RsPackFile*>(file))
    {
        const RsTypeDescriptor* descriptor = manager->GetDescriptor(file->GetFirstRow());
        Rs_NameIndex::Set(file->GetEntryName(0), descriptor, uptr(file));
        return true;
    }
    const u32 mountedIndex = Rs_AddMountedPack(file);
    if (mountedIndex == kRsMaxMountedPacks)
    {
        Log::Get().Printf(kLogRsrc, kLogError, "Pack %s refused: %u packs are mounted already",
                          file->GetPath() ? file->GetPath() : "(unnamed)", kRsMaxMountedPacks);
        DisableRows(file);
        return false;
    }

    const u32 first = file->GetFirstRow();
    for (u32 i = 0; i < file->GetEntryCount(); ++i)
    {
        const char* name = file->GetEntryName(i);
        const RsTypeDescriptor* descriptor = manager->GetDescriptor(first + i);
        if (!descriptor)
        {
            manager->DisableRow(first + i);
            continue;
        }
        if (Rs_NameIndex::Find(name, descriptor) == 0)
            Rs_NameIndex::Set(name, descriptor, Rs_NameIndex::PackLocation(mountedIndex, i));
        else if (name[0] != 0)
            manager->DisableRow(first + i); // the entry mounted first keeps the name

        char key[File::kMaxPath];
        if (!LocalisedKey(name, language, key))
            continue;
        const uptr held = Rs_NameIndex::Find(key, descriptor);
        if (held == 0)
            Rs_NameIndex::Set(key, descriptor, Rs_NameIndex::PackLocation(mountedIndex, i));
        else if (Rs_NameIndex::IsPackLocation(held) && Rs_NameIndex::MountedIndexOf(held) == mountedIndex)
        {
            Rs_NameIndex::Set(key, descriptor, Rs_NameIndex::PackLocation(mountedIndex, i));
            manager->DisableRow(first + Rs_NameIndex::EntryOf(held));
        }
    }
    if (s_settings.discardAssetNames)
        file->DiscardNames();
    return true;
}

RsFile* Rs_MountPackPath(const char* path, bool allowLocalised, u32 language)
{
    if (!allowLocalised && Rs_IsLocalisedPackPath(path))
        return nullptr;
    ScopedLock lock(Rs_NameIndex::GetLock());
    if (FindMounted(path))
        return nullptr;
    // Checked before the pack takes rows: a registered file stays in the file list for good.
    if (Rs_GetMountedPackCount() >= kRsMaxMountedPacks)
    {
        Log::Get().Printf(kLogRsrc, kLogError, "Pack %s refused: %u packs are mounted already", path,
                          kRsMaxMountedPacks);
        return nullptr;
    }
    RsPackFile* pack = new RsPackFile(path);
    if (!pack->IsValid() || !RsFile::EnsureRegistered(pack))
    {
        delete pack;
        return nullptr;
    }
    Rs_MountFile(pack, language);
    return pack;
}

void Rs_MountPacks()
{
    // The asset cache is asked to start whether or not packs are used; it stays off.
    if (s_settings.useHdCache && Rs_InstanceMgr::Get())
        Rs_InstanceMgr::Get()->GetCacheMgr()->StartInit();
    if (!s_settings.usePackfiles)
        return;
    const char* folder = Rs_GetDataRoot(3);
    // The listing comes in name order ignoring case: every file answers the same schedule key,
    // so that order decides which of two packs holding a name keeps it.
    Array<String> names(MemoryTag::RsrcSystem);
    File::ListInRoot(folder, File::kDataRoot, names, "*~p", false);

    if (s_patchFolder[0] != 0)
    {
        char patch[File::kMaxPath];
        char resolved[File::kMaxPath];
        if (std::snprintf(patch, sizeof(patch), "%s/Patch.~p", s_patchFolder) < int(sizeof(patch)) &&
            File::ResolvePath(patch, resolved, File::kAbsolute) && File::Exists(resolved) &&
            !Rs_IsLocalisedPackPath(resolved))
            Rs_MountPackPath(resolved, false, s_language);
    }
    for (const String& name : names)
    {
        char path[File::kMaxPath];
        if (std::snprintf(path, sizeof(path), "%s/%s", folder, name.CStr()) < int(sizeof(path)) &&
            !Rs_IsLocalisedPackPath(path))
            Rs_MountPackPath(path, false, 0);
    }
    Localization::SetLanguage(0);
}

RsFile* Rs_MountLooseFile(const char* name, const RsTypeDescriptor* descriptor)
{
    ScopedLock lock(Rs_NameIndex::GetLock());
    RsIndieFile* file = new RsIndieFile(name, descriptor);
    if (!file->IsValid() || !RsFile::EnsureRegistered(file))
    {
        delete file;
        return nullptr;
    }
    Rs_MountFile(file, 0);
    return file;
}

void Rs_SetPatchFolder(const char* folder)
{
    std::snprintf(s_patchFolder, sizeof(s_patchFolder), "%s", folder ? folder : "");
}

const char* Rs_GetPatchFolder()
{
    return s_patchFolder;
}

u32 Rs_GetCurrentLanguage()
{
    return s_language;
}

void Localization::SetLanguage(u32 language)
{
    s_language = language;
    char path[64];
    char resolved[File::kMaxPath];
    std::snprintf(path, sizeof(path), "%s/Loc_%s.~p", Rs_GetDataRoot(3), Rs_LanguageCode(language));
    if (!File::ResolvePath(path, resolved, File::kDataRoot))
    {
        std::snprintf(path, sizeof(path), "%s/Loc_%s.~p", Rs_GetDataRoot(3), Rs_LanguageCode(0));
        if (!File::ResolvePath(path, resolved, File::kDataRoot))
            return;
    }

    ScopedLock lock(Rs_NameIndex::GetLock());
    RsPackFile* mounted = nullptr;
    for (u32 i = Rs_GetMountedPackCount(); i-- > 0 && !mounted;)
    {
        RsFile* pack = Rs_GetMountedPack(i);
        if (pack->GetPath() && Rs_IsLocalisedPackPath(pack->GetPath()))
            mounted = dynamic_cast<RsPackFile*>(pack);
    }

    if (!mounted)
    {
        RsFile* file = Rs_MountPackPath(path, true, 0);
        if (file)
            file->SetFlags(file->GetFlags() & ~RsFile::kCacheable); // never copied into the asset cache
        return;
    }
    if (File::ComparePath(mounted->GetPath(), resolved, File::kMaxPath))
        return;
    mounted->SwapContents(new RsPackFile(path));
    // Whether or not the exchange took place: what is in use now reads the new language's data.
    if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get())
        rows->ReloadInUse(mounted);
}

RsFile* Rs_MountAssetFile(const char* name, const RsTypeDescriptor* descriptor, u32* entry)
{
    if (entry)
        *entry = 0;
    ScopedLock lock(Rs_NameIndex::GetLock());
    // A source under the unmunged root may be known by its name relative to that root.
    const char* root = Rs_GetDataRoot(2);
    const char* relative = File::StripRoot(name);
    const u32 rootLength = u32(std::strlen(root));
    if (StartsWithPath(relative, root, rootLength) && (relative[rootLength] == '/' || relative[rootLength] == '\\'))
    {
        const uptr location = Rs_NameIndex::Find(relative + rootLength + 1, descriptor);
        if (Rs_NameIndex::IsPackLocation(location))
        {
            if (entry)
                *entry = Rs_NameIndex::EntryOf(location);
            return Rs_GetMountedPack(Rs_NameIndex::MountedIndexOf(location));
        }
        if (location != 0)
            return reinterpret_cast<RsFile*>(location);
    }

    RsAssetFile* file = new RsAssetFile(name, descriptor);
    if (!file->IsValid() || !RsFile::EnsureRegistered(file))
    {
        delete file;
        return nullptr;
    }
    Rs_MountFile(file, 0);
    return file;
}
