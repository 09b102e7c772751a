#pragma once

#include "core/Array.h"
#include "input/DXKeyboard.h"
#include "input/PlayerInput.h"
#include "input/config/ControllerConfig.h"

class PhysicalInputDevice;
class InputBindings;
struct InputAliases;

// One input slot per device, in device-list order: the slot's configuration and its player's
// logical input. Keyboard slots read their keyboard and the mouse of the same index; pad slots
// their pad; mouse slots stay empty.
struct InputSlot
{
    ControllerConfig Config;
    PlayerInput Player;
    u8 Configured = 0;
    s32 BlockCount = 0;
    s32 DeviceKind = -1;
    s32 DeviceIndex = 0;
};

// The input manager: builds every slot's logical input from the devices each frame, keeps the
// combined input of all slots and the active slot the user interface reads. Main thread only.
class Input final
{
public:
    static Input& Get();

    // The per-frame step, right after the device poll; dt 0 only creates new devices' slots.
    void Update(float dt);
    // Resets and updates the fallback record (the input start-up step).
    void Start();
    // Frees the slots; the active slot, defaults and flags go back to their start values.
    void Shutdown();

    // Idle (an empty record) while the input is blocked for the frame.
    const PlayerInput& GetActivePlayerInput() const;
    // Every slot reads as idle for the rest of this frame; the next Update lifts it.
    void BlockThisFrame() { m_blockedThisFrame = true; }
    bool IsBlockedThisFrame() const { return m_blockedThisFrame; }
    const PlayerInput& GetCombined() const { return m_combined; }
    void SelectDevice(s32 slot);
    // -1 is read as slot 0 for the block exchange; an index that names no slot is ignored.
    void SetActiveDevice(s32 slot);
    void ClearActiveDevice();
    s32 GetActiveSlot() const { return m_activeSlot; }
    s32 GetLastPressedSlot() const { return m_lastPressedSlot; }

    // The slot's raw state for the simulation (mouse accumulator 0); empty while the slot or the
    // frame is blocked. A mouse click the claim takes (a point on the interface) is left out.
    void GetSlotState(InputState& out, s32 slot) const;
    // Asked with the mouse's position whether a click there belongs to the interface rather than
    // the world (the game's rules fill it); null: every click is the world's.
    using PointerClaim = bool (*)(float x, float y);
    void SetPointerClaim(PointerClaim claim) { m_pointerClaim = claim; }
    PointerClaim GetPointerClaim() const { return m_pointerClaim; }
    s32 FirstSlotWithHeldButton() const;
    // The device switch, for a device that sent a press or a motion on an input of its own
    // range: with no active slot slot 0 is selected first; a device that is not among the active
    // slot's devices makes its first slot (made by an update with dt 0 when it has none yet) the
    // active one, and the aliases are remapped from that slot's configuration. Answers whether
    // the active slot changed. A mouse has no slot of its own: it counts through its keyboard's.
    bool AssignDevice(const PhysicalInputDevice& device);
    bool IsSlotConnected(s32 slot) const;
    void DevicesOfSlot(s32 slot, Array<PhysicalInputDevice*>& out) const;
    void SlotsOfDevice(Array<s32>& out, const PhysicalInputDevice* device) const;
    InputSlot* GetSlot(s32 slot) { return slot >= 0 && u32(slot) < m_slots.Count() ? &m_slots[u32(slot)] : nullptr; }
    u32 GetSlotCount() const { return m_slots.Count(); }

    // Store the default and copy it into every slot of that kind, which counts as configured.
    void SetDefaultKeyboardConfig(const ControllerConfig& config) { ApplyDefaultConfig(kDEVICE_Keyboard, config); }
    void SetDefaultGamepadConfig(const ControllerConfig& config) { ApplyDefaultConfig(kDEVICE_Gamepad, config); }

    void AddKeyboardCapture() { ++m_keyboardCapture; }
    void ReleaseKeyboardCapture()
    {
        if (m_keyboardCapture > 0)
            --m_keyboardCapture;
    }

    bool IsGamepadMode() const { return m_gamepadMode != 0; }
    bool IsXboxController() const { return m_xboxController != 0; }

