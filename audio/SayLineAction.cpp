/*
 * Speaks one line as an action and ties voice, animations and ending together. Activation asks the
 * speaker's CoVoice for the line, and only if it is accepted starts the animations and arranges
 * the end: a sleep for the reading time, or an interact press arriving through OnPlayerInput. Two
 * flags carry the outcome between callbacks: Tick fails while m_started is false, and Think
 * succeeds once m_done is true. Blend nodes are held by raw pointer, so the delete listener must
 * clear those pointers when a node dies, and Detach must cut the link before the action lets a
 * node go.
 */
#include "audio/SayLineAction.h"

#include "anim/blend/BlendNode_Control.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "anim/data/AnimResolver.h"
#include "audio/CoVoice.h"
#include "audio/VoiceGame.h"
#include "core/Log.h"
#include "sim/Entity.h"
#include "sim/SleepAction.h"
#include "ui/localization/LineCodeData.h"
#include "ui/localization/LineCodeManager.h"

#include <cstring>

QUILL_RTTI_DEFINE(SayLineAction, Action, MemoryTag::Voice, RTTICreate<SayLineAction>, nullptr, nullptr)

namespace
{
constexpr float kBlendIn = 0.1f;
constexpr float kBlendOut = 0.1f;
constexpr float kStartWeight = -1.0f;
constexpr float kLayerFadeOut = 0.1f;
constexpr float kEndFadeOut = 0.5f;
constexpr u32 kNoRootMotion = 0;

const LineCodeData* FindRecord(LineCode line)
{
    // Groups as (manager and valid line) ? lookup : null, so GetLine is never reached without a
    // manager or with an invalid code.
    const LineCodeManager* manager = LineCodeManager::Get();
    return manager != nullptr && line.IsValid() ? manager->GetLine(line) : nullptr;
}
} // namespace

SayLineAction::SayLineAction(Entity* speaker, LineCode line, s32 priority, s32 placement, const Name& attachJoint,
                             const vec2& screenOffset, bool waitForInput, AnimRef talk, AnimRef body, AnimRef head,
                             bool headLooping, bool holdBody, const SoundCue& bubbleSound, s32 bodyLayer,
                             s32 headLayer)
    : m_line(line), m_priority(priority), m_placement(placement), m_attachJoint(attachJoint),
      m_screenOffset(screenOffset), m_headLooping(headLooping), m_holdBody(holdBody), m_waitForInput(waitForInput),
      m_bubbleSound(bubbleSound), m_bodyAnim(body), m_headAnim(head), m_talkAnim(talk), m_bodyLayer(bodyLayer),
      m_headLayer(headLayer)
{
    EntityRef::FromObject(speaker, m_speaker);
}

// The last two parameters are head layer then body layer, the reverse of the other constructor.
// Both are s32, so a swapped call still compiles. m_line and m_waitForInput keep their defaults.
SayLineAction::SayLineAction(Entity* speaker, const SoundCue& lineSound, s32 priority, s32 placement,
                             const Name& attachJoint, const vec2& screenOffset, AnimRef talk, AnimRef body,
                             AnimRef head, bool headLooping, bool holdBody, s32 headLayer, s32 bodyLayer)
    : m_lineSound(lineSound), m_priority(priority), m_placement(placement), m_attachJoint(attachJoint),
      m_screenOffset(screenOffset), m_headLooping(headLooping), m_holdBody(holdBody), m_bodyAnim(body),
      m_headAnim(head), m_talkAnim(talk), m_bodyLayer(bodyLayer), m_headLayer(headLayer)
{
    EntityRef::FromObject(speaker, m_speaker);
}

SayLineAction::~SayLineAction()
{
    // Node pointers can still be set here, because OnDeactivated returns early when the speaker's
    // blend stack is gone. Detach accepts null for those already cleared.
    StopListeningToInput();
    Detach(m_talkNode);
    Detach(m_bodyNode);
    Detach(m_headNode);
}

