/*
 * Holds an entity's items, costumes, battle item slots and treat cards in arrays searched from the
 * front by alias, and turns them into text and back through reflection. AddInventoryItem is the
 * way in from an item resource: candy leaves through a hook, while other items end in
 * AddItemByAlias, which raises a game event, after AddCostume where a costume comes with them.
 * Three file-wide function pointers, shared by all inventories, connect candy, celebrations and
 * the costume test to other code. FindItem and FindCostume return pointers into the arrays, so
 * don't keep them across an add or a remove.
 */
#include "game/characters/CoInventory.h"

#include "core/Enum.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/DataStream.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "sim/Entity.h"
#include "sim/GameNotification.h"

#include <cstring>
#include <limits>

QUILL_RTTI_DEFINE(InventoryItemResource, RTTIObject, MemoryTag::GameRsrc, RTTICreate<InventoryItemResource>,
                  &InventoryItemResource::DeclareAttributes, nullptr)
QUILL_RECORD_DEFINE(InventoryItem, &InventoryItem::DeclareAttributes)
QUILL_RECORD_DEFINE(CoInventory::BattleItemSlot, &CoInventory::BattleItemSlot::DeclareAttributes)
QUILL_RTTI_DEFINE(CoInventory, Component, MemoryTag::Object, RTTICreate<CoInventory>, &CoInventory::DeclareAttributes,
                  nullptr)
QUILL_RTTI_DEFINE(CostumeChangedMessage, Message, MemoryTag::Entity, RTTICreate<CostumeChangedMessage>, nullptr,
                  nullptr)

namespace
{
// Lives at file scope because RegisterTypes stores its address in the type descriptor, which goes
// on using it.
RsObjectManager<InventoryItemResource> s_itemManager(MemoryTag::GameRsrc);
// Each hook is null until its setter is called, and null means something different for each: the
// costume change is allowed, the candy goes nowhere, the celebration is skipped.
bool (*s_costumeChangeTest)(Entity*) = nullptr;
void (*s_candyHook)(Entity*, s32) = nullptr;
void (*s_celebrate)(Entity*, s32, const Name&) = nullptr;
} // namespace

// The quoted names identify the fields in text data, and some differ from the member: "Costume"
// fills CostumeData. Renaming a member is harmless to existing data, renaming a string is not.
void InventoryItemResource::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<InventoryItemType>("ItemType", false,
                                                       QUILL_MEMBER_POSITION(InventoryItemResource, ItemType)));
    Attribute* alias =
        new ReferenceAttribute<Name>("ItemAlias", false, QUILL_MEMBER_POSITION(InventoryItemResource, ItemAlias));
    alias->SetDescription("Unique item identifier.");
    list.Add(alias);
    list.Add(
        new ReferenceAttribute<s32>("CandyValue", false, QUILL_MEMBER_POSITION(InventoryItemResource, CandyValue)));
    list.Add(new ReferenceAttribute<LineCode>("UIName", false, QUILL_MEMBER_POSITION(InventoryItemResource, UIName)));
    list.Add(new ReferenceAttribute<LineCode>("UIDesc", false, QUILL_MEMBER_POSITION(InventoryItemResource, UIDesc)));
    list.Add(
        new ReferenceAttribute<Costume>("Costume", false, QUILL_MEMBER_POSITION(InventoryItemResource, CostumeData)));
    list.Add(
        new ReferenceAttribute<s32>("WeakAgainst", false, QUILL_MEMBER_POSITION(InventoryItemResource, WeakAgainst)));
    list.Add(new ReferenceAttribute<s32>("StrongAgainst", false,
                                         QUILL_MEMBER_POSITION(InventoryItemResource, StrongAgainst)));
    Attribute* effect = new ReferenceAttribute<RsRef<Effect>>(
        "TreasureEffect", false, QUILL_MEMBER_POSITION(InventoryItemResource, TreasureEffect));
    effect->SetDescription("Used only for items found in treasures.  What effect to play on the treasure chest");
    list.Add(effect);
    Attribute* line = new ReferenceAttribute<LineCode>("StatusBarLineCode", false,
                                                       QUILL_MEMBER_POSITION(InventoryItemResource, StatusBarLineCode));
    line->SetDescription(
        "Used only for items found in treasures.  What to display at the bottom of the screen (see CoTreasure)");
    list.Add(line);
}

