/*
 * Acts as a player controller that appends every added, removed and active-changed notice to one
 * list, so a test can compare a whole sequence at once.
 */
#pragma once

#include "input/control/CoController.h"

#include <vector>

// A player controller that records the camera manager's notices, in order.
class CameraNoticeRecorder final : public CoControllerPlayer
{
public:
    // Tests write these values as plain numbers, so renumbering them breaks their expected lists.
    enum Kind
    {
        kAdded = 1,
        kRemoved = 2,
        kActiveChanged = 3,
    };
    struct Notice
    {
        int kind;
        Entity* camera;
        s32 slot;
        bool operator==(const Notice&) const = default;
    };

    void OnCameraAdded(Entity* camera, s32 slot) override { notices.push_back({kAdded, camera, slot}); }
    void OnCameraRemoved(Entity* camera, s32 slot) override { notices.push_back({kRemoved, camera, slot}); }
    void OnActiveCameraChanged(Entity* camera, s32 slot) override { notices.push_back({kActiveChanged, camera, slot}); }

    std::vector<Notice> notices;
};
