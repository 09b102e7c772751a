#pragma once

#include "core/Array.h"
#include "core/Name.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"
#include "reflection/SoundCue.h"
#include "world/environment/TypesOfWeather.h"

class MusicSet;

// The sound of a place: a background that always plays, one background per kind of weather (a
// kind without a cue of its own uses the kWEATHER_Default one), the reverb preset in effect
// (empty: the default reverb), the sound groups it needs and its ambient music.
class AudioEnvironment : public Object
{
    QUILL_RECORD(AudioEnvironment)
public:
    SoundCue PersistantBackground;
    SoundCue Backgrounds[kWeatherTypeCount];
    Name ReverbPreset;
    Array<Name> SoundGroups;
    RsRef<MusicSet> AmbientMusic;

    // The environment a reference names, requested at priority 1000 and waited for; null for
    // an empty reference or one that does not load.
    static const AudioEnvironment* GetLoaded(RsRef<AudioEnvironment> reference);
    // The same without waiting: null while it is not loaded yet.
    static const AudioEnvironment* Request(RsRef<AudioEnvironment> reference);
    // How both reach the resource; tests install their own. Null restores the resource system.
    using Loader = const AudioEnvironment* (*)(RsHandle handle, bool wait);
    static void SetLoader(Loader loader);

    static void DeclareAttributes(AttributeArray& list);
    // The "AudioEnvironment" resource type, before the resource system starts.
    static void RegisterResourceType();
};
