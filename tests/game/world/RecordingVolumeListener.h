#pragma once

#include "game/world/TriggerVolumes.h"
#include "sim/Entity.h"

#include <string>
#include <vector>

// Records each report of a volume as "+Name" and "-Name" lines, "?" for an entity that is gone.
class RecordingVolumeListener final : public ITriggerVolumeListener
{
public:
    void OnTriggerVolumeChanged(CoTriggerVolume*, const Array<OverlapHit>& entered,
                                const Array<OverlapHit>& left) override
    {
        for (OverlapHit hit : entered)
            events.push_back("+" + NameOf(hit));
        for (OverlapHit hit : left)
            events.push_back("-" + NameOf(hit));
    }
    std::vector<std::string> events;

private:
    static std::string NameOf(OverlapHit& hit)
    {
        Entity* entity = hit.entity.Get();
        return entity != nullptr ? entity->GetName().Text() : "?";
    }
};
