// mkmunged: writes one resource file as a munged asset file ("~c").
//
//   mkmunged <source> <output~c>
//
// The source's type is the program's resource type whose extension list names the file's
// extension (as mkpack decides it). Text types get a terminating zero and the text length in
// entry header word 1; the data is deflated when the main part is above 4095 bytes or the type
// is binary. The header carries the type's version, name hash and attribute signature.

#include "resources/RsBuiltinTypes.h"
#include "resources/RsMungedFormat.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "tools/MungedWriter.h"
#include "tools/PackFolder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: mkmunged <source> <output~c>\n");
        return 2;
    }
    Rs_RegisterBuiltinTypes();
    Rs_DescriptorRegistry::ComputeSignatures();
    const RsTypeDescriptor* type = Rs_DescriptorRegistry::FindByName(PackTypeOfFile(argv[1]).c_str());
    if (!type)
    {
        std::fprintf(stderr, "mkmunged: no resource type for \"%s\"\n", argv[1]);
        return 1;
    }

    std::ifstream in(argv[1], std::ios::binary);
    MungedWriter::Asset asset;
    asset.main.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
    {
        std::fprintf(stderr, "mkmunged: cannot read \"%s\"\n", argv[1]);
        return 1;
    }
    asset.header = RsMungedHeader::ForType(*type);
    if (type->kind == RsTypeKind::kText)
    {
        if (asset.main.empty() || asset.main.back() != 0)
            asset.main.push_back(0);
        asset.header.entryHeader[1] = u32(asset.main.size());
    }
    asset.header.compression = RsMungedHeader::ChooseCompression(u32(asset.main.size()), type->kind, true);

    std::error_code code;
    std::filesystem::create_directories(std::filesystem::path(argv[2]).parent_path(), code);
    std::string error;
    if (!MungedWriter::Write(argv[2], asset, error))
    {
        std::fprintf(stderr, "mkmunged: %s\n", error.c_str());
        return 1;
    }
    std::printf("mkmunged: %s (%s) into %s\n", argv[1], type->typeName, argv[2]);
    return 0;
}
