#pragma once

#include "core/Array.h"
#include "core/LineCode.h"
#include "core/Name.h"
#include "game/characters/ActionUITextPair.h"
#include "game/characters/Costume.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"
#include "sim/Component.h"

class Effect;

// The kinds of inventory items. Battle items are 1; the others are the project's numbers (data
// names them by text).
enum InventoryItemType : s32
{
    kIIT_Candy = 0,
    kIIT_BattleItem = 1,
    kIIT_Costume = 2,
    kIIT_CostumePattern = 3,
    kIIT_CostumePiece = 4,
    kIIT_CostumeUpgradePiece = 5,
    kIIT_Card = 6,
    kIIT_Map = 7,
};

// The definition of one item, a data resource.
class InventoryItemResource final : public RTTIObject
{
    QUILL_RTTI(InventoryItemResource)
public:
    InventoryItemType ItemType = kIIT_BattleItem;
    // "Unique item identifier."
    Name ItemAlias;
    // Candy: how much one unit is worth.
    s32 CandyValue = 1;
    // The item's name and description on the item screens; the held item takes them.
    LineCode UIName;
    LineCode UIDesc;
    // Costume items: the costume the item gives, and the battle actor types it is weak and strong
    // against (the costume's first two trailing values).
    Costume CostumeData;
    s32 WeakAgainst = -1;
    s32 StrongAgainst = -1;
    // Items found in treasure chests: the effect played on the chest, and the line shown at the
    // bottom of the screen.
    RsRef<Effect> TreasureEffect;
    LineCode StatusBarLineCode;
    static void DeclareAttributes(AttributeArray& list);
    // The item types by name, and the resource type's manager; once.
    static void RegisterTypes();
    // The item types' names alone (again changes nothing).
    static void RegisterItemTypeNames();
};

// One item the inventory holds; a reflected record, so the inventory's table travels as text
// (prototypes, saves).
struct InventoryItem : Object
{
    QUILL_RECORD(InventoryItem)
public:
    static void DeclareAttributes(AttributeArray& list);

    Name Alias;
    InventoryItemType Type = kIIT_BattleItem;
    s32 CurrentAmount = 0;
    s32 CoolDownTurnsLeft = 0;
    s32 IDNumber = -1;
    // The menu action a battle item gives the party member it is equipped for.
    ::ActionUITextPair ActionUITextPair;
    bool Unlocked = false;
    // Set when the entry is made; the item screens clear it.
    bool IsNew = true;
    LineCode UIName;
    LineCode UIDesc;
    Array<Name> MapSecretQA;
    Array<Name> MapCostumePieceQA;
};

// The player's items and costumes, the equipped costume and candy bag. Equipping a costume tells
// the entity (CostumeChangedMessage); candy goes to the rules.
class CoInventory final : public Component
{
    QUILL_RTTI(CoInventory)
public:
    // The treat cards carried into battle.
    static constexpr u32 kCardSlots = 3;

    CoInventory();

    InventoryItem* FindItem(const Name& alias);
    s32 GetItemCount(const Name& alias);
    // One more of the item; a new entry for an alias not held yet.
    InventoryItem& AddItemByAlias(const Name& alias, InventoryItemType type = kIIT_BattleItem, s32 count = 1);
    // Takes count units away; the entry goes when none is left (and an equipped card leaves its
    // slot). False when the item is not held.
    bool RemoveItem(const Name& alias, s32 count);
    void UnlockItem(const Name& alias);
    void ClearAllNewItemFlags();
    const Array<InventoryItem>& GetItems() const { return m_items; }

    // The battle item each party member carries, by the member's prototype name (the empty name
    // when none is equipped).
    void EquipBattleItem(const Name& character, const Name& item);
    Name GetEquippedBattleItem(const Name& character) const;

    // The equipped treat cards: the empty name for an empty slot or a slot out of range.
    const Name& GetCardAliasAt(u32 slot) const;
    u32 GetNumEquippedCards() const;
    // Puts a held card into the first free slot (false when it is not held, already equipped or
    // no slot is free) or takes it out of its slot.
    bool SetCardEquipped(const Name& alias, bool equipped);
    bool IsCardEquipped(const Name& alias) const;
    // Counts the equipped cards' cooldowns down by the turns, not below zero.
    void CountDownCards(s32 turns);

