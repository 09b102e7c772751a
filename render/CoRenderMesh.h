#pragma once

#include "core/Matrix.h"
#include "core/Quat.h"
#include "core/String.h"
#include "core/Vector.h"
#include "reflection/RsRef.h"
#include "render/MeshInstance.h"
#include "render/VisualTypes.h"
#include "sim/Component.h"

class CoTransform;
struct MeshSet;

struct SceneFrame;

// The component that makes an entity visible: at once a Component and the MeshInstance it draws,
// so the mesh set, levels, replacements and render flags live in the component. It keeps the
// instance's world matrix and bounds in step with the entity's transform (rebuilt only when the
// transform chain's change stamps moved), sizes the drop shadow, passes fades and scale changes on
// to the entity's effects, and switches itself off and on for HideMessage and UnhideMessage.
// Main thread; the frame's update tasks read it while the main thread waits for them.
class CoRenderMesh : public Component, public MeshInstance
{
    QUILL_RTTI(CoRenderMesh)
public:
    CoRenderMesh();
    ~CoRenderMesh() override;

    void OnMessageReceived(Message& message) override;
    void OnAttached() override;
    void OnDetached() override;
    void OnComponentAdded(Component* other) override;
    void OnComponentRemoved(Component* other) override;

    // Rebuilds the world matrix and bounds when the transform chain moved; false when the mesh is
    // inactive, has no transform, or is skipped while only cel-shaded meshes are drawn.
    bool UpdateTransform();
    // Rotation rows scaled by the uniform scale, the position as the fourth row.
    // Inline: every moving mesh runs it at each update.
    static mat4 BuildWorldMatrix(const quat& rotation, const vec3& position, float scale)
    {
        const float x = rotation.x, y = rotation.y, z = rotation.z, w = rotation.w;
        mat4 m;
        m.m[0][0] = (1.0f - 2.0f * (y * y + z * z)) * scale;
        m.m[0][1] = 2.0f * (x * y + w * z) * scale;
        m.m[0][2] = 2.0f * (x * z - w * y) * scale;
        m.m[1][0] = 2.0f * (x * y - w * z) * scale;
        m.m[1][1] = (1.0f - 2.0f * (x * x + z * z)) * scale;
        m.m[1][2] = 2.0f * (y * z + w * x) * scale;
        m.m[2][0] = 2.0f * (x * z + w * y) * scale;
        m.m[2][1] = 2.0f * (y * z - w * x) * scale;
        m.m[2][2] = (1.0f - 2.0f * (x * x + y * y)) * scale;
        m.SetRow(3, position, 1.0f);
        return m;
    }
    // Decides the drop shadow for a camera at `camera` and sizes it; false when there is none.
    bool UpdateDropShadow(const vec3& camera, const SceneFrame& frame);
    bool InDropShadowRange(const vec3& camera) const;
    // The frame build's camera fade; the entity's effects see every value below 1 and one of 1
    // on the way back.
    void SetFadeAlpha(float alpha);
    void SetUniformScale(float scale);
    float GetUniformScale() const { return uniformScale; }
    float GetInverseScale() const { return reciprocalScale; }
    bool IsUnitScale() const { return (flags & kUnitScale) != 0; }
    // The render mesh of the top-most ancestor entity that has one; null without a transform or
    // such an ancestor.
    CoRenderMesh* FindRootRenderMesh() const;

    bool GetActive() const { return m_active; }
    void SetActive(const bool& active) { m_active = active; }
    RsRef<MeshSet> GetMeshSetAttr() const { return RsRef<MeshSet>(RsHandle(GetMeshSetHandle())); }
    void SetMeshSetAttr(const RsRef<MeshSet>& handle);
    bool GetShadowCaster() const { return (flags & kShadowCaster) != 0; }
    void SetShadowCaster(const bool& on);
    VisualType GetVisualTypeAttr() const { return VisualType(m_visualTypeAttr); }
    void SetVisualTypeAttr(const VisualType& type);
    bool GetTerrainOccluder() const { return (flags & kOptional) != 0; }
    void SetTerrainOccluder(const bool& on);
    float GetUniformScaleAttr() const { return uniformScale; }
    void SetUniformScaleAttr(const float& scale) { SetUniformScale(scale); }
    // The replacements as one table; setting one adds its pairs to those the mesh has.
    MaterialRemapTable GetMaterialRemapSet() const;
    void SetMaterialRemapSet(const MaterialRemapTable& table);
    // The modifier table the mesh's data gave (empty without one); setting it binds a copy.
    MaterialModifierTable GetMaterialModifiersAttr() const;
    void SetMaterialModifiersAttr(const MaterialModifierTable& table) { AdoptMaterialModifiers(table); }
    // The weight of the material modifiers; 1 and not stored while the mesh has none.
    float GetMaterialModifierAlpha() const;
    void SetMaterialModifierAlpha(const float& alpha);
    float GetTransparency() const { return opacity; }
    void SetTransparency(const float& value) { opacity = value; }

    CoTransform* GetTransformComponent() const { return m_transform; }
    Component* GetSkeleton() const { return m_skeleton; }
    u8 GetWorldIndex() const { return m_worldIndex; }

    // Lets prototypes scale render meshes (start-up).
    static void RegisterPrototypeScaling();
    static void DeclareAttributes(AttributeArray& list);

    u64 transformVersion = 0;
    u8 MaxLOD = 0;
    // Cutscene commands holding the mesh at full detail: while above 0 and the renderer's
    // maximum-detail mode is on, the frame keeps the mesh at level 0 with its textures resident.
    u8 highDetailCount = 0;
    bool CameraAlpha = false;
    bool effectsFaded = false;
    bool LitByStaticOnlyLights = false;
    bool DropShadow = false;
    bool CelShaded = false;
    bool BakeLighting = false;
    bool WalkSurface = false;
    String IconObj;
    float effectValues[2] = {1.0f, 1.0f};
    vec4 effectColours[4] = {vec4{0.0f, 0.0f, 0.0f, 0.0f}, vec4{0.0f, 0.0f, 0.0f, 0.0f}, vec4{1.0f, 1.0f, 1.0f, 1.0f},
                             vec4{1.0f, 1.0f, 1.0f, 1.0f}};
    float effectFactor = 0.0f;
    float groundHeight = 0.0f;
    s32 validCell[2] = {2147483647, 2147483647};
    s32 currentCell[2] = {0, 0};
    float fadeAlpha = 1.0f;
    float effectScale = 1.0f;

private:
    CoTransform* m_transform = nullptr;
    Component* m_skeleton = nullptr;
    u8 m_worldIndex = 4;
    bool m_active = true;
    s32 m_visualTypeAttr = kVT_Invalid;
};

// Messages that switch a render mesh off and on; they carry nothing.
class HideMessage final : public Message
{
    QUILL_RTTI(HideMessage)
};

class UnhideMessage final : public Message
{
    QUILL_RTTI(UnhideMessage)
};
