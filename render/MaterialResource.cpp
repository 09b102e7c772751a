#include "render/MaterialResource.h"

#include "core/String.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "render/device_d3d9/Material.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"

#include <new>

class Texture;

namespace
{
// The text's values, read into a record and then applied through the material's setters.
struct MaterialText : Object
{
    QUILL_RECORD(MaterialText)
public:
    String ShaderName{MemoryTag::String};
    RsRef<Texture> DiffuseTexture;
    vec3 DiffuseColor{1.0f, 1.0f, 1.0f};
    float Transparency = 1.0f;

    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<String>("ShaderName", false, QUILL_MEMBER_POSITION(MaterialText, ShaderName)));
        list.Add(new ReferenceAttribute<RsRef<Texture>>("DiffuseTexture", false,
                                                        QUILL_MEMBER_POSITION(MaterialText, DiffuseTexture)));
        list.Add(
            new ReferenceAttribute<vec3>("DiffuseColor", false, QUILL_MEMBER_POSITION(MaterialText, DiffuseColor)));
        list.Add(
            new ReferenceAttribute<float>("Transparency", false, QUILL_MEMBER_POSITION(MaterialText, Transparency)));
    }
};

RsObjectManager<Material> s_materialManager(MemoryTag::Material);

bool ReadMaterialResource(void** object, InputDataStream& stream)
{
    MaterialText text;
    AttributeValue<MaterialText>::Read(stream, text);
    if (stream.HasErrors())
        return false;
    if (*object == nullptr)
    {
        void* block = Memory::AllocAligned(sizeof(Material), 16, MemoryTag::Material);
        if (block == nullptr)
            return false;
        *object = new (block) Material();
    }
    Material& material = *static_cast<Material*>(*object);
    material.SetShaderName(text.ShaderName.CStr());
    material.textures[0] = text.DiffuseTexture.GetWord();
    material.diffuseColor = text.DiffuseColor;
    material.SetTransparency(text.Transparency);
    return true;
}

void WriteMaterialResource(const void* object, OutputDataStream& stream)
{
    const Material& material = *static_cast<const Material*>(object);
    MaterialText text;
    text.ShaderName.Assign(material.GetShaderName());
    text.DiffuseTexture = RsRef<Texture>(RsHandle(material.textures[0]));
    text.DiffuseColor = material.diffuseColor;
    AttributeValue<MaterialText>::Write(stream, text);
}
} // namespace

QUILL_RECORD_DEFINE(MaterialText, &MaterialText::DeclareAttributes)

void MaterialResource::RegisterResourceType()
{
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::Material);
    descriptor.manager = &s_materialManager;
    descriptor.instanceSize = u32(sizeof(Material));
    RsHandleWord::BindHandleTypes<Material>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &MaterialText::GetAttributes, &WriteMaterialResource,
                                    &ReadMaterialResource);
}