    // The secrets and costume pieces a map item lists (the map's "QA" lists); how many of them
    // the inventory holds counts as found.
    void SetMapSecrets(const Name& map, const Array<Name>& names);
    void SetMapCostumePieces(const Name& map, const Array<Name>& names);
    u32 CountHeld(const Array<Name>& names);

    Costume* FindCostume(const Name& alias);
    Costume* GetCurrentCostume() { return FindCostume(m_equippedCostume); }
    // Adds the costume record (a copy) and starts the costume fanfare; an alias already held is
    // kept as it is.
    Costume& AddCostume(const Costume& costume);
    const Array<Costume>& GetCostumes() const { return m_costumes; }
    // Disables or enables one costume (false when not held) or every costume.
    bool SetCostumeDisabled(const Name& alias, bool disabled);
    void SetAllCostumesDisabled(bool disabled);
    const Name& GetEquippedCostume() const { return m_equippedCostume; }
    const Name& GetCurrentCandyBag() const { return m_candyBag; }
    // Puts the costume on (the empty alias takes it off) and tells the entity; nothing when it is
    // already worn and not forced, when the alias names no costume held, or when the costume-power
    // test refuses the change.
    bool EquipCostume(const Name& alias, bool forced);
    // Upgraded when the inventory holds the costume's piece for upgrade.
    bool IsCostumeUpgraded(const Costume& costume);

    // The costume-power release test, false refusing the change; none is registered until the
    // volumes that require a running power exist.
    static void SetCostumeChangeTest(bool (*test)(Entity* owner));
    // Whether the test lets the owner's costume power go off (true while none is registered).
    static bool AllowsCostumePowerRelease(Entity* owner);
    // The player's celebrations (the celebration component registers them; none until then):
    // kind 2, the costume fanfare, for each costume that joins an inventory; kind 0 for an item
    // added with its announcement.
    static constexpr s32 kCelebrateItem = 0;
    static constexpr s32 kCelebrateCostume = 2;
    static void SetCelebrationHook(void (*celebrate)(Entity* owner, s32 kind, const Name& alias));
    static void Celebrate(Entity* owner, s32 kind, const Name& alias);
    static CoInventory* Find(const Entity* entity);
    static void DeclareAttributes(AttributeArray& list);

    // The inventory as saved with the game: the component's attributes as text. Reading a saved
    // text back replaces what the inventory holds and puts the saved costume on again; a text that
    // does not read as an inventory changes nothing (false).
    void WriteSaveText(String& text) const;
    bool ReadSaveText(const String& text);
    // What a save slot shows of a saved inventory: "Name:" for each acquired costume not
    // disabled, its alias without "Costume_", "NameUpgrade:" when its upgrade piece is held; and
    // the alias of the item held most (the first among equals, empty when none counts above 0).
    static bool SummarizeSaveText(const String& text, String& costumes, String& topItem);

    // The card slots as a list of three names (the "TreatCards" attribute); a longer list keeps
    // its first three, a shorter one leaves the rest empty.
    Array<Name> GetCardList() const;
    void SetCardList(const Array<Name>& cards);

    // One party member's battle item.
    struct BattleItemSlot : Object
    {
        QUILL_RECORD(BattleItemSlot)
    public:
        static void DeclareAttributes(AttributeArray& list);
        Name character;
        Name item;
    };

private:
    Array<InventoryItem> m_items;
    Array<Costume> m_costumes;
    Array<BattleItemSlot> m_battleItems;
    Name m_cards[kCardSlots];
    Name m_equippedCostume;
    Name m_candyBag;
};

// The costume an entity wears changed.
class CostumeChangedMessage final : public Message
{
    QUILL_RTTI(CostumeChangedMessage)
public:
    Name OldCostume;
    Name NewCostume;
};

// Adds count units of the item to the inventory: candy goes to the rules' candy count, a costume
// item also gives its costume (with its weak and strong actor types), anything else goes into the
// item table. False for no inventory, no item or no count.
bool AddInventoryItem(CoInventory* inventory, const InventoryItemResource* item, s32 count, bool announce);
// Where candy goes: the rules register it (owner, amount).
void SetCandyHook(void (*addCandy)(Entity* owner, s32 amount));
