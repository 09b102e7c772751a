// mkpack: packs every file under a folder into a pack ("X.~p" and its header "X.~h").
//
//   mkpack [--compress stored|zlib|lzf] [--sequential] <folder> <output.~p>
//
// Entry names are the files' paths relative to the folder, with '/' separators, in sorted
// order. A file's type is the program's resource type whose extension list names the file's
// extension (compared ignoring case); any other file is a Blob. Files of text types get a
// terminating zero and the text length in their entry header, as the text loader expects.

#include "tools/PackFolder.h"
#include "tools/PackWriter.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    u8 compression = 2;
    bool randomAccess = true;
    int arg = 1;
    for (; arg < argc && std::strncmp(argv[arg], "--", 2) == 0; ++arg)
    {
        if (std::strcmp(argv[arg], "--compress") == 0 && arg + 1 < argc)
        {
            const std::string kind = argv[++arg];
            if (kind == "stored")
                compression = 1;
            else if (kind == "zlib")
                compression = 2;
            else if (kind == "lzf")
                compression = 4;
            else
            {
                std::fprintf(stderr, "mkpack: unknown compression \"%s\"\n", kind.c_str());
                return 2;
            }
        }
        else if (std::strcmp(argv[arg], "--sequential") == 0)
            randomAccess = false;
        else
        {
            std::fprintf(stderr, "mkpack: unknown option \"%s\"\n", argv[arg]);
            return 2;
        }
    }
    if (argc - arg != 2)
    {
        std::fprintf(stderr, "usage: mkpack [--compress stored|zlib|lzf] [--sequential] <folder> <output.~p>\n");
        return 2;
    }

    PackWriter writer;
    writer.SetRandomAccess(randomAccess);
    std::string error;
    if (!AddFolderToPack(writer, argv[arg], compression, error) || !writer.Write(argv[arg + 1], error))
    {
        std::fprintf(stderr, "mkpack: %s\n", error.c_str());
        return 1;
    }
    std::printf("mkpack: %zu entries into %s\n", writer.GetEntryCount(), argv[arg + 1]);
    return 0;
}
