// Writes the batched mesh reader's seed corpus into the folder given: a small set of two batches,
// one of a single instance, and an empty set, as the writer makes them.

#include "tools/BatchedMeshWriter.h"

#include <cstdio>
#include <string>

namespace
{
// Answers true only when every byte was accepted and the close succeeded.
bool Put(const std::string& path, const std::vector<u8>& bytes)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // because buffered bytes may reach the disk only then.
    return std::fclose(out) == 0 && written;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: batched_fuzz_seeds FOLDER\n");
        // A wrong call exits with 2, while a text that does not parse or a file that cannot be
        // written gives 1.
        return 2;
    }
    const std::string folder = argv[1];
    BatchedMeshDescription text;
    std::string error;
    // The set is consistent: indices reach 6 in the batch given 8 and 15 in the one given 16, and
    // the leaf line names the three instances 0 to 2 out of order.
    const char* kTwoBatches = "batch Meshes/Rock/Rock_LOD0.Mesh 8 1 Materials/Rock.Mtrl\n"
                              "instance 0 0 0 1 1 1 0 1 2 2 1 3\n"
                              "instance 2 0 0 3 1 1 4 5 6\n"
                              "batch Meshes/Tree/Tree_LOD0.Mesh 16 0 Materials/Tree.Mtrl Materials/Rock.Mtrl\n"
                              "instance 0 0 5 1 4 6 15 14 13\n"
                              "leaf 2 0 1\n";
    if (!BatchedMeshWriter::ParseText(kTwoBatches, text, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    BatchedMeshDescription single;
    single.batches.push_back({"Meshes/Rock/Rock_LOD0.Mesh", 0, 0, 3, 1, {"Materials/Rock.Mtrl"}});
    single.instances.push_back({{0, 0, 0, 1, 1, 1}, 0, {0, 1, 2}});
    single.leafMap.push_back(0);
    // The && chain stops at the first file that fails, so later seeds are then not written.
    const bool ok = Put(folder + "/default", BatchedMeshWriter::Write(text)) &&
                    Put(folder + "/single", BatchedMeshWriter::Write(single)) &&
                    Put(folder + "/empty", BatchedMeshWriter::Write(BatchedMeshDescription{}));
    return ok ? 0 : 1;
}
