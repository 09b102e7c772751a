#pragma once

#include "core/Array.h"
#include "core/String.h"
#include "core/Types.h"

class RsFile;
struct RsTypeDescriptor;

// Process-wide switches of the resource system, copied from the configuration at start-up
// (before Rs_Init) and only read afterwards.
struct Rs_Settings
{
    bool useIntermediateData = true;
    bool useMungedData = true;
    bool usePackfiles = false;
    bool discardAssetNames = true;
    bool warnOnForbiddenPackfiles = true;
    bool useHdCache = false;
    bool primeClumps = false;
    // The resource build's target platform: "Win" 0, "360" 1, "PS3" 2, "WiiU" 3, "OGL" 4,
    // "OGLES" 5, "DX11" 6, "XbOne" 7; 1 to 3 are big-endian.
    u32 targetPlatform = 0;
    // The asset paths that intermediate data takes in as well; the configuration replaces the list.
    Array<String> includedIntermediatePaths;
    // A demo build: the configuration's demo mode on an installation that has its manifest.
    bool demo = false;
};

Rs_Settings& Rs_GetSettings();
// Whether the build target stores its files big-endian ("360", "PS3", "WiiU"): the resource
// writers swap every multi-byte field for it.
inline bool Rs_TargetIsBigEndian()
{
    const u32 target = Rs_GetSettings().targetPlatform;
    return target >= 1 && target <= 3;
}

// Enters a registered file's entries into the name index: a loose or asset file maps its one
// name to itself; a pack joins the mounted pack table and maps each entry's (name, type) to
// (mounted index, entry) unless an earlier file holds it, in which case the entry's row is
// disabled, as are rows without a type. With DiscardAssetNames the pack then drops its names.
// Call under the name-index lock. False, with a log line and every row of the file disabled,
// when the mounted pack table is full.
bool Rs_MountFile(RsFile* file, u32 language);

// Opens, registers and mounts one pack named relative to the data root; null when it is a
// localised pack and allowLocalised is off, is mounted already, cannot be opened or read, or
// finds no room in the mounted table or the row table.
RsFile* Rs_MountPackPath(const char* path, bool allowLocalised, u32 language);

// The start-up mounting: with UsePackfiles the patch pack (when a patch folder is set) with the
// current language, every "*~p" of the pack folder in name order (ignoring case), the localised
// packs excepted, then the localised pack of language 0.
void Rs_MountPacks();

// The folder of the patch pack "Patch.~p" (an absolute path); empty, as the program leaves it,
// for none. The patch pack mounts first, so its entries shadow every other pack's.
void Rs_SetPatchFolder(const char* folder);
const char* Rs_GetPatchFolder();
// The language last given to Localization::SetLanguage (0 before any).
u32 Rs_GetCurrentLanguage();

// A file of its own for a name of a type that keeps extensions; null when no such file exists.
RsFile* Rs_MountLooseFile(const char* name, const RsTypeDescriptor* descriptor);

// A munged or source asset for a name that no pack holds: a name under the unmunged root
// answers the file that already holds its rest; otherwise a new asset file when one can serve
// the name. Null when none can. Call under the name-index lock.
// entry (when given) receives the entry index inside the answered file.
RsFile* Rs_MountAssetFile(const char* name, const RsTypeDescriptor* descriptor, u32* entry = nullptr);

// The path, lower-cased with '\' as '/', contains "/loc_".
bool Rs_IsLocalisedPackPath(const char* path);
// "enUS", "frFR", "itIT", "deDE", "esES", "jaJP" for 0..5; "enUS" for any other number.
const char* Rs_LanguageCode(u32 language);

namespace Localization
{
// Mounts the localised pack of the language (falling back to "enUS"), or moves the mounted
// localised pack over to it, keeping every row and handle.
void SetLanguage(u32 language);
} // namespace Localization
