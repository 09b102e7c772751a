/*
 * Turns the frame's post settings, exposure and screen fade into shader variables.
 * SetPostConstants finds the rows through PostRows, derives each value and writes it through the
 * draw context. It takes the colour matrix from ColourControlsMatrix and the noise and vignette
 * textures from LoadedOrAsk, putting a plain texture in place of a null answer.
 */
#include "render/PostProcess.h"

#include "core/MathUtil.h"
#include "core/Matrix.h"
#include "core/Quat.h"
#include "core/Random.h"
#include "render/RenderResourceCache.h"
#include "render/RenderSettings.h"
#include "render/SceneDrawContext.h"
#include "render/SceneFrame.h"
#include "render/records/DeviceRsManager.h"
#include "render/records/Texture.h"

#include <algorithm>
#include <cmath>

namespace
{
struct PostConstantRows
{
    s32 wizardIntensity = SceneDrawContext::Row("g_fWizardAbilityIntensity");
    s32 expOverWhite = SceneDrawContext::Row("g_fExpOverWhitePoint");
    s32 bloomCutoff = SceneDrawContext::Row("g_fBloomCutoff");
    s32 bloomStrength = SceneDrawContext::Row("g_fBloomStrength");
    s32 bloomColour = SceneDrawContext::Row("g_vBloomColor");
    s32 directToBloom = SceneDrawContext::Row("g_fDirectToBloomStrength");
    s32 colourControls = SceneDrawContext::Row("g_vColorControls");
    s32 colourScale = SceneDrawContext::Row("g_vColorScale");
    s32 colourMatrix = SceneDrawContext::Row("g_mColorControls");
    s32 colourRange = SceneDrawContext::Row("g_vColorControlsRange");
    s32 filmic1 = SceneDrawContext::Row("g_vFilmicParams1");
    s32 filmic2 = SceneDrawContext::Row("g_vFilmicParams2");
    s32 filmic3 = SceneDrawContext::Row("g_vFilmicParams3");
    s32 radialBlur = SceneDrawContext::Row("g_vRadialBlurParams");
    s32 noise = SceneDrawContext::Row("g_txPostNoise");
    s32 vignette = SceneDrawContext::Row("g_txPostVignette");
    s32 noiseTiling = SceneDrawContext::Row("g_vPostNoiseTiling");
    s32 fxaaFrame = SceneDrawContext::Row("g_vFXAAConsoleRcpFrameOpt");
    s32 fxaaFrame2 = SceneDrawContext::Row("g_vFXAAConsoleRcpFrameOpt2");
    s32 fxaa360Frame2 = SceneDrawContext::Row("g_vFXAAConsole360RcpFrameOpt2");
    s32 fxaaSubpix = SceneDrawContext::Row("g_fFXAAQualitySubpix");
    s32 fxaaEdge = SceneDrawContext::Row("g_fFXAAQualityEdgeThreshold");
    s32 fxaaEdgeMin = SceneDrawContext::Row("g_fFXAAQualityEdgeThresholdMin");
    s32 fxaaSharpness = SceneDrawContext::Row("g_fFXAAConsoleEdgeSharpness");
    s32 fxaaConsoleEdge = SceneDrawContext::Row("g_fFXAAConsoleEdgeThreshold");
    s32 fxaaConsoleEdgeMin = SceneDrawContext::Row("g_fFXAAConsoleEdgeThresholdMin");
};

// The names are looked up once, at the first call, not at program start.
const PostConstantRows& PostRows()
{
    static const PostConstantRows s_rows;
    return s_rows;
}

mat4 Diagonal(float x, float y, float z, float w)
{
    mat4 m;
    m.m[0][0] = x;
    m.m[1][1] = y;
    m.m[2][2] = z;
    m.m[3][3] = w;
    return m;
}

// The translation by (t, t, t) for row vectors.
mat4 Offset(float t)
{
    // Only the last row is written, so this relies on a default mat4 being the identity.
    mat4 m;
    m.SetRow(3, vec3(t, t, t), 1.0f);
    return m;
}

// For a rotation the transpose is the inverse, which ColourControlsMatrix uses to turn the colours
// back.
mat4 Transposed(const mat4& a)
{
    mat4 t;
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            t.m[r][c] = a.m[c][r];
    return t;
}

} // namespace