// These records are nested in the inventory's "Items" attribute, so a field left out here would
// not survive WriteSaveText and ReadSaveText. "ItemAlias" and "ItemType" are stored in Alias and
// Type.
void InventoryItem::DeclareAttributes(AttributeArray& list)
{
#define ITEM_AT(member) QUILL_MEMBER_POSITION(InventoryItem, member)
    list.Add(new ReferenceAttribute<Name>("ItemAlias", false, ITEM_AT(Alias)));
    list.Add(new ReferenceAttribute<InventoryItemType>("ItemType", false, ITEM_AT(Type)));
    list.Add(new ReferenceAttribute<s32>("CurrentAmount", false, ITEM_AT(CurrentAmount)));
    list.Add(new ReferenceAttribute<s32>("CoolDownTurnsLeft", false, ITEM_AT(CoolDownTurnsLeft)));
    list.Add(new ReferenceAttribute<s32>("IDNumber", false, ITEM_AT(IDNumber)));
    list.Add(new ReferenceAttribute<::ActionUITextPair>("ActionUITextPair", false, ITEM_AT(ActionUITextPair)));
    list.Add(new ReferenceAttribute<bool>("Unlocked", false, ITEM_AT(Unlocked)));
    list.Add(new ReferenceAttribute<bool>("IsNew", false, ITEM_AT(IsNew)));
    list.Add(new ReferenceAttribute<LineCode>("UIName", false, ITEM_AT(UIName)));
    list.Add(new ReferenceAttribute<LineCode>("UIDesc", false, ITEM_AT(UIDesc)));
    list.Add(new ReferenceAttribute<Array<Name>>("MapSecretQA", false, ITEM_AT(MapSecretQA)));
    list.Add(new ReferenceAttribute<Array<Name>>("MapCostumePieceQA", false, ITEM_AT(MapCostumePieceQA)));
#undef ITEM_AT
}

void InventoryItemResource::RegisterItemTypeNames()
{
    // Each string repeats its enumerator's spelling, since data names the types by text. A new
    // InventoryItemType needs a row here as well, or data cannot name it.
    static const struct
    {
        const char* name;
        InventoryItemType value;
    } kNames[] = {{"kIIT_Candy", kIIT_Candy},
                  {"kIIT_BattleItem", kIIT_BattleItem},
                  {"kIIT_Costume", kIIT_Costume},
                  {"kIIT_CostumePattern", kIIT_CostumePattern},
                  {"kIIT_CostumePiece", kIIT_CostumePiece},
                  {"kIIT_CostumeUpgradePiece", kIIT_CostumeUpgradePiece},
                  {"kIIT_Card", kIIT_Card},
                  {"kIIT_Map", kIIT_Map}};
    for (const auto& entry : kNames)
        Enum::AddValue(typeid(InventoryItemType), entry.name, entry.value);
}

// Connects the resource type with its manager, its instance size and its read and write functions.
// The descriptor's manager and size are filled in before it is handed to BindHandleTypes and
// Register.
void InventoryItemResource::RegisterTypes()
{
    static bool s_done = false;
    if (s_done)
        return;
    // Set before the work starts, so a call that comes back in during registration returns at once
    // instead of registering twice.
    s_done = true;
    RegisterItemTypeNames();
    StaticType();
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::InventoryItemResource);
    descriptor.manager = &s_itemManager;
    descriptor.instanceSize = u32(sizeof(InventoryItemResource));
    RsHandleWord::BindHandleTypes<InventoryItemResource>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &InventoryItemResource::GetAttributes,
                                    &RsWriteObject<InventoryItemResource>, &RsReadObject<InventoryItemResource>);
}

CoInventory::CoInventory()
    : m_items(MemoryTag::Gameplay), m_costumes(MemoryTag::Gameplay), m_battleItems(MemoryTag::Gameplay)
{
}

