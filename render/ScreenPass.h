#pragma once

#include "core/Types.h"
#include "core/Vector.h"

class SceneDrawContext;
class Texture;

// A normalised rectangle (x0, y0, x1, y1) of a texture; (0, 0, 1, 1) is the whole texture.
struct ScreenRect
{
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 1.0f;
    float y1 = 1.0f;

    // (x0 w, y0 h, w (x1 - x0), h (y1 - y0)), or (0, 0, w, h) without a rectangle.
    static vec4 ToPixels(const ScreenRect* rect, float width, float height);
    static bool IsFull(const ScreenRect& rect);
};

// A full-target draw of one source texture through a named technique: post-processing steps,
// copies, clears by image and the 2D layer's composition are all screen passes.
namespace ScreenPass
{
// Nothing without a source. Binds the target (as colour target 0, or as depth for a depth format)
// when it is not bound, sets the pixel-rectangle variables and the blend colour, applies the
// technique and draws the quad; a technique that no pack defines draws nothing, but the targets
// and variables are still set.
void Draw(const vec4& blendColour, const ScreenRect* destination, SceneDrawContext& context, Texture* source,
          Texture* target, const char* technique, const ScreenRect* sourceRect = nullptr);
} // namespace ScreenPass
