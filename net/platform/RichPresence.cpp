/*
 * Turns the current level name and the battle flag into presence strings, contexts and one
 * composed sentence, and hands them to the profile. When its timer runs out, Update calls
 * UpdateLocation, UpdateAction and ComposeText in that order, because each leaves in
 * RichPresenceState what the next one reads: the location's state override steers the action, and
 * both texts go into the sentence. The wording comes from a resource whose attributes are declared
 * here and whose type RegisterTypes makes known to the resource system. The game hooks and the
 * initialised flag are shared by all states in the process.
 */
#include "net/platform/RichPresence.h"

#include "core/Random.h"
#include "core/StringUtils.h"
#include "net/platform/NetProfile.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/RTTIType.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"

#include <cstring>

namespace
{
// RegisterTypes stores this object's address in the type descriptor, so it needs static storage.
RsObjectManager<RichPresenceData> s_presenceManager(MemoryTag::Network);
RichPresence::GameHooks s_gameHooks;
// While this is false, Update asks the profile again each time its timer runs out.
bool s_initialised = false;

// The alternatives are drawn from a generator of presence's own: each machine updates its presence at its own
// frame times, and a draw from the shared generator would change the simulation's sequence on that machine
// alone.
RandomGenerator& PresenceRandom()
{
    static RandomGenerator s_random(1);
    return s_random;
}

// Interned on the first call rather than during static initialisation, so it does not depend on
// the order in which other files' globals are built.
const Name& LocationKey()
{
    static const Name s_key = Name::Intern("Presence_Location");
    return s_key;
}

const Name& ActionKey()
{
    static const Name s_key = Name::Intern("Presence_Action");
    return s_key;
}

const RsTypeDescriptor* PresenceType() { return &Rs_BuiltinType(RsBuiltinType::RichPresenceData); }

// The loaded "Gameplay/Presence" with one acquisition, or null with its load requested.
const RichPresenceData* AcquirePresenceData(RichPresenceState& state)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (rows == nullptr)
        return nullptr;
    // The name lookup takes the name index's lock and the reference its rows' own: holding the rows' lock
    // around them would take the two in the opposite order to mounting.
    if (!state.resource.IsValid())
        state.resource = RsRef<RichPresenceData>(RsHandle(RsHandleWord::FromName("Gameplay/Presence", PresenceType())));
    // A name that does not resolve leaves the reference invalid, and the next call looks it up
    // again.
    if (!state.resource.IsValid())
        return nullptr;
    const u32 row = state.resource.GetRow();
    if (const auto* data = static_cast<const RichPresenceData*>(rows->TryAcquire(row)))
    {
        // The destructor releases only when this is set. Update calls here only while `data` is
        // null, so a state takes one acquisition at most.
        state.acquired = true;
        return data;
    }
    (void)rows->Request(row, PresenceType(), 0, false, false, false);
    return nullptr;
}

// Compares whole names, case included: "Town" does not match "town" or "Town_2".
bool Contains(const Array<String>& worlds, const char* levelName)
{
    for (const String& world : worlds)
        if (std::strcmp(world.CStr(), levelName) == 0)
            return true;
    return false;
}
} // namespace

