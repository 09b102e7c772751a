#include "render/Renderer.h"

#include "render/OceanData.h"
#include "render/SceneDrawContext.h"
#include "render/SceneFrame.h"
#include "render/SceneGraph.h"
#include "render/records/Material.h"
#include "render/records/Mesh.h"

#include <cmath>

namespace
{
// Grid rows drawn: 79 bands of 79 quads, 474 indices a band.
constexpr u32 kOceanBands = SceneGraph::kOceanGridSize - 1;
constexpr u32 kIndicesPerBand = kOceanBands * 6;
constexpr u32 kOceanIndices = kOceanBands * kIndicesPerBand;

// How far the grid reaches past the visible water on its sides and toward the camera, as a
// fraction of the screen rectangle that holds the water: the vertex shader moves vertices sideways
// with the waves, and an unwidened grid would show its edges at the screen's sides and bottom. The
// far edge stays where it is, since beyond it the rays may no longer meet the plane.
constexpr float kOceanEdgeMargin = 0.05f;

struct OceanRows
{
    s32 corners[4] = {SceneDrawContext::Row("g_vOceanCorner0"), SceneDrawContext::Row("g_vOceanCorner1"),
                      SceneDrawContext::Row("g_vOceanCorner2"), SceneDrawContext::Row("g_vOceanCorner3")};
    s32 waveDir0 = SceneDrawContext::Row("g_vOceanWaveDir0");
    s32 waveDir1 = SceneDrawContext::Row("g_vOceanWaveDir1");
    s32 waveSpeed = SceneDrawContext::Row("g_vOceanWaveSpeed");
    s32 waveWeight = SceneDrawContext::Row("g_vOceanWaveWeight");
    s32 waveCenter = SceneDrawContext::Row("g_vOceanWaveCenter");
    s32 waveScale = SceneDrawContext::Row("g_fOceanWaveScale");
    s32 normalIntensity = SceneDrawContext::Row("g_vOceanNormalMapIntensity");
    s32 normalTile = SceneDrawContext::Row("g_vOceanNormalMapTile");
    s32 normalScroll = SceneDrawContext::Row("g_vOceanNormalMapScroll");
    s32 normalTurbulenceRate = SceneDrawContext::Row("g_vOceanNormalMapTurbulenceRate");
    s32 normalTurbulenceIntensity = SceneDrawContext::Row("g_vOceanNormalMapTurbulenceIntensity");
    s32 foamIntensity = SceneDrawContext::Row("g_vOceanFoamIntensity");
    s32 foamTile = SceneDrawContext::Row("g_vOceanFoamTile");
    s32 foamScroll = SceneDrawContext::Row("g_vOceanFoamScroll");
    s32 foamTurbulenceRate = SceneDrawContext::Row("g_vOceanFoamTurbulenceRate");
    s32 foamTurbulenceIntensity = SceneDrawContext::Row("g_vOceanFoamTurbulenceIntensity");
    s32 constants = SceneDrawContext::Row("g_vOceanConstants");
    s32 lighting = SceneDrawContext::Row("g_vOceanLightingConstants");
    s32 attenuation = SceneDrawContext::Row("g_vOceanAttenuationConstants");
    s32 wave = SceneDrawContext::Row("g_vOceanWaveConstants");
    s32 softness = SceneDrawContext::Row("g_vOceanSoftnessConstants");
    s32 deepColour = SceneDrawContext::Row("g_vOceanDeepColor");
    s32 shallowColour = SceneDrawContext::Row("g_vOceanShallowColor");
    s32 model = SceneDrawContext::Row("g_mModelToCamWorld");
};

const OceanRows& OceanVarRows()
{
    static const OceanRows s_rows;
    return s_rows;
}

vec4 Two(const vec2& v)
{
    return vec4{v.x, v.y, 0.0f, 0.0f};
}

vec4 Three(const vec3& v)
{
    return vec4{v.x, v.y, v.z, 0.0f};
}

vec4 FromColour(const Color& c)
{
    return vec4{c.r, c.g, c.b, c.a};
}

void SetOceanConstants(SceneDrawContext& context, const OceanData& d)
{
    const OceanRows& rows = OceanVarRows();
    context.SetVector(rows.waveDir0, vec4{d.WaveData0.x, d.WaveData0.y, d.WaveData1.x, d.WaveData1.y});
    context.SetVector(rows.waveDir1, vec4{d.WaveData2.x, d.WaveData2.y, d.WaveData3.x, d.WaveData3.y});
    context.SetVector(rows.waveSpeed, vec4{d.WaveData0.w, d.WaveData1.w, d.WaveData2.w, d.WaveData3.w});
    context.SetVector(rows.waveWeight, vec4{d.WaveData0.z, d.WaveData1.z, d.WaveData2.z, d.WaveData3.z});
    context.SetVector(rows.waveCenter, Three(d.WaveCenter));
    const float weights = d.WaveData0.z + d.WaveData1.z + d.WaveData2.z + d.WaveData3.z;
    context.SetFloat(rows.waveScale, d.WaveHeight / (weights + 0.001f));
    context.SetVector(rows.normalIntensity, Two(d.NormalMapIntensity));
    context.SetVector(rows.normalTile, Two(d.NormalMapTile));
    context.SetVector(rows.normalScroll, Two(d.NormalMapScroll));
    context.SetVector(rows.normalTurbulenceRate, Two(d.NormalMapTurbulenceRate));
    context.SetVector(rows.normalTurbulenceIntensity, Two(d.NormalMapTurbulenceIntensity));
    context.SetVector(rows.foamIntensity, Three(d.FoamIntensity));
    context.SetVector(rows.foamTile, Three(d.FoamTile));
    context.SetVector(rows.foamScroll, Three(d.FoamScroll));
    context.SetVector(rows.foamTurbulenceRate, Three(d.FoamTurbulenceRate));
    context.SetVector(rows.foamTurbulenceIntensity, Three(d.FoamTurbulenceIntensity));
    context.SetVector(rows.constants, vec4{d.WaveHeight, 1.0f / d.WaveNormalIntensity, d.ParallaxIntensity, 0.0f});
    context.SetVector(rows.lighting, vec4{d.RefractionIntensity, d.SpecularIntensity, d.Fresnel, d.SoftScale});
    constexpr float kDegreesToRadians = 0.017453292f;
    context.SetVector(rows.attenuation,
                      vec4{0.95f * d.AttenuationDistance.x, 0.95f * d.AttenuationDistance.y,
                           std::cos(d.AttenuationAngle.x * kDegreesToRadians),
                           std::cos(d.AttenuationAngle.y * kDegreesToRadians)});
    context.SetVector(rows.wave,
                      vec4{d.WaveHeightModPower, d.WaveHeightBoost, d.ShoreFoamIntensity, d.MacroFoamIntensity});
    context.SetVector(rows.softness, vec4{d.ShoreFoamSoftMult, d.LeadingEdgeFoamSoftMult, d.TransparencySoftMult,
                                          d.RefractionSoftMult});
    context.SetVector(rows.deepColour, FromColour(d.DeepColor));
    context.SetVector(rows.shallowColour, FromColour(d.ShallowColor));
}

// Where the segment p-q crosses the plane y = h, strictly between its ends.
bool CrossPlane(const vec3& p, const vec3& q, float h, vec3& out)
{
    const float t = (p.y - h) / (p.y - q.y);
    if (!(t > 0.0f && t < 1.0f))
        return false;
    out = p + (q - p) * t;
    return true;
}

// Of a point and its two candidates on the planes above and below, the coordinate farthest from
// the mean, separately for x and z: the grid then covers every crest and trough the view can see.
float Farthest(float mean, float a, float b, float c)
{
    float best = a;
    if (std::fabs(b - mean) > std::fabs(best - mean))
        best = b;
    if (std::fabs(c - mean) > std::fabs(best - mean))
        best = c;
    return best;
}
} // namespace

