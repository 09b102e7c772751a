#pragma once

#include "core/Quat.h"
#include "core/Vector.h"
#include "reflection/RsRef.h"

class CameraPath;

// One evaluated pose of a camera path: the camera's position and rotation, and the four float
// channels in order: field of view (degrees), aux scale, near plane and far plane.
struct CameraPathSample
{
    vec4 position;
    quat rotation;
    float channels[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// The camera paths as the layer that loads them serves them to the cameras: the animation layer
// registers its source at start-up. Without a source no path resolves. Simulation thread.
class CameraPathSource
{
public:
    virtual ~CameraPathSource() = default;

    // The loaded path. With wait, blocks while its load is pending; null for no handle, a load
    // that failed, or (without wait) one still on its way.
    virtual const CameraPath* Resolve(RsRef<CameraPath> path, bool wait) = 0;
    virtual u32 GetFrameCount(const CameraPath& path) const = 0;
    // Seconds from the first frame to the last.
    virtual float GetDuration(const CameraPath& path) const = 0;
    virtual CameraPathSample Sample(const CameraPath& path, float time) const = 0;
    // Asks for the path to be loaded without waiting, at the urgency of level 0 to 4.
    virtual void Prefetch(RsRef<CameraPath> path, u32 level) = 0;
    // Whether the path's load is still on its way (asked for and neither done nor failed).
    virtual bool IsLoading(RsRef<CameraPath> path) = 0;

    static void Set(CameraPathSource* source);
    static CameraPathSource* Get();
};