Texture* PostProcess::LoadedOrAsk(const RsRef<Texture>& handle)
{
    if (!handle.IsValid())
        return nullptr;
    // The request goes out on every call, loaded or not, so callers must be ready for null until
    // the texture is in.
    RenderResource::Prefetch(handle.GetWord(), 1);
    return static_cast<Texture*>(RenderResource::ResolveLoaded(handle.GetWord()));
}

mat4 PostProcess::ColourControlsMatrix(float saturation, float contrast, float brightness)
{
    // The saturation scales colour perpendicular to the grey axis: the luminance weights make
    // grey the direction l, which R turns onto z, where diag(s, s, 1, 1) scales the rest.
    const vec3 l = vec3::GetNormalized(vec3(0.3f, 0.59f, 0.11f));
    const vec3 z(0.0f, 0.0f, 1.0f);
    // The clamp keeps a rounding error from taking the dot product outside acos's domain. The
    // angle is in degrees, here about 80.6.
    const float angle = std::acos(std::clamp(Dot(l, z), -1.0f, 1.0f)) * kRadToDeg;
    const mat4 rotation = quat::ToMatrix(quat::FromAxisAngle(vec3::GetNormalized(vec3::Cross(l, z)), angle));
    // Saturation 0 gives s = 1 and leaves colours alone; -1 or less gives 0, which turns every
    // colour grey.
    const float s = std::max(saturation + 1.0f, 0.0f);
    const mat4 weights = Diagonal(0.3f, 0.59f, 0.11f, 1.0f);
    const mat4 unweights = Diagonal(1.0f / 0.3f, 1.0f / 0.59f, 1.0f / 0.11f, 1.0f);
    // With row vectors the leftmost factor acts first: weight, turn, scale, turn back, unweight. A
    // grey (g, g, g) becomes g times the weights, lands on z, is not scaled there and comes back
    // as (g, g, g).
    const mat4 saturate = weights * rotation * Diagonal(s, s, 1.0f, 1.0f) * Transposed(rotation) * unweights;
    // Shifting by -0.5 and back makes 0.5 the fixed point of the contrast: at contrast 2, 0.75
    // goes to 0.25, 0.5 and then 1.0. Brightness comes last, so contrast does not scale it.
    return saturate * Offset(-0.5f) * Diagonal(contrast, contrast, contrast, 1.0f) * Offset(0.5f) * Offset(brightness);
}

