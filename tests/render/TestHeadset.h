#pragma once

#include "render/records/VRAdapter.h"

// A head-mounted display that is always on, its eyes the two halves of the panel.
class TestHeadset final : public IVRAdapter
{
public:
    bool IsActive() const override { return true; }
    void Update() override {}
    void GetRenderViewport(s32& x, s32& y, s32& width, s32& height) const override
    {
        x = y = 0;
        width = 128;
        height = 72;
    }
    void GetDisplaySize(s32& width, s32& height) const override
    {
        width = 128;
        height = 72;
    }
    float GetFieldOfView() const override { return 90.0f; }
    void GetEyeViewport(s32 eye, float& minU, float& minV, float& maxU, float& maxV) const override
    {
        minU = eye == 1 ? 0.5f : 0.0f;
        maxU = minU + 0.5f;
        minV = 0.0f;
        maxV = 1.0f;
    }
    void GetEyeOffset(s32, mat4& offset) const override { offset = mat4(); }
    void GetProjection(float, float, mat4& projection) override { projection = mat4(); }
    float GetProjectionCentreOffset(s32) const override { return 0.0f; }
    // Two different pairs, the second's v beyond the range the lookup texture keeps.
    void DistortUV(s32 eye, float u, float v, float& u0, float& v0, float& u1, float& v1) const override
    {
        u0 = u;
        v0 = eye == 1 ? -v : v;
        u1 = -u;
        v1 = 2.0f;
    }
    void GetHeadPosition(u32 position[3]) const override { position[0] = position[1] = position[2] = 0; }
};