    // Appends a window key message to the ring of every keyboard.
    void QueueKeyMessage(const KeyMessage& message);
    // The character a key event types, or -1.
    static s32 GetKeyCharacter(const InputEvent& event);
    // Feeds SDL the game-pad mappings of the shipped file, the platform client's bindings and the
    // user's file (later ones win), and creates the user's file with its header when missing and `createUserFile`
    // is set (a run that writes nothing to the user folder, the demo mode, leaves it out).
    static void LoadGamepadMappings(bool createUserFile = true);
    // True when SDL accepted at least one line of the file.
    static bool ReadGamepadMappingFile(u32 location, const char* path, bool platformClient);
    // Publishes a configuration as named bindings: the logical names, their aliases (none without
    // an alias set) and every physical input name.
    static void Remap(InputBindings& bindings, const ControllerConfig& config, const InputAliases* aliases);
    // Publishes the active slot's configuration (slot 0's while none is active, the keyboard
    // default without slots) with the kept aliases into the process-wide bindings.
    void RemapActiveDevice();
    // The data's aliases, kept for the run (borrowed; null without them).
    void SetAliases(const InputAliases* aliases) { m_aliases = aliases; }
    const InputAliases* GetAliases() const { return m_aliases; }
    // Whether the id may drive a logical button, the analog input or one stick direction.
    static bool IsButtonInputId(s32 id);
    // For a direction, IsButtonInputId; for kAXIS_DIR_Num (the whole stick) only the mouse and
    // the two pad sticks.
    static bool IsStickInputId(s32 id, s32 direction);
    // Whether a held input repeats in this update (menu navigation).
    static bool ShouldRepeat(float holdTime, float dt, float delay, float rate);

    bool SetRumble(s32 pad, float low, float high, float duration, float priority);
    bool SetRumbleEnabled(s32 pad, bool enabled);
    s32 StopAllRumble();
    // The configuration's rumble switch: while off, rumble requests are refused.
    void SetRumbleAllowed(bool allowed) { m_rumbleAllowed = allowed; }
    // The level scripts set for the pads' vibration (SetVibrationLevel); kept for the game to read.
    void SetVibrationLevel(float level) { m_vibrationLevel = level; }
    float GetVibrationLevel() const { return m_vibrationLevel; }
    void ClearMouseMovement(u32 index);
    // Lets go of the button on every mouse: the simulation takes button 0 after a frame that ticked
    // it, so that the ticks of a later frame do not read the same click again.
    void ClearMouseButton(u32 button);
    // After the platform's overlay closed: each device takes the clock's current time stamp as its
    // poll time stamp and forgets its state (PhysicalInputDevice::Reset), one log line each.
    void ResetDevices();
    void SetDeadZone(float deadZone);

private:
    void GrowSlots();
    void ApplyDefaultConfig(s32 kind, const ControllerConfig& config);
    // Sets the pad-mode flags on the way, as every build of a slot's state does.
    void BuildSlotState(const InputSlot& slot, InputState& out, bool ignoreKeyboard, u32 mouseAccumulator) const;
    // Clears the buttons bound to the slot's mouse buttons when the claim takes the mouse's point.
    void DropClaimedClicks(const InputSlot& slot, InputState& out) const;

    Array<InputSlot> m_slots;
    PlayerInput m_combined;
    PlayerInput m_fallback;
    PlayerInput m_idle;
    ControllerConfig m_defaultKeyboard;
    ControllerConfig m_defaultGamepad;
    s32 m_keyboardCapture = 0;
    s32 m_activeSlot = -1;
    s32 m_lastPressedSlot = -1;
    u8 m_keyboardConfigSet = 0;
    u8 m_gamepadConfigSet = 0;
    mutable u8 m_gamepadMode = 1;
    mutable u8 m_xboxController = 0;
    bool m_rumbleAllowed = true;
    float m_vibrationLevel = 1.0f;
    bool m_blockedThisFrame = false;
    PointerClaim m_pointerClaim = nullptr;
    const InputAliases* m_aliases = nullptr;
};