// The attribute takes its name from the spelling of the member, so renaming a member also renames
// its attribute.
#define QUILL_PRESENCE_FIELD(Owner, Type, Field)                                                                     \
    list.Add(new ReferenceAttribute<Type>(#Field, false, QUILL_MEMBER_POSITION(Owner, Field)))

void RPLocationData::DeclareAttributes(AttributeArray& list)
{
    QUILL_PRESENCE_FIELD(RPLocationData, Array<String>, Worlds);
    QUILL_PRESENCE_FIELD(RPLocationData, LineCode, RPLineCode);
    QUILL_PRESENCE_FIELD(RPLocationData, s32, RPContextID);
    QUILL_PRESENCE_FIELD(RPLocationData, CombatState, RPStateOverride);
}
QUILL_RECORD_DEFINE(RPLocationData, &RPLocationData::DeclareAttributes)

void RPActionData::DeclareAttributes(AttributeArray& list)
{
    QUILL_PRESENCE_FIELD(RPActionData, Array<LineCode>, RPLineCodes);
    QUILL_PRESENCE_FIELD(RPActionData, Array<s32>, RPContextIDs);
}
QUILL_RECORD_DEFINE(RPActionData, &RPActionData::DeclareAttributes)

void RichPresenceData::DeclareAttributes(AttributeArray& list)
{
    QUILL_PRESENCE_FIELD(RichPresenceData, Name, RichPresenceID);
    QUILL_PRESENCE_FIELD(RichPresenceData, LineCode, RichPresenceLinecode);
    QUILL_PRESENCE_FIELD(RichPresenceData, String, ActionVariableName);
    QUILL_PRESENCE_FIELD(RichPresenceData, String, LocationVariableName);
    QUILL_PRESENCE_FIELD(RichPresenceData, Array<RPLocationData>, Locations);
    using States = HashTable<CombatState, RPActionData>;
    // The alias is needed because the comma in HashTable<CombatState, RPActionData> would split
    // the macro's arguments.
    QUILL_PRESENCE_FIELD(RichPresenceData, States, PlayerStates);
}
QUILL_RTTI_DEFINE(RichPresenceData, RTTIObject, MemoryTag::Network, RTTICreate<RichPresenceData>,
                  &RichPresenceData::DeclareAttributes, nullptr)

#undef QUILL_PRESENCE_FIELD

void RichPresenceData::RegisterTypes()
{
    static bool s_registered = false;
    if (s_registered)
        return;
    // Set before the work, so a call made from inside the registration returns at once.
    s_registered = true;
    (void)RPLocationData::GetAttributes();
    (void)RPActionData::GetAttributes();
    (void)StaticType();
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::RichPresenceData);
    descriptor.manager = &s_presenceManager;
    RsHandleWord::BindHandleTypes<RichPresenceData>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &RichPresenceData::GetAttributes, &RsWriteObject<RichPresenceData>,
                                    &RsReadObject<RichPresenceData>);
}

// Gives back the acquisition made by AcquirePresenceData, with the same row and type. If the
// instance manager is already gone there is nothing to give it back to.
RichPresenceState::~RichPresenceState()
{
    if (acquired)
        if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get())
            rows->Release(resource.GetRow(), PresenceType());
}

void RichPresence::SetGameHooks(const GameHooks& hooks) { s_gameHooks = hooks; }

bool RichPresence::IsInitialised() { return s_initialised; }

void RichPresence::ForgetInitialisation() { s_initialised = false; }

void RichPresence::Update(RichPresenceState& state, NetProfile* profile, bool gameRunning, float elapsed)
{
    // Time past zero is not carried over: with 0.1 s left and a frame of 0.5 s the timer reaches
    // -0.4 and restarts at 6, not 5.6.
    state.timer -= elapsed;
    if (state.timer > 0.0f)
        return;
    if (profile != nullptr)
    {
        // The load is tried before the profile is initialised, so the profile gets the data if it
        // is already there; otherwise it is passed null.
        if (state.data == nullptr)
            state.data = AcquirePresenceData(state);
        if (!s_initialised)
            s_initialised = profile->InitRichPresence(state.data);
        // Until the presence data has loaded there is nothing to work out, and a level taken as seen then would
        // never get its location: the update runs again on the next frame instead.
        if (s_initialised && state.data == nullptr)
            return;
        // From here on `state.data` is not null, since the return above catches an initialised
        // profile without data.
        if (gameRunning && s_initialised)
        {
            // A missing hook and a hook that answers null both end as the empty name.
            const char* level = s_gameHooks.levelName != nullptr ? s_gameHooks.levelName() : nullptr;
            const char* levelName = level != nullptr ? level : "";
            const bool battling = s_gameHooks.battleRunning != nullptr && s_gameHooks.battleRunning();
            const s32 combatState = battling ? kCOMBATSTATE_Battling : kCOMBATSTATE_Exploring;
            bool locationChanged = false;
            // An unnamed level equals the initial empty name, so it causes no location search on
            // the first update.
            if (std::strcmp(levelName, state.lastLevelName.CStr()) != 0)
            {
                UpdateLocation(state, *profile, levelName);
                state.lastLevelName.Assign(levelName);
                locationChanged = true;
            }
            // The last combat state starts at -1, which is neither Exploring nor Battling, so the
            // first pass always picks an action and composes the text. A new location does so too
            // with the combat state unchanged, because its override may ask for another set of
            // actions.
            if (combatState != state.lastCombatState || locationChanged)
            {
                UpdateAction(state, *profile, combatState);
                state.lastCombatState = combatState;
                ComposeText(state, *profile);
            }
        }
    }
    state.timer = kUpdateInterval;
}

