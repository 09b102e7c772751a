#pragma once

#include "core/Array.h"
#include "core/LineCode.h"
#include "core/Name.h"
#include "game/characters/Costume.h"
#include "reflection/RTTIObject.h"
#include "sim/Component.h"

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
    static void DeclareAttributes(AttributeArray& list);
    // The item types by name, and the resource type's manager; once.
    static void RegisterTypes();
};

// One item the inventory holds.
struct InventoryItem
{
    Name Alias;
    InventoryItemType Type = kIIT_BattleItem;
    s32 CurrentAmount = 0;
    s32 CoolDownTurnsLeft = 0;
    s32 IDNumber = -1;
    bool Unlocked = false;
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
    CoInventory();

    InventoryItem* FindItem(const Name& alias);
    s32 GetItemCount(const Name& alias);
    // One more of the item; a new entry for an alias not held yet.
    InventoryItem& AddItemByAlias(const Name& alias, InventoryItemType type = kIIT_BattleItem, s32 count = 1);
    void UnlockItem(const Name& alias);

    Costume* FindCostume(const Name& alias);
    Costume* GetCurrentCostume() { return FindCostume(m_equippedCostume); }
    // Adds the costume record (a copy); an alias already held is kept as it is.
    Costume& AddCostume(const Costume& costume);
    const Name& GetEquippedCostume() const { return m_equippedCostume; }
    const Name& GetCurrentCandyBag() const { return m_candyBag; }
    // Puts the costume on (the empty alias takes it off) and tells the entity; nothing when it is
    // already worn and not forced, when the alias names no costume held, or when the costume-power
    // test refuses the change.
    bool EquipCostume(const Name& alias, bool forced);
    // Upgraded when the inventory holds the costume's piece for upgrade.
    bool IsCostumeUpgraded(const Costume& costume);

    // The costume-power release test (the player's controller registers it): false refuses.
    static void SetCostumeChangeTest(bool (*test)(Entity* owner));
    static CoInventory* Find(const Entity* entity);
    static void DeclareAttributes(AttributeArray& list);

private:
    Array<InventoryItem> m_items;
    Array<Costume> m_costumes;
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

// Adds count units of the item to the inventory: candy goes to the rules' candy count, anything
// else into the item table. False for no inventory or no item.
bool AddInventoryItem(CoInventory* inventory, const InventoryItemResource* item, s32 count, bool announce);
// Where candy goes: the rules register it (owner, amount).
void SetCandyHook(void (*addCandy)(Entity* owner, s32 amount));
