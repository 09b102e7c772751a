/*
 * Turns a level name into a resource path, asks the instance manager for that level data and, once
 * the request succeeds, lets the simulation manager build the level from the handle.
 */
#include "world/LevelLoader.h"

#include "core/Log.h"
#include "reflection/RsRef.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/SimulationManager.h"
#include "world/LevelData.h"

#include <cstring>
#include <strings.h>

String LevelLoader::ResolvePath(const char* name)
{
    String path(MemoryTag::Level);
    if (std::strchr(name, '/') == nullptr && std::strchr(name, '\\') == nullptr)
    {
        path.Format("Worlds/%s/%s.LevelData", name, name);
        return path;
    }
    const size_t length = std::strlen(name);
    // The length test keeps the subtraction inside the string. The ending matches in either case:
    // "a/B.DAE" becomes "a/B.LevelData".
    if (length >= 4 && strcasecmp(name + length - 4, ".dae") == 0)
    {
        path.Format("%.*s.LevelData", int(length - 4), name);
        return path;
    }
    path.Format("%s", name);
    return path;
}

bool LevelLoader::Load(SimulationManager& manager, const char* name, const vec3* start)
{
    const String path = ResolvePath(name);
    RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::LevelData);
    const RsRef<LevelData> handle(RsHandle(RsHandleWord::FromName(path.CStr(), type)));
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    // The order of the tests matters: the row is requested only once the handle is valid and the
    // instance manager exists.
    if (!handle.IsValid() || rows == nullptr ||
        rows->Request(handle.GetRow(), type, 1000, false, true, false) == nullptr)
    {
        Log::Get().Printf(kLogAlways, kLogError, "Level \"%s\" cannot be loaded", path.CStr());
        return false;
    }
    return manager.CreateLevel(&handle, start);
}