void RichPresence::UpdateLocation(RichPresenceState& state, NetProfile& profile, const char* levelName)
{
    if (state.data == nullptr)
        return;
    const RPLocationData* location = nullptr;
    for (const RPLocationData& entry : state.data->Locations)
        if (Contains(entry.Worlds, levelName))
        {
            // The first match wins, so the order of Locations decides when a level is listed in
            // two of them.
            location = &entry;
            break;
        }
    // A level that belongs to no location keeps the previous text, context and state override.
    if (location == nullptr)
        return;
    // The override replaces the text only; the context and the state override still come from the
    // location found.
    const LineCode line = state.locationLineOverride.IsValid() ? state.locationLineOverride : location->RPLineCode;
    state.locationText.Assign(LineCode::GetText(line));
    (void)profile.SetPresenceString(LocationKey(), state.locationText.CStr());
    (void)profile.SetPresenceContext(0, location->RPContextID);
    state.locationStateOverride = location->RPStateOverride;
}

void RichPresence::UpdateAction(RichPresenceState& state, NetProfile& profile, s32 combatState)
{
    if (state.data == nullptr)
        return;
    // With an override of Battling (2) and a combat state of Exploring (1), the actions of 2 are
    // used; with an override of -1, those of 1.
    const s32 wanted = state.locationStateOverride != kCOMBATSTATE_None ? state.locationStateOverride : combatState;
    const RPActionData* action = state.data->PlayerStates.Find(CombatState(wanted));
    // Nothing to pick from: the previous action stays.
    if (action == nullptr || action->RPLineCodes.Count() == 0)
        return;
    // The count is not zero here, so the remainder is defined: a draw of 7 over 3 alternatives
    // picks index 1. The same index selects the context.
    const u32 pick = PresenceRandom().NextUInt32() % action->RPLineCodes.Count();
    state.actionText.Assign(LineCode::GetText(action->RPLineCodes[pick]));
    (void)profile.SetPresenceString(ActionKey(), state.actionText.CStr());
    (void)profile.SetPresenceContext(1, pick < action->RPContextIDs.Count() ? action->RPContextIDs[pick] : 0);
}

void RichPresence::ComposeText(RichPresenceState& state, NetProfile& profile)
{
    // Update gets here only with the data loaded; the null check serves direct callers, who then
    // get the text of a default LineCode.
    const char* line = LineCode::GetText(state.data != nullptr ? state.data->RichPresenceLinecode : LineCode());
    // A buffer of 64 characters, more when the line is longer; replacements are cut to it.
    const u32 capacity = u32(std::strlen(line)) + 1 > 64u ? u32(std::strlen(line)) + 1 : 64u;
    // The line is copied because the replacements edit the text in place. A line of 20 characters
    // gets a buffer of 64, one of 100 gets 101 with its terminator.
    Array<char> buffer(MemoryTag::Network);
    buffer.Resize(capacity);
    StrCopy(line, buffer.Data(), capacity);
    if (buffer[0] != '\0' && state.data != nullptr)
    {
        // An empty placeholder name replaces nothing.
        if (state.data->LocationVariableName.Length() > 0)
            (void)StrReplaceAll(buffer.Data(), capacity, state.data->LocationVariableName.CStr(),
                                state.locationText.CStr());
        // Runs on the result of the location's replacement, so an action placeholder inside the
        // location text is replaced as well.
        if (state.data->ActionVariableName.Length() > 0)
            (void)StrReplaceAll(buffer.Data(), capacity, state.data->ActionVariableName.CStr(),
                                state.actionText.CStr());
    }
    // An empty line skips the replacements but is still sent, as an empty text.
    String text;
    text.Assign(buffer.Data());
    (void)profile.SetPresenceText(text);
}
