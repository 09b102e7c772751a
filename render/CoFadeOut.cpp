/*
 * Adds up elapsed time each tick and, once the delay has passed, lowers the opacity of the
 * entity's mesh, light and effects linearly from 1 towards 0, then destroys the entity.
 */
#include "render/CoFadeOut.h"

#include "render/CoLight.h"
#include "render/CoRenderMesh.h"
#include "render/SceneGraph.h"
#include "sim/Entity.h"

QUILL_RTTI_DEFINE(CoFadeOut, Component, MemoryTag::Entity, RTTICreate<CoFadeOut>, nullptr, nullptr)

CoFadeOut::CoFadeOut(float delay, float duration) : m_delay(delay), m_duration(duration)
{
}

void CoFadeOut::Tick(float dt)
{
    m_elapsed += dt;
    // Waiting on equality too keeps the numerator below above 0, so a zero duration cannot give
    // 0/0.
    if (m_elapsed <= m_delay)
        return;
    float t = (m_elapsed - m_delay) / m_duration; // a duration of 0 gives +infinity: done at once
    bool finished = false;
    if (t <= 0.0f)
        t = 0.0f;
    else if (t >= 1.0f)
    {
        t = 1.0f;
        finished = true;
    }
    Entity* entity = GetOwner();
    if (!entity)
        return;
    if (finished)
    {
        // The render mesh keeps its last opacity until the entity goes.
        if (!entity->IsDestroyPending())
            entity->Destroy();
        return;
    }
    // With the defaults, 11.5 s elapsed gives t = 0.75 and alpha 0.25.
    const float alpha = 1.0f - t;
    if (auto* mesh = static_cast<CoRenderMesh*>(entity->GetCached(CachedComponent::RenderMesh)))
        mesh->SetTransparency(alpha);
    // The lower value wins, so a light already dimmed further is not brightened.
    if (CoLight* light = entity->GetComponent<CoLight>())
        light->SetFade(light->GetFade() < alpha ? light->GetFade() : alpha);
    SceneGraph::Services().SetEffectFadeOut(entity, alpha);
}
