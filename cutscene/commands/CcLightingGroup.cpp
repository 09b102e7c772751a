/*
 * Decides from the tags of the current weather which lighting groups of a cutscene play, and
 * separately switches the lights of its world off and on. OnLoaded has to run before Start: it
 * records a default group in the cutscene, and Start then enables or disables its own group. The
 * commands share the cutscene's DefaultLightingGroup, where 0 means that there is no default or
 * that a matching group has displaced it.
 */
#include "cutscene/commands/CcLightingGroup.h"

#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/commands/CommandMeta.h"
#include "render/CoLight.h"
#include "sim/SimWorld.h"
#include "world/environment/ClimateRuntime.h"

#include <cstring>

namespace
{
bool IsSeparator(char c) { return c == ',' || c == ' ' || (c >= 9 && c <= 13); }

// Every light of the current cutscene's world takes the switch.
void SwitchAllLights(bool enabled)
{
    SimWorld* world = CutsceneHelpers::GetCutsceneWorld(CutsceneHelpers::GetCurrentCutscene());
    if (!world)
        return;
    Array<Component*> lights(MemoryTag::Cutscene);
    // The cast below relies on this query yielding only CoLight components and those derived from
    // it.
    world->GetComponentsOfClass(CoLight::StaticType(), lights);
    for (Component* light : lights)
        static_cast<CoLight*>(light)->SetEnabled(enabled);
}
} // namespace

// Cuts the list into tokens in place and stops at the first one found among the tags. "rain, heavy
// snow" gives three tokens, rain, heavy and snow, so a tag with a blank in it cannot be matched. A
// null or empty list matches nothing, and "*" has no special meaning here.
bool CcCreateLightingGroup::MatchesTags(const char* list, const Array<Name>& tags)
{
    for (const char* at = list ? list : ""; *at != '\0';)
    {
        // Trailing separators can bring this to the end of the list; the token is then empty and
        // the length test below rejects it.
        while (*at != '\0' && IsSeparator(*at))
            ++at;
        const char* end = at;
        while (*end != '\0' && !IsSeparator(*end))
            ++end;
        // A token no name was ever made of cannot be a tag.
        if (end > at && tags.Find(Name::Intern(at, u32(end - at), Name::LookUp)) >= 0)
            return true;
        at = end;
    }
    return false;
}

void CcCreateLightingGroup::OnLoaded()
{
    Cutscene* cutscene = CutsceneHelpers::GetCurrentCutscene();
    // The test for 0 lets the first default group win; later ones leave it in place.
    if (cutscene && DefaultGroup && cutscene->DefaultLightingGroup == 0)
        cutscene->DefaultLightingGroup = GroupID;
}

void CcCreateLightingGroup::Start()
{
    Cutscene* cutscene = CutsceneHelpers::GetCurrentCutscene();
    if (!cutscene)
        return;
    static const Array<Name> kNoTags(MemoryTag::Cutscene);
    const ClimateRuntime* climate = ClimateRuntime::Get();
    // Without a climate the tag list is empty, so only an IncludeTags of "*" can select the group.
    const Array<Name>& tags = climate ? climate->GetCurrentWeatherTags() : kNoTags;
    // The wildcard counts only when it is the whole string, and only for IncludeTags.
    const bool included = std::strcmp(IncludeTags.CStr(), "*") == 0 || MatchesTags(IncludeTags.CStr(), tags);
    const bool excluded = MatchesTags(ExcludeTags.CStr(), tags);
    // Exclusion wins: in weather tagged rain and night, including rain but excluding night does
    // not select the group. An unselected group still plays if it is the default and nothing has
    // displaced it.
    if (included && !excluded)
    {
        if (cutscene->DefaultLightingGroup != 0)
        {
            // The default goes off before GroupID goes on, so a selected group that is itself the
            // default ends up enabled.
            cutscene->SetGroupEnabled(cutscene->DefaultLightingGroup, false);
            cutscene->DefaultLightingGroup = 0;
        }
        cutscene->SetGroupEnabled(GroupID, true);
    }
    else
        cutscene->SetGroupEnabled(GroupID, GroupID == cutscene->DefaultLightingGroup);
}

void CcCreateLightingGroup::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Create Lighting Group",
                "Marks this group as a lighting group and sets conditional group triggers", "Group");
    DeclareCommandAttribute<Name>(list, "GroupName", QUILL_MEMBER_POSITION(CcCreateLightingGroup, GroupName),
                                  "Name of group", "ControllingActor:Name");
    DeclareCommandAttribute<String>(
        list, "IncludeTags", QUILL_MEMBER_POSITION(CcCreateLightingGroup, IncludeTags),
        "Comma-separated weather tags that will enable this group, or specify '*' to match all tags", "String:String");
    DeclareCommandAttribute<String>(
        list, "ExcludeTags", QUILL_MEMBER_POSITION(CcCreateLightingGroup, ExcludeTags),
        "Comma-separated weather tags that will disable this group; higher priority than IncludeTags", "String:String");
    DeclareCommandAttribute<bool>(list, "DefaultGroup", QUILL_MEMBER_POSITION(CcCreateLightingGroup, DefaultGroup),
                                  "If set, this group will be used automatically if no other lighting group is selected",
                                  "Boolean:bool");
}

// A copy that never started has switched nothing off, so m_applied keeps its deletion from turning
// lights on.
CcDisableAllLights::~CcDisableAllLights()
{
    if (m_applied)
        SwitchAllLights(true);
}

void CcDisableAllLights::Start()
{
    SwitchAllLights(false);
    m_applied = true;
}

void CcDisableAllLights::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Disable All Lights", "Disable all point and projected lights", "Global");
}

QUILL_RTTI_DEFINE(CcCreateLightingGroup, CutsceneCommand, MemoryTag::Object, RTTICreate<CcCreateLightingGroup>,
                  &CcCreateLightingGroup::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CcDisableAllLights, CutsceneCommand, MemoryTag::Object, RTTICreate<CcDisableAllLights>,
                  &CcDisableAllLights::DeclareAttributes, nullptr)
