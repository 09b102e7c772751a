/*
 * Joins an asset's two parts into one stream, compresses it if the header asks for that, and puts
 * a header with matching sizes in front. Write saves what Build returns and opens no file if Build
 * fails.
 */
#include "tools/MungedWriter.h"

#include <zlib.h>

#include <fstream>

bool MungedWriter::Build(const Asset& asset, std::vector<u8>& out, std::string& error)
{
    std::vector<u8> stream(asset.tail);
    stream.insert(stream.end(), asset.main.begin(), asset.main.end());
    if (stream.size() > 0xFFFFFFF0u)
    {
        error = "asset too large";
        return false;
    }

    std::vector<u8> stored;
    if (asset.header.compression == RsMungedHeader::kZlib)
    {
        // The size goes in as the buffer's capacity, large enough for the worst case, and comes
        // back as the length used, to which the buffer is then cut.
        uLongf size = compressBound(uLong(stream.size()));
        stored.resize(size);
        if (compress2(stored.data(), &size, stream.data(), uLong(stream.size()), 9) != Z_OK)
        {
            error = "deflate failed";
            return false;
        }
        stored.resize(size);
    }
    else
        stored = std::move(stream);

    // Other header fields pass through unchanged; the three sizes always come from the actual
    // bytes.
    RsMungedHeader header = asset.header;
    header.mainSize = u32(asset.main.size());
    header.tailSize = u32(asset.tail.size());
    header.storedSize = u32(stored.size());
    out.assign(RsMungedHeader::kSize, 0);
    header.Write(out.data());
    out.insert(out.end(), stored.begin(), stored.end());
    return true;
}

bool MungedWriter::Write(const std::string& path, const Asset& asset, std::string& error)
{
    std::vector<u8> bytes;
    if (!Build(asset, bytes, error))
        return false;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!file)
    {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
