/*
 * Ties the table class to reflection and to the resource system. DeclareAttributes describes the
 * two containers, RegisterResourceType fills in the built-in descriptor for the type, and Get
 * passes that same descriptor when it requests a table, so registration has to come before the
 * first Get.
 */
#include "anim/component/AttachmentPointTable.h"

#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"

QUILL_RTTI_DEFINE(AttachmentPointTable, RTTIObject, MemoryTag::Object, RTTICreate<AttachmentPointTable>,
                  &AttachmentPointTable::DeclareAttributes, nullptr)

namespace
{
// The descriptor keeps a pointer to this manager, so it needs static lifetime.
RsObjectManager<AttachmentPointTable> s_attachmentTableManager(MemoryTag::Object);
} // namespace

void AttachmentPointTable::DeclareAttributes(AttributeArray& list)
{
    // The integers stored under each name are positions in AttachmentPoints, so the two containers
    // only make sense together: reordering the points without rewriting the groups would make a
    // group lead to other points.
    Attribute* groups = new ReferenceAttribute<HashTable<Name, Array<int>>>(
        "IndexHashTable", false, QUILL_MEMBER_POSITION(AttachmentPointTable, IndexHashTable));
    groups->SetDescription("Hash table into arrays of indices using a Name as key.");
    list.Add(groups);
    Attribute* points = new ReferenceAttribute<Array<AttachmentPoint>>(
        "AttachmentPoints", false, QUILL_MEMBER_POSITION(AttachmentPointTable, AttachmentPoints));
    points->SetDescription("The attachment points composed of joint name, position and euler angles.");
    list.Add(points);
}

AttachmentPointTable* AttachmentPointTable::Get(RsRef<AttachmentPointTable> handle)
{
    // An unset handle is turned away here, before its row is asked for.
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!handle.IsValid() || rows == nullptr)
        return nullptr;
    return static_cast<AttachmentPointTable*>(
        rows->Request(handle.GetRow(), &Rs_BuiltinType(RsBuiltinType::AttachmentPointTable), 1000, false, true, false));
}

void AttachmentPointTable::RegisterResourceType()
{
    StaticType();
    // Bound by reference so that the assignments reach the shared entry itself; the manager and
    // instance size are filled in before the registry receives its address.
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::AttachmentPointTable);
    descriptor.manager = &s_attachmentTableManager;
    descriptor.instanceSize = u32(sizeof(AttachmentPointTable));
    RsHandleWord::BindHandleTypes<AttachmentPointTable>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &AttachmentPointTable::GetAttributes,
                                    &RsWriteObject<AttachmentPointTable>, &RsReadObject<AttachmentPointTable>);
}