// These attributes are what WriteSaveText writes, so a new member that must be saved needs an
// entry here.
void CoInventory::DeclareAttributes(AttributeArray& list)
{
    list.Add(
        new ReferenceAttribute<Name>("EquippedCostume", false, QUILL_MEMBER_POSITION(CoInventory, m_equippedCostume)));
    list.Add(new ReferenceAttribute<Name>("CandyBag", false, QUILL_MEMBER_POSITION(CoInventory, m_candyBag)));
    list.Add(new ReferenceAttribute<Array<InventoryItem>>("Items", false, QUILL_MEMBER_POSITION(CoInventory, m_items)));
    list.Add(new ReferenceAttribute<Array<Costume>>("Costumes", false, QUILL_MEMBER_POSITION(CoInventory, m_costumes)));
    list.Add(new ReferenceAttribute<Array<BattleItemSlot>>("BattleItems", false,
                                                           QUILL_MEMBER_POSITION(CoInventory, m_battleItems)));
    // The cards sit in a fixed array, not an Array<Name>, so this attribute goes through
    // GetCardList and SetCardList, which convert between the two.
    list.Add(new AccessorAttribute<Array<Name>, CoInventory>("TreatCards", false, &CoInventory::GetCardList,
                                                             &CoInventory::SetCardList));
}

void CoInventory::BattleItemSlot::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Name>("Character", false, QUILL_MEMBER_POSITION(BattleItemSlot, character)));
    list.Add(new ReferenceAttribute<Name>("Item", false, QUILL_MEMBER_POSITION(BattleItemSlot, item)));
}

// Empty slots are copied too, so the list has kCardSlots entries and a card keeps its slot number
// through a save.
Array<Name> CoInventory::GetCardList() const
{
    Array<Name> cards(MemoryTag::Gameplay);
    for (const Name& card : m_cards)
        cards.Add(card);
    return cards;
}

// Writes the slots directly, without the held check SetCardEquipped makes, so the result does not
// depend on whether the items have been read yet. With two names given, slots 0 and 1 take them
// and slot 2 is cleared.
void CoInventory::SetCardList(const Array<Name>& cards)
{
    for (u32 slot = 0; slot < kCardSlots; ++slot)
        m_cards[slot] = slot < cards.Count() ? cards[slot] : Name();
}

// The entity's cached component is tried first, and the search by type runs when nothing is
// cached. A cached component goes through DynamicCast, and the result of that cast is the answer,
// with no second search.
CoInventory* CoInventory::Find(const Entity* entity)
{
    if (entity == nullptr)
        return nullptr;
    if (Component* cached = entity->GetCached(CachedComponent::Inventory))
        return DynamicCast<CoInventory>(cached);
    return entity->GetComponent<CoInventory>();
}

void CoInventory::SetCostumeChangeTest(bool (*test)(Entity*))
{
    s_costumeChangeTest = test;
}

// A null owner is allowed without calling the test, so a registered test is not handed a null
// entity from here.
bool CoInventory::AllowsCostumePowerRelease(Entity* owner)
{
    return s_costumeChangeTest == nullptr || owner == nullptr || s_costumeChangeTest(owner);
}

void CoInventory::SetCelebrationHook(void (*celebrate)(Entity*, s32, const Name&))
{
    s_celebrate = celebrate;
}

void CoInventory::Celebrate(Entity* owner, s32 kind, const Name& alias)
{
    if (s_celebrate != nullptr && owner != nullptr)
        s_celebrate(owner, kind, alias);
}

// Linear search; the pointer is into m_items, and adding or removing entries may make it stale.
InventoryItem* CoInventory::FindItem(const Name& alias)
{
    for (InventoryItem& item : m_items)
        if (item.Alias == alias)
            return &item;
    return nullptr;
}

// Zero can mean no entry or an entry whose amount is 0; callers that must tell them apart need
// FindItem.
s32 CoInventory::GetItemCount(const Name& alias)
{
    const InventoryItem* item = FindItem(alias);
    return item != nullptr ? item->CurrentAmount : 0;
}

// The type is used for a new entry only; an alias already held keeps its type, its flags and its
// texts, and just the amount grows.
InventoryItem& CoInventory::AddItemByAlias(const Name& alias, InventoryItemType type, s32 count)
{
    InventoryItem* item = FindItem(alias);
    if (item == nullptr)
    {
        item = &m_items[m_items.AddDefault()];
        item->Alias = alias;
        item->Type = type;
    }
    // Saturates instead of wrapping round to a negative amount.
    const s64 amount = s64(item->CurrentAmount) + count;
    // The sum is made in 64 bits first. Holding 2147483600 and adding 100 gives 2147483700, above
    // the s32 limit, so 2147483647 is stored.
    item->CurrentAmount = amount > std::numeric_limits<s32>::max() ? std::numeric_limits<s32>::max() : s32(amount);
    // The event's listeners may add items: the entry is found again for the answer.
    GameNotification::RaiseGameEvent(GameEvent::ItemReceived, GetOwner(), alias);
    return *FindItem(alias);
}

