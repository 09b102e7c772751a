#pragma once

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// The words of a "draw ..." line of the stand-ins' report by their keys ("label", "vb", "rt",
// "ps0", "vh", "vc7"; "dyn" with no value); a texture's writer after '<' is dropped.
inline std::map<std::string, std::string> DrawWords(const std::string& line)
{
    std::map<std::string, std::string> words;
    std::istringstream in(line);
    std::string word;
    in >> word >> word >> words["label"];
    while (in >> word)
    {
        const size_t equals = word.find('=');
        const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
        words[word.substr(0, equals)] = value.substr(0, value.find('<'));
    }
    return words;
}

// Whether a draw line's words are those of a whole line: its stream 0 and colour target come first
// and its primitives ("prim") last, so a line cut short (or broken by another writer's line) lacks
// one of them.
inline bool WholeDrawLine(const std::map<std::string, std::string>& words)
{
    return words.count("vb") && words.count("rt") && words.count("prim");
}

// A reported constant register's four floats ("1,0,-3.5,1"); NaN for those missing.
inline std::vector<float> Floats(const std::string& text)
{
    std::vector<float> out;
    std::istringstream in(text);
    for (std::string number; std::getline(in, number, ',');)
        out.push_back(std::strtof(number.c_str(), nullptr));
    out.resize(4, NAN);
    return out;
}
