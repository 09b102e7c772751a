#pragma once

#include "core/Name.h"

// A sound cue as data names it: the cue's Name, one reference held. The audio system resolves
// the name to its cue table entry when it plays the cue.
class SoundCue
{
public:
    SoundCue() = default;
    explicit SoundCue(const Name& name) : m_name(name) {}

    const Name& GetName() const { return m_name; }
    void SetName(const Name& name) { m_name = name; }
    bool operator==(const SoundCue& other) const { return m_name == other.m_name; }

private:
    Name m_name;
};
