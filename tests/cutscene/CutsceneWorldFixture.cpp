/*
 * Sets up the simulation, its world and the current cutscene in order of dependence and takes them
 * down again so that nothing outlives what it needs.
 */
#include "tests/cutscene/CutsceneWorldFixture.h"

#include "core/EntityHandleTable.h"
#include "cutscene/CutsceneRegistration.h"
#include "cutscene/CutsceneTimeline.h"
#include "reflection/WorldType.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"

void CutsceneWorldTest::SetUp()
{
    Cutscene_RegisterTypes();
    EntityHandleTable::Create();
    m_simulation = std::make_unique<SimulationManager>();
    m_world = new SimWorld(s32(WorldType::WORLD_Game), nullptr);
    m_world->Initialize();
    // From here the world goes with the simulation, so TearDown has no delete for it.
    m_simulation->AddWorld(m_world);
    m_cutscene.Timeline = new CutsceneTimeline();
    m_scope = std::make_unique<CutsceneHelpers::Scope>(&m_cutscene);
}

void CutsceneWorldTest::TearDown()
{
    m_scope.reset();
    // Playback ends while the world still exists, since undoing a command's changes may touch its
    // entities.
    m_cutscene.StopPlayback();
    m_simulation.reset();
    Component::FlushPendingDestroys();
    EntityHandleTable::Destroy();
}

Entity* CutsceneWorldTest::MakeEntity(const char* name, bool bindAsRole)
{
    Entity* entity = Entity::Create(Name::Intern(name), m_world, nullptr);
    entity->AddComponent(new CoTransform);
    entity->SetName(Name::Intern(name));
    if (bindAsRole)
        m_cutscene.BindActor(entity, Name::Intern(name));
    return entity;
}
