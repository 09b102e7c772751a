/*
 * Makes the wave list and the marker list of a voice bank known to reflection and to the resource
 * system. Each class lists its arrays as named attributes, and the registration hands those
 * attributes, an object manager and a text reader and writer to the type's descriptor.
 */
#include "audio/VoiceBankResources.h"

#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"

void AudioWavebankData::DeclareAttributes(AttributeArray& list)
{
    // The quoted name is separate from the member: renaming the member alone leaves the
    // attribute's name as it was.
    list.Add(
        new ReferenceAttribute<Array<LineCode>>("WavNames", false, QUILL_MEMBER_POSITION(AudioWavebankData, WavNames)));
    list.Add(new ReferenceAttribute<Array<float>>("WavLengths", false,
                                                  QUILL_MEMBER_POSITION(AudioWavebankData, WavLengths)));
}
QUILL_RTTI_DEFINE(AudioWavebankData, RTTIObject, MemoryTag::Sound, RTTICreate<AudioWavebankData>,
                  &AudioWavebankData::DeclareAttributes, nullptr)

void AudioWavbankMarkers::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Array<u16>>("CueIndices", false,
                                                QUILL_MEMBER_POSITION(AudioWavbankMarkers, CueIndices)));
    list.Add(
        new ReferenceAttribute<Array<u16>>("CuePoints", false, QUILL_MEMBER_POSITION(AudioWavbankMarkers, CuePoints)));
}
QUILL_RTTI_DEFINE(AudioWavbankMarkers, RTTIObject, MemoryTag::Sound, RTTICreate<AudioWavbankMarkers>,
                  &AudioWavbankMarkers::DeclareAttributes, nullptr)

namespace
{
// The descriptors keep plain pointers to these managers, so they live as long as the program.
RsObjectManager<AudioWavebankData> s_waveListManager(MemoryTag::Sound);
RsObjectManager<AudioWavbankMarkers> s_markerListManager(MemoryTag::Sound);

// The type argument and the enum value must belong together: the manager, handle types,
// attributes, reader and writer all follow T, while the descriptor is chosen by the enum alone.
template <class T>
void RegisterTextType(RsBuiltinType type, RsManager& manager)
{
    RsTypeDescriptor& descriptor = Rs_BuiltinType(type);
    descriptor.manager = &manager;
    RsHandleWord::BindHandleTypes<T>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &T::GetAttributes, &RsWriteObject<T>, &RsReadObject<T>);
}
} // namespace

void RegisterVoiceBankResourceTypes()
{
    static bool s_registered = false;
    if (s_registered)
        return;
    s_registered = true;
    RegisterTextType<AudioWavebankData>(RsBuiltinType::AudioWavebankData, s_waveListManager);
    RegisterTextType<AudioWavbankMarkers>(RsBuiltinType::AudioWavbankMarkers, s_markerListManager);
}
