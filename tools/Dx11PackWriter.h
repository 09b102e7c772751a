/*
 * Lays out a shader pack from plain contents: an uncompressed header block with the records, two
 * LZ4-compressed sections, and last the header's relocation table. Write reserves the record lists
 * first and then fills them. While it runs, pointers are stored as offsets within their target
 * block, and the slot of each is noted in the relocation list for that block. The header grows as
 * records are added, so the helpers pass offsets, not addresses. The fields that depend on the
 * finished file are put in at the end.
 */
#pragma once

#include "platform/gfx/D3D11Types.h"
#include "render/device_d3d11/Dx11RenderStateBlock.h"
#include "render/device_d3d11/Dx11ShaderPack.h"

#include <lz4.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Writes Direct3D 11 shader packs (mkdx11pack, and tests): the header block with every record and
// relocation table, names in section 1, and shader bytecode in section 2 (needed only while the
// shaders are made).
struct Dx11PackContents
{
    struct Var
    {
        std::string name;
        u32 offset = 0;
        u32 size = 0;
    };
    struct Shader
    {
        std::string bytecode;
        std::vector<Var> constants; // one constant buffer when not empty
        std::vector<u32> samplers;  // indices into the pack's samplers
        std::vector<std::string> bindings;
        // Vertex shaders: the input signature's elements, each a semantic name and the first of
        // its nine describing bytes (the others 0). None: no signature record.
        std::vector<std::pair<std::string, u8>> signature;
    };
    struct Permutation
    {
        // Both are indices into the shader lists of the pack. The writer turns them into offsets
        // without checking them, so they must be in range.
        u32 vertexShader = 0;
        u32 pixelShader = 0;
        Dx11RenderStateBlock states;
        u32 vertexType = 0;
    };
    struct Technique
    {
        std::string name;
        // Index of the permutation the technique's pointer is set to; no permutation count is
        // written with it.
        u32 firstPermutation = 0;
        std::vector<std::string> switches;
    };
    std::vector<D3D11::D3D11_SAMPLER_DESC> samplers;
    std::vector<Shader> vertexShaders;
    std::vector<Shader> pixelShaders;
    std::vector<Permutation> permutations;
    std::vector<Technique> techniques;
};

// A pack whose techniques (one permutation of one vertex and one pixel shader) exist by name only,
// for tests and benchmarks of callers that choose techniques by name.
inline Dx11PackContents NamedTechniquesOnly(const std::vector<std::string>& names)
{
    Dx11PackContents contents;
    Dx11PackContents::Shader vertex;
    vertex.bytecode = "vs_named";
    Dx11PackContents::Shader pixel;
    pixel.bytecode = "ps_named";
    contents.vertexShaders = {vertex};
    contents.pixelShaders = {pixel};
    // The one default permutation has index 0 for both shaders, which are the two made above, and
    // every technique below shares it.
    contents.permutations.resize(1);
    for (const std::string& name : names)
        contents.techniques.push_back({name, 0, {}});
    return contents;
}

class Dx11PackWriter
{
public:
    using Pack = Dx11ShaderPack;
    using Bytes = std::vector<u8>;

    // Offsets of what was written, for tests that spoil one field.
    u32 headerRelocTable = 0; // file offset
    // Header offsets are also file offsets, since the header block opens the file uncompressed. So
    // Put can change a field of a finished pack directly. Each Write sets these anew.
    u32 firstTechnique = 0;   // header offset
    u32 firstVertexShader = 0;

