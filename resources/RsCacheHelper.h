#pragma once

#include "core/Types.h"

class EndianFile;
struct RsTypeDescriptor;

// Through it binary munged data names other resources: a reference is stored as the resource's
// name (a u32 length counting the terminating zero, then the name and its zero) and looked up
// again when read. It carries the row being constructed or written.
class RsCacheHelper
{
public:
    static constexpr u32 kNoRow = 0xFFFFFFFFu;

    explicit RsCacheHelper(u32 row = kNoRow) : m_row(row) {}

    u32 GetRow() const { return m_row; }

    // The name the handle goes by (RsHandle's naming hook), or the empty name (length 1 and its zero)
    // for a handle without a resource.
    static void WriteRef(u32 handle, EndianFile& stream);
    // -16 for an empty name or a failed read; else the name looked up among resources of the
    // type. At most 259 characters of the name are kept.
    static u32 ReadRef(const RsTypeDescriptor* descriptor, EndianFile& stream);

private:
    u32 m_row;
};
