#include "app/script/LuaRefAttribute.h"

#include "app/script/LuaConvert.h"
#include "reflection/DataStream.h"

namespace
{
constexpr u32 kMaxPosition = 0x3ffff;
constexpr u32 kReferenceSize = 4;
} // namespace

LuaRefAttribute::LuaRefAttribute(const char* name, u32 position) : Attribute(name, false)
{
    // Never written: a reference means nothing outside the state that holds it.
    ClearFlags(kAttrWritten);
    AddFlags(kAttrMember | kAttrOmitDefault | Lua::kAttrLuaRef);
    SetMemberWord((position & kMaxPosition) | (kReferenceSize << 18));
}

void LuaRefAttribute::GetValueAsAny(Any& out, const Object*) const
{
    out = Any();
}

bool LuaRefAttribute::SetFromAny(Object*, const Any&) const
{
    return false;
}

bool LuaRefAttribute::IsDefault(const Object*) const
{
    return true;
}

void LuaRefAttribute::WriteDefault(OutputDataStream&) const
{
}

void LuaRefAttribute::WriteValue(const Object*, OutputDataStream&) const
{
}

void LuaRefAttribute::ReadDefault(InputDataStream&)
{
}

// A value met in a stream is passed over, so the rest of the block reads as before.
void LuaRefAttribute::ReadValue(Object*, InputDataStream& stream) const
{
    stream.SkipValue();
}

bool LuaRefAttribute::CompileValue(CompiledWords&, CompiledBytes&, InputDataStream& stream) const
{
    stream.SkipValue();
    return true;
}

void LuaRefAttribute::ApplyCompiled(CompiledCursor&, Object*, const uptr*, const u8*) const
{
}
