#include "app/ResourceScriptFunctions.h"

#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/Array.h"
#include "core/CriticalSection.h"
#include "core/Enum.h"
#include "core/Log.h"
#include "core/String.h"
#include "reflection/Attribute.h"
#include "reflection/TextOutputDataStream.h"
#include "resources/Clumps.h"
#include "resources/File.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsFile.h"
#include "resources/RsHandleWord.h"
#include "resources/RsManager.h"
#include "resources/RsPackFile.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_NameIndex.h"

#include <lua.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// The "debug" functions the tools use to load a resource by path, save it back and list the
// attributes of its type. Rows travel as decimal text; a row outside the table answers "".

namespace
{
constexpr u32 kRequestPriority = 1000;
constexpr char kFieldSeparator = '\x01';
constexpr char kMetadataEnd = '\x02';
constexpr char kLineSeparator = '\x03';

// A resource type by its name, ignoring case; registration order decides between equals.
const RsTypeDescriptor* FindTypeNamed(const char* name)
{
    for (u32 i = 0; i < Rs_DescriptorRegistry::GetCount(); ++i)
    {
        const RsTypeDescriptor* descriptor = Rs_DescriptorRegistry::GetByIndex(i);
        if (descriptor != nullptr && strcasecmp(descriptor->typeName, name) == 0)
            return descriptor;
    }
    return nullptr;
}

// The text after the path's last "." when it names no folder; null without one.
const char* PathExtension(const char* path)
{
    const char* dot = strrchr(path, '.');
    if (dot == nullptr || strchr(dot, '/') != nullptr || strchr(dot, '\\') != nullptr)
        return nullptr;
    return dot + 1;
}

const RsTypeDescriptor* FindTypeOfPath(const char* path)
{
    const char* extension = PathExtension(path);
    if (extension == nullptr)
        return nullptr;
    Array<RsTypeDescriptor*> types(MemoryTag::RsrcSystem);
    Rs_DescriptorRegistry::FindByExtension(types, extension);
    return types.Count() != 0 ? types[0] : nullptr;
}

// The row of a decimal argument: whole text, in the table; -1 and anything else answer false.
bool RowArg(lua_State* state, int index, u32& row)
{
    const char* text = lua_tostring(state, index);
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (text == nullptr || rows == nullptr)
        return false;
    char* end = nullptr;
    errno = 0;
    const long value = strtol(text, &end, 10);
    if (end == text || *end != 0 || errno != 0 || value < 0 || u64(value) >= rows->GetRowCount())
        return false;
    row = u32(value);
    return true;
}

const RsTypeDescriptor* TypeOfRow(u32 row)
{
    const Rs_Row* r = Rs_InstanceMgr::Get()->GetRow(row);
    return r != nullptr ? Rs_DescriptorRegistry::GetByIndex(r->GetTypeIndex()) : nullptr;
}

// The tools' metadata of an attribute: each part closed by 0x02.
void AppendMetadata(const Attribute& attribute, String& out)
{
    const std::type_info& valueType = attribute.GetValueType();
    if (Enum::IsRegistered(valueType))
    {
        Array<String> names(MemoryTag::String);
        Enum::GetNames(valueType, names);
        out.Append("enumValues=");
        for (u32 i = 0; i < names.Count(); ++i)
        {
            if (i != 0)
                out.Append(",");
            out.Append(names[i]);
        }
        out.Append(&kMetadataEnd, 1);
    }
    if (const RsTypeDescriptor* resourceType = RsHandleWord::FindHandleType(valueType))
    {
        String extensions(MemoryTag::String);
        Rs_DescriptorRegistry::JoinExtensions(resourceType, extensions);
        out.Append("extensions=");
        out.Append(extensions);
        out.Append(&kMetadataEnd, 1);
    }
    const char* hint = attribute.GetMetadata();
    if (hint != nullptr && hint[0] != 0)
    {
        out.Append("uihint=");
        out.Append(hint);
        out.Append(&kMetadataEnd, 1);
    }
}

const Array<Attribute*>* AttributesOfRow(lua_State* state, int index)
{
    u32 row = 0;
    if (!RowArg(state, index, row))
        return nullptr;
    const RsTypeDescriptor* descriptor = TypeOfRow(row);
    return descriptor != nullptr && descriptor->attributeListGetter != nullptr ? &descriptor->attributeListGetter()
                                                                               : nullptr;
}

// LoadResource(path, typeName): the row of the path in the type's manager as "%i", requested at
// priority 1000 when it holds no instance yet; "0" without a type.
int LoadResource(lua_State* state)
{
    if (!Lua::ArgCountIn(state, 1, 2) || lua_type(state, 1) != LUA_TSTRING || Rs_InstanceMgr::Get() == nullptr)
        return 0;
    const char* path = lua_tostring(state, 1);
    const char* typeName = Lua::IsArgGiven(state, 2) ? lua_tostring(state, 2) : nullptr;
    const RsTypeDescriptor* descriptor = typeName != nullptr ? FindTypeNamed(typeName) : FindTypeOfPath(path);
    if (descriptor == nullptr)
    {
        lua_pushstring(state, "0");
        return 1;
    }
    u32 handle = RsHandle::kNone;
    if (path[0] != 0)
    {
        ScopedLock lock(Rs_NameIndex::GetLock());
        RsManager::LookupRef(descriptor, handle, path);
    }
    if (RsHandleWord::IsValid(handle))
    {
        Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
        const u32 row = RsHandleWord::ToRow(handle);
        const Rs_Row* r = rows->GetRow(row);
        if (r != nullptr && !r->HasRealInstance())
            (void)rows->Request(row, descriptor, kRequestPriority, false, false, false);
    }
    lua_pushfstring(state, "%d", int(s32(handle) >> 4));
    return 1;
}

// Name 0x01 value type 0x01 metadata, one line per attribute of the row's type, joined by 0x03.
int ListAttributes(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    String lines(MemoryTag::String);
    if (const Array<Attribute*>* attributes = AttributesOfRow(state, 1))
    {
        for (u32 i = 0; i < attributes->Count(); ++i)
        {
            const Attribute& attribute = *(*attributes)[i];
            if (i != 0)
                lines.Append(&kLineSeparator, 1);
            lines.Append(attribute.GetName().Text());
            lines.Append(&kFieldSeparator, 1);
            String typeName(MemoryTag::Debug);
            Rs_DescriptorRegistry::ValueTypeName(attribute, typeName);
            lines.Append(typeName);
            lines.Append(&kFieldSeparator, 1);
            AppendMetadata(attribute, lines);
        }
    }
    lua_pushlstring(state, lines.CStr(), lines.Length());
    return 1;
}

// The metadata field of the row's attribute of that name; "" when there is none.
int GetAttributeMetadata(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    const char* name = lua_tostring(state, 2);
    String metadata(MemoryTag::String);
    const Array<Attribute*>* attributes = AttributesOfRow(state, 1);
    if (attributes != nullptr && name != nullptr)
    {
        for (const Attribute* attribute : *attributes)
        {
            if (strcmp(attribute->GetName().Text(), name) == 0)
            {
                AppendMetadata(*attribute, metadata);
                break;
            }
        }
    }
    lua_pushlstring(state, metadata.CStr(), metadata.Length());
    return 1;
}

// SaveResource(row): the row's loaded instance written as pretty text, attributes at their
// defaults included, over the file that holds it; 1 when written. The file is opened under the data root, which refuses absolute paths and ".."
// parts, so a script cannot make the program write outside its data.
int SaveResource(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    u32 row = 0;
    const bool known = RowArg(state, 1, row) && row != 0;
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    RsFile* file = known ? rows->GetFile(row) : nullptr;
    const RsTypeDescriptor* descriptor = known ? TypeOfRow(row) : nullptr;
    const Rs_Row* r = known ? rows->GetRow(row) : nullptr;
    if (file == nullptr || file->GetPath() == nullptr || descriptor == nullptr || descriptor->writer == nullptr ||
        r == nullptr || !r->HasRealInstance())
    {
        lua_pushnumber(state, 0);
        return 1;
    }
    // A pack holds other resources beside this one: one resource's text over it would lose them.
    if (dynamic_cast<const RsPackFile*>(file) != nullptr)
    {
        Log::Get().Printf(kLogRsrc, kLogWarning, "SaveResource: row %u is in the pack \"%s\"; not written", row,
                          file->GetPath());
        lua_pushnumber(state, 0);
        return 1;
    }
    File* out = File::Open(file->GetPath(), File::kDataRoot, File::kWrite | File::kTruncate);
    if (out == nullptr)
    {
        Log::Get().Printf(kLogRsrc, kLogWarning, "SaveResource: cannot write \"%s\" under the data root",
                          file->GetPath());
        lua_pushnumber(state, 0);
        return 1;
    }
    TextOutputDataStream stream;
    stream.SetPretty(true);
    stream.SetWriteDefaults(true);
    descriptor->writer(reinterpret_cast<const void*>(r->instance), stream);
    const String& text = stream.Finish();
    const bool written = out->Write(text.CStr(), text.Length()) == s32(text.Length());
    delete out;
    lua_pushnumber(state, written ? 1 : 0);
    return 1;
}

constexpr u32 kPreloadPriority = 10;
constexpr u32 kAllTypes = 0xFFFF;

// The filter of the last PreloadAsset, kept for the tools.
struct PreloadFilter
{
    String pattern;
    u32 mask = kAllTypes;
    bool skipUnloadable = false;
};

PreloadFilter& LastPreloadFilter()
{
    static PreloadFilter s_filter;
    return s_filter;
}

bool IsTypeSelected(const RsTypeDescriptor& descriptor, u32 mask, bool skipUnloadable)
{
    return (descriptor.categoryMask & mask) != 0 && !(skipUnloadable && descriptor.HasFlag(RsTypeFlag::kUnloadable));
}

// Counts the type's rows and requests those without an instance at the preload priority.
u32 PreloadRows(Rs_InstanceMgr& rows, const RsTypeDescriptor* descriptor)
{
    Array<u32> handles(MemoryTag::RsrcSystem);
    (void)rows.CollectHandles(handles, descriptor);
    for (u32 handle : handles)
    {
        const u32 row = RsHandleWord::ToRow(handle);
        const Rs_Row* r = rows.GetRow(row);
        if (r != nullptr && !r->HasRealInstance())
            (void)rows.Request(row, descriptor, kPreloadPriority, false, false, false);
    }
    return handles.Count();
}

// PreloadAsset(pattern, mask = 0xffff, skip unloadable = false): the rows of every type selected
// whose type name (not the row's) holds the pattern; answers their count.
int PreloadAsset(lua_State* state)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!Lua::ArgCountIn(state, 0, 3) || rows == nullptr)
        return 0;
    PreloadFilter& filter = LastPreloadFilter();
    const char* pattern = Lua::IsArgGiven(state, 1) ? lua_tostring(state, 1) : nullptr;
    filter.pattern.Assign(pattern != nullptr ? pattern : "");
    filter.mask = Lua::IsArgGiven(state, 2) ? u32(Lua::IntegerArg(state, 2)) : kAllTypes;
    filter.skipUnloadable = Lua::OptionalBoolArg(state, 3, false);
    u32 count = 0;
    for (u32 i = 0; i < Rs_DescriptorRegistry::GetCount(); ++i)
    {
        const RsTypeDescriptor* descriptor = Rs_DescriptorRegistry::GetByIndex(i);
        if (descriptor == nullptr || !IsTypeSelected(*descriptor, filter.mask, filter.skipUnloadable))
            continue;
        if (!filter.pattern.IsEmpty() && strstr(descriptor->typeName, filter.pattern.CStr()) == nullptr)
            continue;
        count += PreloadRows(*rows, descriptor);
    }
    lua_pushnumber(state, double(count));
    return 1;
}