// Asking for more than is held still succeeds: with 5 held, taking 2 leaves 3, while taking 5 or 9
// removes the entry.
bool CoInventory::RemoveItem(const Name& alias, s32 count)
{
    for (u32 i = 0; i < m_items.Count(); ++i)
    {
        InventoryItem& item = m_items[i];
        if (item.Alias != alias)
            continue;
        // Wide: an amount read from text may be negative, and the count may be the largest there is.
        const s64 left = s64(item.CurrentAmount) - count;
        if (left > 0)
        {
            // The upper limit matters for a negative count, because subtracting it raises the
            // amount.
            item.CurrentAmount = left > std::numeric_limits<s32>::max() ? std::numeric_limits<s32>::max() : s32(left);
            return true;
        }
        // Done before RemoveAt because alias may be a reference to the name inside this very
        // entry, which is no longer valid once the entry is gone.
        SetCardEquipped(alias, false);
        m_items.RemoveAt(i);
        return true;
    }
    return false;
}

void CoInventory::UnlockItem(const Name& alias)
{
    if (InventoryItem* item = FindItem(alias))
        item->Unlocked = true;
}

void CoInventory::ClearAllNewItemFlags()
{
    for (InventoryItem& item : m_items)
        item.IsNew = false;
}

// Keeps one slot per character: a second call overwrites the first item. Passing the empty name as
// item empties the slot but leaves its record in the array.
void CoInventory::EquipBattleItem(const Name& character, const Name& item)
{
    for (BattleItemSlot& slot : m_battleItems)
        if (slot.character == character)
        {
            slot.item = item;
            return;
        }
    BattleItemSlot& slot = m_battleItems[m_battleItems.AddDefault()];
    slot.character = character;
    slot.item = item;
}

Name CoInventory::GetEquippedBattleItem(const Name& character) const
{
    for (const BattleItemSlot& slot : m_battleItems)
        if (slot.character == character)
            return slot.item;
    return Name();
}

// Returns a reference, so the fallback name is static and outlives the call. A reference to a real
// slot shows later changes to that slot.
const Name& CoInventory::GetCardAliasAt(u32 slot) const
{
    static const Name s_empty;
    return slot < kCardSlots ? m_cards[slot] : s_empty;
}

// Checks all the slots, since taking a card out leaves a gap instead of moving the others up.
u32 CoInventory::GetNumEquippedCards() const
{
    u32 count = 0;
    for (const Name& card : m_cards)
        count += card.IsEmpty() ? 0u : 1u;
    return count;
}

bool CoInventory::IsCardEquipped(const Name& alias) const
{
    // Free slots hold the empty name, so without this check an empty alias would match a free slot
    // and count as equipped.
    if (alias.IsEmpty())
        return false;
    for (const Name& card : m_cards)
        if (card == alias)
            return true;
    return false;
}

// Runs in two passes: first it looks for the card in the slots, then, when equipping, for a free
// slot. The first pass keeps one card from taking two slots.
bool CoInventory::SetCardEquipped(const Name& alias, bool equipped)
{
    if (alias.IsEmpty())
        return false;
    for (Name& card : m_cards)
        if (card == alias)
        {
            if (!equipped)
                card = Name();
            // The card was found: taking it out succeeded, whereas putting it in again is refused.
            return !equipped;
        }
    // The card is in no slot here, so there is nothing to take out, and putting it in needs at
    // least one unit held.
    if (!equipped || GetItemCount(alias) <= 0)
        return false;
    // With slots A, empty, C, a new card D goes into the middle one; A and C stay where they are.
    for (Name& card : m_cards)
        if (card.IsEmpty())
        {
            card = alias;
            return true;
        }
    return false;
}

// A turn count of zero or less is ignored, since subtracting a negative number would lengthen the
// cooldowns. With 2 turns, a cooldown of 5 becomes 3 and a cooldown of 1 becomes 0. Cards whose
// item is not held are passed over.
void CoInventory::CountDownCards(s32 turns)
{
    if (turns <= 0)
        return;
    for (const Name& card : m_cards)
        if (InventoryItem* item = card.IsEmpty() ? nullptr : FindItem(card))
            item->CoolDownTurnsLeft = item->CoolDownTurnsLeft > turns ? item->CoolDownTurnsLeft - turns : 0;
}

