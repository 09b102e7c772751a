// Writes a batched mesh file from its text description (tools/BatchedMeshWriter.h gives the form).
// Usage: mkbatched IN.batched.txt OUT

#include "tools/BatchedMeshWriter.h"

#include <cstdio>
#include <fstream>
#include <sstream>

// Parses the whole description before opening the output, so a bad description leaves an existing
// output file untouched; exit code 2 means wrong usage, 1 a failed read, parse or write.
int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: mkbatched IN.batched.txt OUT\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in)
    {
        std::fprintf(stderr, "mkbatched: cannot read %s\n", argv[1]);
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    BatchedMeshDescription description;
    std::string error;
    if (!BatchedMeshWriter::ParseText(text.str(), description, error))
    {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::vector<u8> bytes = BatchedMeshWriter::Write(description);
    FILE* out = std::fopen(argv[2], "wb");
    // A short write counts as failure too, and the file is closed only if it had opened.
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size())
    {
        std::fprintf(stderr, "mkbatched: cannot write %s\n", argv[2]);
        if (out)
            std::fclose(out);
        return 1;
    }
    // Closing flushes buffered bytes, so a full disk may show up only here.
    return std::fclose(out) == 0 ? 0 : 1;
}
