// Writes the binary form of a dialogue resource from its reflected text form, the way the game
// loads it (little-endian, target platform 0): a "DialogSets { ... }" block becomes a "Dialg"
// resource, a "DialogReactionSets { ... }" block a "SayUh" one. Line codes keep their names.
// Usage: mkdialog IN.txt OUT

#include "anim/blend/AnimationPriority.h"
#include "audio/DialogSets.h"
#include "reflection/TextInputDataStream.h"
#include "resources/EndianFile.h"
#include "resources/MemFile.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: mkdialog IN.txt OUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "mkdialog: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The lines' animation layers are read by name: the animation layer's names come first.
    RegisterAnimationPriorityNames();
    DialogSets::RegisterResourceTypes();

    TextInputDataStream stream(text.c_str(), int(text.size()));
    RTTIObject* read = nullptr;
    if (!RTTIObject::CreateFromStream(stream, read, nullptr) || stream.HasErrors() || read == nullptr)
    {
        std::fprintf(stderr, "mkdialog: %s is not a dialogue resource\n", argv[1]);
        delete read;
        return 1;
    }
    std::unique_ptr<RTTIObject> object(read);
    std::unique_ptr<MemFile> bytes(MemFile::CreateGrowable(argv[2]));
    EndianFile out(bytes.get(), false);
    if (const DialogSets* sets = DynamicCast<DialogSets>(read))
        sets->WriteBinary(out);
    else if (const DialogReactionSets* reactions = DynamicCast<DialogReactionSets>(read))
        reactions->WriteBinary(out);
    else
    {
        std::fprintf(stderr, "mkdialog: %s holds a %s, not a dialogue resource\n", argv[1],
                     read->GetType()->GetNameText());
        return 1;
    }

    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes->GetData()), std::streamsize(bytes->GetSize()));
    if (!file)
    {
        std::fprintf(stderr, "mkdialog: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
