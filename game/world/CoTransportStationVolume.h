#pragma once

#include "anim/blend/BlendNode.h"
#include "core/EntityRef.h"
#include "core/Name.h"
#include "cutscene/CutsceneManager.h"
#include "game/characters/Costume.h"
#include "game/world/TriggerVolumes.h"
#include "reflection/RsRef.h"
#include "sim/MessageListener.h"

struct AnimResource;
class Cutscene;

// A stop of a vehicle line: when the player enters the station the vehicle comes to it; once it
// has arrived and the player is inside, using the vehicle plays the mount cutscene, the vehicle
// departs with its animation while the screen fades out, arrives at the next station with that
// one's animation while the screen fades in, the dismount cutscene plays and the children stand
// at the next station's arrival points. The stations of a world share one vehicle. Simulation
// thread.
class CoTransportStationVolume final : public CoPlayerTrigger,
                                       public BlendNode::DeleteListener,
                                       public CutsceneManager::CutsceneListener,
                                       public MessageListener
{
    QUILL_RTTI(CoTransportStationVolume)
public:
    CoTransportStationVolume() = default;
    ~CoTransportStationVolume() override;
    CoTransportStationVolume(const CoTransportStationVolume&) = delete;
    CoTransportStationVolume& operator=(const CoTransportStationVolume&) = delete;

    void OnDetached() override;
    void Tick(float dt) override;
    void OnActiveChanged() override;
    void NotifyListeners(const Array<OverlapHit>& entered, const Array<OverlapHit>& left) override;
    // An interaction with the waiting vehicle starts the journey to the next station.
    void OnMessageReceived(Message& message) override;
    void OnListenerNotify(u32, void*) override {}
    void OnCutsceneFinished() override;
    bool OnNodeDeleted(BlendNode* node) override;

    // True: the vehicle comes to this station and stands at the end of its arrival (unless the
    // station is waiting, arriving or departing); false changes nothing.
    void SetTransportWaiting(const bool& waiting);
    bool GetTransportWaiting() const { return m_waiting; }
    // Every other station of the world lets the vehicle go, and it comes here.
    void CallHere();
    // The station forgets the vehicle's journey (not whether the player is inside).
    void Reset();

    Entity* GetVehicle() { return m_vehicle.Get(); }
    void SetVehicle(Entity* vehicle) { EntityRef::FromObject(vehicle, m_vehicle); }
    void SetVehiclePrototype(RTTIPrototype* prototype) { m_vehicleProto = PrototypeRef(prototype); }
    void SetAnims(const RsRef<AnimResource>& arrive, const RsRef<AnimResource>& depart)
    {
        m_arriveAnim = arrive;
        m_departAnim = depart;
    }
    void SetCutscenes(const RsRef<Cutscene>& mount, const RsRef<Cutscene>& dismount)
    {
        m_mountCutscene = mount;
        m_dismountCutscene = dismount;
    }
    void SetNames(const Name& arriveLocator, const Name& nextStation)
    {
        m_arriveLocator = arriveLocator;
        m_nextStation = nextStation;
    }
    void SetArrivalLocators(const Name& kid1, const Name& kid2, const Name& kid3)
    {
        m_kidLocators[0] = kid1;
        m_kidLocators[1] = kid2;
        m_kidLocators[2] = kid3;
    }
    void SetDurations(float depart, float arrive)
    {
        m_departDuration = depart;
        m_arriveDuration = arrive;
    }

    bool IsDeparting() const { return m_departing; }
    bool HasArrived() const { return m_arrived; }
    bool IsDismountPending() const { return m_dismountPending; }
    bool IsPlayerInside() const { return m_playerInside; }
    bool HasVehicleAnimation() const { return m_hasNode; }
    BlendNode* GetVehicleAnimation() const { return m_node; }
    float GetCountdown() const { return m_countdown; }

    static void RegisterScriptFunctions();
    static void DeclareAttributes(AttributeArray& list);

private:
    Entity* FindNamed(const Name& name) const;
    CoTransportStationVolume* FindNextStation() const;
    // Makes the vehicle from its prototype when it does not resolve; its interaction is disabled.
    Entity* EnsureVehicle();
    void PlaceVehicle();
    // Plays the animation on the vehicle from time t (negative: counted back from its end).
    void PlayVehicleAnim(const RsRef<AnimResource>& anim, float t);
    void ForgetNode();
    void StopListening();
    void ResetOthers();
    void Depart();
    void Arrive();
    void PlayStationCutscene(const RsRef<Cutscene>& cutscene);
    void PlaceChildren();

    EntityRef m_vehicle;
    PrototypeRef m_vehicleProto;
    RsRef<AnimResource> m_arriveAnim;
    RsRef<AnimResource> m_departAnim;
    RsRef<Cutscene> m_mountCutscene;
    RsRef<Cutscene> m_dismountCutscene;
    Name m_arriveLocator;
    Name m_nextStation;
    float m_departDuration = 2.0f;
    float m_arriveDuration = 2.0f;
    Name m_kidLocators[3];

    // The node the station started; cleared when the skeleton deletes it, while m_hasNode keeps
    // that the vehicle was brought here.
    BlendNode* m_node = nullptr;
    bool m_hasNode = false;
    bool m_departing = false;
    bool m_arrived = false;
    bool m_dismountPending = false;
    bool m_departAnimPending = false;
    bool m_waiting = false;
    bool m_playerInside = false;
    // The vehicle entity whose messages the station hears while waiting.
    EntityRef m_listenedTo;
    float m_countdown = 0.0f;
};
