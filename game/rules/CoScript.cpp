#include "game/rules/CoScript.h"

QUILL_RTTI_DEFINE(CoScript, Component, MemoryTag::Object, RTTICreate<CoScript>, nullptr, nullptr)

CoScript::CoScript() : m_notifications(new GameNotificationManager()) {}

// Through Destroy: a notification's callback may end this entity while its manager updates.
CoScript::~CoScript() { GameNotificationManager::Destroy(m_notifications); }

void CoScript::Tick(float dt) { m_notifications->Update(dt); }
