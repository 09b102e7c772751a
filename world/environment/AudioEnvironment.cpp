/*
 * Describes the AudioEnvironment record to the reflection and resource systems and gives access to
 * loaded instances. GetLoaded and Request both go through one replaceable loader function and
 * differ only in whether they wait. The default loader asks the instance manager for the row.
 */
#include "world/environment/AudioEnvironment.h"

#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"
#include "world/WorldAttributes.h"

#include <typeinfo>

namespace
{
const AudioEnvironment* RequestAudioEnvironment(RsHandle handle, bool wait)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    // Without a resource system the answer is null, the same as for a resource that is not loaded,
    // so callers need only one check.
    if (rows == nullptr)
        return nullptr;
    return static_cast<const AudioEnvironment*>(
        rows->Request(handle.GetRow(), &Rs_BuiltinType(RsBuiltinType::AudioEnvironment), 1000, false, wait, false));
}

// Shared by all callers. SetLoader puts the default back for null, so the pointer can be called
// without a test.
AudioEnvironment::Loader s_audioEnvironmentLoader = &RequestAudioEnvironment;
RsObjectManager<AudioEnvironment> s_audioEnvironmentManager(MemoryTag::GameRsrc);
} // namespace

const AudioEnvironment* AudioEnvironment::GetLoaded(RsRef<AudioEnvironment> reference)
{
    if (!reference.IsValid())
        return nullptr;
    return s_audioEnvironmentLoader(reference, true);
}

const AudioEnvironment* AudioEnvironment::Request(RsRef<AudioEnvironment> reference)
{
    if (!reference.IsValid())
        return nullptr;
    return s_audioEnvironmentLoader(reference, false);
}

void AudioEnvironment::SetLoader(Loader loader)
{
    s_audioEnvironmentLoader = loader != nullptr ? loader : &RequestAudioEnvironment;
}

void AudioEnvironment::DeclareAttributes(AttributeArray& list)
{
    using NameList = Array<Name>;
    AddWorldAttribute<SoundCue>(list, "PersistantBackground", QUILL_MEMBER_POSITION(AudioEnvironment, PersistantBackground));
    // The typeid ties the array's elements to TypesOfWeather: element i is the background for kind
    // i.
    list.Add(new ArrayAttribute<SoundCue>("Backgrounds", false, QUILL_MEMBER_POSITION(AudioEnvironment, Backgrounds),
                                          kWeatherTypeCount, &typeid(TypesOfWeather)));
    AddWorldAttribute<Name>(list, "ReverbPreset", QUILL_MEMBER_POSITION(AudioEnvironment, ReverbPreset));
    AddWorldAttribute<NameList>(list, "SoundGroups", QUILL_MEMBER_POSITION(AudioEnvironment, SoundGroups));
    AddWorldAttribute<RsRef<MusicSet>>(list, "AmbientMusic", QUILL_MEMBER_POSITION(AudioEnvironment, AmbientMusic));
}
QUILL_RECORD_DEFINE(AudioEnvironment, &AudioEnvironment::DeclareAttributes)

void AudioEnvironment::RegisterResourceType()
{
    // Backgrounds is described through TypesOfWeather, so the enum is registered along with the
    // record. World_RegisterTypes reaches this call a second time through Climate, so it has to
    // bear repetition.
    RegisterTypesOfWeather();
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::AudioEnvironment);
    // The descriptor is filled in before Register receives it.
    descriptor.manager = &s_audioEnvironmentManager;
    descriptor.instanceSize = u32(sizeof(AudioEnvironment));
    RsHandleWord::BindHandleTypes<AudioEnvironment>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &AudioEnvironment::GetAttributes, &RsWriteRecord<AudioEnvironment>,
                                    &RsReadRecord<AudioEnvironment>);
}
