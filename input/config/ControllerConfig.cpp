#include "input/config/ControllerConfig.h"

#include "reflection/ContainerAttributes.h"
#include "reflection/DataStream.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"

QUILL_RECORD_DEFINE(AxisInputs, &AxisInputs::DeclareAttributes)
QUILL_RECORD_DEFINE(ControllerConfig, &ControllerConfig::DeclareAttributes)

void AxisInputs::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<PhysicalInputIds>("Up", false, QUILL_MEMBER_POSITION(AxisInputs, Up)));
    list.Add(new ReferenceAttribute<PhysicalInputIds>("Down", false, QUILL_MEMBER_POSITION(AxisInputs, Down)));
    list.Add(new ReferenceAttribute<PhysicalInputIds>("Left", false, QUILL_MEMBER_POSITION(AxisInputs, Left)));
    list.Add(new ReferenceAttribute<PhysicalInputIds>("Right", false, QUILL_MEMBER_POSITION(AxisInputs, Right)));
}

void ControllerConfig::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ArrayAttribute<PhysicalInputIds>("AnalogInputs", false,
                                                  QUILL_MEMBER_POSITION(ControllerConfig, AnalogInputs), kAI_Num,
                                                  &typeid(::AnalogInputs)));
    list.Add(new ArrayAttribute<PhysicalInputIds>("ButtonInputs", false,
                                                  QUILL_MEMBER_POSITION(ControllerConfig, ButtonInputs), kBI_Num,
                                                  &typeid(::ButtonInputs)));
    list.Add(new ArrayAttribute<AxisInputs>("StickInputs", false,
                                            QUILL_MEMBER_POSITION(ControllerConfig, StickInputs), kSI_Num,
                                            &typeid(::StickInputs)));
    list.Add(new ReferenceAttribute<s32>("Version", false, QUILL_MEMBER_POSITION(ControllerConfig, Version)));
}

bool ControllerConfig::Equals(const ControllerConfig& a, const ControllerConfig& b)
{
    if (a.Version != b.Version || a.AnalogInputs[0] != b.AnalogInputs[0])
        return false;
    for (s32 i = 0; i < kBI_Num; ++i)
        if (a.ButtonInputs[i] != b.ButtonInputs[i])
            return false;
    for (s32 i = 0; i < kSI_Num; ++i)
        if (!(a.StickInputs[i] == b.StickInputs[i]))
            return false;
    return true;
}

namespace
{
RsObjectManager<ControllerConfig> s_controllerConfigManager(MemoryTag::Input);

// A configuration is a record: the manager makes it, the text fills it.
bool ReadControllerConfigResource(void** object, InputDataStream& stream)
{
    if (*object == nullptr)
        return false;
    Attribute::ReadTyped(stream, static_cast<ControllerConfig*>(*object), ControllerConfig::GetAttributes());
    return !stream.HasErrors();
}

void WriteControllerConfigResource(const void* object, OutputDataStream& stream)
{
    Attribute::WriteTyped(stream, ControllerConfig::ClassName(), static_cast<const ControllerConfig*>(object),
                          ControllerConfig::GetAttributes());
}
} // namespace

void ControllerConfig::RegisterResourceType()
{
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::ControllerConfig);
    if (descriptor.manager == &s_controllerConfigManager)
        return;
    descriptor.manager = &s_controllerConfigManager;
    descriptor.instanceSize = u32(sizeof(ControllerConfig));
    RsHandleWord::BindHandleTypes<ControllerConfig>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &ControllerConfig::GetAttributes, &WriteControllerConfigResource,
                                    &ReadControllerConfigResource);
}

const ControllerConfig* ControllerConfig::Load(const char* name)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    RsTypeDescriptor* descriptor = &Rs_BuiltinType(RsBuiltinType::ControllerConfig);
    const u32 handle = RsHandleWord::FromName(name, descriptor);
    if (rows == nullptr || (handle & 1u) == 0)
        return nullptr;
    return static_cast<const ControllerConfig*>(rows->Request(handle >> 4, descriptor, 1000, false, true, false));
}
