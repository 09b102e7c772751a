// Reads one input as a match's setup (the byte form a setup message and an input recording carry), as a lock-step
// input message, as a recorded row and as a statistics page, then writes them back: no read past the end, no large
// allocation, no bad index.
#include "core/Stream.h"
#include "net/lockstep/InputMessage.h"
#include "net/lockstep/InputRecording.h"
#include "net/lockstep/SetupData.h"
#include "net/platform/NetStatPage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    SetupData setup(4, 2);
    MemReader reader(data, u32(size), 0);
    setup.Read(reader);
    Array<u8> out;
    ArrayWriter writer(out);
    setup.Write(writer);
    (void)setup.CountHumanPlayers();
    (void)setup.GetIndexInTeam(3);
    if (InputMessage* message = InputMessage::CreateFromBytes(data, u32(size)))
    {
        Array<u8> bytes;
        message->WriteTo(bytes);
        delete message;
    }
    MemReader rowReader(data, u32(size), 0);
    InputQueue::Row row;
    if (InputRecording::ReadRow(rowReader, 4, row))
    {
        Array<u8> rowBytes;
        ArrayWriter rowWriter(rowBytes);
        InputRecording::WriteRow(rowWriter, row, 4);
        for (InputMessage* recorded : row)
            delete recorded;
    }
    MemReader pageReader(data, u32(size), 0);
    NetStatPage page;
    (void)page.Read(pageReader);
    Array<u8> pageBytes;
    ArrayWriter pageWriter(pageBytes);
    page.Write(pageWriter);
    return 0;
}
