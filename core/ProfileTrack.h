#pragma once

#include "core/Types.h"

// A named debug record of the application frame, one per processor track ("cpu0", "cpu1-3").
// Allocated from the "Debug" tag; its name is a copy from the "String" tag, freed with it.
class ProfileTrack final
{
public:
    static ProfileTrack* Create(const char* name);
    static void Destroy(ProfileTrack* track);

    const char* GetName() const { return m_name; }

private:
    explicit ProfileTrack(const char* name);
    ~ProfileTrack();

    char* m_name;
};
