#pragma once

#include "anim/component/CoSkeleton.h"
#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Name.h"
#include "game/characters/Outfit.h"
#include "sim/Component.h"

// What a character wears: the outfit's material overrides (one replacement chosen per material by
// the weights), its accessories made as entities of their own and hung from the wearer's
// attachment points, and the footstep layer given to the locomotion. Follows the inventory's
// costume changes: a costume's outfit (its upgraded outfit when the inventory holds the upgrade
// piece), and the outfit the character was made with when the costume comes off.
class CoOutfit final : public Component
{
    QUILL_RTTI(CoOutfit)
public:
    struct MaterialChoice
    {
        Name material;
        Name replacement;
    };

    CoOutfit();
    ~CoOutfit() override;

    void OnEntityReady() override;
    void OnDetached() override;
    void OnMessageReceived(Message& message) override;

    // Puts on the outfit of the handle; nothing when it is already worn and not forced.
    void SetOutfit(RsRef<Outfit> outfit, bool force);
    // Takes off what is worn and puts on the outfit (none leaves the character bare).
    void Wear(const Outfit* outfit);

    // Makes the accessory next to the wearer, shares the wearer's skeleton with it and hangs it
    // from the nearest free point of its group. Null (and nothing left behind) when the prototype
    // makes no entity or the group has no free point.
    Entity* CreateAccessory(const AccessoryInfo& info);
    // Destroys the accessories and frees their attachment points.
    void ClearAccessories();
    // Chooses one replacement per material of the outfit, replacing any earlier choice.
    void ApplyMaterialOverrides(const Outfit& outfit);
    void ClearMaterialOverrides() { m_materials.Resize(0); }

    const Name& GetCostumeAlias() const { return m_costumeAlias; }
    RsRef<Outfit> GetOutfit() const { return OutfitRef; }
    u32 GetAccessoryCount() const { return m_accessories.Count(); }
    Entity* GetAccessory(u32 index) { return index < m_accessories.Count() ? m_accessories[index].entity.Get() : nullptr; }
    s32 GetAccessoryPoint(u32 index) const
    {
        return index < m_accessories.Count() ? m_accessories[index].point.index : -1;
    }
    const Array<MaterialChoice>& GetMaterialOverrides() const { return m_materials; }
    const Name& GetFootstepLayer() const { return m_footstepLayer; }

    static CoOutfit* Find(const Entity* entity);
    static void DeclareAttributes(AttributeArray& list);

    RsRef<Outfit> OutfitRef;
    bool IsFemale = false;
    Name FakeOwnerClass;

private:
    struct Accessory
    {
        EntityRef entity;
        AttachmentPointRef point;
    };

    Array<Accessory> m_accessories;
    Array<MaterialChoice> m_materials;
    RsRef<Outfit> m_bareOutfit;
    Name m_costumeAlias;
    Name m_footstepLayer;
};
