// Reads the input as a mesh file. Every count, size and vertex type must be checked against the
// bytes left: a damaged file fails without reading past the input or allocating beyond it.

#include "render/device_d3d9/MeshFile.h"
#include "render/device_d3d9/VertexFormats.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    VertexFormats::Init();
    MeshFileData mesh;
    if (MeshFile::Read(data, size, mesh))
    {
        // What was read writes back to a file that reads again.
        Array<u8> again;
        MeshFile::Write(mesh, false, again);
        MeshFileData reread;
        if (!MeshFile::Read(again.Data(), again.Count(), reread) || reread.subsets.Count() != mesh.subsets.Count())
            std::abort();
    }
    return 0;
}
