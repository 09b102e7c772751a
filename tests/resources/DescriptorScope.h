#pragma once

#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_DescriptorRegistry.h"

// The resource type registry is process-wide. A test that registers types of its own holds one
// of these, made before its registrations: it registers the built-in types, notes how many types
// are numbered, and forgets every later one when it goes, so the test's types neither outlive it
// nor use up the 255 type numbers of the tests that follow.
class DescriptorScope final
{
public:
    DescriptorScope()
    {
        Rs_RegisterBuiltinTypes();
        m_count = Rs_DescriptorRegistry::GetCount();
    }
    ~DescriptorScope() { Rs_DescriptorRegistry::ForgetFrom(m_count); }
    DescriptorScope(const DescriptorScope&) = delete;
    DescriptorScope& operator=(const DescriptorScope&) = delete;

private:
    u32 m_count = 0;
};
