/*
 * Turns a line-based text description of an effect into the bytes of a binary pack. Parse fills a
 * Pack one line at a time, Build lays that Pack out in memory, and Write runs Build and saves the
 * result. Build first gathers the bytecode and the four binding lists, because the shader records
 * store positions in them, then fills fixed-size records in a set order. Names met on the way
 * collect in one string pool, which is appended only after the last record is filled, and the
 * header comes last because it holds the final sizes.
 */
#include "tools/FxPackWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace
{
// Stored low byte first, so the four bytes read Q, L, B, L in the finished stream.
constexpr u32 kLabelTag = 0x4C424C51; // "QLBL"

// Keeps only the low 16 bits of value. Like Put32 and Put64 it overwrites bytes that must already
// exist: the vector is not grown and the position is not checked.
void Put16(std::vector<u8>& out, std::size_t at, u32 value)
{
    out[at] = u8(value);
    out[at + 1] = u8(value >> 8);
}
// Shifting instead of copying memory fixes the byte order whatever the host: 0x11223344 is stored
// as 44 33 22 11.
void Put32(std::vector<u8>& out, std::size_t at, u32 value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = u8(value >> (8 * i));
}
void Put64(std::vector<u8>& out, std::size_t at, u64 value)
{
    for (int i = 0; i < 8; ++i)
        out[at + i] = u8(value >> (8 * i));
}

// The string pool: each text once, NUL-terminated; offsets from the pool's start.
class StringPool
{
public:
    // Adding "a", then "bc", then "a" again gives 0, 2 and 0: the second text starts after the
    // first one's NUL, and the repeat finds the known entry. The search is linear, so the cost
    // grows with the number of distinct texts.
    u64 Add(const std::string& text)
    {
        for (const auto& [known, offset] : m_known)
            if (known == text)
                return offset;
        const u64 offset = m_bytes.size();
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        m_bytes.push_back(0);
        m_known.emplace_back(text, offset);
        return offset;
    }
    const std::vector<u8>& Bytes() const { return m_bytes; }

private:
    std::vector<u8> m_bytes;
    std::vector<std::pair<std::string, u64>> m_known;
};

// Base 0 lets the prefix choose the base: "16", "0x10" and "020" all give 16. On failure out keeps
// its old value, so callers can preset a default.
bool ParseU32(const std::string& text, u32& out)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 0);
    // An empty text needs its own test, because strtoul then stops at the terminator and would
    // look like a complete number. The range test matters where unsigned long has 64 bits.
    if (text.empty() || *end != 0 || value > 0xFFFFFFFFul)
        return false;
    out = u32(value);
    return true;
}
} // namespace

// Every Pass starts from this block, and Parse then overwrites single words of it. The order is
// the order in the file, since Build copies word i to slot i of the pass record.
std::array<s32, 32> FxPackWriter::DefaultStates()
{
    return {3, 3, 0, 2, 1, 1, 15, 1, 1, 4, 0, 0, -1, -1, 8, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, -1, -1, 8, 1, 1, 1, -1};
}

std::vector<u32> FxPackWriter::ShaderTokens(bool pixel, const std::string& label)
{
    std::vector<u32> tokens{pixel ? 0xFFFF0300u : 0xFFFE0300u};
    // The extra word guarantees at least one zero byte after the label: 3 characters take one
    // word, and 4 characters take two, the second all zero.
    const std::size_t textWords = label.size() / 4 + 1;
    // The upper half counts the words that follow in the comment block, the tag included. A label
    // of 3 characters has one text word, so the count is 2 and the token is 0x0002FFFE.
    tokens.push_back(0xFFFEu | u32(textWords + 1) << 16);
    tokens.push_back(kLabelTag);
    std::vector<u32> text(textWords, 0);
    std::memcpy(text.data(), label.data(), label.size());
    tokens.insert(tokens.end(), text.begin(), text.end());
    tokens.push_back(0); // nop
    tokens.push_back(0x0000FFFF);
    return tokens;
}

