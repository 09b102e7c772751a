/*
 * Pairs placement construction on tagged memory with an explicit destructor call before
 * Memory::Free, so a track ends through Destroy; a null name becomes an empty one.
 */
#include "core/ProfileTrack.h"

#include "core/Memory.h"

#include <new>

ProfileTrack* ProfileTrack::Create(const char* name)
{
    return new (Memory::Alloc(sizeof(ProfileTrack), MemoryTag::Debug)) ProfileTrack(name);
}

void ProfileTrack::Destroy(ProfileTrack* track)
{
    if (!track)
        return;
    track->~ProfileTrack();
    Memory::Free(track);
}

ProfileTrack::ProfileTrack(const char* name) : m_name(Memory::StrDup(name ? name : "", MemoryTag::String))
{
}

ProfileTrack::~ProfileTrack()
{
    Memory::SafeFree(m_name);
}
