/*
 * Holds the one navigation implementation that the simulation sends its requests to, with a
 * stand-by that does nothing, so callers can use Get without a null check.
 */
#include "sim/NavigationRequests.h"

namespace
{
class NoNavigation final : public INavigationRequests
{
public:
    // With this answer BeginMove fails each movement action, so none waits for an end that would
    // never come.
    bool HasNavigation(Entity*) override { return false; }
    bool IsPathFindingDisabled() override { return false; }
    void Stop(Entity*) override {}
    void MoveToPoint(Entity*, const vec3&, float, float, bool, bool, bool) override {}
    void MoveToEntity(Entity*, Entity*, const vec3&, bool, float, float, bool, bool) override {}
    void PathToPoint(Entity*, const vec3&, float, float) override {}
    void PathToEntity(Entity*, Entity*, const vec3&, bool, float, float, bool) override {}
    void FollowEntity(Entity*, Entity*, const vec3&, bool, float, float, bool) override {}
    bool ReadNavigationEnd(const Message&, s32&) override { return false; }
    const RTTIType* GetNavigationClass() override { return nullptr; }
    void SetScriptedMove(Entity*, bool) override {}
};

NoNavigation s_noNavigation;
INavigationRequests* s_requests = &s_noNavigation;
} // namespace

INavigationRequests& NavigationRequests::Get()
{
    return *s_requests;
}

void NavigationRequests::Set(INavigationRequests* requests)
{
    // The object is not owned: it must outlive its use here, until another Set replaces it.
    s_requests = requests != nullptr ? requests : &s_noNavigation;
}