// PreloadAllAssets(mask = 0xffff, skip unloadable = true): type after type, each loaded before the
// next is asked for; answers the rows counted.
int PreloadAllAssets(lua_State* state)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!Lua::ArgCountIn(state, 0, 2) || rows == nullptr)
        return 0;
    const u32 mask = Lua::IsArgGiven(state, 1) ? u32(Lua::IntegerArg(state, 1)) : kAllTypes;
    const bool skipUnloadable = Lua::OptionalBoolArg(state, 2, true);
    (void)rows->WaitForAllPending(false, nullptr, nullptr);
    u32 count = 0;
    for (u32 i = 0; i < Rs_DescriptorRegistry::GetCount(); ++i)
    {
        const RsTypeDescriptor* descriptor = Rs_DescriptorRegistry::GetByIndex(i);
        if (descriptor == nullptr || !IsTypeSelected(*descriptor, mask, skipUnloadable))
            continue;
        count += PreloadRows(*rows, descriptor);
        // Requests below priority 50 load in the background: waited for too.
        (void)rows->WaitForAllPending(true, nullptr, nullptr);
    }
    lua_pushnumber(state, double(count));
    return 1;
}

int WaitForAllPending(lua_State* state)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!Lua::ArgCountIn(state, 0, 1) || rows == nullptr)
        return 0;
    (void)rows->WaitForAllPending(Lua::OptionalBoolArg(state, 1, false), nullptr, nullptr);
    return 0;
}

