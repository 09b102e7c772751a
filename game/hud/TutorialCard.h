#pragma once

#include "core/Array.h"
#include "core/HashTable.h"
#include "core/LineCode.h"
#include "core/Name.h"
#include "reflection/RTTIObject.h"
#include "reflection/SoundCue.h"

// One full-screen card that explains a game mechanic: its Flash template, its title, its lines of
// text and the sound it opens with.
class TutorialCard : public RTTIObject
{
    QUILL_RTTI(TutorialCard)
public:
    static constexpr const char* kDefaultSoundCue = "GUI/SinglePlayer/TuteCard";

    TutorialCard();

    Name CardName;
    Name TutorialCardTemplate;
    LineCode NameLineCode;
    Array<LineCode> InfoLineCodes{MemoryTag::Gameplay};
    SoundCue CardSoundCue;

    static void DeclareAttributes(AttributeArray& list);
};

// The cards of a level by name ("Tcrd" resources). The set owns its cards; an entry may hold
// none.
class TutorialCardSet : public RTTIObject
{
    QUILL_RTTI(TutorialCardSet)
public:
    TutorialCardSet() = default;
    ~TutorialCardSet() override;
    TutorialCardSet(const TutorialCardSet&) = delete;
    TutorialCardSet& operator=(const TutorialCardSet&) = delete;

    // Null when the set has no such card (or holds none under the name).
    const TutorialCard* Find(const Name& name) const;

    HashTable<Name, TutorialCard*> TutorialCards{MemoryTag::Gameplay};

    static void DeclareAttributes(AttributeArray& list);
    // The types and the resource type's manager and text functions; once.
    static void RegisterTypes();
};
