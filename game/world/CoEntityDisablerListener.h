#pragma once

#include "sim/Component.h"

// Lets entity disabler volumes switch its entity: a disabled entity's components leave the
// world's tick lists until it is enabled again, and an effect that its effect component played
// ends at once and starts again with the entity. The state is the `EntityEnabled` attribute.
class CoEntityDisablerListener final : public Component
{
    QUILL_RTTI(CoEntityDisablerListener)
public:
    // Nothing when the state is unchanged.
    void SetEntityEnabled(bool enabled);
    bool IsEntityEnabled() const { return m_enabled; }

    static CoEntityDisablerListener* Find(const Entity* entity);
    static void DeclareAttributes(AttributeArray& list);

private:
    bool m_enabled = true;
    bool m_effectWasPlaying = false;
};