// UnloadAssets(typeName): counts the unreferenced rows of that type (of every type when none has
// the name) and unloads those whose type may be unloaded.
int UnloadAssets(lua_State* state)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (lua_gettop(state) != 1 || rows == nullptr)
        return 0;
    const char* name = lua_tostring(state, 1);
    const RsTypeDescriptor* named = name != nullptr ? FindTypeNamed(name) : nullptr;
    u32 count = 0;
    for (u32 i = 0; i < Rs_DescriptorRegistry::GetCount(); ++i)
    {
        const RsTypeDescriptor* descriptor = Rs_DescriptorRegistry::GetByIndex(i);
        if (descriptor != nullptr && (named == nullptr || descriptor == named))
            count += App_UnloadUnreferencedRows(*descriptor, descriptor->HasFlag(RsTypeFlag::kUnloadable), true);
    }
    lua_pushnumber(state, double(count));
    return 1;
}

// The references LoadClump handed to scripts and DeleteClump has not freed: a script's pointer
// is used only when it is one of them, so a stale or made-up one touches nothing.
Array<ClumpRef*> s_scriptClumps(MemoryTag::RsrcSystem);

// A clump reference argument: a light userdata, or a full userdata whose block is the reference;
// null for anything else and for a pointer that is no live reference of a script.
ClumpRef* ClumpArg(lua_State* state)
{
    const int type = lua_type(state, 1);
    if (lua_gettop(state) != 1 || (type != LUA_TLIGHTUSERDATA && type != LUA_TUSERDATA))
        return nullptr;
    ClumpRef* clump = static_cast<ClumpRef*>(lua_touserdata(state, 1));
    return s_scriptClumps.Find(clump) >= 0 ? clump : nullptr;
}

