#pragma once

#include "anim/blend/BlendNode.h"
#include "core/Name.h"
#include "cutscene/CutsceneManager.h"
#include "sim/GameNotification.h"

class BlendNode_Control;

// Fires at the manager's update after its animation node ended: "Result" is "Complete" when the
// node played to its end and "Deleted" when it was removed first. The node is let go either way;
// "GetAnimFraction" answers its phase until then and -1 after.
class AnimCompleteNotification final : public GameNotification,
                                       public BlendNode::DeleteListener,
                                       public BlendNode::CompleteListener
{
    QUILL_RTTI(AnimCompleteNotification)
public:
    AnimCompleteNotification() = default;
    // The caller registers the notification as the node's complete and delete listener.
    explicit AnimCompleteNotification(BlendNode_Control* node);
    // Unhooks itself from a node it still holds.
    ~AnimCompleteNotification() override;

    void Update(float dt) override;
    bool OnNodeDeleted(BlendNode* node) override;
    void OnNodeComplete(BlendNode* node) override;

    const Name& GetResult() const { return m_result; }
    BlendNode_Control* GetNode() const { return m_node; }
    // The node's phase, or -1 once it was let go.
    float GetAnimFraction() const;

    static void DeclareAttributes(AttributeArray& list);
    static void LuaMethods(Array<LuaMethod>& methods);

private:
    void LetGo(const char* result);

    Name m_result;
    BlendNode_Control* m_node = nullptr;
};

// Fires once, when its cutscene finishes (the cutscene manager drops the listener as it tells it),
// persistent or not; one made for no cutscene never fires.
class CutsceneCompleteNotification final : public GameNotification, public CutsceneManager::CutsceneListener
{
    QUILL_RTTI(CutsceneCompleteNotification)
public:
    CutsceneCompleteNotification() = default;
    // Listens to the cutscene manager for the cutscene at once (null: for none).
    explicit CutsceneCompleteNotification(CutsceneRef* cutscene);
    // Leaves the manager's listeners when still among them.
    ~CutsceneCompleteNotification() override;

    void OnCutsceneFinished() override;
    bool IsListening() const { return m_listening; }

private:
    bool m_listening = false;
};

namespace PlaybackNotifications
{
// The classes and "PlayAnimWithNotification" and "CreateCutsceneCompleteNotification".
void Register();
} // namespace PlaybackNotifications