bool Renderer::IntersectFrustumWithPlane(const SceneView& view, float height, vec3 (&points)[4])
{
    const vec3& e = view.eye;
    const vec3* c = view.nearSlice.corners; // 0-3 on the slice's far plane
    const vec3* segments[8][2] = {{&c[0], &e},   {&c[1], &e},   {&c[0], &c[2]}, {&c[1], &c[3]},
                                  {&c[2], &e},   {&c[3], &e},   {&c[1], &c[0]}, {&c[3], &c[2]}};
    // The first four segments, then two more, then the last two; each group only when four points
    // are not yet found.
    static const u32 kGroupEnds[3] = {4, 6, 8};
    u32 found = 0;
    u32 segment = 0;
    for (u32 end : kGroupEnds)
    {
        for (; segment < end; ++segment)
        {
            vec3 point;
            if (found < 4 && CrossPlane(*segments[segment][0], *segments[segment][1], height, point))
                points[found++] = point;
        }
        if (found == 4)
            return true;
    }
    return false;
}

vec4 Renderer::ProjectToOceanPlane(float height, float x, float y, const mat4& m)
{
    const vec4 p0 = mat4::TransformVec4(vec4{x, y, -1.0f, 1.0f}, m);
    const vec4 p1 = mat4::TransformVec4(vec4{x, y, 1.0f, 1.0f}, m);
    const vec4 d = p1 - p0;
    const float t = (p0.w * height - p0.y) / (d.y - height * d.w);
    return p0 + d * t;
}

u32 Renderer::FindOceanSplitRow(const vec4& a, const vec4& b, const SceneFrame& frame, const OceanData& ocean)
{
    const SceneGraph* graph = SceneGraph::Get();
    if (!graph)
        return kOceanBands;
    const float* rows = graph->OceanRows();
    const vec3& eye = frame.cullView.eye;
    const auto distance = [&](u32 k)
    {
        const float t = rows[k];
        const vec4 p = b * (1.0f - t) + a * t;
        const float w = p.w;
        const vec3 point{p.x / w, p.y / w, p.z / w};
        return (point - eye).Length();
    };
    u32 k = 40;
    u32 step = 40;
    while (step > 1)
    {
        step /= 2;
        k = distance(k) > ocean.AttenuationDistance.y ? k - step : k + step;
    }
    return k + 1 < kOceanBands ? k + 1 : kOceanBands;
}