// LoadClump(name): a reference to the named clump as a light userdata; nothing for an unknown one.
int LoadClump(lua_State* state)
{
    if (lua_gettop(state) != 1 || lua_type(state, 1) != LUA_TSTRING)
        return 0;
    ClumpRef* clump = ClumpRef::CreateByName(lua_tostring(state, 1));
    if (clump == nullptr)
        return 0;
    s_scriptClumps.Add(clump);
    lua_pushlightuserdata(state, clump);
    return 1;
}

// Requests the clump at priority level 1 and waits until no load is pending.
int PreloadClump(lua_State* state)
{
    ClumpRef* clump = ClumpArg(state);
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (clump == nullptr || rows == nullptr)
        return 0;
    clump->Load(1);
    (void)rows->WaitForAllPending(false, nullptr, nullptr);
    return 0;
}

int DeleteClump(lua_State* state)
{
    if (ClumpRef* clump = ClumpArg(state))
    {
        s_scriptClumps.RemoveAtSwap(u32(s_scriptClumps.Find(clump)));
        clump->Destroy();
    }
    return 0;
}

int AddClumpReference(lua_State* state)
{
    if (ClumpRef* clump = ClumpArg(state))
        (void)clump->AddRef(1);
    return 0;
}

int RemoveClumpReference(lua_State* state)
{
    if (ClumpRef* clump = ClumpArg(state))
        (void)clump->AddRef(-1);
    return 0;
}

