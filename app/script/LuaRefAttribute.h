#pragma once

#include "reflection/Attribute.h"

// The value type of a LuaRefAttribute: what the script glue reads and writes through it is the
// referenced script value itself, whatever its type.
struct LuaRef
{
};

// An attribute whose member is a 32-bit Lua registry reference (-2 for none), flagged with
// Lua::kAttrLuaRef so that the script glue pushes the referenced value and, on a write, releases
// the old reference and takes one to the new value. Nothing else reaches it: its value through
// Any is empty, it always counts as default, the data streams never write it and pass over a value
// they meet for it, and the prototype compiler skips a value given for it.
class LuaRefAttribute final : public Attribute
{
public:
    LuaRefAttribute(const char* name, u32 position);

    const std::type_info& GetValueType() const override { return typeid(LuaRef); }
    void GetValueAsAny(Any& out, const Object* object) const override;
    bool SetFromAny(Object* object, const Any& value) const override;
    bool IsDefault(const Object* object) const override;
    void WriteDefault(OutputDataStream& stream) const override;
    void WriteValue(const Object* object, OutputDataStream& stream) const override;
    void ReadDefault(InputDataStream& stream) override;
    void ReadValue(Object* object, InputDataStream& stream) const override;
    [[nodiscard]] bool CompileValue(CompiledWords& words, CompiledBytes& bytes, InputDataStream& stream) const override;
    void ApplyCompiled(CompiledCursor& cursor, Object* object, const uptr* words, const u8* bytes) const override;
};
