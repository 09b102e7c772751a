#pragma once

#include "core/Matrix.h"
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
// The context's full-screen triangle: the vertices (0, 0), (0, 2) and (2, 0), which cover the
// unit square, made through the device layer (nothing without its graphics manager). Released
// again by ReleaseGeometry.
void CreateGeometry(SceneDrawContext& context);
void ReleaseGeometry(SceneDrawContext& context);
// Two sources through one technique into the target (the device layer's back buffer when none);
// nothing without either source. Source A may be read from a sub-rectangle. The whole target is covered by the
// context's full-screen triangle, a destination rectangle by the screen quad.
void Draw2(SceneDrawContext& context, Texture* sourceA, Texture* sourceB, Texture* target, const char* technique,
           const ScreenRect* sourceRect = nullptr, const ScreenRect* destination = nullptr);

// One cube map of a blend: its texture (none adds nothing), its colour and its rotation.
struct CubeSource
{
    Texture* texture = nullptr;
    vec3 colour{0.0f, 0.0f, 0.0f};
    mat4 rotation;
};
// The four sources blended by "ImageCubeMapBlend" into every face and level of the target cube.
void BlendCubeMaps(SceneDrawContext& context, const CubeSource (&sources)[4], Texture& target);
// Every face of every level of the cube drawn through the scratch target of the level's size with
// the context's override technique, and copied into the cube.
void FilterCubeMap(SceneDrawContext& context, Texture& cube);
// One face: the unit cube seen from the face's side, then copied into the cube's level unless the
// cube itself is the bound target. Faces beyond 5 draw nothing.
void RenderCubeFace(SceneDrawContext& context, Texture& cube, u32 level, u32 face);
} // namespace ScreenPass