void FxPackWriter::Build(const Pack& pack, std::vector<u8>& out)
{
    StringPool strings;
    std::vector<u8> bytecode;
    // Indexed by kind * 2 for constants and kind * 2 + 1 for samplers, so pixel shaders (kind 1)
    // use lists 2 and 3.
    std::vector<Binding> lists[4]; // vertex constants, vertex samplers, pixel constants, pixel samplers
    struct ShaderPlace
    {
        u32 offset, firstConstant, firstSampler;
    };
    // Remembers where each shader's parts went, in the order of the pack's shaders, because the
    // records are filled only after the record area has been sized.
    std::vector<ShaderPlace> places[2];
    for (int kind = 0; kind < 2; ++kind)
        for (const Shader& shader : kind == 0 ? pack.vertexShaders : pack.pixelShaders)
        {
            // The list sizes are taken before this shader's bindings are appended, which makes
            // them its first indices. If the first vertex shader has 2 constants, the second
            // starts at constant 2. The offset stays 0xFFFFFFFF for a shader without bytecode,
            // which still gets a record.
            ShaderPlace place{0xFFFFFFFFu, u32(lists[kind * 2].size()), u32(lists[kind * 2 + 1].size())};
            if (shader.hasBytecode)
            {
                place.offset = u32(bytecode.size());
                if (!shader.rawBytecode.empty())
                    bytecode.insert(bytecode.end(), shader.rawBytecode.begin(), shader.rawBytecode.end());
                else
                    for (u32 token : ShaderTokens(kind == 1, shader.label))
                        for (int i = 0; i < 4; ++i)
                            bytecode.push_back(u8(token >> (8 * i)));
            }
            lists[kind * 2].insert(lists[kind * 2].end(), shader.constants.begin(), shader.constants.end());
            lists[kind * 2 + 1].insert(lists[kind * 2 + 1].end(), shader.samplers.begin(), shader.samplers.end());
            places[kind].push_back(place);
        }

    const std::size_t bindings = lists[0].size() + lists[1].size() + lists[2].size() + lists[3].size();
    // These sizes must equal the steps by which the loops below advance at. The area is allocated
    // once and written without bounds checks, so a record that grows in one place only would shift
    // what follows or run past the end. Bytes that no loop writes stay 0.
    const std::size_t recordsSize = pack.samplers.size() * 48 + pack.variables.size() * 24 +
                                    (pack.vertexShaders.size() + pack.pixelShaders.size()) * 20 + bindings * 8 +
                                    pack.passes.size() * 144 + pack.techniques.size() * 272;
    std::vector<u8> data(recordsSize, 0);
    std::size_t at = 0;
    for (const Sampler& s : pack.samplers)
    {
        // The name is stored as an offset into the pool, not into the data block, so it does not
        // depend on how many records precede the pool.
        Put64(data, at, strings.Add(s.name));
        const u32 words[] = {s.addressU, s.addressV, s.addressW, s.border, s.mag, s.min, s.mip};
        for (int i = 0; i < 7; ++i)
            Put32(data, at + 8 + 4 * i, words[i]);
        data[at + 38] = s.anisotropy;
        data[at + 40] = s.srgb;
        at += 48;
    }
    for (const Variable& v : pack.variables)
    {
        Put64(data, at, strings.Add(v.name));
        Put64(data, at + 8, strings.Add(v.second));
        data[at + 16] = v.type;
        data[at + 17] = v.registers;
        at += 24;
    }
    for (int kind = 0; kind < 2; ++kind)
    {
        const std::vector<Shader>& shaders = kind == 0 ? pack.vertexShaders : pack.pixelShaders;
        for (std::size_t i = 0; i < shaders.size(); ++i)
        {
            // The second word of the record, bytes 4 to 7, is left at 0.
            Put32(data, at, places[kind][i].offset);
            Put32(data, at + 8, places[kind][i].firstConstant);
            Put16(data, at + 12, places[kind][i].firstSampler);
            Put16(data, at + 14, shaders[i].samplerMask);
            data[at + 16] = u8(shaders[i].constants.size());
            data[at + 17] = u8(shaders[i].samplers.size());
            data[at + 18] = shaders[i].extra;
            at += 20;
        }
    }
    // The four lists are written one after another, but a shader's first index counts from the
    // start of its own list. A reader needs the lengths of the earlier lists, which the header
    // holds, to find a binding.
    for (const std::vector<Binding>& list : lists)
        for (const Binding& b : list)
        {
            Put16(data, at, b.variable);
            Put16(data, at + 2, b.reg);
            Put16(data, at + 4, 0xFFFF);
            Put16(data, at + 6, b.sampler);
            at += 8;
        }
    for (const Pass& p : pack.passes)
    {
        Put64(data, at, strings.Add(p.name));
        Put16(data, at + 8, p.vertexShader);
        Put16(data, at + 10, p.pixelShader);
        // The states fill bytes 12 to 139 of the 144-byte record. Negative states keep their two's
        // complement bits, so -1 becomes 0xFFFFFFFF.
        for (int i = 0; i < 32; ++i)
            Put32(data, at + 12 + 4 * i, u32(p.states[i]));
        at += 144;
    }
    for (const Technique& t : pack.techniques)
    {
        Put64(data, at, strings.Add(t.name));
        // The 32 slots of 8 bytes end at byte 264, where the count begins, so the limit keeps
        // names from overwriting it. Unfilled slots hold 0, which is also the offset of the pool's
        // first text.
        for (std::size_t i = 0; i < t.switches.size() && i < 32; ++i)
            Put64(data, at + 8 + 8 * i, strings.Add(t.switches[i]));
        // An override of 0 counts as given; only a negative one selects the list's size.
        Put32(data, at + 264, t.switchCountOverride >= 0 ? u32(t.switchCountOverride) : u32(t.switches.size()));
        Put32(data, at + 268, t.firstPass);
        at += 272;
    }
    // Must follow all the record loops, since each of them can still add texts, and must precede
    // the header, whose data size includes the pool.
    data.insert(data.end(), strings.Bytes().begin(), strings.Bytes().end());

    // Replaces whatever out held. The 60 bytes are the four-byte magic and 14 words of 4 bytes.
    out.assign(60, 0);
    std::memcpy(out.data(), "bswl", 4);
    const u32 header[] = {pack.version,
                          u32(pack.techniques.size()),
                          u32(pack.passes.size()),
                          u32(pack.samplers.size()),
                          u32(pack.variables.size()),
                          u32(lists[0].size()),
                          u32(lists[1].size()),
                          u32(lists[2].size()),
                          u32(lists[3].size()),
                          u32(pack.vertexShaders.size()),
                          u32(pack.pixelShaders.size()),
                          u32(data.size()),
                          u32(bytecode.size()),
                          0};
    for (int i = 0; i < 14; ++i)
        Put32(out, 4 + 4 * std::size_t(i), header[i]);
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), bytecode.begin(), bytecode.end());
}

