/*
 * Ties the loading of sound groups to the component's attachment, with one load request per listed
 * name and a matching unload on detaching.
 */
#include "audio/CoSoundData.h"

#include "audio/Audio.h"
#include "audio/ReflectedMember.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"

QUILL_RTTI_DEFINE(CoSoundData, Component, MemoryTag::Object, RTTICreate<CoSoundData>, &CoSoundData::DeclareAttributes,
                  nullptr)

void CoSoundData::DeclareAttributes(AttributeArray& list)
{
    AddReflectedMember<Array<Name>>(list, "SoundGroups", QUILL_MEMBER_POSITION(CoSoundData, SoundGroups), nullptr);
}

// A name without a group in the audio manager's table is skipped by both.
void CoSoundData::OnAttached()
{
    for (const Name& group : SoundGroups)
        if (!group.IsEmpty())
            (void)Audio::LoadGroup(group);
}

// Must see the same list as OnAttached to keep the user counts balanced; a name listed twice is
// loaded twice and unloaded twice.
void CoSoundData::OnDetached()
{
    for (const Name& group : SoundGroups)
        if (!group.IsEmpty())
            Audio::UnloadGroup(group);
}
