#include "reflection/RsRef.h"

#include "core/String.h"
#include "reflection/DataStream.h"

namespace
{
RsHandle::Hooks s_hooks;
} // namespace

void RsHandle::SetHooks(const Hooks& hooks)
{
    s_hooks = hooks;
}

const RsHandle::Hooks& RsHandle::GetHooks()
{
    return s_hooks;
}

void RsHandle::Write(OutputDataStream& stream, RsHandle handle)
{
    const char* name = nullptr;
    if (handle.IsValid() && s_hooks.getName != nullptr)
        name = s_hooks.getName(handle.m_word);
    stream.WriteReference(name != nullptr ? name : "");
}

void RsHandle::Read(InputDataStream& stream, RsHandle& handle, const std::type_info& resourceType)
{
    handle = RsHandle();
    if (stream.ReadNull())
        return;
    String name(MemoryTag::String);
    if (!stream.ReadReference(name))
        stream.ReadString(name);
    if (name.IsEmpty() || s_hooks.lookup == nullptr)
        return;
    handle = RsHandle(s_hooks.lookup(name.CStr(), resourceType));
}
