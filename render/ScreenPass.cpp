/*
 * Draws textures across a render target and filters cube maps, with all state held in the
 * SceneDrawContext. A 2D pass binds its target if it isn't bound yet, fills the shader variables
 * through rows found by name, applies the technique and draws; afterwards it takes its textures
 * off again, while the variables stay set. For cube maps, the blend fills its variables and names
 * an override technique, the filter walks levels and faces, and the face step draws and copies.
 * Until CreateGeometry has made the triangle, Draw2 falls back to the screen quad.
 */
#include "render/ScreenPass.h"

#include "render/RenderDevice.h"
#include "render/SceneDrawContext.h"
#include "render/records/Mesh.h"
#include "render/records/Texture.h"
#include "render/records/VertexBuffer.h"

namespace
{
// Each initialiser looks its variable up by name, so constructing the struct does all the lookups.
// Index i of the three arrays must mean the same cube source, 0 to 3 for A to D.
struct ScreenPassRows
{
    s32 sourceRect = SceneDrawContext::Row("g_vSourceAPixelRect");
    s32 sourceToTexel = SceneDrawContext::Row("g_vSourceAPixelToTexel");
    s32 destRect = SceneDrawContext::Row("g_vDestPixelRect");
    s32 destToTexel = SceneDrawContext::Row("g_vDestPixelToTexel");
    s32 blend = SceneDrawContext::Row("g_vImageBlendColor");
    s32 sourceA = SceneDrawContext::Row("g_txSourceA");
    s32 sourceAPoint = SceneDrawContext::Row("g_txSourceAPoint");
    s32 sourceBRect = SceneDrawContext::Row("g_vSourceBPixelRect");
    s32 sourceBToTexel = SceneDrawContext::Row("g_vSourceBPixelToTexel");
    s32 sourceB = SceneDrawContext::Row("g_txSourceB");
    s32 cubes[4] = {SceneDrawContext::Row("g_txSourceACubemap"), SceneDrawContext::Row("g_txSourceBCubemap"),
                    SceneDrawContext::Row("g_txSourceCCubemap"), SceneDrawContext::Row("g_txSourceDCubemap")};
    s32 cubeColours[4] = {
        SceneDrawContext::Row("g_vSourceACubemapColor"), SceneDrawContext::Row("g_vSourceBCubemapColor"),
        SceneDrawContext::Row("g_vSourceCCubemapColor"), SceneDrawContext::Row("g_vSourceDCubemapColor")};
    s32 cubeRotations[4] = {
        SceneDrawContext::Row("g_mSourceACubemapRotation"), SceneDrawContext::Row("g_mSourceBCubemapRotation"),
        SceneDrawContext::Row("g_mSourceCCubemapRotation"), SceneDrawContext::Row("g_mSourceDCubemapRotation")};
    s32 camWorldToProject = SceneDrawContext::Row("g_mCamWorldToProject");
};

// The function-local static is built on the first call, so the lookups run once, when a pass first
// needs them.
const ScreenPassRows& ScreenPassRowTable()
{
    static const ScreenPassRows s_rows;
    return s_rows;
}

// The pixel-to-texel scale: 1280 x 720 gives about (0.00078, 0.00139, 0, 0). An empty side gives 0
// instead of a division by zero.
vec4 Reciprocal(float width, float height)
{
    return vec4{width > 0.0f ? 1.0f / width : 0.0f, height > 0.0f ? 1.0f / height : 0.0f, 0.0f, 0.0f};
}

// The pixel-rectangle variables of source A and of the destination.
void SetRectangles(SceneDrawContext& context, const Texture& source, const ScreenRect* sourceRect,
                   const Texture& target, const ScreenRect* destination)
{
    const ScreenPassRows& rows = ScreenPassRowTable();
    context.SetVector(rows.sourceRect, ScreenRect::ToPixels(sourceRect, source.width, source.height));
    context.SetVector(rows.sourceToTexel, Reciprocal(source.width, source.height));
    context.SetVector(rows.destRect, ScreenRect::ToPixels(destination, target.width, target.height));
    context.SetVector(rows.destToTexel, Reciprocal(target.width, target.height));
}
} // namespace