constexpr u32 kTexturePriority = 100;

// The handle of the texture named by the first token of argument 1; the empty handle without one.
u32 TextureArg(lua_State* state)
{
    return Lua::GetResourceArg(state, 1, &Rs_BuiltinType(RsBuiltinType::Texture));
}

// A row is loaded when it holds its instance and is marked in use, and no unload of it waits.
const Rs_Row* TextureRow(u32 handle)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    return rows != nullptr && RsHandleWord::IsValid(handle) ? rows->GetRow(RsHandleWord::ToRow(handle)) : nullptr;
}

int LoadTexture(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const u32 handle = TextureArg(state);
    const Rs_Row* r = TextureRow(handle);
    if (r == nullptr)
        return 0;
    if (!r->HasRealInstance() || !r->Has(Rs_Row::kInUse) || r->Has(Rs_Row::kUnloadDeferred))
        (void)Rs_InstanceMgr::Get()->Request(RsHandleWord::ToRow(handle), &Rs_BuiltinType(RsBuiltinType::Texture),
                                             kTexturePriority, false, false, false);
    return 0;
}

int UnloadTexture(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const u32 handle = TextureArg(state);
    if (RsHandleWord::IsValid(handle))
        RsHandleWord::UnloadIfUnused(handle, &Rs_BuiltinType(RsBuiltinType::Texture));
    return 0;
}

// IsTextureLoaded(name): nothing for no texture.
int IsTextureLoaded(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const Rs_Row* r = TextureRow(TextureArg(state));
    if (r == nullptr)
        return 0;
    lua_pushboolean(state, r->HasRealInstance() && r->Has(Rs_Row::kInUse) ? 1 : 0);
    return 1;
}

const ScriptFunctionEntry kResourceDebugEntries[] = {
    {"LoadTexture", &LoadTexture},
    {"UnloadTexture", &UnloadTexture},
    {"IsTextureLoaded", &IsTextureLoaded},
    {"LoadClump", &LoadClump},
    {"PreloadClump", &PreloadClump},
    {"DeleteClump", &DeleteClump},
    {"AddClumpReference", &AddClumpReference},
    {"RemoveClumpReference", &RemoveClumpReference},
    {"PreloadAsset", &PreloadAsset},
    {"PreloadAllAssets", &PreloadAllAssets},
    {"WaitForAllPending", &WaitForAllPending},
    {"UnloadAssets", &UnloadAssets},
    {"LoadResource", &LoadResource},
    {"SaveResource", &SaveResource},
    {"ListAttributes", &ListAttributes},
    {"GetAttributeMetadata", &GetAttributeMetadata},
};
} // namespace

void App_RegisterResourceDebugScriptFunctions()
{
    AppendScriptFunctions(ScriptLibrary::Debug, kResourceDebugEntries);
}

u32 App_UnloadUnreferencedRows(const RsTypeDescriptor& type, bool unload, bool onlyIfUnloadable)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (rows == nullptr)
        return 0;
    u32 count = 0;
    Array<u32> handles(MemoryTag::RsrcSystem);
    (void)rows->CollectHandles(handles, &type);
    for (u32 handle : handles)
    {
        const u32 row = RsHandleWord::ToRow(handle);
        const Rs_Row* r = rows->GetRow(row);
        if (r == nullptr || r->references != 0)
            continue;
        ++count;
        if (unload)
            (void)rows->UnloadRow(row, &type, false, false, onlyIfUnloadable);
    }
    return count;
}
