#pragma once

#include "resources/RsMungedFormat.h"

#include <string>
#include <vector>

// Builds munged asset files ("~c"): the 64-byte header, then the tail part and the main part
// as one stream, deflated at level 9 for compression kind 2 and stored as they are for any
// other kind (so tests can write headers the engine must refuse).
class MungedWriter final
{
public:
    struct Asset
    {
        RsMungedHeader header; // sizes are filled in by Build
        std::vector<u8> main;
        std::vector<u8> tail;
    };

    static bool Build(const Asset& asset, std::vector<u8>& out, std::string& error);
    static bool Write(const std::string& path, const Asset& asset, std::string& error);
};
