#pragma once

#include "sim/Component.h"
#include "sim/GameNotification.h"

// A script-driven entity's notifications: the component owns a notification manager, updated
// once per tick of its entity, and deletes it (with every notification in it) when it goes.
class CoScript final : public Component
{
    QUILL_RTTI(CoScript)
public:
    CoScript();
    ~CoScript() override;
    CoScript(const CoScript&) = delete;
    CoScript& operator=(const CoScript&) = delete;

    void Tick(float dt) override;

    GameNotificationManager& GetNotifications() { return *m_notifications; }

private:
    GameNotificationManager* m_notifications;
};
