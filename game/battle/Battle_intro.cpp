#include "game/battle/Battle.h"

#include "core/Log.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneManager.h"
#include "game/battle/CoBattleActor.h"
#include "game/battle/HeldCutscene.h"
#include "game/characters/CoOutfit.h"
#include "game/characters/Outfit.h"
#include "reflection/RTTIPrototype.h"
#include "render/CoRenderMesh.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

namespace
{
// The party leader's intro: its end lets the battle go on to its start, and the stand-in goes.
class BattleIntroCutscene final : public HeldCutscene
{
protected:
    void OnFinished() override
    {
        // A manager going away at shutdown stops its cutscenes too: an idle battle stays idle.
        if (Battle::IsActive())
            Battle::RequestState(Battle::kStateStart);
        Battle::ReleaseFakeHero();
    }
};

BattleIntroCutscene s_intro;
} // namespace

void Battle::ReleaseFakeHero()
{
    // The entity may already be gone or on its way out by the time this runs, so it is destroyed
    // only if neither holds; the reference is released in either case.
    Entity* fakeHero = s_record.fakeHero.Get();
    if (fakeHero != nullptr && !fakeHero->IsDestroyPending())
        fakeHero->Destroy();
    s_record.fakeHero.Release();
}

Entity* Battle::SpawnFakeHero(Entity* source)
{
    Entity* entity = CreateWorldEntity(3, RTTIPrototype::FindByName("FakeHero"), vec3(), quat());
    if (entity == nullptr)
        return nullptr;
    entity->SetName(Name::Intern("FakeHero"));
    // The stand-in looks like the leader it stands in for: the leader's class, then its outfit.
    CoOutfit* stand = CoOutfit::Find(entity);
    const CoOutfit* leader = source != nullptr ? CoOutfit::Find(source) : nullptr;
    if (stand != nullptr && leader != nullptr)
    {
        stand->FakeOwnerClass = source->GetPrototypeName();
        stand->SetOutfit(stand->GetOutfit(), true);
        // Equal outfits need nothing more. Otherwise the old accessories go first, so that the
        // leader's are not added on top of them.
        if (!(leader->GetOutfit() == stand->GetOutfit()))
        {
            stand->ClearAccessories();
            if (const Outfit* worn = Outfit::Get(leader->GetOutfit()))
            {
                stand->ApplyMaterialOverrides(*worn);
                for (const AccessoryInfo& info : worn->Accessories)
                    stand->CreateAccessory(info);
            }
            stand->OutfitRef = leader->GetOutfit();
        }
    }
    return entity;
}

CutsceneRef* Battle::GetIntroCutscene()
{
    return s_intro.Get();
}

void Battle::StartIntroCutscene()
{
    static const Name s_fakePlayerRole = Name::Intern("$FakePlayer", Name::KeepText);
    static const Name s_costumeRole = Name::Intern("$Costume", Name::KeepText);
    Record& r = s_record;
    CoBattleActor* leader = r.slots[0];
    Entity* leaderEntity = leader != nullptr ? leader->GetOwner() : nullptr;
    Entity* source = leader != nullptr ? leader->GetSourceEntity() : nullptr;
    if (leaderEntity == nullptr || source == nullptr || !leader->HasTransformationCutscene() || IsIntroRunning())
        return;
    // Slot 0 is the leader and stays visible; the owner test also spares it if another slot shares
    // its entity.
    for (s32 slot = 1; slot < kPartySlots; ++slot)
        if (r.slots[slot] != nullptr && r.slots[slot]->GetOwner() != nullptr &&
            r.slots[slot]->GetOwner() != leaderEntity)
            Message::Deliver(new HideMessage(), *r.slots[slot]->GetOwner());

    CutsceneManager* manager = CutsceneManager::Get();
    CutsceneRef* ref =
        manager != nullptr ? manager->CreateCutsceneRef(leader->GetTransformationCutscene().GetWord(), true) : nullptr;
    if (ref == nullptr)
    {
        // The party comes back at the start as it would after the cutscene.
        Log::Get().Printf(kLogGame, kLogWarning, "battle: the intro cutscene did not load; no intro");
        return;
    }
    // Spawned after the cutscene is known to exist, so the early return above has no entity to
    // clean up.
    Entity* fakeHero = SpawnFakeHero(source);
    EntityRef::FromObject(fakeHero, r.fakeHero);
    Cutscene& instance = *ref->instance;
    // A failed spawn does not stop the intro: it then plays with only the leader bound.
    if (fakeHero != nullptr)
        instance.BindActor(fakeHero, s_fakePlayerRole);
    instance.BindActor(leaderEntity, s_costumeRole);
    if (CoTransform* transform = leaderEntity->GetTransform())
    {
        instance.SetOriginRotation(transform->GetWorldRotation());
        instance.SetOriginPosition(transform->GetWorldPosition());
    }
    instance.worldIndex = 3;
    manager->SetStickySkip(true);
    s_intro.Start(ref);
    Log::Get().Printf(kLogAlways, kLogTrace, "Game: battle: intro cutscene started%s",
                      fakeHero != nullptr ? " with the stand-in" : "");
}

void Battle::StopIntroCutscene()
{
    ReleaseFakeHero();
    s_intro.Stop();
}
