#pragma once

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
};

Rs_Settings& Rs_GetSettings();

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

// The start-up mounting: with UsePackfiles every "*~p" of the pack folder in name order
// (ignoring case), the localised packs excepted, then the localised pack of language 0.
void Rs_MountPacks();

// A file of its own for a name of a type that keeps extensions; null when no such file exists.
RsFile* Rs_MountLooseFile(const char* name, const RsTypeDescriptor* descriptor);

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