float SayLineAction::GetReadingTime(LineCode line)
{
    const LineCodeData* record = FindRecord(line);
    if (record == nullptr)
        return kUnknownLineSeconds;
    // strlen counts bytes, so a character encoded in several bytes adds time for each of them. 40
    // bytes give 3.0 s; 10 bytes give 0.75 s and are raised to 1.5 s, the floor that applies up to
    // 20 bytes.
    const float reading = kReadingSecondsPerByte * float(std::strlen(record->GetTextOrEmpty()));
    return reading > kLeastReadingSeconds ? reading : kLeastReadingSeconds;
}

void SayLineAction::OnActivated()
{
    Entity* speaker = m_speaker.Get();
    CoVoice* voice = CoVoice::Find(speaker);
    if (voice == nullptr)
        return;
    if (m_line.IsValid())
    {
        // The bubble's two words are the screen offset as it lies in memory.
        s32 offsetWords[2];
        static_assert(sizeof(offsetWords) == sizeof(m_screenOffset));
        // Copies the float bits without converting them: an offset of 1.0f is passed on as the
        // integer 1065353216 (0x3F800000).
        std::memcpy(offsetWords, static_cast<const void*>(&m_screenOffset), sizeof(offsetWords));
        m_started = voice->SpeakLine(m_line, m_priority, m_placement, m_attachJoint, offsetWords, nullptr,
                                     m_bubbleSound, m_waitForInput);
    }
    else
        m_started = voice->StartVoiceLine(m_lineSound, LineCode(), m_priority, 1.0f, nullptr);
    if (!m_started)
        return;
    if (BlendStack* stack = SpeakerStack())
        StartAnimations(*stack);

    IVoiceGame& game = VoiceGame::Get();
    Entity* player = game.FindFirstPlayerController();
    // Recorded even for a line that does not wait for input, because OnDeactivated clears the talk
    // bubble only while this reference resolves.
    EntityRef::FromObject(player, m_playerEntity);
    if (m_waitForInput)
    {
        // Once registered, m_done stays false and no sleep is added, so the interact press is what
        // completes the line.
        if (game.AddPlayerInputListener(player, this))
            return;
        // Nobody could press interact: the line would never end.
        Log::Get().Printf(kLogGame, kLogWarning,
                          "SayLineAction: no player controller to wait for; the line lasts its reading time");
    }
    // m_done is already true while the sleep runs; the delay comes from the sub-action, not from
    // the flag.
    m_done = true;
    AddSubAction(this, new SleepAction(GetReadingTime(m_line)));
}

void SayLineAction::StartAnimations(BlendStack& stack)
{
    // Talk and body share m_bodyLayer, so at most one of them starts here; with a talk animation
    // the body waits for OnNodeComplete. The layer's earlier content fades over kLayerFadeOut,
    // equal to the new node's kBlendIn (both 0.1).
    if (m_talkAnim.IsValid())
    {
        stack.FadeOutLayer(u32(m_bodyLayer), kLayerFadeOut);
        m_talkNode = Play(stack, m_talkAnim, false, false, m_bodyLayer);
        if (m_talkNode != nullptr)
            m_talkNode->completeListener = this;
    }
    else if (m_bodyAnim.IsValid())
    {
        stack.FadeOutLayer(u32(m_bodyLayer), kLayerFadeOut);
        m_bodyNode = Play(stack, m_bodyAnim, !m_holdBody, false, m_bodyLayer);
    }
    if (m_headAnim.IsValid())
        m_headNode = Play(stack, m_headAnim, m_headLooping, true, m_headLayer);
}

// m_speaker is dereferenced below without a null check: both callers hold a stack obtained from
// SpeakerStack, which requires a live speaker.
BlendNode* SayLineAction::Play(BlendStack& stack, AnimRef animation, bool loop, bool face, s32 layer)
{
    AnimResource* clip = AnimResolver::Resolve(animation);
    if (clip == nullptr)
        return nullptr;
    auto* node = new BlendNode_Control(clip, loop, Name::Intern(face ? "Head" : "Root"), kNoRootMotion, false);
    if (node == nullptr)
        return nullptr;
    // A face animation drives only the joints of the face where the skeleton names them.
    if (face)
        if (CoSkeleton* skeleton = m_speaker.Get()->GetComponent<CoSkeleton>())
            if (const Array<Name>& joints = skeleton->GetFaceJoints(); joints.Count() > 0)
                node->SetJointNames(&joints[0], joints.Count());
    stack.AddBlendNode(layer, node, kBlendIn, kBlendOut, kStartWeight);
    // The action never deletes the node itself. This registration is what resets the stored
    // pointer if the node is deleted first.
    node->deleteListener = this;
    return node;
}

