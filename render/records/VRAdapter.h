#pragma once

#include "core/Matrix.h"
#include "core/Types.h"

// The program's view of a stereo head-mounted display. Code that needs a screen size, a field of
// view or a projection asks the holder's adapter first and uses its answers only while it is
// active; a null adapter counts as inactive.
class IVRAdapter
{
public:
    virtual ~IVRAdapter() = default;
    virtual bool IsActive() const = 0;
    virtual void Update() = 0;
    virtual void GetRenderViewport(s32& x, s32& y, s32& width, s32& height) const = 0;
    virtual void GetDisplaySize(s32& width, s32& height) const = 0;
    virtual float GetFieldOfView() const = 0;
    // Normalised corners of an eye's half; nothing is written for an eye other than 0 or 1.
    virtual void GetEyeViewport(s32 eye, float& minU, float& minV, float& maxU, float& maxV) const = 0;
    virtual void GetEyeOffset(s32 eye, mat4& offset) const = 0;
    virtual void GetProjection(float nearZ, float farZ, mat4& projection) = 0;
    virtual float GetProjectionCentreOffset(s32 eye) const = 0;
    virtual void DistortUV(s32 eye, float u, float v, float& u0, float& v0, float& u1, float& v1) const = 0;
    virtual void GetHeadPosition(u32 position[3]) const = 0;
};

// The adapter the program ships: never active, answering with the fixed values of a 1280 x 800
// two-eye panel.
class NullVRAdapter final : public IVRAdapter
{
public:
    bool IsActive() const override { return m_active != 0; }
    void Update() override {}
    void GetRenderViewport(s32& x, s32& y, s32& width, s32& height) const override;
    void GetDisplaySize(s32& width, s32& height) const override;
    float GetFieldOfView() const override { return 120.0f; }
    void GetEyeViewport(s32 eye, float& minU, float& minV, float& maxU, float& maxV) const override;
    void GetEyeOffset(s32 eye, mat4& offset) const override;
    // Computed for the planes of the first call and returned unchanged afterwards.
    void GetProjection(float nearZ, float farZ, mat4& projection) override;
    float GetProjectionCentreOffset(s32 eye) const override { return eye == 1 ? -0.5f : 0.5f; }
    void DistortUV(s32 eye, float u, float v, float& u0, float& v0, float& u1, float& v1) const override;
    void GetHeadPosition(u32 position[3]) const override;

private:
    u8 m_active = 0;
    bool m_projectionMade = false;
    mat4 m_projection;
};

// The process-wide holder of the active adapter (null until the application makes it).
namespace VRAdapterHolder
{
IVRAdapter* Get();
void Set(IVRAdapter* adapter);
// The adapter when one is held and active, else null.
IVRAdapter* Active();
} // namespace VRAdapterHolder
