#include "render/ScreenPass.h"

#include "render/SceneDrawContext.h"
#include "render/device_d3d9/Texture.h"

namespace
{
struct ScreenPassRows
{
    s32 sourceRect = SceneDrawContext::Row("g_vSourceAPixelRect");
    s32 sourceToTexel = SceneDrawContext::Row("g_vSourceAPixelToTexel");
    s32 destRect = SceneDrawContext::Row("g_vDestPixelRect");
    s32 destToTexel = SceneDrawContext::Row("g_vDestPixelToTexel");
    s32 blend = SceneDrawContext::Row("g_vImageBlendColor");
    s32 sourceA = SceneDrawContext::Row("g_txSourceA");
    s32 sourceAPoint = SceneDrawContext::Row("g_txSourceAPoint");
};

const ScreenPassRows& ScreenPassRowTable()
{
    static const ScreenPassRows s_rows;
    return s_rows;
}

vec4 Reciprocal(float width, float height)
{
    return vec4{width > 0.0f ? 1.0f / width : 0.0f, height > 0.0f ? 1.0f / height : 0.0f, 0.0f, 0.0f};
}
} // namespace

vec4 ScreenRect::ToPixels(const ScreenRect* rect, float width, float height)
{
    if (!rect)
        return vec4{0.0f, 0.0f, width, height};
    return vec4{rect->x0 * width, rect->y0 * height, width * (rect->x1 - rect->x0), height * (rect->y1 - rect->y0)};
}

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
    if (Texture::IsDepthFormat(target->format))
    {
        if (context.BoundDepth() != target)
            context.BindTarget(target, target);
    }
    else if (context.BoundColour(0) != target)
        context.BindTarget(target, nullptr);

    context.SetVector(rows.sourceRect, ScreenRect::ToPixels(sourceRect, source->width, source->height));
    context.SetVector(rows.sourceToTexel, Reciprocal(source->width, source->height));
    context.SetVector(rows.destRect, ScreenRect::ToPixels(destination, target->width, target->height));
    context.SetVector(rows.destToTexel, Reciprocal(target->width, target->height));
    context.SetVector(rows.blend, blendColour);
    context.SetTexture(rows.sourceA, source);
    context.SetTexture(rows.sourceAPoint, source);
    if (context.ApplyTechnique(technique))
        context.DrawScreenQuad();
    context.SetTexture(rows.sourceA, nullptr);
    context.SetTexture(rows.sourceAPoint, nullptr);
}
