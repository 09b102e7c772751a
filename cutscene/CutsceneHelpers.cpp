#include "cutscene/CutsceneHelpers.h"

#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneServices.h"
#include "render/CoRenderMesh.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

namespace
{
CutsceneHelpers* s_helpers = nullptr;
Cutscene* s_current = nullptr;
bool s_playing = false;
HrCutsceneHelpers* s_gameHelpers = nullptr;
} // namespace

void CutsceneHelpers::HideNonActors(Array<EntityRef>& out, Cutscene* cutscene, const Array<Name>& types)
{
    SimulationManager* simulation = SimulationManager::Get();
    SimWorld* world = simulation && cutscene && cutscene->worldIndex >= 0 ? simulation->GetWorld(u32(cutscene->worldIndex))
                                                                          : nullptr;
    if (!world)
        return;
    Array<Component*> rendered(MemoryTag::Cutscene);
    world->GetComponentsOfClass(CoRenderMesh::StaticType(), rendered);
    for (Component* component : rendered)
    {
        Entity* entity = component->GetOwner();
        if (!entity || entity->IsDestroyPending() || cutscene->IsBoundActor(entity))
            continue;
        bool listed = types.Find(entity->GetPrototypeName()) >= 0;
        for (const RTTIType* type = entity->GetType(); type && !listed; type = type->GetParent())
            listed = types.Find(type->GetName()) >= 0;
        if (!listed)
            continue;
        HideEntity(entity);
        EntityRef handle;
        EntityRef::FromObject(entity, handle);
        out.Add(handle);
    }
}

void CutsceneHelpers::HideEntity(Entity* entity) { CutsceneServices::Get().HideEntity(entity, true); }
void CutsceneHelpers::UnhideEntity(Entity* entity) { CutsceneServices::Get().HideEntity(entity, false); }

Cutscene* CutsceneHelpers::GetCurrentCutscene() { return s_current; }

CutsceneHelpers::Scope::Scope(Cutscene* cutscene) : m_previous(s_current) { s_current = cutscene; }
CutsceneHelpers::Scope::~Scope() { s_current = m_previous; }

CutsceneHelpers* CutsceneHelpers::Get() { return s_helpers; }
void CutsceneHelpers::Set(CutsceneHelpers* helpers) { s_helpers = helpers; }

bool CutsceneHelpers::IsCutscenePlaying() { return s_playing; }
void CutsceneHelpers::SetCutscenePlaying(bool playing) { s_playing = playing; }

HrCutsceneHelpers* HrCutsceneHelpers::GetGame() { return s_gameHelpers; }
void HrCutsceneHelpers::SetGame(HrCutsceneHelpers* helpers) { s_gameHelpers = helpers; }