// Replaces the whole list rather than adding to it, and does nothing when the map is not held.
void CoInventory::SetMapSecrets(const Name& map, const Array<Name>& names)
{
    if (InventoryItem* item = FindItem(map))
        item->MapSecretQA = names;
}

void CoInventory::SetMapCostumePieces(const Name& map, const Array<Name>& names)
{
    if (InventoryItem* item = FindItem(map))
        item->MapCostumePieceQA = names;
}

// A name counts once whether it is held as an item, as a costume or as both. For three names, one
// an item with amount 2, one a costume and one not held, the result is 2. Disabled costumes count
// as well, and a name listed twice is counted twice.
u32 CoInventory::CountHeld(const Array<Name>& names)
{
    u32 held = 0;
    for (const Name& name : names)
        held += GetItemCount(name) > 0 || FindCostume(name) != nullptr ? 1u : 0u;
    return held;
}

// The empty alias finds nothing, even if a costume record has no alias; EquipCostume relies on it
// meaning "no costume".
Costume* CoInventory::FindCostume(const Name& alias)
{
    if (alias.IsEmpty())
        return nullptr;
    for (Costume& costume : m_costumes)
        if (costume.CostumeAlias == alias)
            return &costume;
    return nullptr;
}

// The fanfare starts only for a costume that was really added, after it is in the array. An empty
// alias is not recognised as already held, which is why AddInventoryItem checks for one before
// calling.
Costume& CoInventory::AddCostume(const Costume& costume)
{
    if (Costume* held = FindCostume(costume.CostumeAlias))
        return *held;
    Costume& added = m_costumes[m_costumes.Add(costume)];
    Celebrate(GetOwner(), kCelebrateCostume, added.CostumeAlias);
    return added;
}

// True means the costume is held, even if its flag already had the wanted value. The equipped
// costume is not changed here.
bool CoInventory::SetCostumeDisabled(const Name& alias, bool disabled)
{
    Costume* costume = FindCostume(alias);
    if (costume == nullptr)
        return false;
    costume->Disabled = disabled ? 1 : 0;
    return true;
}

void CoInventory::SetAllCostumesDisabled(bool disabled)
{
    for (Costume& costume : m_costumes)
        costume.Disabled = disabled ? 1 : 0;
}

void CoInventory::WriteSaveText(String& text) const
{
    TextOutputDataStream out;
    DataStream::WriteObject(out, *this);
    text = out.Finish();
}

namespace
{
// Reads onto the given object instead of a new one. Success needs all three conditions: the read
// reports success, the slot still points at this inventory, and the stream has recorded no errors.
bool ReadInventoryText(const String& text, CoInventory& inventory)
{
    TextInputDataStream in(text.CStr(), s32(text.Length()));
    RTTIObject* slot = &inventory;
    return RTTIObject::CreateFromStream(in, slot, CoInventory::StaticType()) && slot == &inventory && !in.HasErrors();
}
} // namespace

bool CoInventory::ReadSaveText(const String& text)
{
    // A damaged text must not leave the inventory half read: it is tried on a copy first.
    CoInventory trial;
    // The order matters: if the trial fails, the second read is not run and this inventory stays
    // as it was.
    if (!ReadInventoryText(text, trial) || !ReadInventoryText(text, *this))
        return false;
    // The read has already set m_equippedCostume, so an unforced call would see the same alias and
    // return false without telling the entity. The result is ignored: a refused costume does not
    // make the read fail.
    if (!m_equippedCostume.IsEmpty())
        (void)EquipCostume(m_equippedCostume, true);
    return true;
}

