/*
 * Describes outfits and their two record types to the reflection system and turns outfit handles
 * into loaded objects. The DeclareAttributes functions tie the names used in data to member
 * positions. RegisterResourceType connects the type to its manager, its handles and the descriptor
 * registry. Get sends valid handles through one replaceable function pointer, which starts at the
 * resource system.
 */
#include "game/characters/Outfit.h"

#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"

// The two records sit by value in the outfit's arrays and need only an attribute list, while
// Outfit also names a creator, RTTICreate, to be made on its own.
QUILL_RECORD_DEFINE(AccessoryInfo, &AccessoryInfo::DeclareAttributes)
QUILL_RECORD_DEFINE(OutfitMaterialOverride, &OutfitMaterialOverride::DeclareAttributes)
QUILL_RTTI_DEFINE(Outfit, RTTIObject, MemoryTag::GameRsrc, RTTICreate<Outfit>, &Outfit::DeclareAttributes, nullptr)

namespace
{
RsObjectManager<Outfit> s_outfitManager(MemoryTag::GameRsrc);

// Returns null when there is no instance manager, as without a running resource system, and
// otherwise asks it for the row the handle names.
Outfit* ResolveOutfitFromResources(RsRef<Outfit> handle)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!handle.IsValid() || rows == nullptr)
        return nullptr;
    return static_cast<Outfit*>(
        rows->Request(handle.GetRow(), &Rs_BuiltinType(RsBuiltinType::Outfit), 1000, false, true, false));
}

Outfit* (*s_outfitResolver)(RsRef<Outfit>) = &ResolveOutfitFromResources;

// The position is a bare number, so the compiler cannot tell whether T fits the member there:
// every call must pass the member's own declared type, such as Name for FootstepLayer.
template <class T>
void AddOutfitMember(AttributeArray& list, const char* name, u32 position, const char* help)
{
    Attribute* attribute = new ReferenceAttribute<T>(name, false, position);
    attribute->SetDescription(help);
    list.Add(attribute);
}
} // namespace

void AccessoryInfo::DeclareAttributes(AttributeArray& list)
{
    AddOutfitMember<PrototypeRef>(list, "Prototype", QUILL_MEMBER_POSITION(AccessoryInfo, Prototype),
                                  "The prototype of the accessory entity.");
    AddOutfitMember<Name>(list, "AttachmentGroup", QUILL_MEMBER_POSITION(AccessoryInfo, AttachmentGroup),
                          "The group of attachment points to hang the accessory from; none to only share the pose.");
    AddOutfitMember<vec3>(list, "Position", QUILL_MEMBER_POSITION(AccessoryInfo, Position),
                          "Where on the wearer the accessory goes; the nearest free point is taken.");
    // Data spells this AnimMap although the member is FollowMap; the text name is the one to keep
    // when renaming the member.
    AddOutfitMember<RsRef<AnimMap>>(list, "AnimMap", QUILL_MEMBER_POSITION(AccessoryInfo, FollowMap),
                                    "For an accessory with a rig of its own: the clips it plays in place of the "
                                    "wearer's as it follows the wearer's playback.");
}

void OutfitMaterialOverride::DeclareAttributes(AttributeArray& list)
{
    AddOutfitMember<Name>(list, "Material", QUILL_MEMBER_POSITION(OutfitMaterialOverride, Material),
                          "The material of the wearer's meshes to replace.");
    AddOutfitMember<Name>(list, "Replacement", QUILL_MEMBER_POSITION(OutfitMaterialOverride, Replacement),
                          "The material to use instead.");
    AddOutfitMember<float>(list, "Weight", QUILL_MEMBER_POSITION(OutfitMaterialOverride, Weight),
                           "The odds of this replacement among those of the same material.");
}

void Outfit::DeclareAttributes(AttributeArray& list)
{
    AddOutfitMember<Array<OutfitMaterialOverride>>(list, "MaterialOverrides",
                                                   QUILL_MEMBER_POSITION(Outfit, MaterialOverrides),
                                                   "Material replacements, weighted per material.");
    AddOutfitMember<Array<AccessoryInfo>>(list, "Accessories", QUILL_MEMBER_POSITION(Outfit, Accessories),
                                          "The accessories worn with this outfit.");
    AddOutfitMember<Name>(list, "FootstepLayer", QUILL_MEMBER_POSITION(Outfit, FootstepLayer),
                          "The footstep sound layer of the wearer's locomotion.");
}

Outfit* Outfit::Get(RsRef<Outfit> handle)
{
    return handle.IsValid() ? s_outfitResolver(handle) : nullptr;
}

void Outfit::SetResolver(Outfit* (*resolver)(RsRef<Outfit> handle))
{
    // Null picks the default function instead of being stored, so Get can call the pointer without
    // testing it.
    s_outfitResolver = resolver != nullptr ? resolver : &ResolveOutfitFromResources;
}

void Outfit::RegisterResourceType()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    StaticType();
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::Outfit);
    // The descriptor keeps only the manager's address, so the manager has static storage. Address
    // and size are both filled in before the descriptor goes to the registry.
    descriptor.manager = &s_outfitManager;
    descriptor.instanceSize = u32(sizeof(Outfit));
    RsHandleWord::BindHandleTypes<Outfit>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &Outfit::GetAttributes, &RsWriteObject<Outfit>,
                                    &RsReadObject<Outfit>);
}
