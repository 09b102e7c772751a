/*
 * Describes tutorial cards and card sets to the reflection system and connects the set to the
 * resource system. DeclareAttributes ties each attribute name to a member's position, which lets
 * generic code reach the members. RegisterTypes then fills the set's built-in descriptor with its
 * manager and its attribute, write and read functions. A loaded set owns its cards, and Find only
 * lends them out.
 */
#include "game/hud/TutorialCard.h"

#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/RTTIType.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"

namespace
{
RsObjectManager<TutorialCardSet> s_cardSetManager(MemoryTag::Object);
} // namespace

// A card whose cue is never set afterwards opens with the default sound instead of none.
TutorialCard::TutorialCard() : CardSoundCue(Name::Intern(kDefaultSoundCue))
{
}

void TutorialCard::DeclareAttributes(AttributeArray& list)
{
    // The card's key in its set.
    list.Add(new ReferenceAttribute<Name>("CardName", false, QUILL_MEMBER_POSITION(TutorialCard, CardName)));
    list.Add(new ReferenceAttribute<Name>("TutorialCardTemplate", false,
                                          QUILL_MEMBER_POSITION(TutorialCard, TutorialCardTemplate)));
    list.Add(
        new ReferenceAttribute<LineCode>("NameLineCode", false, QUILL_MEMBER_POSITION(TutorialCard, NameLineCode)));
    list.Add(new ReferenceAttribute<Array<LineCode>>("InfoLineCodes", false,
                                                     QUILL_MEMBER_POSITION(TutorialCard, InfoLineCodes)));
    list.Add(
        new ReferenceAttribute<SoundCue>("CardSoundCue", false, QUILL_MEMBER_POSITION(TutorialCard, CardSoundCue)));
}
QUILL_RTTI_DEFINE(TutorialCard, RTTIObject, MemoryTag::Object, RTTICreate<TutorialCard>,
                  &TutorialCard::DeclareAttributes, nullptr)

TutorialCardSet::~TutorialCardSet()
{
    // Entries may hold null, which delete accepts. The table is cleared afterwards so that it
    // keeps no pointers to deleted cards.
    for (const auto& entry : TutorialCards)
        delete entry.value;
    TutorialCards.Clear();
}

const TutorialCard* TutorialCardSet::Find(const Name& name) const
{
    // The table returns a pointer to its slot, or null for an unknown name. It is dereferenced
    // only when found, and the slot itself may hold null.
    TutorialCard* const* card = TutorialCards.Find(name);
    return card != nullptr ? *card : nullptr;
}

void TutorialCardSet::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<HashTable<Name, TutorialCard*>>(
        "TutorialCards", false, QUILL_MEMBER_POSITION(TutorialCardSet, TutorialCards)));
}
QUILL_RTTI_DEFINE(TutorialCardSet, RTTIObject, MemoryTag::Object, RTTICreate<TutorialCardSet>,
                  &TutorialCardSet::DeclareAttributes, nullptr)

void TutorialCardSet::RegisterTypes()
{
    static bool s_registered = false;
    if (s_registered)
        return;
    s_registered = true;
    (void)TutorialCard::StaticType();
    (void)StaticType();
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::TutorialCardSet);
    // The manager is put in place before the descriptor is registered, so the registry receives it
    // complete.
    descriptor.manager = &s_cardSetManager;
    RsHandleWord::BindHandleTypes<TutorialCardSet>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &TutorialCardSet::GetAttributes, &RsWriteObject<TutorialCardSet>,
                                    &RsReadObject<TutorialCardSet>);
}