// Adds to pack without clearing it, so after a failure the entries of earlier lines are still
// there. A text with no entries succeeds and leaves pack as it was. Lines may come in mixed order,
// except that a variable must be declared before a shader line that binds it.
bool FxPackWriter::Parse(const std::string& text, Pack& pack, std::string& error)
{
    std::istringstream lines(text);
    std::string line;
    // Turns a name into the index that bindings store. With duplicate names the first declaration
    // wins, and index is left alone when nothing matches.
    const auto findVariable = [&](const std::string& name, u16& index) {
        for (std::size_t i = 0; i < pack.variables.size(); ++i)
            if (pack.variables[i].name == name)
            {
                index = u16(i);
                return true;
            }
        return false;
    };
    // Counting in the loop header includes blank and comment lines, which leave by continue, so
    // the number in a message matches the text.
    for (u32 number = 1; std::getline(lines, line); ++number)
    {
        std::istringstream words(line);
        std::string keyword;
        // A '#' starts a comment only at the start of the line's first word; further along it is
        // part of an ordinary argument.
        if (!(words >> keyword) || keyword[0] == '#')
            continue;
        std::vector<std::string> args;
        for (std::string word; words >> word;)
            args.push_back(word);
        // Returns false so that a caller can set the message and leave Parse in one statement.
        const auto fail = [&](const char* what) {
            error = "line " + std::to_string(number) + ": " + what;
            return false;
        };
        if (keyword == "sampler" && !args.empty())
        {
            Sampler s;
            s.name = args[0];
            for (std::size_t i = 1; i < args.size(); ++i)
            {
                const std::size_t eq = args[i].find('=');
                u32 value = 0;
                if (eq == std::string::npos || !ParseU32(args[i].substr(eq + 1), value))
                    return fail("sampler settings are key=value");
                const std::string key = args[i].substr(0, eq);
                // Paired with names by position, so both arrays and the loop's 7 must change
                // together.
                u32* fields[] = {&s.addressU, &s.addressV, &s.addressW, &s.border, &s.mag, &s.min, &s.mip};
                const char* names[] = {"addressU", "addressV", "addressW", "border", "mag", "min", "mip"};
                bool known = false;
                for (int f = 0; f < 7; ++f)
                    if (key == names[f])
                        *fields[f] = value, known = true;
                // The two settings held in single bytes cannot be reached through the u32 pointers
                // above, so they are handled separately.
                if (key == "aniso")
                    s.anisotropy = u8(value), known = true;
                if (key == "srgb")
                    s.srgb = u8(value), known = true;
                if (!known)
                    return fail("unknown sampler setting");
            }
            pack.samplers.push_back(s);
        }
        else if (keyword == "variable" && (args.size() == 3 || args.size() == 4))
        {
            Variable v;
            v.name = args[0];
            const char* types[] = {"bool", "float", "texture", "int"};
            bool known = false;
            // The position in types is the stored type code, so "texture" gives 2 and the order of
            // the names must not change.
            for (u8 t = 0; t < 4; ++t)
                if (args[1] == types[t])
                    v.type = t, known = true;
            u32 registers = 0;
            if (!known || !ParseU32(args[2], registers) || registers > 255)
                return fail("variable NAME bool|float|texture|int REGISTERS [SAMPLER]");
            v.registers = u8(registers);
            if (args.size() == 4)
                v.second = args[3];
            pack.variables.push_back(v);
        }
        else if ((keyword == "vshader" || keyword == "pshader") && !args.empty())
        {
            Shader shader;
            shader.label = args[0];
            // A label of "-" declares a shader without bytecode; it still takes an index and may
            // have bindings.
            shader.hasBytecode = args[0] != "-";
            for (std::size_t i = 1; i < args.size(); ++i)
            {
                // c:VARIABLE:REGISTER or s:VARIABLE:REGISTER:SAMPLERSTATE
                std::vector<std::string> parts;
                std::stringstream split(args[i]);
                for (std::string part; std::getline(split, part, ':');)
                    parts.push_back(part);
                Binding b;
                u32 reg = 0;
                // Kept when the binding has no fourth part, and marks it as having no sampler
                // state.
                u32 sampler = 0xFFFF;
                if (parts.size() < 3 || !findVariable(parts[1], b.variable) || !ParseU32(parts[2], reg) ||
                    (parts.size() == 4 && !ParseU32(parts[3], sampler)))
                    return fail("bindings are c:VARIABLE:REGISTER or s:VARIABLE:REGISTER:SAMPLERSTATE");
                b.reg = u16(reg);
                b.sampler = u16(sampler);
                if (parts[0] == "c")
                    shader.constants.push_back(b);
                else if (parts[0] == "s")
                {
                    shader.samplers.push_back(b);
                    // Sets one bit per bound sampler register: registers 0 and 3 give 1 | 8 = 9.
                    // The & 15 keeps the shift within the 16-bit mask.
                    shader.samplerMask = u16(shader.samplerMask | (1u << (reg & 15)));
                }
                else
                    return fail("a binding starts with c: or s:");
            }
            (keyword == "vshader" ? pack.vertexShaders : pack.pixelShaders).push_back(shader);
        }
        else if (keyword == "pass" && args.size() >= 3)
        {
            Pass p;
            p.name = args[0];
            u32 vs = 0;
            u32 ps = 0;
            if (!ParseU32(args[1], vs) || !ParseU32(args[2], ps))
                return fail("pass NAME VERTEXSHADER PIXELSHADER [wN=VALUE ...]");
            p.vertexShader = u16(vs);
            p.pixelShader = u16(ps);
            for (std::size_t i = 3; i < args.size(); ++i)
            {
                const std::size_t eq = args[i].find('=');
                u32 word = 0;
                // For "w12=4" the '=' is at 3 and the two characters after the 'w' give 12. For
                // "w=4" the number is empty, which ParseU32 refuses. The bound on word protects
                // the write to the 32-entry array.
                if (args[i][0] != 'w' || eq == std::string::npos || !ParseU32(args[i].substr(1, eq - 1), word) ||
                    word >= 32)
                    return fail("render states are wN=VALUE with N below 32");
                // Read as signed, because states such as -1 are valid values here. A state given
                // twice keeps the later value.
                p.states[word] = s32(std::strtol(args[i].c_str() + eq + 1, nullptr, 0));
            }
            pack.passes.push_back(p);
        }
        else if (keyword == "technique" && args.size() >= 2)
        {
            Technique t;
            t.name = args[0];
            if (!ParseU32(args[1], t.firstPass))
                return fail("technique NAME FIRSTPASS [SWITCH ...]");
            // The words after the first pass are all switch names, and there may be none.
            t.switches.assign(args.begin() + 2, args.end());
            pack.techniques.push_back(t);
        }
        else
            return fail("unknown or incomplete line");
    }
    return true;
}

bool FxPackWriter::Write(const std::string& path, const Pack& pack, std::string& error)
{
    std::vector<u8> bytes;
    Build(pack, bytes);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Writing to a stream that failed to open does nothing and leaves it failed, so this one test
    // also catches a path that cannot be opened.
    if (!out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size())))
    {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
