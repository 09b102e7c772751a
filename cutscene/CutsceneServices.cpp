/*
 * Keeps the services pointer behind Get and Set, answers with a neutral object while none is set,
 * and unparents a player's transform.
 */
#include "cutscene/CutsceneServices.h"

#include "sim/CoTransform.h"

namespace
{
CutsceneServices s_neutral;
CutsceneServices* s_services = nullptr;
} // namespace

CutsceneServices& CutsceneServices::Get() { return s_services ? *s_services : s_neutral; }
// Only the pointer is kept, so the object must outlive its registration; null brings the neutral
// services back.
void CutsceneServices::Set(CutsceneServices* services) { s_services = services; }

void CutsceneServices::DetachPlayer(Entity* player)
{
    CoTransform* transform = player ? CoTransform::Find(player) : nullptr;
    if (transform && transform->GetParent())
        transform->SetParent(nullptr, nullptr);
}
