/*
 * Describes an audio report to the reflection system and registers it as a resource type. The
 * report holds arrays of event, group and reverb records, and each record type declares its own
 * fields. Only the report is an RTTI object with a manager and a registered text form; the records
 * exist as elements inside it.
 */
#include "audio/SoundProperties.h"

#include "reflection/ContainerAttributes.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsObjectManager.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"

#define QUILL_FIELD(Class, Type, text, member)                                                                         \
    list.Add(new ReferenceAttribute<Type>(text, false, QUILL_MEMBER_POSITION(Class, member)))

void SoundProperties::DeclareAttributes(AttributeArray& list)
{
    // The text name is passed apart from the member, so a member can be renamed without changing
    // the name used in the data.
    QUILL_FIELD(SoundProperties, s32, "Id", Id);
    QUILL_FIELD(SoundProperties, bool, "Is3D", Is3D);
    QUILL_FIELD(SoundProperties, bool, "HeadRelative", HeadRelative);
    QUILL_FIELD(SoundProperties, bool, "Loops", Loops);
    QUILL_FIELD(SoundProperties, bool, "UnloadOnSilence", UnloadOnSilence);
    QUILL_FIELD(SoundProperties, float, "Duration", Duration);
    QUILL_FIELD(SoundProperties, float, "RetriggerRadius", RetriggerRadius);
    QUILL_FIELD(SoundProperties, float, "CutoffRadius", CutoffRadius);
    QUILL_FIELD(SoundProperties, s32, "MaxRetriggerInstances", MaxRetriggerInstances);
    QUILL_FIELD(SoundProperties, float, "MinRetriggerTime", MinRetriggerTime);
    QUILL_FIELD(SoundProperties, float, "SoundDelayTime", SoundDelayTime);
    // This array and DuckingVolumes are separate attributes; declaring them does not tie their
    // lengths together.
    QUILL_FIELD(SoundProperties, Array<Name>, "CategoriesToDuck", CategoriesToDuck);
    QUILL_FIELD(SoundProperties, Array<float>, "DuckingVolumes", DuckingVolumes);
    QUILL_FIELD(SoundProperties, float, "DuckingSustainTime", DuckingSustainTime);
    QUILL_FIELD(SoundProperties, float, "DuckingReleaseTime", DuckingReleaseTime);
    using ParamTable = HashTable<Name, s32>;
    // The alias is required: the preprocessor would split HashTable<Name, s32> at its comma into
    // two macro arguments.
    QUILL_FIELD(SoundProperties, ParamTable, "Params", Params);
    // The member has a trailing underscore, since one called Name would clash with the type Name
    // inside the class; the data still says "Name".
    QUILL_FIELD(SoundProperties, Name, "Name", Name_);
}
QUILL_RECORD_DEFINE(SoundProperties, &SoundProperties::DeclareAttributes)

void ProgrammerReportGroup::DeclareAttributes(AttributeArray& list)
{
    QUILL_FIELD(ProgrammerReportGroup, Name, "Name", Name_);
    QUILL_FIELD(ProgrammerReportGroup, Array<s32>, "IDs", IDs);
}
QUILL_RECORD_DEFINE(ProgrammerReportGroup, &ProgrammerReportGroup::DeclareAttributes)

void ProgrammerReportReverb::DeclareAttributes(AttributeArray& list)
{
    QUILL_FIELD(ProgrammerReportReverb, Name, "Name", Name_);
    QUILL_FIELD(ProgrammerReportReverb, s32, "Index", Index);
}
QUILL_RECORD_DEFINE(ProgrammerReportReverb, &ProgrammerReportReverb::DeclareAttributes)

void AudioProgrammerReport::DeclareAttributes(AttributeArray& list)
{
    QUILL_FIELD(AudioProgrammerReport, Array<SoundProperties>, "Events", Events);
    QUILL_FIELD(AudioProgrammerReport, Array<ProgrammerReportGroup>, "Groups", Groups);
    QUILL_FIELD(AudioProgrammerReport, Array<ProgrammerReportReverb>, "Reverbs", Reverbs);
}
// Unlike the records above, the report names a memory tag and a creation function, so it can be
// created as an object in its own right.
QUILL_RTTI_DEFINE(AudioProgrammerReport, RTTIObject, MemoryTag::Sound, RTTICreate<AudioProgrammerReport>,
                  &AudioProgrammerReport::DeclareAttributes, nullptr)

namespace
{
// The descriptor keeps this object's address, so it needs static lifetime.
RsObjectManager<AudioProgrammerReport> s_reportManager(MemoryTag::Sound);
} // namespace

void AudioProgrammerReport::RegisterResourceType()
{
    // The program's table numbers the type (version 1, unloaded as soon as nothing references
    // it); this fills in its manager and text form.
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::AudioProgrammerReport);
    // The manager and handle types are set before Register receives the descriptor, so it is
    // already filled in when the registry gets it.
    descriptor.manager = &s_reportManager;
    RsHandleWord::BindHandleTypes<AudioProgrammerReport>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &AudioProgrammerReport::GetAttributes,
                                    &RsWriteObject<AudioProgrammerReport>, &RsReadObject<AudioProgrammerReport>);
}
