#pragma once

#include "core/Array.h"
#include "core/String.h"
#include "reflection/RTTIObject.h"

class ClumpRef;

// One shot of a cutscene's clump table: the frame (1/30 s) at which it starts and the clump it
// needs, by name or written out.
struct CutsceneClumpShot : Object
{
    static constexpr const char* ClassName() { return "CutsceneClump::Shot"; }
    static const AttributeArray& GetAttributes();

    u32 Frame = 0;
    String Clump;
    String ClumpText;
};

// The shot-by-shot clump table of a cutscene ("CutsceneClump" resource). A playing cutscene
// works on a private copy whose clumps it references and requests ahead of each shot.
class CutsceneClump final : public RTTIObject
{
    QUILL_RTTI(CutsceneClump)
public:
    Array<CutsceneClumpShot> Shots{MemoryTag::Cutscene};
    u32 PreloadTime = 150;

    CutsceneClump() = default;
    ~CutsceneClump() override;
    CutsceneClump(const CutsceneClump&) = delete;
    CutsceneClump& operator=(const CutsceneClump&) = delete;

    static CutsceneClump* CopyShots(const CutsceneClump& source);
    void CreateClumpRefs();
    void AcquireClumps();
    // Requests the clumps of the shots whose frame lies in [firstFrame, lastFrame] at level 2.
    void RequestShots(u32 firstFrame, u32 lastFrame);
    void Destroy();

    // What RequestShots asked for, oldest first (every shot index once per request).
    const Array<u32>& GetRequestedShots() const { return m_requested; }

    static void DeclareAttributes(AttributeArray& list);
    static void RegisterResourceType();

private:
    Array<ClumpRef*> m_clumps{MemoryTag::Cutscene};
    Array<u32> m_requested{MemoryTag::Cutscene};
};
