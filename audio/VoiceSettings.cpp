/*
 * Lists the voice settings' fields as attributes and publishes their values to the whole process.
 * ReadExtra copies an object's fields into two file-level statics, which GetValues and
 * GetIntervals hand out, so callers don't need the object itself. Before the first ReadExtra the
 * statics hold their defaults and the interval table has no entries. RegisterResourceType ties the
 * class to its resource descriptor, its manager and the functions that read and write it.
 */
#include "audio/VoiceSettings.h"

#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"

namespace
{
VoiceSettings::Values s_values;
HashTable<Name, float> s_intervals(MemoryTag::Voice);
RsObjectManager<VoiceSettings> s_manager(MemoryTag::Voice);

void Add(AttributeArray& list, Attribute* attribute, const char* help)
{
    // Null leaves the description as the attribute's constructor set it.
    if (help != nullptr)
        attribute->SetDescription(help);
    list.Add(attribute);
}
} // namespace

void VoiceSettings::DeclareAttributes(AttributeArray& list)
{
    using Table = HashTable<Name, float>;
    Add(list,
        new ReferenceAttribute<Table>("DialogSetIntervals", false,
                                      QUILL_MEMBER_POSITION(VoiceSettings, DialogSetIntervals)),
        nullptr);
    Add(list,
        new ReferenceAttribute<Range<float>>("GlobalPostLinePauseRange", false,
                                             QUILL_MEMBER_POSITION(VoiceSettings, GlobalPostLinePauseRange)),
        "Time between saying any new types of dialog sets");
    Add(list, new ReferenceAttribute<float>("WinPercent", false, QUILL_MEMBER_POSITION(VoiceSettings, WinPercent)),
        "Need to be winning by this percent before winning/losing dialog will trigger");
    Add(list,
        new ReferenceAttribute<float>("SeeEventDistance", false,
                                      QUILL_MEMBER_POSITION(VoiceSettings, SeeEventDistance)),
        "How far to broadcast voice see events");
    Add(list,
        new ReferenceAttribute<float>("SeeEventMsgInterval", false,
                                      QUILL_MEMBER_POSITION(VoiceSettings, SeeEventMsgInterval)),
        "How frequently can broadcast spammy see event messages");
}
QUILL_RTTI_DEFINE(VoiceSettings, RTTIObject, MemoryTag::Voice, RTTICreate<VoiceSettings>,
                  &VoiceSettings::DeclareAttributes, nullptr)

void VoiceSettings::ReadExtra(InputDataStream& stream)
{
    (void)stream;
    // Nothing is taken from the stream: the fields must already hold their final values when this
    // runs. A field added to Values has to be copied here too, or GetValues keeps returning its
    // default.
    s_intervals = DialogSetIntervals;
    s_values.globalPostLinePauseRange = GlobalPostLinePauseRange;
    s_values.winPercent = WinPercent;
    s_values.seeEventDistance = SeeEventDistance;
    s_values.seeEventMsgInterval = SeeEventMsgInterval;
}

const VoiceSettings::Values& VoiceSettings::GetValues() { return s_values; }
// The reference is mutable, so an entry changed through it changes for every caller until the next
// ReadExtra assigns the table again.
HashTable<Name, float>& VoiceSettings::GetIntervals() { return s_intervals; }

void VoiceSettings::RegisterResourceType()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    StaticType();
    // The manager, size and handle types are set before Register receives the descriptor.
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::VoiceSettings);
    descriptor.manager = &s_manager;
    descriptor.instanceSize = u32(sizeof(VoiceSettings));
    RsHandleWord::BindHandleTypes<VoiceSettings>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &VoiceSettings::GetAttributes, &RsWriteObject<VoiceSettings>,
                                    &RsReadObject<VoiceSettings>);
}