// The last two components are a size, not the far corner: the rectangle (0.25, 0.5, 0.75, 1) of a
// 1280 x 720 texture gives (320, 360, 640, 360).
vec4 ScreenRect::ToPixels(const ScreenRect* rect, float width, float height)
{
    if (!rect)
        return vec4{0.0f, 0.0f, width, height};
    return vec4{rect->x0 * width, rect->y0 * height, width * (rect->x1 - rect->x0), height * (rect->y1 - rect->y0)};
}

// Compares exactly, so a computed rectangle that ends a rounding error short of 1 counts as
// partial.
bool ScreenRect::IsFull(const ScreenRect& rect)
{
    return rect.x0 == 0.0f && rect.y0 == 0.0f && rect.x1 == 1.0f && rect.y1 == 1.0f;
}

void ScreenPass::Draw(const vec4& blendColour, const ScreenRect* destination, SceneDrawContext& context,
                      Texture* source, Texture* target, const char* technique, const ScreenRect* sourceRect)
{
    if (!source || !target)
        return;
    const ScreenPassRows& rows = ScreenPassRowTable();
    // A depth-format target is compared with the bound depth, another format with colour target 0;
    // repeated draws into one target skip the bind.
    if (Texture::IsDepthFormat(target->format))
    {
        if (context.BoundDepth() != target)
            context.BindTarget(target, target);
    }
    else if (context.BoundColour(0) != target)
        context.BindTarget(target, nullptr);

    SetRectangles(context, *source, sourceRect, *target, destination);
    context.SetVector(rows.blend, blendColour);
    context.SetTexture(rows.sourceA, source);
    context.SetTexture(rows.sourceAPoint, source);
    if (context.ApplyTechnique(technique))
        context.DrawScreenQuad(!destination || ScreenRect::IsFull(*destination));
    // Done even when the technique failed: a later pass may render into this texture, which
    // conflicts with it still being bound as an input.
    context.SetTexture(rows.sourceA, nullptr);
    context.SetTexture(rows.sourceAPoint, nullptr);
}

void ScreenPass::CreateGeometry(SceneDrawContext& context)
{
    RenderDevice& device = RenderDevice::Get();
    // A reference into the context, so the assignment below stores the buffer there. An existing
    // triangle ends the call, so a second call can't lose the first buffer.
    VertexBufferDesc*& triangle = context.ScreenTriangle();
    if (!device.HasManager() || triangle)
        return;
    // Three x, y pairs. The long edge runs along x + y = 2 and touches the unit square just at (1,
    // 1), so one triangle covers the square without a diagonal seam.
    static const float kCorners[6] = {0.0f, 0.0f, 0.0f, 2.0f, 2.0f, 0.0f};
    VertexBufferDescription description;
    description.vertexType = kVERTTYPE_Position2D;
    description.count = 3;
    description.kind = VertexBuffer::kStatic;
    description.data = kCorners;
    triangle = device.CreateVertexBuffer(MemoryTag::Mesh, description);
}

void ScreenPass::ReleaseGeometry(SceneDrawContext& context)
{
    VertexBufferDesc*& triangle = context.ScreenTriangle();
    if (triangle)
        RenderDevice::Get().DestroyVertexBuffer(triangle);
    // Null again, so a second release does nothing and CreateGeometry can build a new triangle.
    triangle = nullptr;
}

void ScreenPass::Draw2(SceneDrawContext& context, Texture* sourceA, Texture* sourceB, Texture* target,
                       const char* technique, const ScreenRect* sourceRect, const ScreenRect* destination)
{
    if (!sourceA || !sourceB)
        return;
    if (!target)
        target = RenderDevice::Get().BackBuffer();
    if (!target)
        return;
    const ScreenPassRows& rows = ScreenPassRowTable();
    if (context.BoundColour(0) != target)
        context.BindTarget(target, nullptr);
    SetRectangles(context, *sourceA, sourceRect, *target, destination);
    // Source B is read whole, whatever sourceRect says. Unlike Draw, this pass leaves the blend
    // colour as the context has it.
    context.SetVector(rows.sourceBRect, ScreenRect::ToPixels(nullptr, sourceB->width, sourceB->height));
    context.SetVector(rows.sourceBToTexel, Reciprocal(sourceB->width, sourceB->height));
    context.SetTexture(rows.sourceA, sourceA);
    context.SetTexture(rows.sourceAPoint, sourceA);
    context.SetTexture(rows.sourceB, sourceB);
    const VertexBufferDesc* triangle = context.ScreenTriangle();
    const bool whole = !destination || ScreenRect::IsFull(*destination);
    if (context.ApplyTechnique(technique))
    {
        // The triangle needs its buffer, a destination that is the whole target and a vertex
        // declaration; if one is missing, the screen quad draws instead.
        const VertexDeclaration* declaration =
            triangle && whole ? RenderDevice::Get().GetStandardVertexDeclaration(kVERTTYPE_Position2D) : nullptr;
        if (declaration)
            context.DrawTriangleList(*triangle, declaration, 0, 1);
        else
            context.DrawScreenQuad(whole);
    }
    context.SetTexture(rows.sourceA, nullptr);
    context.SetTexture(rows.sourceAPoint, nullptr);
    context.SetTexture(rows.sourceB, nullptr);
}

