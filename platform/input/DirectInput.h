#pragma once

#include <cstdint>

union SDL_Event;

// Stands for the system's buffered keyboard and mouse device interface (version 8): creating
// the interface, enumerating devices of the keyboard and pointer classes, the data formats,
// cooperative levels, acquisition, the 256-byte key state, buffered mouse entries and the
// device status. Game controllers exist only as devices that can be created and asked whether
// they are connected; their state is not kept. Devices hold state that a back end writes:
// - the scripted back end (tests, and the whole program's scripted input): the calls of
//   DirectInputStandIn below set key bytes, queue mouse entries, unplug devices and make calls
//   fail;
// - the SDL back end: FeedSdlEvent turns SDL's key and mouse events into the same key bytes
//   (through a table from SDL scan codes to the device's key codes) and mouse entries.
// Creation succeeds by default with one keyboard and one mouse, both connected. Main thread only.
namespace Platform::DirectInput
{
using HRESULT = std::int32_t;

constexpr HRESULT DI_OK = 0;
constexpr HRESULT DI_BUFFEROVERFLOW = 1;
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT DIERR_INPUTLOST = HRESULT(0x8007001Eu);
constexpr HRESULT DIERR_NOTACQUIRED = HRESULT(0x8007000Cu);
constexpr HRESULT DIERR_UNPLUGGED = HRESULT(0x80040209u);
constexpr HRESULT DIERR_DEVICENOTREG = HRESULT(0x80040154u);
constexpr HRESULT DIERR_INVALIDPARAM = HRESULT(0x80070057u);

constexpr std::uint32_t DI8DEVCLASS_POINTER = 2;
constexpr std::uint32_t DI8DEVCLASS_KEYBOARD = 3;
constexpr std::uint32_t DI8DEVCLASS_GAMECTRL = 4;

constexpr std::uint32_t DISCL_EXCLUSIVE = 0x1;
constexpr std::uint32_t DISCL_NONEXCLUSIVE = 0x2;
constexpr std::uint32_t DISCL_FOREGROUND = 0x4;

// Offsets of the mouse data format with eight buttons (20 bytes).
constexpr std::uint32_t DIMOFS_X = 0;
constexpr std::uint32_t DIMOFS_Y = 4;
constexpr std::uint32_t DIMOFS_Z = 8;
constexpr std::uint32_t DIMOFS_BUTTON0 = 12;

enum class DataFormat
{
    Keyboard, // 256 bytes, one per key code
    Mouse2,   // 20 bytes: x, y, z and eight buttons
};

// One buffered entry; dwData is signed for the axes and bit 7 of it is the button state.
struct DIDEVICEOBJECTDATA
{
    std::uint32_t dwOfs = 0;
    std::uint32_t dwData = 0;
    std::uint32_t dwTimeStamp = 0;
    std::uint32_t dwSequence = 0;
};

// The instance id of a device: its class and its index within the class.
struct InstanceGuid
{
    std::uint32_t deviceClass = 0;
    std::uint32_t index = 0;
};

class Device final
{
public:
    HRESULT SetDataFormat(DataFormat format);
    HRESULT SetCooperativeLevel(const void* window, std::uint32_t flags);
    HRESULT SetBufferSize(std::uint32_t entries);
    HRESULT Acquire();
    HRESULT Unacquire();
    // Keyboards only: copies min(size, 256) key bytes.
    HRESULT GetDeviceState(std::uint32_t size, void* out);
    // Mice only: moves up to `count` buffered entries out; count becomes the number moved.
    HRESULT GetDeviceData(DIDEVICEOBJECTDATA* out, std::uint32_t& count);
    HRESULT GetDeviceInfo(InstanceGuid& out) const;
    void Release();

    InstanceGuid GetGuid() const { return m_guid; }
    bool IsAcquired() const { return m_acquired; }

private:
    friend class Interface;
    explicit Device(InstanceGuid guid) : m_guid(guid) {}

    InstanceGuid m_guid;
    bool m_formatSet = false;
    bool m_acquired = false;
};

using EnumCallback = bool (*)(const InstanceGuid& guid, void* context); // false stops

class Interface final
{
public:
    // Attached devices of the class, in index order.
    HRESULT EnumDevices(std::uint32_t deviceClass, EnumCallback callback, void* context);
    HRESULT CreateDevice(const InstanceGuid& guid, Device** out);
    HRESULT GetDeviceStatus(const InstanceGuid& guid);
    void Release();
};

HRESULT DirectInput8Create(std::uint32_t version, Interface** out);
} // namespace Platform::DirectInput

// The back ends' controls, and what tests read back.
namespace Platform::DirectInputStandIn
{
enum class Call
{
    Create,
    CreateDevice,
    SetDataFormat,
    SetCooperativeLevel,
    SetBufferSize,
    Acquire,
    GetDeviceState,
    GetDeviceData,
    GetDeviceStatus,
    Count
};

// Back to the defaults: one keyboard, one mouse, no game controller, all connected, nothing
// queued, nothing failing.
void Reset(std::uint32_t keyboards = 1, std::uint32_t mice = 1, std::uint32_t gameControllers = 0);
// The next `times` calls of that kind fail with E_FAIL.
void FailCalls(Call call, std::uint32_t times);
// The keyboard's next `times` acquisitions answer DIERR_INPUTLOST.
void LoseInput(std::uint32_t keyboard, std::uint32_t times);
std::uint32_t GetInputLostAnswers();
void SetKey(std::uint32_t keyboard, std::uint32_t keyCode, bool down);
// Told of every key that goes down or up on a keyboard (SDL's and scripted keys alike), after the
// keyboard's state changed: the platform service's overlay listens for its key. Null: none.
using KeyWatcher = void (*)(std::uint32_t keyCode, bool down);
void SetKeyWatcher(KeyWatcher watcher);
// Entries past the buffer's size are dropped, and the next read answers DI_BUFFEROVERFLOW, as a
// device's buffer does when the program reads it too seldom (or not at all).
constexpr std::uint32_t kMouseBufferEntries = 256;
void QueueMouseEntry(std::uint32_t mouse, std::uint32_t offset, std::int32_t value);
void SetConnected(std::uint32_t deviceClass, std::uint32_t index, bool connected);
// Live devices and interfaces: creation minus release.
std::uint32_t GetLiveObjects();
bool IsAcquired(std::uint32_t deviceClass, std::uint32_t index);

// The SDL back end: key and mouse events of SDL reach keyboard 0 and mouse 0.
void FeedSdlEvent(const SDL_Event& event);
// The device key code of an SDL scan code, 0 when it has none.
std::uint32_t KeyCodeForSdlScancode(std::uint32_t scancode);
} // namespace Platform::DirectInputStandIn