    // Starts from a cleared state, so one writer can make several packs in turn.
    Bytes Write(const Dx11PackContents& contents)
    {
        m_header.assign(Pack::kMinHeaderSize, 0);
        m_sections[0].clear();
        m_sections[1].clear();
        for (auto& relocs : m_relocs)
            relocs.clear();

        // All five lists are reserved before any record is filled, because records point into
        // other lists: shaders to samplers, permutations to shaders, techniques to permutations.
        // Each offset stays valid while the header grows behind it.
        const u32 samplers = List(Pack::kSamplers, u32(contents.samplers.size()), Pack::kSamplerStride);
        const u32 vertex = List(Pack::kVertexShaders, u32(contents.vertexShaders.size()), Pack::kVertexShaderStride);
        const u32 pixel = List(Pack::kPixelShaders, u32(contents.pixelShaders.size()), Pack::kPixelShaderStride);
        const u32 permutations = List(Pack::kPermutations, u32(contents.permutations.size()), Pack::kPermutationStride);
        const u32 techniques = List(Pack::kTechniques, u32(contents.techniques.size()), Pack::kTechniqueStride);
        firstTechnique = techniques;
        firstVertexShader = vertex;

        for (size_t i = 0; i < contents.samplers.size(); ++i)
            std::memcpy(&m_header[samplers + i * Pack::kSamplerStride + Pack::kSamplerDesc], &contents.samplers[i],
                        sizeof(D3D11::D3D11_SAMPLER_DESC));
        for (size_t i = 0; i < contents.vertexShaders.size(); ++i)
        {
            WriteShader(vertex + u32(i) * Pack::kVertexShaderStride, contents.vertexShaders[i], samplers);
            WriteSignature(vertex + u32(i) * Pack::kVertexShaderStride, contents.vertexShaders[i]);
        }
        for (size_t i = 0; i < contents.pixelShaders.size(); ++i)
            WriteShader(pixel + u32(i) * Pack::kPixelShaderStride, contents.pixelShaders[i], samplers);
        for (size_t i = 0; i < contents.permutations.size(); ++i)
        {
            const Dx11PackContents::Permutation& p = contents.permutations[i];
            const u32 at = permutations + u32(i) * Pack::kPermutationStride;
            Pointer(at + Pack::kPermutationVertexShader, 0, vertex + p.vertexShader * Pack::kVertexShaderStride);
            Pointer(at + Pack::kPermutationPixelShader, 0, pixel + p.pixelShader * Pack::kPixelShaderStride);
            // The state block goes into the record byte for byte, so its layout in memory is its
            // layout in the pack.
            std::memcpy(&m_header[at + Pack::kPermutationStates], &p.states, sizeof(p.states));
            Word(at + Pack::kPermutationVertexType, p.vertexType);
        }
        for (size_t i = 0; i < contents.techniques.size(); ++i)
        {
            const Dx11PackContents::Technique& t = contents.techniques[i];
            const u32 at = techniques + u32(i) * Pack::kTechniqueStride;
            Pointer(at + Pack::kTechniqueName, 1, Text(0, t.name));
            Pointer(at + Pack::kTechniquePermutations, 0, permutations + t.firstPermutation * Pack::kPermutationStride);
            Word(at + Pack::kTechniqueSwitchCount, u32(t.switches.size()));
            // The name slots lie inside the technique record, eight bytes each, so the number of
            // switches must fit within its stride.
            for (size_t s = 0; s < t.switches.size(); ++s)
                Pointer(at + Pack::kTechniqueSwitchNames + u32(s) * 8, 1, Text(0, t.switches[s]));
        }

        // The section tables live in the header block, reached through relocated pointers.
        for (u32 section = 0; section < 2; ++section)
        {
            // Nothing may point into section 1 or 2 after this, as their tables are copied here.
            // The Pointer call below adds only to the header's own list, which is written out
            // later.
            const u32 table = Grow(u32(m_relocs[section + 1].size() * 4));
            for (size_t i = 0; i < m_relocs[section + 1].size(); ++i)
                Word(table + u32(i) * 4, m_relocs[section + 1][i]);
            Word(section == 0 ? Pack::kSection1RelocCount : Pack::kSection2RelocCount,
                 u32(m_relocs[section + 1].size()));
            Pointer(section == 0 ? Pack::kSection1Relocs : Pack::kSection2Relocs, 0, table);
        }

        // From here on the header is a copy inside the file; later changes have to go through
        // `put`, not Word.
        Bytes file = m_header;
        const Bytes first = Compress(m_sections[0]);
        const Bytes second = Compress(m_sections[1]);
        const u32 firstAt = u32(file.size());
        file.insert(file.end(), first.begin(), first.end());
        const u32 secondAt = u32(file.size());
        file.insert(file.end(), second.begin(), second.end());
        // The header's relocation table goes behind both sections, outside the header block, so it
        // can be written once the list of header slots is complete.
        headerRelocTable = u32(file.size());
        for (u32 slot : m_relocs[0])
            for (int b = 0; b < 4; ++b)
                file.push_back(u8(slot >> (8 * b)));
        auto put = [&file](u32 at, u32 value)
        {
            for (int b = 0; b < 4; ++b)
                file[at + b] = u8(value >> (8 * b));
        };
        put(0, Pack::kMagic);
        put(4, Pack::kKind);
        put(8, 0);
        put(12, Pack::kLayoutStamp);
        // These values are known only now that everything has been appended; their places were
        // zeros in the minimum header.
        put(Pack::kTotalSize, u32(file.size()));
        put(Pack::kHeaderSize, u32(m_header.size()));
        put(Pack::kSection1Offset, firstAt);
        // The section sizes are those before compression. The compressed length is not stored but
        // follows from the offsets: section 1 ends where section 2 begins, and section 2 where the
        // header's relocation table begins.
        put(Pack::kSection1Size, u32(m_sections[0].size()));
        put(Pack::kSection2Offset, secondAt);
        put(Pack::kSection2Size, u32(m_sections[1].size()));
        put(Pack::kHeaderRelocCount, u32(m_relocs[0].size()));
        put(Pack::kHeaderRelocOffset, headerRelocTable);
        return file;
    }

