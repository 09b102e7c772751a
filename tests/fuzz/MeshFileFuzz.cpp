// Reads the input as a mesh file. Every count, size and vertex type must be checked against the
// bytes left: a damaged file fails without reading past the input or allocating beyond it, whether
// the vertex and index bytes are copied or borrowed.

#include "render/records/MeshFile.h"
#include "render/records/VertexFormats.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    VertexFormats::Init();
    // Borrowing the vertex and index bytes must accept and refuse exactly what copying does.
    MeshFileData mesh;
    MeshFileData borrowed;
    const bool read = MeshFile::Read(data, size, mesh);
    if (read != MeshFile::Read(data, size, borrowed, MeshBytes::Borrow))
        std::abort();
    if (read)
    {
        // What was read writes back to a file that reads again, borrowed or copied alike.
        Array<u8> again;
        MeshFile::Write(mesh, false, again);
        Array<u8> fromBorrowed;
        MeshFile::Write(borrowed, false, fromBorrowed);
        MeshFileData reread;
        if (!MeshFile::Read(again.Data(), again.Count(), reread) || reread.subsets.Count() != mesh.subsets.Count() ||
            fromBorrowed.Count() != again.Count() ||
            (again.Count() && std::memcmp(fromBorrowed.Data(), again.Data(), again.Count()) != 0))
            std::abort();
    }
    return 0;
}
