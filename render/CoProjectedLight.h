#pragma once

#include "core/Array.h"
#include "core/Frustum.h"
#include "core/Matrix.h"
#include "core/Shapes.h"
#include "core/String.h"
#include "render/CoLight.h"

// A light that projects a texture (or a shader) along a direction, from a frustum it builds
// itself: perspective with a field of view, else orthographic of width Diameter. The frustum,
// matrices and box are rebuilt only when a setter marked the light dirty or its transform chain
// moved. Hide and unhide messages switch it off and on.
class CoProjectedLight : public CoLight, public ProjectedLightParams
{
    QUILL_RTTI(CoProjectedLight)
public:
    CoProjectedLight();
    // For the lights of world tiles: both blocks copied, the run-time fields at their start values.
    CoProjectedLight(const LightParams& light, const ProjectedLightParams& projected);
    // Drops the render-side texture reference it holds.
    ~CoProjectedLight() override;

    void OnMessageReceived(Message& message) override;
    void OnComponentRemoved(Component* other) override;
    void OnEntityReady() override;
    void Update(float dt) override;
    bool IsVisible(const SceneFrame& frame) const override;

    // Stores the handle and moves the render-side texture reference to it (cutscenes, scripts).
    void SetTexture(const RsRef<Texture>& texture);

    String GetShaderName() const;
    // Empty text: no shader; else the shader record of that name.
    void SetShaderName(const String& name);
    void SetProjectionVector(const vec3& v) { ProjectionVector = v, m_dirty = true; }
    void SetUpVector(const vec3& v) { UpVector = v, m_dirty = true; }
    void SetDiameter(const float& v) { Diameter = v, m_dirty = true; }
    void SetFarDistance(const float& v) { FarDistance = v, m_dirty = true; }
    void SetNearDistance(const float& v) { NearDistance = v, m_dirty = true; }
    void SetFieldOfView(const float& v) { FieldOfView = v, m_dirty = true; }
    vec3 GetProjectionVector() const { return ProjectionVector; }
    vec3 GetUpVector() const { return UpVector; }
    float GetDiameter() const { return Diameter; }
    float GetFarDistance() const { return FarDistance; }
    float GetNearDistance() const { return NearDistance; }
    float GetFieldOfView() const { return FieldOfView; }

    bool IsDirty() const { return m_dirty; }
    // The distance from the light to the apex of its projection: 0 when orthographic.
    float GetApexDistance() const { return m_apex; }
    const vec3& GetWorldDirection() const { return m_worldDirection; }
    const vec3& GetWorldUp() const { return m_worldUp; }
    const mat4& GetVolumeMatrix() const { return m_volume; }
    const mat4& GetViewProjection() const { return m_viewProjection; }
    const mat4& GetProjection() const { return m_projection; }
    const Frustum& GetFrustum() const { return m_frustum; }
    const Box3& GetBounds() const { return m_bounds; }
    const Array<u32>& GetTextureReferences() const { return m_textureReferences; }

private:
    static void DeclareAttributes(AttributeArray& list);
    RsRef<Texture> GetTextureAttr() const { return Texture_; }
    void SetTextureAttr(const RsRef<Texture>& texture) { Texture_ = texture; }
    void ReleaseTextureReferences();
    void Rebuild();

    Array<u32> m_textureReferences{MemoryTag::SceneGraph};
    u64 m_transformVersion = 0;
    bool m_dirty = true;
    vec3 m_worldUp{0.0f, 0.0f, -1.0f};
    vec3 m_worldDirection{0.0f, -1.0f, 0.0f};
    float m_apex = 0.0f;
    mat4 m_volume;
    mat4 m_projection;
    mat4 m_viewProjection;
    Box3 m_bounds;
    Frustum m_frustum{};
};