    static void Put(Bytes& file, u32 at, u32 value)
    {
        for (int b = 0; b < 4; ++b)
            file[at + b] = u8(value >> (8 * b));
    }
    static u32 Get(const Bytes& file, u32 at)
    {
        // Each byte is widened before the shift; a plain byte would become a signed int, and 0x80
        // shifted by 24 does not fit in one.
        return u32(file[at]) | u32(file[at + 1]) << 8 | u32(file[at + 2]) << 16 | u32(file[at + 3]) << 24;
    }

private:
    // Reserves zeroed bytes at the end of the header, on the next multiple of 8: with 100 bytes in
    // use, a request for 12 returns 104 and leaves the header at 116. Growing can move the buffer,
    // so no address into m_header may be kept across a call.
    u32 Grow(u32 bytes)
    {
        const u32 at = u32((m_header.size() + 7) & ~size_t(7));
        m_header.resize(at + bytes, 0);
        return at;
    }
    // Reserves the records and fills in the pointer and, eight bytes after it, the count. An empty
    // list keeps a zero pointer and gets no relocation.
    u32 List(u32 field, u32 count, u32 stride)
    {
        const u32 at = Grow(count * stride);
        if (count)
            Pointer(field, 0, at);
        Word(field + 8, count);
        return at;
    }
    void Word(u32 at, u32 value) { std::memcpy(&m_header[at], &value, 4); }
    // block 0 header, 1 section 1, 2 section 2.
    void Pointer(u32 slot, u32 block, u32 offset)
    {
        // A slot is eight bytes wide and only its low four are written; the high four keep the
        // zeros from Grow.
        Word(slot, offset);
        // Lists are chosen by the block pointed to, while the slot itself is in the header in
        // every case. A technique's name slot goes into list 1, its permutation slot into list 0.
        m_relocs[block].push_back(slot);
    }
    // `section` counts from 0 here but blocks count the header first, so Text(0, ...) pairs with
    // block 1 in Pointer and Text(1, ...) with block 2. Equal texts are stored again each time.
    u32 Text(u32 section, const std::string& text)
    {
        Bytes& bytes = m_sections[section];
        const u32 at = u32(bytes.size());
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return at;
    }
    void WriteShader(u32 at, const Dx11PackContents::Shader& shader, u32 samplers)
    {
        Pointer(at + Pack::kShaderBytecode, 2, Text(1, shader.bytecode));
        // The size includes the zero that Text appends: the 8 characters of vs_named give 9.
        Word(at + Pack::kShaderBytecodeSize, u32(shader.bytecode.size() + 1));
        // A part the shader does not have is skipped, so its pointer and count stay zero and it
        // adds no relocation.
        if (!shader.constants.empty())
        {
            const u32 buffer = Grow(Pack::kConstantBufferStride);
            const u32 vars = Grow(u32(shader.constants.size()) * Pack::kConstantVarStride);
            Pointer(at + Pack::kShaderConstantBuffers, 0, buffer);
            Word(at + Pack::kShaderConstantBuffers + 8, 1);
            Word(buffer + Pack::kConstantBufferVarCount, u32(shader.constants.size()));
            Pointer(buffer + Pack::kConstantBufferVars, 0, vars);
            for (size_t v = 0; v < shader.constants.size(); ++v)
            {
                const u32 var = vars + u32(v) * Pack::kConstantVarStride;
                Pointer(var + Pack::kConstantVarName, 1, Text(0, shader.constants[v].name));
                Word(var + Pack::kConstantVarOffset, shader.constants[v].offset);
                Word(var + Pack::kConstantVarSize, shader.constants[v].size);
            }
        }
        if (!shader.samplers.empty())
        {
            // The shader has a list of pointers to the pack's shared sampler records, not copies
            // of them; `samplers` is the header offset of the first record.
            const u32 list = Grow(u32(shader.samplers.size()) * 8);
            Pointer(at + Pack::kShaderSamplerList, 0, list);
            Word(at + Pack::kShaderSamplerList + 8, u32(shader.samplers.size()));
            for (size_t s = 0; s < shader.samplers.size(); ++s)
                Pointer(list + u32(s) * 8, 0, samplers + shader.samplers[s] * Pack::kSamplerStride);
        }
        if (!shader.bindings.empty())
        {
            const u32 bindings = Grow(u32(shader.bindings.size()) * Pack::kBindingStride);
            Pointer(at + Pack::kShaderBindings, 0, bindings);
            Word(at + Pack::kShaderBindings + 8, u32(shader.bindings.size()));
            for (size_t b = 0; b < shader.bindings.size(); ++b)
                Pointer(bindings + u32(b) * Pack::kBindingStride + Pack::kBindingName, 1, Text(0, shader.bindings[b]));
        }
    }
    // Called for vertex shaders only. The signature is a record of its own that points to its
    // elements, so two blocks are reserved.
    void WriteSignature(u32 at, const Dx11PackContents::Shader& shader)
    {
        if (shader.signature.empty())
            return;
        const u32 signature = Grow(Pack::kSignatureStride);
        Pointer(at + Pack::kVertexShaderSignature, 0, signature);
        const u32 count = u32(shader.signature.size());
        const u32 elements = Grow(count * Pack::kSignatureElementStride);
        Pointer(signature + Pack::kSignatureElements, 0, elements);
        Word(signature + Pack::kSignatureCount, count);
        for (u32 e = 0; e < count; ++e)
        {
            const u32 element = elements + e * Pack::kSignatureElementStride;
            Pointer(element + Pack::kSignatureElementName, 1, Text(0, shader.signature[e].first));
            m_header[element + Pack::kSignatureElementBytes] = shader.signature[e].second;
        }
    }
    static Bytes Compress(const Bytes& raw)
    {
        // With room for LZ4's worst case the compression cannot run out of space; the buffer is
        // then cut to the size really used. An empty section skips the call and takes no bytes in
        // the file.
        Bytes out(size_t(LZ4_compressBound(int(raw.size()))) + 1);
        const int size =
            raw.empty() ? 0
                        : LZ4_compress_default(reinterpret_cast<const char*>(raw.data()),
                                               reinterpret_cast<char*>(out.data()), int(raw.size()), int(out.size()));
        out.resize(size_t(size));
        return out;
    }

    // The sections hold only text and bytecode and no pointers, so the relocation lists, one for
    // each target block, all contain header offsets.
    Bytes m_header;
    Bytes m_sections[2];
    std::vector<u32> m_relocs[3];
};
