#pragma once

#include "input/camera/CameraPathSource.h"
#include "resources/RsMungeParams.h"

class AnimStreamReader;
class AnimStreamWriter;
class SkeletalAnimation;

// A recorded camera move: a one-joint clip whose joint carries the camera's position and rotation
// and whose first four float channels carry the lens values, and the number of 1/30 s frames of
// the move. Stored as the frame count (32-bit) and then the clip in its stored form.
class CameraPath final
{
public:
    CameraPath() = default;
    CameraPath(const CameraPath&) = delete;
    CameraPath& operator=(const CameraPath&) = delete;
    ~CameraPath() { Destroy(); }

    // Reads the frame count and the clip; the compressed clip takes over `data` (tag "Cutscene")
    // on success. A bad stream logs one line naming `what` and leaves this path empty and the block
    // the caller's.
    [[nodiscard]] bool Read(AnimStreamReader& header, u8* data, u32 dataSize, const char* what);
    // In the writers' byte order: swapped ones serve the big-endian targets.
    void Write(AnimStreamWriter& header, AnimStreamWriter& data) const;
    void Destroy();
    // Whether a build target stores its files big-endian (the targets 1, 2 and 3).
    static bool IsBigEndianTarget(u32 target) { return target >= 1 && target <= 3; }

    // Joint 0's position and rotation (no scale) and the first four float channels at the time.
    CameraPathSample Sample(float time) const;
    // Asks the resource layer for the path at the level's priority (10, 100, 500, 1000, 3 for 0
    // to 4) without waiting. A path already in use is asked again only above level 1, or above
    // level 0 while its load runs in the background.
    static void Prefetch(RsRef<CameraPath> path, u32 level);

    // Takes over the clip (tests and tools build paths in memory).
    void SetAnimation(SkeletalAnimation* animation, u32 frameCount);
    const SkeletalAnimation* GetAnimation() const { return m_animation; }
    u32 GetFrameCount() const { return m_frameCount; }
    u32 GetDataSize() const { return m_dataSize; }

private:
    SkeletalAnimation* m_animation = nullptr;
    u32 m_dataSize = 0;
    u32 m_frameCount = 0;
};

// The tolerances with which a camera path is compressed from its source.
class CameraPathCompressionParams final : public RsMungeParams
{
    QUILL_RTTI(CameraPathCompressionParams)
public:
    float PositionTolerance = 0.0005f;
    float RotationTolerance = 0.001f;
    float ScaleTolerance = 0.001f;

    static void DeclareAttributes(AttributeArray& list);
};

// The animation layer's camera paths for the cameras: handles resolve through the resource layer.
class AnimCameraPathSource final : public CameraPathSource
{
public:
    const CameraPath* Resolve(RsRef<CameraPath> path, bool wait) override;
    u32 GetFrameCount(const CameraPath& path) const override { return path.GetFrameCount(); }
    float GetDuration(const CameraPath& path) const override;
    CameraPathSample Sample(const CameraPath& path, float time) const override { return path.Sample(time); }
    void Prefetch(RsRef<CameraPath> path, u32 level) override { CameraPath::Prefetch(path, level); }
    bool IsLoading(RsRef<CameraPath> path) override;
};