void PostProcess::SetPostConstants(const SceneFrame& frame, SceneDrawContext& context)
{
    const PostConstantRows& rows = PostRows();
    const PostSettings& p = frame.post;
    const float e = frame.renderView.exposure;
    // The curve depends on the fade's direction: level 0.25 gives 0.5 while fading out but about
    // 0.165 otherwise. Levels 0 and 1 stay 0 and 1 both ways.
    const float q = std::pow(m_fade.Level(), m_fade.IsFadingOut() ? 0.5f : 1.3f);
    const float a = std::max(e, 0.7f);
    // The factor is 1 / 0.7, so b takes over where a stops at its floor: exposure 0.35 gives a =
    // 0.7 and b = 0.5, and 1.4 gives a = 1.4 and b = 1. For exposures from 0 up, a * b is the
    // exposure.
    const float b = std::clamp(e * 1.4285715f, 0.0f, 1.0f);

    context.SetFloat(rows.wizardIntensity, p.WizardAbilityIntensity);
    // The floor keeps the division below away from zero.
    const float white = std::max(p.WhitePoint, 0.00001f);
    context.SetFloat(rows.expOverWhite, p.Exposure * a / white);
    context.SetFloat(rows.bloomCutoff, -p.BloomRangeDelta.x * white);
    context.SetFloat(rows.bloomStrength, p.BloomStrengthDelta);
    context.SetVector(rows.bloomColour, p.BloomColorMask);
    context.SetFloat(rows.directToBloom, 1.0f - q);
    context.SetVector(rows.colourControls, vec4{p.PostNoiseIntensity, p.Saturation, p.Brightness, p.Contrast});
    // At q = 1 the scale is 0, so a full fade takes the whole colour scale to zero.
    const float scale = p.PostIntensity * (1.0f - q) * b;
    context.SetVector(rows.colourScale, vec4{p.PostColor.x * scale, p.PostColor.y * scale, p.PostColor.z * scale, 0.0f});
    context.SetMatrix(rows.colourMatrix, ColourControlsMatrix(p.Saturation, p.Contrast, p.Brightness));
    // The range that 0..1 keeps after the brightness is added: 0.2 gives 0.2 to 1, and -0.2 gives
    // 0 to 0.8.
    context.SetVector(rows.colourRange,
                      vec4{std::max(p.Brightness, 0.0f), std::min(p.Brightness + 1.0f, 1.0f), 0.0f, 0.0f});

    const float shoulder = p.FilmicShoulderStrength;
    const float linear = p.FilmicLinearStrength;
    const float angle = p.FilmicLinearAngle;
    const float toe = p.FilmicToeStrength;
    const float numerator = p.FilmicToeNumerator;
    const float denominator = p.FilmicToeDenominator;
    // Subtracting numerator / denominator makes the curve 0 at x = 0, given a non-zero toe
    // strength and denominator.
    const auto filmic = [&](float x)
    {
        return (x * (shoulder * x + angle * linear) + toe * numerator) / (x * (shoulder * x + linear) + toe * denominator) -
               numerator / denominator;
    };
    const float whiteScale = filmic(p.FilmicWhitePoint);
    // The curve is split into coefficients: filmic1 holds those of the dividend N, filmic2 those
    // of the divisor D, and N / D * filmic3.x + filmic3.y equals filmic(x) / whiteScale, which is
    // 1 at the filmic white point.
    context.SetVector(rows.filmic1, vec4{shoulder, angle * linear, toe * numerator, 0.0f});
    context.SetVector(rows.filmic2, vec4{shoulder, linear, toe * denominator, 0.0f});
    context.SetVector(rows.filmic3, vec4{1.0f / whiteScale, -(numerator / denominator) / whiteScale, 0.0f, 0.0f});
    context.SetVector(rows.radialBlur, vec4{p.RadialBlurRadius, p.RadialBlurStretch, 0.0f, 0.0f});

    Texture* noise = LoadedOrAsk(p.PostNoiseTexture);
    Texture* vignette = LoadedOrAsk(p.PostVignetteTexture);
    context.SetTexture(rows.noise, noise ? noise : context.GrayTexture());
    context.SetTexture(rows.vignette, vignette ? vignette : context.WhiteTexture());
    // The render thread's own draws: the simulation's generators stay the simulation's.
    const float r1 = float(m_noiseRandom.NextUInt32()) * kRandomScale;
    const float r2 = float(m_noiseRandom.NextUInt32()) * kRandomScale;
    // 0.99999994 is the largest float below 1, so a draw that rounds up to 1 still gives an offset
    // below it.
    context.SetVector(rows.noiseTiling, vec4{p.PostNoiseTiling.x, p.PostNoiseTiling.y, std::min(r1, 0.99999994f),
                                             std::min(r2, 0.99999994f)});

    // A size of 0 gives steps of 0 instead of a division by zero.
    const float rx = m_fullWidth ? 1.0f / float(m_fullWidth) : 0.0f;
    const float ry = m_fullHeight ? 1.0f / float(m_fullHeight) : 0.0f;
    // Offsets in pixels of the full-size target: half a pixel here, then 2, then 8 and -4. At
    // width 1920 half a pixel is about 0.00026.
    context.SetVector(rows.fxaaFrame, vec4{-0.5f * rx, -0.5f * ry, 0.5f * rx, 0.5f * ry});
    context.SetVector(rows.fxaaFrame2, vec4{-2.0f * rx, -2.0f * ry, 2.0f * rx, 2.0f * ry});
    context.SetVector(rows.fxaa360Frame2, vec4{8.0f * rx, 8.0f * ry, -4.0f * rx, -4.0f * ry});
    context.SetFloat(rows.fxaaSubpix, 0.75f);
    context.SetFloat(rows.fxaaEdge, 0.166f);
    context.SetFloat(rows.fxaaEdgeMin, 0.0833f);
    context.SetFloat(rows.fxaaSharpness, 8.0f);
    context.SetFloat(rows.fxaaConsoleEdge, 0.125f);
    context.SetFloat(rows.fxaaConsoleEdgeMin, 0.05f);
}