void ScreenPass::BlendCubeMaps(SceneDrawContext& context, const CubeSource (&sources)[4], Texture& target)
{
    const ScreenPassRows& rows = ScreenPassRowTable();
    for (u32 i = 0; i < 4; ++i)
    {
        const CubeSource& source = sources[i];
        // A source without a texture gets black, and its null texture replaces whatever an earlier
        // blend left in that slot.
        const vec3 colour = source.texture ? source.colour : vec3(0.0f, 0.0f, 0.0f);
        context.SetTexture(rows.cubes[i], source.texture);
        context.SetVector(rows.cubeColours[i], vec4{colour.x, colour.y, colour.z, 0.0f});
        context.SetMatrix(rows.cubeRotations[i], source.rotation);
    }
    // FilterCubeMap draws with the context's override, so the technique is swapped in for that
    // call and the caller's own put back after it.
    const char* previous = context.techniqueOverride;
    context.techniqueOverride = "ImageCubeMapBlend";
    FilterCubeMap(context, target);
    context.techniqueOverride = previous;
}

void ScreenPass::FilterCubeMap(SceneDrawContext& context, Texture& cube)
{
    RenderDevice& device = RenderDevice::Get();
    if (!device.HasManager())
        return;
    context.BindTarget(context.BoundColour(0), nullptr);
    for (u32 level = 0; level < cube.mipCount; ++level)
        for (u32 face = 0; face < 6; ++face)
        {
            // The scratch target depends on the level and not on the face, so each face has to be
            // copied out before the next is drawn. A cube with 8 levels takes 48 rounds.
            context.BindTarget(device.GetScratchTarget(&cube, level), nullptr);
            RenderCubeFace(context, cube, level, face);
        }
}

void ScreenPass::RenderCubeFace(SceneDrawContext& context, Texture& cube, u32 level, u32 face)
{
    struct FaceCamera
    {
        vec3 eye;
        vec3 up;
    };
    // Each eye sits one unit from the origin and looks at it. The two faces seen along y take a z
    // axis as up, since a y axis would be parallel to the view direction.
    static const FaceCamera kFaces[6] = {
        {vec3(-1.0f, 0.0f, 0.0f), vec3(0.0f, 1.0f, 0.0f)}, {vec3(1.0f, 0.0f, 0.0f), vec3(0.0f, 1.0f, 0.0f)},
        {vec3(0.0f, 1.0f, 0.0f), vec3(0.0f, 0.0f, -1.0f)}, {vec3(0.0f, -1.0f, 0.0f), vec3(0.0f, 0.0f, 1.0f)},
        {vec3(0.0f, 0.0f, 1.0f), vec3(0.0f, 1.0f, 0.0f)},  {vec3(0.0f, 0.0f, -1.0f), vec3(0.0f, 1.0f, 0.0f)}};
    if (face >= 6)
        return;
    context.SetMatrix(ScreenPassRowTable().camWorldToProject,
                      mat4::LookAt(kFaces[face].eye, vec3(0.0f, 0.0f, 0.0f), kFaces[face].up));
    const Mesh* unitCube = RenderDevice::Get().GetUnitCube();
    // The override technique draws the cube's subsets.
    if (unitCube && context.techniqueOverride)
        for (const MeshSubset* subset : unitCube->Subsets())
            (void)context.DrawSubset(*subset, context.techniqueOverride);
    // With the cube itself bound, the draw has already gone into it and there is nothing to copy.
    if (context.BoundColour(0) != &cube)
        context.CopyToCubeFace(cube, face, level);
}
