/*
 * Turns overlay and lobby events of the platform into NetNotifierCallbacks calls. A lobby id
 * arrives either with the platform's join request or through SetPendingLobby, and both paths leave
 * it in the same field for GetPendingLobby. Only the second path waits for Update, which reports
 * it before running the platform's callbacks. The callbacks object is borrowed and may be null, in
 * which case the state still changes but nobody is told.
 */
#include "net/platform/NetNotifier.h"

#include "platform/service/PlatformService.h"

// The platform's side of the notifier: its lobby join-request callback and the pending join.
class NetNotifierInternal
{
public:
    explicit NetNotifierInternal(NetNotifierCallbacks* callbacks)
        : m_joinRequested(this, &NetNotifierInternal::OnJoinRequested),
          m_overlayActivated(this, &NetNotifierInternal::OnOverlayActivated), m_callbacks(callbacks)
    {
    }

    void OnOverlayActivated(const GameOverlayActivated& notice)
    {
        if (m_callbacks == nullptr)
            return;
        if (notice.active != 0)
            m_callbacks->OnOverlayOpened();
        else
            m_callbacks->OnOverlayClosed();
    }

    // An invitation was accepted in the overlay: reported at once.
    void OnJoinRequested(const GameLobbyJoinRequested& request)
    {
        // Stored before the report so the receiver can already read the lobby. m_pending is not
        // raised here, since Update would then report the same join again.
        m_pendingLobby = request.lobby;
        if (m_callbacks != nullptr)
            m_callbacks->OnJoinRequested(0);
    }

    PlatformCallback<NetNotifierInternal, GameLobbyJoinRequested> m_joinRequested;
    PlatformCallback<NetNotifierInternal, GameOverlayActivated> m_overlayActivated;
    NetNotifierCallbacks* m_callbacks;
    u64 m_pendingLobby = 0;
    bool m_pending = false;
};

NetNotifier::NetNotifier(NetNotifierCallbacks* callbacks)
    : m_internal(new NetNotifierInternal(callbacks)), m_callbacks(callbacks)
{
}

NetNotifier::~NetNotifier() { delete m_internal; }

void NetNotifier::SetPendingLobby(u64 lobby)
{
    m_internal->m_pendingLobby = lobby;
    m_internal->m_pending = lobby != 0;
}

u64 NetNotifier::GetPendingLobby() const { return m_internal->m_pendingLobby; }

bool NetNotifier::HasPendingJoin() const { return m_internal->m_pending; }

void NetNotifier::Update()
{
    if (m_internal->m_pending)
    {
        // Lowered before the call, so a join set from inside the callback is kept for the next
        // update.
        m_internal->m_pending = false;
        if (m_callbacks != nullptr)
            m_callbacks->OnJoinRequested(0);
    }
    PlatformService::RunCallbacks();
}
