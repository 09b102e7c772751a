/*
 * Turns calls on a probe command, and the hide and unhide messages sent during a test, into lines
 * of one shared text log. Tests compare these lines word for word, so their wording and number
 * format are part of the contract. The probe also counts its updates and preload attempts, which
 * lets a test choose when it reports itself done or ready.
 */
#include "tests/cutscene/CutsceneProbe.h"

#include "reflection/TypedAttribute.h"
#include "render/CoRenderMesh.h"

#include <cstdio>

namespace CutsceneProbeLog
{
std::vector<std::string>& Lines()
{
    // Created on first use, so it is ready whichever code logs first.
    static std::vector<std::string> s_lines;
    return s_lines;
}

void Add(const std::string& line) { Lines().push_back(line); }
} // namespace CutsceneProbeLog

namespace
{
std::string Text(const char* what, const Name& label) { return std::string(what) + " " + label.Text(); }

// Tests by kind, so message types derived from these two are logged as well.
void RecordVisibilityMessage(Message* message, RTTIObject&)
{
    if (RTTIType::IsKindOf(message->GetType(), HideMessage::StaticType()))
        CutsceneProbeLog::Add("hide");
    else if (RTTIType::IsKindOf(message->GetType(), UnhideMessage::StaticType()))
        CutsceneProbeLog::Add("unhide");
}
} // namespace

// The hook is global and holds one function: with two of these objects alive, destroying either
// stops the logging.
RecordingServices::RecordingServices() { Message::SetGlobalHook(&RecordVisibilityMessage); }
RecordingServices::~RecordingServices() { Message::SetGlobalHook(nullptr); }

CcProbe::~CcProbe() { CutsceneProbeLog::Add(Text("delete", Label)); }

void CcProbe::Update(float dt)
{
    char line[64];
    std::snprintf(line, sizeof(line), "update %s %.4f", Label.Text(), double(dt));
    CutsceneProbeLog::Add(line);
    ++m_updates;
}

// With 0 it is done before its first update, with 2 after the second, with -1 never.
bool CcProbe::IsDone() { return DoneAfter >= 0 && m_updates >= DoneAfter; }

void CcProbe::Finish() { CutsceneProbeLog::Add(Text("finish", Label) + (IsSkipped() ? " skipped" : "")); }

bool CcProbe::Preload(float timeUntilStart, bool blocking)
{
    (void)timeUntilStart;
    if (LogPreload)
        CutsceneProbeLog::Add(Text("preload", Label) + (blocking ? " blocking" : ""));
    // With ReadyAfter = 2 the answers are false, false, true. A negative value skips the count
    // altogether.
    return ReadyAfter >= 0 && m_preloads++ >= ReadyAfter;
}

void CcProbe::OnShotBegin() { CutsceneProbeLog::Add(Text("shot+", Label)); }
void CcProbe::OnShotEnd() { CutsceneProbeLog::Add(Text("shot-", Label)); }
void CcProbe::LoadHeldAssetsNow() { CutsceneProbeLog::Add(Text("load now", Label)); }
void CcProbe::Start() { CutsceneProbeLog::Add(Text("start", Label)); }

void CcProbe::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Probe", "Writes every call it receives to the test log.", "InternalUse");
    // These names are what a cutscene text uses to set the fields.
    list.Add(new ReferenceAttribute<u32>("Key", false, QUILL_MEMBER_POSITION(CcProbe, Key)));
    list.Add(new ReferenceAttribute<Name>("Label", false, QUILL_MEMBER_POSITION(CcProbe, Label)));
    list.Add(new ReferenceAttribute<s32>("DoneAfter", false, QUILL_MEMBER_POSITION(CcProbe, DoneAfter)));
    list.Add(new ReferenceAttribute<s32>("ReadyAfter", false, QUILL_MEMBER_POSITION(CcProbe, ReadyAfter)));
    list.Add(new ReferenceAttribute<bool>("LogPreload", false, QUILL_MEMBER_POSITION(CcProbe, LogPreload)));
}

QUILL_RTTI_DEFINE(CcProbe, CutsceneCommand, MemoryTag::Object, RTTICreate<CcProbe>, &CcProbe::DeclareAttributes,
                  nullptr)

CcProbe* MakeProbe(const char* label, float start, u32 key, s32 doneAfter, s32 readyAfter)
{
    CcProbe* probe = static_cast<CcProbe*>(RTTICreate<CcProbe>(*CcProbe::StaticType()));
    probe->Label = Name::Intern(label);
    probe->StartTime = start;
    probe->Key = key;
    probe->DoneAfter = doneAfter;
    probe->ReadyAfter = readyAfter;
    return probe;
}

QUILL_RTTI_DEFINE(CoProbePhysics, CoPhysics, MemoryTag::Entity, RTTICreate<CoProbePhysics>, nullptr, nullptr)