// Reads into a local inventory, so no entity is needed. Both output strings are assigned at the
// end, and a text that cannot be read leaves them untouched.
bool CoInventory::SummarizeSaveText(const String& text, String& costumes, String& topItem)
{
    CoInventory inventory;
    if (!ReadInventoryText(text, inventory))
        return false;
    static constexpr const char kPrefix[] = "Costume_";
    String summary;
    for (const Costume& costume : inventory.m_costumes)
    {
        if (costume.Acquired == 0 || costume.Disabled != 0 || costume.CostumeAlias.IsEmpty())
            continue;
        const char* alias = costume.CostumeAlias.Text();
        // The array size includes the closing zero, so one is subtracted to get the 8 characters
        // of the prefix. "Costume_Robot" gives "Robot:", or "RobotUpgrade:" when upgraded; an
        // alias without the prefix is kept whole.
        if (std::strncmp(alias, kPrefix, sizeof(kPrefix) - 1) == 0)
            alias += sizeof(kPrefix) - 1;
        summary.Append(alias);
        if (inventory.IsCostumeUpgraded(costume))
            summary.Append("Upgrade");
        summary.Append(":");
    }
    const InventoryItem* most = nullptr;
    // The comparison starts from 0 and is strict, so amounts of 3, 5 and 5 pick the first 5, and
    // entries at 0 or below are never picked.
    for (const InventoryItem& item : inventory.m_items)
        if (item.CurrentAmount > (most != nullptr ? most->CurrentAmount : 0))
            most = &item;
    costumes = summary;
    topItem = most != nullptr ? String(most->Alias.Text()) : String();
    return true;
}

bool CoInventory::IsCostumeUpgraded(const Costume& costume)
{
    return !costume.CostumePieceForUpgrade.IsEmpty() && GetItemCount(costume.CostumePieceForUpgrade) > 0;
}

// All the refusals come before the first change, so a false result leaves the equipped costume as
// it was and sends no message.
bool CoInventory::EquipCostume(const Name& alias, bool forced)
{
    if (alias == m_equippedCostume && !forced)
        return false;
    // The empty alias is let through because it takes the costume off, although FindCostume would
    // return null for it.
    if (!alias.IsEmpty() && FindCostume(alias) == nullptr)
        return false;
    Entity* owner = GetOwner();
    if (!AllowsCostumePowerRelease(owner))
        return false;
    // Copied before the assignment, which would otherwise lose the old name. When ReadSaveText
    // calls, alias refers to m_equippedCostume itself, so the message carries the same name as old
    // and new.
    const Name old = m_equippedCostume;
    m_equippedCostume = alias;
    if (owner != nullptr)
    {
        CostumeChangedMessage* message = new CostumeChangedMessage();
        message->SetSender(owner);
        message->OldCostume = old;
        message->NewCostume = alias;
        // Delivered after the member is set, so a receiver that asks GetEquippedCostume gets the
        // new costume. Without an owner the change is made with no message.
        Message::Deliver(message, *owner);
    }
    return true;
}

void SetCandyHook(void (*addCandy)(Entity* owner, s32 amount))
{
    s_candyHook = addCandy;
}

// Sorts the item by type; every path past the first check returns true. A costume item is added as
// a costume and also gets an entry in the item table.
bool AddInventoryItem(CoInventory* inventory, const InventoryItemResource* item, s32 count, bool announce)
{
    if (inventory == nullptr || item == nullptr || count <= 0)
        return false;
    if (item->ItemType == kIIT_Candy)
    {
        // Candy gets no table entry and no item celebration, even with announce set. A CandyValue
        // of 25 and a count of 4 pass 100 to the hook.
        if (s_candyHook != nullptr)
            s_candyHook(inventory->GetOwner(), item->CandyValue * count);
        return true;
    }
    if (item->ItemType == kIIT_Costume && !item->CostumeData.CostumeAlias.IsEmpty())
    {
        // Works on a copy because the resource is const and describes the item for everyone who
        // receives it. The actor types and the Acquired mark are set before AddCostume, which
        // stores the record as it is at that moment.
        Costume costume = item->CostumeData;
        costume.trailingValues[0] = item->WeakAgainst;
        costume.trailingValues[1] = item->StrongAgainst;
        costume.Acquired = 1;
        inventory->AddCostume(costume);
    }
    InventoryItem& held = inventory->AddItemByAlias(item->ItemAlias, item->ItemType, count);
    // Written on every add, so an entry that was already held also takes the resource's current
    // texts.
    held.UIName = item->UIName;
    held.UIDesc = item->UIDesc;
    // For a new costume with announce set, this comes second, after the fanfare AddCostume has
    // already started.
    if (announce)
        CoInventory::Celebrate(inventory->GetOwner(), CoInventory::kCelebrateItem, item->ItemAlias);
    return true;
}