void Renderer::DrawOcean(SceneFrame& frame, SceneDrawContext& context, bool depthOnly)
{
    SceneGraph* graph = SceneGraph::Get();
    const Mesh* grid = graph ? graph->OceanGrid() : nullptr;
    Material* material = graph ? graph->OceanMaterial() : nullptr;
    if (!(u32(frame.oceanHandle) & 1u) || !grid || !material || grid->Subsets().IsEmpty())
        return;
    const OceanData& ocean = frame.ocean;
    const SceneView& view = frame.cullView;
    const float sea = frame.options.value;
    if (!(view.eye.y > sea + ocean.WaveHeight + view.nearDistance))
        return;
    vec3 points[4];
    if (!IntersectFrustumWithPlane(view, sea, points))
        return;
    // The crests and troughs widen the visible patch only where the view's edges meet them in four
    // points as well; a plane crossed fewer times adds nothing.
    vec3 above[4];
    vec3 below[4];
    const bool haveAbove = IntersectFrustumWithPlane(view, sea + ocean.WaveHeight, above);
    const bool haveBelow = IntersectFrustumWithPlane(view, sea - ocean.WaveHeight, below);
    const vec3 mean = (points[0] + points[1] + points[2] + points[3]) * 0.25f;
    for (u32 i = 0; i < 4; ++i)
    {
        const vec3& up = haveAbove ? above[i] : points[i];
        const vec3& down = haveBelow ? below[i] : points[i];
        points[i].x = Farthest(mean.x, points[i].x, up.x, down.x);
        points[i].z = Farthest(mean.z, points[i].z, up.z, down.z);
    }
    if (depthOnly)
        return;

    const mat4& worldToProject = view.matrices[SceneView::kWorldToProject];
    float xMin = 0.0f, yMin = 0.0f, xMax = 0.0f, yMax = 0.0f;
    for (u32 i = 0; i < 4; ++i)
    {
        const vec4 p = mat4::TransformVec4(vec4{points[i].x, points[i].y, points[i].z, 1.0f}, worldToProject);
        const float x = p.x / p.w;
        const float y = p.y / p.w;
        xMin = i == 0 || x < xMin ? x : xMin;
        xMax = i == 0 || x > xMax ? x : xMax;
        yMin = i == 0 || y < yMin ? y : yMin;
        yMax = i == 0 || y > yMax ? y : yMax;
    }
    mat4 range;
    range.m[0][0] = xMax - xMin;
    range.m[1][1] = yMax - yMin;
    range.m[3][0] = xMin;
    range.m[3][1] = yMin;
    const mat4 toWorld = range * mat4::InverseOrIdentity(worldToProject);

    // Corners 0 and 1 on the far edge of the patch, 2 and 3 on the near edge (the grid's row 0).
    const float u[4] = {-kOceanEdgeMargin, 1.0f + kOceanEdgeMargin, -kOceanEdgeMargin, 1.0f + kOceanEdgeMargin};
    const float v[4] = {1.0f, 1.0f, -kOceanEdgeMargin, -kOceanEdgeMargin};
    vec4 corners[4];
    const OceanRows& rows = OceanVarRows();
    for (u32 i = 0; i < 4; ++i)
    {
        corners[i] = ProjectToOceanPlane(sea, u[i], v[i], toWorld);
        context.SetVector(rows.corners[i], corners[i]);
    }
    SetOceanConstants(context, ocean);
    context.passKind = -1;

    material->SetEnvironmentMapIntensity(ocean.EnvironmentMapIntensity); // recomputes the derived state
    material->textures[2] = ocean.NormalMapTexture; // "Normal1Texture"
    material->textures[3] = ocean.FoamTexture;      // "DetailTexture"

    const u32 split = FindOceanSplitRow((corners[0] + corners[1]) * 0.5f, (corners[2] + corners[3]) * 0.5f, frame,
                                        ocean);
    const MeshSubset& subset = *grid->Subsets()[0];
    // The grid's corners are world points: its model matrix is the identity placement's, which
    // takes them into the camera-world space of the camera constants, as for every mesh.
    context.SetMatrix(rows.model, context.ToCamWorld(mat4::Identity()));
    if (split < kOceanBands)
    {
        const bool simple = frame.switches.bytes[FrameSwitches::kOceanFarRows] != 0;
        material->SetShaderName(simple ? "RenderOceanSimple" : "RenderOcean");
        (void)context.DrawSubsetRange(subset, material->GetShaderName(), kIndicesPerBand * split,
                                      kOceanIndices - kIndicesPerBand * split);
    }
    material->SetShaderName("RenderOcean");
    (void)context.DrawSubsetRange(subset, material->GetShaderName(), 0, kIndicesPerBand * split);
    ResetLocalLightVars(context, frame);
}
