/*
 * Holds song and artist line codes by music wave name and registers the table as a resource that
 * is read and written through reflection. The table's attribute uses GetMusicNameData and
 * SetMusicNameData in place of direct member access, so incoming entries get their keys shortened
 * before they are stored.
 */
#include "audio/MusicNameTable.h"

#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"

#include <cstring>

void MusicNameData::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<LineCode>("SongLineCode", false,
                                              QUILL_MEMBER_POSITION(MusicNameData, SongLineCode)));
    list.Add(new ReferenceAttribute<LineCode>("ArtistLineCode", false,
                                              QUILL_MEMBER_POSITION(MusicNameData, ArtistLineCode)));
}
QUILL_RECORD_DEFINE(MusicNameData, &MusicNameData::DeclareAttributes)

void MusicNameTable::DeclareAttributes(AttributeArray& list)
{
    list.Add(new AccessorAttribute<Table, MusicNameTable>("MusicNameData", false, &MusicNameTable::GetMusicNameData,
                                                          &MusicNameTable::SetMusicNameData));
}
QUILL_RTTI_DEFINE(MusicNameTable, RTTIObject, MemoryTag::Sound, RTTICreate<MusicNameTable>,
                  &MusicNameTable::DeclareAttributes, nullptr)

void MusicNameTable::SetMusicNameData(const Table& names)
{
    for (const auto& entry : names)
    {
        const char* text = entry.key.Text();
        // A key of exactly 30 characters still goes in unchanged, as does one without text.
        if (text == nullptr || std::strlen(text) <= kMaxKeyLength)
        {
            m_names.Set(entry.key, entry.value);
            continue;
        }
        // A key of 34 characters loses its last four. Names that agree in their first 30
        // characters fall on one entry, and the one visited later wins. Whoever searches the table
        // has to cut a long name the same way.
        m_names.Set(Name::Intern(text, kMaxKeyLength, Name::CopyText), entry.value);
    }
}

namespace
{
RsObjectManager<MusicNameTable> s_nameTableManager(MemoryTag::Sound);
} // namespace

void MusicNameTable::RegisterResourceType()
{
    static bool s_done = false;
    if (s_done)
        return;
    // Set first, so repeated or nested calls do not register the type twice.
    s_done = true;
    StaticType();
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::MusicNameTable);
    descriptor.manager = &s_nameTableManager;
    descriptor.instanceSize = u32(sizeof(MusicNameTable));
    RsHandleWord::BindHandleTypes<MusicNameTable>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &MusicNameTable::GetAttributes, &RsWriteObject<MusicNameTable>,
                                    &RsReadObject<MusicNameTable>);
}
