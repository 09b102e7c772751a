/*
 * Converts resource handles to name references and back through one process-wide pair of hooks,
 * which SetHooks replaces together.
 */
#include "reflection/RsRef.h"

#include "core/String.h"
#include "reflection/DataStream.h"

namespace
{
RsHandle::Hooks s_handleHooks;
} // namespace

void RsHandle::SetHooks(const Hooks& hooks)
{
    s_handleHooks = hooks;
}

const RsHandle::Hooks& RsHandle::GetHooks()
{
    return s_handleHooks;
}

void RsHandle::Write(OutputDataStream& stream, RsHandle handle)
{
    const char* name = nullptr;
    if (handle.IsValid() && s_handleHooks.getName != nullptr)
        name = s_handleHooks.getName(handle.m_word);
    stream.WriteReference(name != nullptr ? name : "");
}

void RsHandle::Read(InputDataStream& stream, RsHandle& handle, const std::type_info& resourceType)
{
    handle = RsHandle();
    if (stream.ReadNull())
        return;
    String name(MemoryTag::String);
    // In the text stream a failed ReadReference passes over nothing but blanks and comments, so
    // ReadString still finds the whole name.
    if (!stream.ReadReference(name))
        stream.ReadString(name);
    if (name.IsEmpty() || s_handleHooks.lookup == nullptr)
        return;
    handle = RsHandle(s_handleHooks.lookup(name.CStr(), resourceType));
}
