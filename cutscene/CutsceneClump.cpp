/*
 * Loads the clumps of a cutscene's shots shortly before they are needed. A shot gives a frame and
 * a clump by name or as text, and the object keeps one reference slot per shot. Playback takes a
 * copy with CopyShots, then calls CreateClumpRefs, AcquireClumps and RequestShots in that order;
 * the destructor destroys the references.
 */
#include "cutscene/CutsceneClump.h"

#include "reflection/ContainerAttributes.h"
#include "reflection/TypedAttribute.h"
#include "resources/Clumps.h"
#include "resources/RsObjectManager.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"

const AttributeArray& CutsceneClumpShot::GetAttributes()
{
    static AttributeList s_list;
    return s_list.Build(
        nullptr,
        [](AttributeArray& list) {
            list.Add(new ReferenceAttribute<u32>("Frame", false, QUILL_MEMBER_POSITION(CutsceneClumpShot, Frame)));
            list.Add(new ReferenceAttribute<String>("Clump", false, QUILL_MEMBER_POSITION(CutsceneClumpShot, Clump)));
            list.Add(new ReferenceAttribute<String>("ClumpText", false,
                                                    QUILL_MEMBER_POSITION(CutsceneClumpShot, ClumpText)));
        },
        typeid(CutsceneClumpShot), typeid(CutsceneClumpShot*), "CutsceneClump::Shot");
}

CutsceneClump::~CutsceneClump() { Destroy(); }

// Takes over the shots only: PreloadTime is not copied, and there are no clump references until
// CreateClumpRefs runs. Null when the allocation fails.
CutsceneClump* CutsceneClump::CopyShots(const CutsceneClump& source)
{
    void* block = Memory::AllocAligned(sizeof(CutsceneClump), 16, MemoryTag::Cutscene);
    if (!block)
        return nullptr;
    CutsceneClump* copy = new (block) CutsceneClump();
    copy->Shots = source.Shots;
    return copy;
}

void CutsceneClump::CreateClumpRefs()
{
    // References from an earlier call are destroyed first, so calling this again rebuilds the list
    // from the current shots.
    for (ClumpRef* clump : m_clumps)
        if (clump)
            clump->Destroy();
    m_clumps.Resize(0);
    for (const CutsceneClumpShot& shot : Shots)
    {
        ClumpRef* clump = shot.Clump.IsEmpty() ? nullptr : ClumpRef::CreateByName(shot.Clump.CStr());
        // The text is the fallback for a shot without a clump name or whose name yields no
        // reference.
        if (!clump && !shot.ClumpText.IsEmpty())
            clump = ClumpRef::LoadCutsceneClump(shot.ClumpText.CStr());
        // A null is added as well, so that slot i belongs to shot i; leaving it out would make
        // RequestShots load the wrong clumps.
        m_clumps.Add(clump);
    }
}

void CutsceneClump::AcquireClumps()
{
    for (ClumpRef* clump : m_clumps)
        if (clump)
            clump->AddRef(1);
}

// Both ends are included: 160 to 175 takes shots at frame 160 and at 175. The whole table is
// scanned, so the shots need not be sorted by frame.
void CutsceneClump::RequestShots(u32 firstFrame, u32 lastFrame)
{
    for (u32 i = 0; i < Shots.Count(); ++i)
    {
        if (Shots[i].Frame < firstFrame || Shots[i].Frame > lastFrame)
            continue;
        m_requested.Add(i);
        if (i < m_clumps.Count() && m_clumps[i])
            m_clumps[i]->Load(2);
    }
}

// The list is freed as well, so the call from the destructor finds nothing left to destroy after
// an earlier one.
void CutsceneClump::Destroy()
{
    for (ClumpRef* clump : m_clumps)
        if (clump)
            clump->Destroy();
    m_clumps.Free();
}

void CutsceneClump::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Array<CutsceneClumpShot>>("Shots", false,
                                                              QUILL_MEMBER_POSITION(CutsceneClump, Shots)));
    list.Add(new ReferenceAttribute<u32>("PreloadTime", false, QUILL_MEMBER_POSITION(CutsceneClump, PreloadTime)));
}

QUILL_RTTI_DEFINE(CutsceneClump, RTTIObject, MemoryTag::Cutscene, RTTICreate<CutsceneClump>,
                  &CutsceneClump::DeclareAttributes, nullptr)

namespace
{
RsObjectManager<CutsceneClump> s_clumpManager(MemoryTag::Cutscene);
} // namespace

void CutsceneClump::RegisterResourceType()
{
    // The program's table numbers the type; this fills in its manager and text form.
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::CutsceneClump);
    // The descriptor holds the manager's address from here on, which is why the manager is a
    // static object.
    descriptor.manager = &s_clumpManager;
    RsHandleWord::BindHandleTypes<CutsceneClump>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &CutsceneClump::GetAttributes, &RsWriteReferenceSlot<CutsceneClump>,
                                    &RsReadReferenceSlot<CutsceneClump>);
}
