/*
 * Turns reflected objects into text and back through the descriptor's reader and writer. Loading
 * takes the text length from the second entry-header word, finds the bytes at the data file's
 * position and hands them to the reader as a stream. Creating and destroying the instance is left
 * to the derived managers, so the same code serves concrete and abstract types. Writing fills that
 * same length word, so the two sides must change together.
 */
#include "resources/RsObjectManager.h"

#include "core/Log.h"
#include "core/String.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "resources/MemFile.h"
#include "resources/RsCacheHelper.h"
#include "resources/RsTypeDescriptor.h"
#include "resources/Rs_InstanceMgr.h"

void* Rs_ObjectManagerBase::Load(RsCacheHelper* context, const RsTypeDescriptor* descriptor,
                                 const RsEntryHeader& header, File* preamble, File* data, RsFile* file)
{
    (void)preamble, (void)file;
    if (!data || !descriptor->reader)
        return nullptr;

    // The stored length counts the text's terminating zero; the text never reaches past what
    // the data file holds.
    const s64 position = data->Tell();
    const s64 remaining = data->GetSize() - position;
    if (position < 0 || remaining <= 0)
        return nullptr;
    u32 length = header.words[1];
    if (length == 0 || s64(length) > remaining)
    {
        Log::Get().Printf(kLogRsrc, kLogError, "%s: stored text of %u bytes, %lld available", descriptor->typeName,
                          length, static_cast<long long>(remaining));
        return nullptr;
    }

    // A memory file's bytes are parsed in place, without moving its position. Another kind of file
    // is read into a block owned by copy, which otherwise stays null.
    const char* text = nullptr;
    char* copy = nullptr;
    if (MemFile* memory = dynamic_cast<MemFile*>(data))
        text = reinterpret_cast<const char*>(memory->GetData()) + position;
    else
    {
        copy = static_cast<char*>(Memory::Alloc(length, MemoryTag::RsrcSystem));
        if (!copy || data->Read(copy, length) != s32(length))
        {
            Memory::SafeFree(copy);
            return nullptr;
        }
        text = copy;
    }
    // The zero byte ends the text, not the stream.
    while (length > 0 && text[length - 1] == 0)
        --length;

    // With the flag set the slot starts out null and the reader fills it.
    void* instance = descriptor->HasFlag(RsTypeFlag::kReaderCreates) ? nullptr : Create(descriptor);
    bool ok = false;
    {
        TextInputDataStream stream(text, int(length));
        Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
        stream.SetSourceName(context && rows ? rows->GetResourceName(context->GetRow()) : nullptr);
        ok = length > 0 && descriptor->reader(&instance, stream);
    }
    // The inner scope has ended the stream by now, so nothing still reads from the block.
    Memory::SafeFree(copy);
    if (!ok)
    {
        // The reader may have failed halfway, leaving a partly filled object in the slot.
        Destroy(descriptor, instance);
        return nullptr;
    }
    return instance;
}

void Rs_ObjectManagerBase::Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor,
                                 const RsMungeParams* params, const void* object, RsEntryHeader& header, File* tail,
                                 File* main)
{
    (void)context, (void)params, (void)tail;
    if (!descriptor->writer)
        return;
    OutputDataStream* stream = TextOutputDataStream::CreateTextOutputStream();
    if (!stream)
        return;
    // The text is a reference obtained from the stream, so its count and bytes are used before the
    // stream is destroyed.
    descriptor->writer(object, *stream);
    const String& text = stream->Finish();
    header.words[0] = stream->GetUserWord();
    header.words[1] = text.Count();
    // An empty text writes nothing, which the munged writer takes as "no output".
    if (text.Count() != 0)
        main->Write(text.CStr(), text.Count());
    stream->~OutputDataStream();
    Memory::Free(stream);
}
