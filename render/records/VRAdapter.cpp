/*
 * Supplies the fixed display, eye and lens figures of the null adapter, and holds the process-wide
 * adapter pointer. The holder does not own the adapter, so whoever sets it must keep it alive
 * while others may use it.
 */
#include "render/records/VRAdapter.h"

#include <atomic>

namespace
{
std::atomic<IVRAdapter*> s_heldAdapter{nullptr};
} // namespace

void NullVRAdapter::GetRenderViewport(s32& x, s32& y, s32& width, s32& height) const
{
    x = 0;
    y = 0;
    width = 1280;
    height = 800;
}

void NullVRAdapter::GetDisplaySize(s32& width, s32& height) const
{
    width = 1920;
    height = 1200;
}

void NullVRAdapter::GetEyeViewport(s32 eye, float& minU, float& minV, float& maxU, float& maxV) const
{
    if (eye != 0 && eye != 1)
        return;
    minU = eye == 0 ? 0.0f : 0.5f;
    minV = 0.0f;
    maxU = eye == 0 ? 0.5f : 1.0f;
    maxV = 1.0f;
}

void NullVRAdapter::GetEyeOffset(s32 eye, mat4& offset) const
{
    if (eye != 0 && eye != 1)
        return;
    offset = mat4::Identity();
    offset.m[3][0] = eye == 0 ? 0.032f : -0.032f;
}

void NullVRAdapter::GetProjection(float nearZ, float farZ, mat4& projection)
{
    if (!m_projectionMade)
    {
        m_projection = mat4::Perspective(125.5f, 1.25f, nearZ, farZ);
        m_projectionMade = true;
    }
    projection = m_projection;
}

void NullVRAdapter::DistortUV(s32 eye, float u, float v, float& u0, float& v0, float& u1, float& v1) const
{
    const float cx = eye == 0 ? 0.396f : (eye == 1 ? 0.604f : 0.5f);
    const float cy = 0.5f;
    const float dx = (u - cx) * 2.0f;
    const float dy = (v - cy) * 2.0f;
    const float r2 = dx * dx + dy * dy;
    // For eye 0 at u 0.896, v 0.5: dx is 1, r2 is 1, scale is 1.45 and u0 is 1.121, so results can
    // leave the 0 to 1 range.
    const float scale = 1.0f + 0.22f * r2 + 0.23f * r2 * r2 + 0.0f * r2 * r2 * r2;
    u0 = u1 = cx + dx * scale * 0.5f;
    v0 = v1 = cy + dy * scale * 0.5f;
}

void NullVRAdapter::GetHeadPosition(u32 position[3]) const
{
    position[0] = position[1] = position[2] = 0;
}

namespace VRAdapterHolder
{
IVRAdapter* Get()
{
    return s_heldAdapter.load(std::memory_order_acquire);
}

void Set(IVRAdapter* adapter)
{
    // Pairs with the acquire in Get: a thread that sees the pointer also sees the adapter fully
    // built.
    s_heldAdapter.store(adapter, std::memory_order_release);
}

IVRAdapter* Active()
{
    // Read once, so the adapter tested is the one returned even if Set runs in between.
    IVRAdapter* adapter = Get();
    return adapter && adapter->IsActive() ? adapter : nullptr;
}
} // namespace VRAdapterHolder