void SayLineAction::OnDeactivated()
{
    if (m_playerEntity.Get() != nullptr)
    {
        StopListeningToInput();
        IVoiceGame& game = VoiceGame::Get();
        // Another speaker may have taken over the bubble since, so it is cleared only while it
        // still belongs to this one.
        if (Entity* speaker = m_speaker.Get(); speaker != nullptr && game.GetTalkBubbleEntity() == speaker)
        {
            const s32 noWords[2] = {0, 0};
            game.SetTalkBubble(nullptr, nullptr, speaker, false, 0, Name(), noWords, vec2());
        }
    }
    BlendStack* stack = SpeakerStack();
    if (stack == nullptr)
        return;
    // The local copy is needed because Detach nulls m_talkNode. Detaching first also means that
    // ending the node cannot call back into this action.
    if (BlendNode* talk = m_talkNode)
    {
        Detach(talk);
        stack->FadeOutBlendNode(talk, kEndFadeOut);
    }
    if (BlendNode* body = m_bodyNode)
    {
        Detach(body);
        // A held body animation stays on the stack without a listener, outliving the action.
        if (!m_holdBody)
            stack->FadeOutBlendNode(body, kEndFadeOut);
    }
    if (BlendNode* head = m_headNode)
    {
        Detach(head);
        stack->StopBlendNode(head);
    }
}

s32 SayLineAction::Tick(float dt)
{
    (void)dt;
    return m_started ? kActionInProgress : kActionFailed;
}

s32 SayLineAction::Think(float dt)
{
    (void)dt;
    return m_done ? kActionSucceeded : kActionInProgress;
}

bool SayLineAction::OnNodeDeleted(BlendNode* node)
{
    if (node == m_headNode)
        m_headNode = nullptr;
    if (node == m_bodyNode)
        m_bodyNode = nullptr;
    if (node == m_talkNode)
        m_talkNode = nullptr;
    return true;
}

void SayLineAction::OnNodeComplete(BlendNode* node)
{
    // Only the talk node's end matters, and an existing body node blocks a second start.
    if (node != m_talkNode || m_bodyNode != nullptr || !m_bodyAnim.IsValid())
        return;
    // Loops whatever m_holdBody says; that flag decides looping only when the body starts without
    // a talk animation.
    if (BlendStack* stack = SpeakerStack())
        m_bodyNode = Play(*stack, m_bodyAnim, true, false, m_bodyLayer);
}

void SayLineAction::OnPlayerInput(const PlayerInput& input)
{
    if (input.WasPressed(kBI_Interact))
        m_done = true;
}

BlendStack* SayLineAction::SpeakerStack()
{
    Entity* speaker = m_speaker.Get();
    CoSkeleton* skeleton = speaker != nullptr ? speaker->GetComponent<CoSkeleton>() : nullptr;
    return skeleton != nullptr ? skeleton->GetRootBlendStack() : nullptr;
}

void SayLineAction::Detach(BlendNode* node)
{
    if (node == nullptr)
        return;
    // Compared before clearing, so a listener that some other object installed is left in place.
    if (node->deleteListener == this)
        node->deleteListener = nullptr;
    if (node->completeListener == this)
        node->completeListener = nullptr;
    if (node == m_headNode)
        m_headNode = nullptr;
    if (node == m_bodyNode)
        m_bodyNode = nullptr;
    if (node == m_talkNode)
        m_talkNode = nullptr;
}

void SayLineAction::StopListeningToInput()
{
    // Runs for started lines that never registered, and possibly again from the destructor after
    // OnDeactivated, so removal has to tolerate a listener that is not registered.
    if (Entity* player = m_playerEntity.Get())
        VoiceGame::Get().RemovePlayerInputListener(player, this);
}
