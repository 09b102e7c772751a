/*
 * Turns the bytes of a shader pack into memory blocks whose records are read in place, and creates
 * the device objects they describe. Parse runs a Loader on the stack: it copies the header block,
 * unpacks two sections, tags the pointer slots and checks the records, and only then creates
 * objects and turns offsets into addresses. The checks and the object creation share one rule:
 * slots hold offsets until the last step of Load. The Loader frees the blocks it still owns, so
 * the pack ends up with the header block and section 1 while section 2 goes away with the Loader.
 * From then on the pack's accessors read the finished records, and its destructor uses them to
 * release the samplers and shaders.
 */
#include "render/device_d3d11/Dx11ShaderPack.h"

#include "core/Array.h"
#include "core/Memory.h"
#include "platform/gfx/D3D11Objects.h"
#include "render/device_d3d11/Dx11Device.h"
#include "render/device_d3d11/Dx11InputLayouts.h"
#include "render/records/ShaderVars.h"

#include <lz4.h>

#include <cstring>
#include <new>

using namespace D3D11;

static_assert(sizeof(void*) == 8, "a pack's pointer slots hold addresses of 8 bytes");

namespace
{
using Pack = Dx11ShaderPack;

// The values index m_blocks and m_blockSizes and are also stored as slot tags. kNone has to stay
// 0, because the tag bytes start out zeroed and an untouched slot must read as not relocated.
enum Block : u8
{
    kNone = 0,
    kHeader = 1,
    kSection1 = 2,
    kSection2 = 3,
};

// The most bytes one byte of an LZ4 block decompresses to (a match length's extension byte).
constexpr u64 kLz4MaxGrowth = 255;

u32 ReadWord(const u8* p)
{
    // Put together byte by byte, so the offset needs no alignment: the bytes 10 02 00 00 (hex)
    // give 0x210.
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

void WritePointer(u8* slot, const void* address)
{
    // Slots are checked for their range but not for alignment, so the address is copied as bytes
    // instead of being stored through a pointer.
    std::memcpy(slot, &address, sizeof(address));
}

void FreeBlock(u8* block)
{
    if (block)
        Memory::Free(block);
}

void WriteHalf(u8* p, s16 value)
{
    std::memcpy(p, &value, sizeof(value));
}

// Checks a pack and builds it. Until the very end every pointer slot still holds its offset;
// reads go through Resolve, which knows the block each relocated slot points into.
class Loader
{
public:
    // Keeps the pointers without copying anything, so `data` has to stay valid until Load returns.
    // The device and the layout cache may both be null; the matching slots are then written as
    // null.
    Loader(const u8* data, u64 size, ID3D11Device* device, Dx11InputLayoutCache* layouts)
        : m_data(data), m_size(size), m_device(device), m_layouts(layouts)
    {
    }
    // Frees what nobody took: everything after a failed load, section 2 and the tags after a
    // successful one. m_claims lies inside the m_tags allocation and must not be freed on its own.
    ~Loader()
    {
        FreeBlock(m_blocks[kHeader]);
        FreeBlock(m_blocks[kSection1]);
        FreeBlock(m_blocks[kSection2]);
        FreeBlock(m_tags);
    }

    bool Load(const char*& why);
    // The checked blocks, handed over to the pack.
    u8* TakeHeader(u32& size)
    {
        size = m_headerSize;
        u8* header = m_blocks[kHeader];
        // Clearing the entry is what passes on the ownership; otherwise the destructor would free
        // a block the pack is using.
        m_blocks[kHeader] = nullptr;
        return header;
    }
    u8* TakeSection1()
    {
        u8* section = m_blocks[kSection1];
        m_blocks[kSection1] = nullptr;
        return section;
    }

private:
    bool Fail(const char* why)
    {
        // The latest reason wins: a caller that fails after a failed Claim replaces its text with
        // a more specific one. Returning false lets callers fail in a single statement.
        m_why = why;
        return false;
    }
    // Does no range check: the offset must lie in a record or field already known to be inside the
    // header block.
    u32 HeaderWord(u32 offset) const { return ReadWord(m_blocks[kHeader] + offset); }
    bool Decompress(Block block, u32 offsetField, u32 sizeField);
    // Marks bytes of the header block that the loaded pack relies on: relocated slots, the
    // fields read after loading and the slots the loader writes. Each byte may be claimed once,
    // so that no write or relocation can change a field that was checked.
    bool Claim(u32 offset, u32 bytes);
    bool Relocate(const u8* table, u32 count, Block target);
    // The address a slot of the header block points to, when it was relocated and `bytes` from
    // there lie inside its block; null otherwise.
    u8* Resolve(u32 slot, u64 bytes, Block* block = nullptr) const;
    // The header-block offset of the array of `count` records a slot points to.
    bool ResolveArray(u32 slot, u64 count, u32 stride, u32& offset) const;
    bool ResolveString(u32 slot) const;
    // The index of the record of a list a slot points to exactly; -1 for an empty slot.
    bool ResolveRecord(u32 slot, u32 list, u32 stride, s64& index) const;
    bool CheckShaders(u32 list, u32 stride, bool vertex);
    bool CheckSignature(u32 shader);
    D3D11::ID3D11InputLayout* MakeInputLayout(u32 permutation);
    bool CheckPermutations();
    bool CheckTechniques();
    void MakeObjects();
    void ResolveNames(u32 shader);

    const u8* m_data;
    u64 m_size;
    ID3D11Device* m_device;
    Dx11InputLayoutCache* m_layouts;
    // Lets CheckSignature recognise a record that an earlier shader has already claimed.
    Array<u32> m_signatures{MemoryTag::Graphics}; // header offsets of the checked signatures
    const char* m_why = "";
    u8* m_blocks[4] = {};
    u64 m_blockSizes[4] = {};
    u32 m_headerSize = 0;
    // Two bytes a byte of the header block, in one zeroed allocation: the block a relocated slot
    // points into (by the slot's offset), and whether the byte is claimed.
    u8* m_tags = nullptr;
    // The second half of the m_tags allocation, one byte for each header byte: 0 free, 1 claimed.
    u8* m_claims = nullptr;
    // Load walks this list at the end to replace each offset with an address.
    Array<u32> m_relocatedSlots{MemoryTag::Graphics}; // header offsets, in relocation order
    // Index 0 samplers, 1 vertex shaders, 2 pixel shaders, 3 permutations, 4 techniques; the
    // checks use these numbers literally.
    u32 m_lists[5] = {}; // header offsets of the sampler ... technique arrays
};

// Takes the section's file offset and unpacked size from two header fields and fills
// m_blocks[block]. An empty section still gets a block of one zero byte, so its pointer is not
// null.
bool Loader::Decompress(Block block, u32 offsetField, u32 sizeField)
{
    const u32 offset = HeaderWord(offsetField);
    const u32 size = HeaderWord(sizeField);
    // LZ4 takes its lengths as int, hence the limit on the bytes left. The first test comes before
    // the subtraction, which would wrap for an offset beyond the end.
    if (size != 0 && (offset >= m_size || m_size - offset > 0x7fffffff))
        return Fail("a section lies outside the file");
    // An LZ4 block grows at most 255 times: the size is checked against the bytes left before
    // it is allocated, so a damaged size cannot ask for gigabytes.
    if (size != 0 && u64(size) > (m_size - offset) * kLz4MaxGrowth)
        return Fail("a section is larger than its bytes can decompress to");
    m_blockSizes[block] = size;
    // Stored in m_blocks at once, so the destructor frees it whichever check fails next. The extra
    // byte holds a closing zero.
    m_blocks[block] = static_cast<u8*>(Memory::Alloc(size_t(size) + 1, MemoryTag::Graphics));
    if (!m_blocks[block])
        return Fail("out of memory");
    m_blocks[block][size] = 0;
    if (size == 0)
        return true;
    // The input handed over is everything up to the end of the file, which may reach past this
    // section. The partial decoder copes with that by stopping once `size` bytes have been
    // produced.
    const int decoded = LZ4_decompress_safe_partial(reinterpret_cast<const char*>(m_data + offset),
                                                    reinterpret_cast<char*>(m_blocks[block]), int(m_size - offset),
                                                    int(size), int(size));
    // Output that ends early is refused too, since the rest of the block would be uninitialised.
    if (decoded < 0 || u32(decoded) != size)
        return Fail("a section does not decompress to its size");
    return true;
}

bool Loader::Claim(u32 offset, u32 bytes)
{
    // The sum is formed in 64 bits, so an offset near the top of the 32-bit range cannot wrap back
    // into the block.
    if (u64(offset) + bytes > m_headerSize)
        return Fail("a field lies outside the header block");
    // One byte already claimed is enough to refuse the whole range: after a claim of 8 bytes at
    // 100, a claim of 4 at 104 fails.
    if (std::memchr(m_claims + offset, 1, bytes))
        return Fail("two fields of the header block overlap");
    std::memset(m_claims + offset, 1, bytes);
    return true;
}

// The table lists header offsets of pointer slots. The low word of a slot is an offset into
// `target`: with 0x120 in slot 0x40 and section 1 as target, m_tags[0x40] becomes 2, and
// Resolve(0x40) then yields section 1 + 0x120. The slot itself is left unchanged here.
bool Loader::Relocate(const u8* table, u32 count, Block target)
{
    for (u32 i = 0; i < count; ++i)
    {
        const u32 slot = ReadWord(table + u64(i) * 4);
        if (u64(slot) + 8 > m_headerSize || !Claim(slot, 8))
            return Fail("a relocation names no free slot of the header block");
        // An offset equal to the block's size passes, as a pointer just past the end. Resolve
        // still refuses it as soon as at least one byte is asked for.
        if (HeaderWord(slot) > m_blockSizes[target])
            return Fail("a relocated pointer leaves its block");
        // Only the slot's first byte is tagged, so lookups must use the exact offset of the slot.
        m_tags[slot] = target;
        m_relocatedSlots.Add(slot);
    }
    return true;
}

// Works only while slots hold offsets, that is until the last loop of Load. With `bytes` 0 it
// accepts a position whose length is not known yet, as for strings; the caller must then find the
// end itself.
u8* Loader::Resolve(u32 slot, u64 bytes, Block* block) const
{
    if (u64(slot) + 8 > m_headerSize || m_tags[slot] == kNone)
        return nullptr;
    const Block target = Block(m_tags[slot]);
    const u32 offset = HeaderWord(slot);
    // `bytes` is 64 bits wide and so is the sum, which therefore does not wrap for large counts
    // times a stride.
    if (offset + bytes > m_blockSizes[target])
        return nullptr;
    if (block)
        *block = target;
    return m_blocks[target] + offset;
}

bool Loader::ResolveArray(u32 slot, u64 count, u32 stride, u32& offset) const
{
    offset = 0;
    // An empty array succeeds without a look at its slot, which may hold anything. Code that reads
    // the slot later must test the count first, as ResolveNames and MakeInputLayout do.
    if (count == 0)
        return true;
    Block block = kNone;
    // Records have to sit in the header block because HeaderWord and Claim work on header offsets
    // only.
    if (!Resolve(slot, count * stride, &block) || block != kHeader)
        return false;
    offset = HeaderWord(slot);
    return offset >= Pack::kMinHeaderSize; // records never overlay the pack's own fields
}

bool Loader::ResolveString(u32 slot) const
{
    Block block = kNone;
    const u8* text = Resolve(slot, 0, &block);
    if (!text)
        return false;
    // Every block ends with a zero byte beyond its size, but the string must end inside it.
    const u8* end = m_blocks[block] + m_blockSizes[block];
    // A text that starts exactly at the block's size searches 0 bytes and is refused, although the
    // closing zero would be found there.
    return std::memchr(text, 0, size_t(end - text)) != nullptr;
}

// Turns a pointer into an index by distance: with the list at 0x200 and a stride of 0x28, a slot
// holding 0x250 gives 2, and 0x254 is refused as lying between records. The upper end is not
// checked here; callers compare the index with the list's count.
bool Loader::ResolveRecord(u32 slot, u32 list, u32 stride, s64& index) const
{
    index = -1;
    // Empty means neither relocated nor holding an offset. A slot with an offset but no relocation
    // goes on to Resolve and fails there.
    if (m_tags[slot] == kNone && HeaderWord(slot) == 0)
        return true;
    Block block = kNone;
    if (!Resolve(slot, stride, &block) || block != kHeader)
        return false;
    const u32 first = m_lists[list];
    const u32 offset = HeaderWord(slot);
    if (offset < first || (offset - first) % stride != 0)
        return false;
    index = (offset - first) / stride;
    return true;
}

// Walks one shader list and everything below it: bytecode, constant buffers with their variables,
// samplers and resource bindings. `list` is the index into m_lists, while `vertex` selects the
// count field and the object slot. It claims the counts it relies on, so MakeObjects and
// ResolveNames can read them again without checks.
bool Loader::CheckShaders(u32 list, u32 stride, bool vertex)
{
    const u32 listField = vertex ? Pack::kVertexShaders : Pack::kPixelShaders;
    const u32 count = HeaderWord(listField + 8);
    for (u32 i = 0; i < count; ++i)
    {
        const u32 shader = m_lists[list] + i * stride;
        if (!Resolve(shader + Pack::kShaderBytecode, HeaderWord(shader + Pack::kShaderBytecodeSize)))
            return Fail("a shader's bytecode lies outside its block");
        // Each count stands 8 bytes after its array's slot, right behind the pointer. The object
        // slot is claimed because MakeObjects overwrites it.
        if (!Claim(shader + Pack::kShaderConstantBuffers + 8, 4) || !Claim(shader + Pack::kShaderSamplerList + 8, 4) ||
            !Claim(shader + Pack::kShaderBindings + 8, 4) ||
            !Claim(shader + (vertex ? Pack::kVertexShaderObject : Pack::kPixelShaderObject), 8))
            return false;
        if (vertex && !CheckSignature(shader))
            return false;
        u32 buffers = 0;
        const u32 bufferCount = HeaderWord(shader + Pack::kShaderConstantBuffers + 8);
        if (!ResolveArray(shader + Pack::kShaderConstantBuffers, bufferCount, Pack::kConstantBufferStride, buffers))
            return Fail("a shader's constant buffers lie outside the header block");
        for (u32 b = 0; b < bufferCount; ++b)
        {
            const u32 buffer = buffers + b * Pack::kConstantBufferStride;
            const u32 varCount = HeaderWord(buffer + Pack::kConstantBufferVarCount);
            // Since a byte can be claimed once, two shaders that point to the same constant buffer
            // record make the load fail.
            if (!Claim(buffer + Pack::kConstantBufferVarCount, 4))
                return false;
            u32 vars = 0;
            if (!ResolveArray(buffer + Pack::kConstantBufferVars, varCount, Pack::kConstantVarStride, vars))
                return Fail("a constant buffer's variables lie outside the header block");
            for (u32 v = 0; v < varCount; ++v)
            {
                const u32 var = vars + v * Pack::kConstantVarStride;
                // Added in 64 bits: an offset of 0xfffffff0 with a size of 0x20 would otherwise
                // wrap to 0x10 and pass the limit.
                const u64 end =
                    u64(HeaderWord(var + Pack::kConstantVarOffset)) + HeaderWord(var + Pack::kConstantVarSize);
                if (!ResolveString(var + Pack::kConstantVarName) || end > Dx11Device::kConstantBufferBytes)
                    return Fail("a constant variable has no name or lies outside the constant buffer");
                if (!Claim(var + Pack::kConstantVarOffset, 12)) // offset, size and the row
                    return false;
            }
        }
        u32 samplers = 0;
        const u32 samplerCount = HeaderWord(shader + Pack::kShaderSamplerList + 8);
        // The count may not exceed the sampler slots Direct3D 11 gives a shader stage.
        if (samplerCount > D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT ||
            !ResolveArray(shader + Pack::kShaderSamplerList, samplerCount, 8, samplers))
            return Fail("a shader's sampler list is too long or lies outside the header block");
        for (u32 s = 0; s < samplerCount; ++s)
        {
            s64 index = -1;
            // An empty entry yields -1 and is refused here, whereas a permutation may leave a
            // shader slot empty.
            if (!ResolveRecord(samplers + s * 8, 0, Pack::kSamplerStride, index) || index < 0 ||
                index >= HeaderWord(Pack::kSamplers + 8))
                return Fail("a shader's sampler list names no sampler of the pack");
        }
        u32 bindings = 0;
        const u32 bindingCount = HeaderWord(shader + Pack::kShaderBindings + 8);
        if (bindingCount > D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT ||
            !ResolveArray(shader + Pack::kShaderBindings, bindingCount, Pack::kBindingStride, bindings))
            return Fail("a shader's resource bindings are too many or lie outside the header block");
        for (u32 r = 0; r < bindingCount; ++r)
        {
            if (!ResolveString(bindings + r * Pack::kBindingStride + Pack::kBindingName))
                return Fail("a resource binding has no name");
            // ResolveNames writes the 2-byte row here, so no relocated slot or other claimed field
            // may cover it.
            if (!Claim(bindings + r * Pack::kBindingStride + Pack::kBindingRow, 2))
                return false;
        }
    }
    return true;
}

bool Loader::CheckSignature(u32 shader)
{
    const u32 slot = shader + Pack::kVertexShaderSignature;
    // A vertex shader without a signature has an empty one; its slot is written null.
    if (m_tags[slot] == kNone)
        return Claim(slot, 8);
    u32 signature = 0;
    if (!ResolveArray(slot, 1, Pack::kSignatureStride, signature))
        return Fail("a vertex shader's input signature lies outside the header block");
    // Shaders may share one signature record; it is checked once.
    if (m_signatures.Find(signature) >= 0)
        return true;
    m_signatures.Add(signature);
    if (!Claim(signature + Pack::kSignatureCount, 4))
        return false;
    const u32 count = HeaderWord(signature + Pack::kSignatureCount);
    u32 elements = 0;
    if (!ResolveArray(signature + Pack::kSignatureElements, count, Pack::kSignatureElementStride, elements))
        return Fail("an input signature's elements lie outside the header block");
    for (u32 e = 0; e < count; ++e)
    {
        const u32 element = elements + e * Pack::kSignatureElementStride;
        if (!ResolveString(element + Pack::kSignatureElementName))
            return Fail("an input signature element has no semantic name");
        // These bytes are what MakeInputLayout passes on as the element's description, so nothing
        // may change them after the check.
        if (!Claim(element + Pack::kSignatureElementBytes, Pack::kSignatureElementByteCount))
            return false;
    }
    return true;
}

// Collects the vertex shader's signature elements and asks the cache for a layout that matches
// them and the permutation's vertex type. Without a cache or a vertex shader the result is null.
// It follows slots as offsets, so it has to run before Load writes addresses.
D3D11::ID3D11InputLayout* Loader::MakeInputLayout(u32 permutation)
{
    s64 index = -1;
    if (!m_layouts || !ResolveRecord(permutation + Pack::kPermutationVertexShader, 1, Pack::kVertexShaderStride, index) ||
        index < 0)
        return nullptr;
    const u32 shader = m_lists[1] + u32(index) * Pack::kVertexShaderStride;
    Array<Dx11InputSignature::Element> elements(MemoryTag::Graphics);
    const u32 slot = shader + Pack::kVertexShaderSignature;
    if (m_tags[slot] != kNone)
    {
        const u32 signature = HeaderWord(slot);
        const u32 count = HeaderWord(signature + Pack::kSignatureCount);
        // For a count of 0 the elements slot was never checked, so it is not read.
        const u32 first = count ? HeaderWord(signature + Pack::kSignatureElements) : 0;
        for (u32 e = 0; e < count; ++e)
        {
            const u32 element = first + e * Pack::kSignatureElementStride;
            Dx11InputSignature::Element entry;
            // Points straight into the block that holds the name; CheckSignature has made sure
            // that the text ends inside it.
            entry.semantic = reinterpret_cast<const char*>(Resolve(element + Pack::kSignatureElementName, 0));
            entry.description = m_blocks[kHeader] + element + Pack::kSignatureElementBytes;
            elements.Add(entry);
        }
    }
    Dx11InputSignature signature;
    // Points into the local array, which is gone when this method returns.
    signature.elements = elements.Data();
    signature.count = elements.Count();
    const u32 size = HeaderWord(shader + Pack::kShaderBytecodeSize);
    return m_layouts->Get(m_device, HeaderWord(permutation + Pack::kPermutationVertexType), signature,
                          Resolve(shader + Pack::kShaderBytecode, size), size);
}

bool Loader::CheckPermutations()
{
    const u32 count = HeaderWord(Pack::kPermutations + 8);
    for (u32 i = 0; i < count; ++i)
    {
        const u32 permutation = m_lists[3] + i * Pack::kPermutationStride;
        s64 vertex = -1;
        s64 pixel = -1;
        // An empty slot gives -1 and passes: the index is a signed 64-bit value, so the unsigned
        // count widens to it and -1 stays below any count.
        if (!ResolveRecord(permutation + Pack::kPermutationVertexShader, 1, Pack::kVertexShaderStride, vertex) ||
            vertex >= HeaderWord(Pack::kVertexShaders + 8) ||
            !ResolveRecord(permutation + Pack::kPermutationPixelShader, 2, Pack::kPixelShaderStride, pixel) ||
            pixel >= HeaderWord(Pack::kPixelShaders + 8))
            return Fail("a permutation names no shader of the pack");
        // The state block and the vertex type, then the input layout the loader writes.
        if (!Claim(permutation + Pack::kPermutationStates, Pack::kPermutationStride - Pack::kPermutationStates))
            return false;
    }
    return true;
}

bool Loader::CheckTechniques()
{
    const u32 count = HeaderWord(Pack::kTechniques + 8);
    const u32 permutations = HeaderWord(Pack::kPermutations + 8);
    for (u32 i = 0; i < count; ++i)
    {
        const u32 technique = m_lists[4] + i * Pack::kTechniqueStride;
        const u32 switches = HeaderWord(technique + Pack::kTechniqueSwitchCount);
        // The switch count is limited before it is used as a shift and as a loop bound below.
        if (switches > Pack::kMaxSwitches || !ResolveString(technique + Pack::kTechniqueName))
            return Fail("a technique has no name or too many switches");
        s64 first = -1;
        // Each combination of switches needs a permutation of its own: 3 switches need 8, so a
        // first index of 10 requires at least 18 permutations. An empty slot is refused.
        if (!ResolveRecord(technique + Pack::kTechniquePermutations, 3, Pack::kPermutationStride, first) || first < 0 ||
            u64(first) + (u64(1) << switches) > permutations)
            return Fail("a technique's permutations lie outside the pack's list");
        for (u32 s = 0; s < switches; ++s)
            if (!ResolveString(technique + Pack::kTechniqueSwitchNames + s * 8))
                return Fail("a technique switch has no name");
        // Covers the count and 4 bytes for each possible switch, not just those in use, as
        // MakeObjects writes a row for all of them.
        if (!Claim(technique + Pack::kTechniqueSwitchCount, 4 + 4 * Pack::kMaxSwitches))
            return false;
    }
    return true;
}

// Looks up each constant variable and resource binding by name and stores the row found in its
// record. This happens while every block is still there, so names may even lie in section 2, which
// is not kept.
void Loader::ResolveNames(u32 shader)
{
    u8* header = m_blocks[kHeader];
    const u32 bufferCount = HeaderWord(shader + Pack::kShaderConstantBuffers + 8);
    // An array with a count of 0 was accepted without a look at its slot, hence the 0 in place of
    // the slot's word.
    const u32 buffers = bufferCount ? HeaderWord(shader + Pack::kShaderConstantBuffers) : 0;
    for (u32 b = 0; b < bufferCount; ++b)
    {
        const u32 buffer = buffers + b * Pack::kConstantBufferStride;
        const u32 varCount = HeaderWord(buffer + Pack::kConstantBufferVarCount);
        const u32 vars = varCount ? HeaderWord(buffer + Pack::kConstantBufferVars) : 0;
        for (u32 v = 0; v < varCount; ++v)
        {
            const u32 var = vars + v * Pack::kConstantVarStride;
            const char* name = reinterpret_cast<const char*>(Resolve(var + Pack::kConstantVarName, 0));
            WriteHalf(header + var + Pack::kConstantVarRow, s16(ShaderVars::Find(name)));
        }
    }
    const u32 bindingCount = HeaderWord(shader + Pack::kShaderBindings + 8);
    const u32 bindings = bindingCount ? HeaderWord(shader + Pack::kShaderBindings) : 0;
    for (u32 r = 0; r < bindingCount; ++r)
    {
        const u32 binding = bindings + r * Pack::kBindingStride;
        const char* name = reinterpret_cast<const char*>(Resolve(binding + Pack::kBindingName, 0));
        WriteHalf(header + binding + Pack::kBindingRow, s16(ShaderVars::Find(name)));
    }
}

// Creates the samplers, shaders and input layouts and writes them and the variable rows into the
// records. It cannot fail the load: creation results are ignored and the object pointers start out
// null. It reads slots as offsets, so it must finish before Load relocates them.
void Loader::MakeObjects()
{
    u8* header = m_blocks[kHeader];
    for (u32 i = 0; i < HeaderWord(Pack::kSamplers + 8); ++i)
    {
        u8* sampler = header + m_lists[0] + i * Pack::kSamplerStride;
        D3D11_SAMPLER_DESC desc;
        // Copied out first because the record's alignment is not checked.
        std::memcpy(&desc, sampler + Pack::kSamplerDesc, sizeof(desc));
        ID3D11SamplerState* state = nullptr;
        if (m_device)
            (void)m_device->CreateSamplerState(&desc, &state);
        // Written even when null; otherwise the destructor would take the pack's own bytes in this
        // slot for an object to release.
        WritePointer(sampler + Pack::kSamplerState, state);
    }
    for (u32 i = 0; i < HeaderWord(Pack::kVertexShaders + 8); ++i)
    {
        const u32 shader = m_lists[1] + i * Pack::kVertexShaderStride;
        ResolveNames(shader);
        const u32 size = HeaderWord(shader + Pack::kShaderBytecodeSize);
        ID3D11VertexShader* object = nullptr;
        if (m_device)
            (void)m_device->CreateVertexShader(Resolve(shader + Pack::kShaderBytecode, size), size, nullptr, &object);
        WritePointer(header + shader + Pack::kVertexShaderObject, object);
        // An unused slot may hold a stray offset from the pack, which a reader would later take
        // for an address.
        if (m_tags[shader + Pack::kVertexShaderSignature] == kNone)
            WritePointer(header + shader + Pack::kVertexShaderSignature, nullptr);
    }
    for (u32 i = 0; i < HeaderWord(Pack::kPixelShaders + 8); ++i)
    {
        const u32 shader = m_lists[2] + i * Pack::kPixelShaderStride;
        ResolveNames(shader);
        const u32 size = HeaderWord(shader + Pack::kShaderBytecodeSize);
        ID3D11PixelShader* object = nullptr;
        if (m_device)
            (void)m_device->CreatePixelShader(Resolve(shader + Pack::kShaderBytecode, size), size, nullptr, &object);
        WritePointer(header + shader + Pack::kPixelShaderObject, object);
    }
    // Each permutation's input layout, while the bytecode is at hand.
    for (u32 i = 0; i < HeaderWord(Pack::kPermutations + 8); ++i)
    {
        const u32 permutation = m_lists[3] + i * Pack::kPermutationStride;
        WritePointer(header + permutation + Pack::kPermutationInputLayout, MakeInputLayout(permutation));
    }
    for (u32 i = 0; i < HeaderWord(Pack::kTechniques + 8); ++i)
    {
        u8* technique = header + m_lists[4] + i * Pack::kTechniqueStride;
        const u32 switches = ReadWord(technique + Pack::kTechniqueSwitchCount);
        // Runs over all possible switches: with 2 in use, rows 0 and 1 get their variables and the
        // others -1.
        for (u32 s = 0; s < Pack::kMaxSwitches; ++s)
        {
            s32 row = -1;
            if (s < switches)
                row = ShaderVars::Find(reinterpret_cast<const char*>(
                    Resolve(u32(technique - header) + Pack::kTechniqueSwitchNames + s * 8, 0)));
            std::memcpy(technique + Pack::kTechniqueSwitchRows + s * 4, &row, 4);
        }
    }
}

// The order of the steps matters. Block sizes must be known before slots are tagged, slots tagged
// before records are checked, and records checked before objects are made. Addresses come last,
// because they replace the offsets all earlier steps read.
bool Loader::Load(const char*& why)
{
    why = "";
    // The size comes first, so that the fixed fields read below lie inside the data.
    if (m_size < Pack::kMinHeaderSize || ReadWord(m_data) != Pack::kMagic)
        return (why = "not a shader pack"), false;
    // The stored total must equal the real size, which refuses a truncated file or one with extra
    // bytes.
    if (ReadWord(m_data + 4) != Pack::kKind || ReadWord(m_data + 8) != 0 ||
        ReadWord(m_data + 12) != Pack::kLayoutStamp || ReadWord(m_data + Pack::kTotalSize) != m_size)
        return (why = "wrong kind, layout or size"), false;
    m_headerSize = ReadWord(m_data + Pack::kHeaderSize);
    if (m_headerSize < Pack::kMinHeaderSize || m_headerSize > m_size)
        return (why = "the header block does not fit the file"), false;
    m_blockSizes[kHeader] = m_headerSize;
    m_blocks[kHeader] = static_cast<u8*>(Memory::Alloc(size_t(m_headerSize) + 1, MemoryTag::Graphics));
    if (!m_blocks[kHeader])
        return (why = "out of memory"), false;
    // The header block stands uncompressed at the start of the file. It is copied since its slots
    // are rewritten.
    std::memcpy(m_blocks[kHeader], m_data, m_headerSize);
    m_blocks[kHeader][m_headerSize] = 0;
    // One allocation of twice the header's size: tags in the first half, claims in the second.
    // Both have to start at zero.
    m_tags = static_cast<u8*>(Memory::AllocZeroed(size_t(m_headerSize) * 2, MemoryTag::Graphics));
    if (!m_tags)
        return (why = "out of memory"), false;
    m_claims = m_tags + m_headerSize;
    // The slots set at load and the list counts read after it.
    bool claimed = Claim(Pack::kSelfSlot, 24);
    for (u32 list :
         {Pack::kSamplers, Pack::kVertexShaders, Pack::kPixelShaders, Pack::kPermutations, Pack::kTechniques})
        claimed = claimed && Claim(list + 8, 4);
    if (!claimed)
        return (why = m_why), false;

    // Both sections come before the relocations: Relocate compares offsets with their sizes, and
    // the tables of the second round may lie inside them.
    bool ok = Decompress(kSection1, Pack::kSection1Offset, Pack::kSection1Size) &&
              Decompress(kSection2, Pack::kSection2Offset, Pack::kSection2Size);
    if (ok)
    {
        const u32 count = HeaderWord(Pack::kHeaderRelocCount);
        const u32 offset = HeaderWord(Pack::kHeaderRelocOffset);
        // This table is read directly from the file, unlike those of the sections, which are
        // reached through slots.
        ok = (u64(offset) + u64(count) * 4 <= m_size) ? Relocate(m_data + offset, count, kHeader)
                                                      : Fail("the header relocations lie outside the file");
    }
    for (u32 i = 0; ok && i < 2; ++i)
    {
        const u32 countField = i == 0 ? Pack::kSection1RelocCount : Pack::kSection2RelocCount;
        const u32 tableField = i == 0 ? Pack::kSection1Relocs : Pack::kSection2Relocs;
        const u32 count = HeaderWord(countField);
        // The table's own slot must be tagged to resolve, which is why the header's relocations
        // run first.
        const u8* table = count ? Resolve(tableField, u64(count) * 4) : nullptr;
        // Groups as (count == 0 || table) ? ... : ..., so a count of 0 calls Relocate with a null
        // table that it never reads.
        ok = count == 0 || table ? Relocate(table, count, i == 0 ? kSection1 : kSection2)
                                 : Fail("a section's relocations lie outside their block");
    }
    // The order here fixes the meaning of the indices into m_lists and has to match kStrides
    // below.
    static const u32 kListFields[5] = {Pack::kSamplers, Pack::kVertexShaders, Pack::kPixelShaders, Pack::kPermutations,
                                       Pack::kTechniques};
    static const u32 kStrides[5] = {Pack::kSamplerStride, Pack::kVertexShaderStride, Pack::kPixelShaderStride,
                                    Pack::kPermutationStride, Pack::kTechniqueStride};
    // All five lists are located before any record is checked, as records refer to each other's
    // lists: shaders to samplers, permutations to shaders.
    for (u32 i = 0; ok && i < 5; ++i)
        if (!ResolveArray(kListFields[i], HeaderWord(kListFields[i] + 8), kStrides[i], m_lists[i]))
            ok = Fail("a record list lies outside the header block");
    for (u32 i = 0; ok && i < HeaderWord(Pack::kSamplers + 8); ++i)
        ok = Claim(m_lists[0] + i * Pack::kSamplerStride + Pack::kSamplerState, 8);
    ok = ok && CheckShaders(1, Pack::kVertexShaderStride, true) && CheckShaders(2, Pack::kPixelShaderStride, false) &&
         CheckPermutations() && CheckTechniques();
    if (!ok)
    {
        why = m_why;
        return false;
    }

    // From here on nothing fails, so Load has no device objects to release on its error paths.
    MakeObjects();
    // Every relocated slot now takes its address; the slots into section 2 are cleared with it.
    u8* header = m_blocks[kHeader];
    for (u32 slot : m_relocatedSlots)
        WritePointer(header + slot, m_tags[slot] == kSection2 ? nullptr : m_blocks[m_tags[slot]] + HeaderWord(slot));
    WritePointer(header + Pack::kSelfSlot, header);
    WritePointer(header + Pack::kSection1Slot, m_blocks[kSection1]);
    WritePointer(header + Pack::kSection2Slot, nullptr);
    return true;
}
} // namespace

// Returns null with the reason in `why`. On success the pack's pointers lead into its own blocks
// and not into `data`, which the caller may then release.
Dx11ShaderPack* Dx11ShaderPack::Parse(const u8* data, u64 size, ID3D11Device* device, const char*& why,
                                      Dx11InputLayoutCache* layouts)
{
    if (!data)
    {
        why = "no data";
        return nullptr;
    }
    Loader loader(data, size, device, layouts);
    // On this return the Loader's destructor frees whatever blocks were allocated.
    if (!loader.Load(why))
        return nullptr;
    void* block = Memory::Alloc(sizeof(Dx11ShaderPack), MemoryTag::Graphics);
    if (!block)
    {
        why = "out of memory";
        return nullptr;
    }
    Dx11ShaderPack* pack = new (block) Dx11ShaderPack();
    // The header block moves without being copied, so the addresses just written into it, its own
    // included, stay valid.
    pack->m_header = loader.TakeHeader(pack->m_headerSize);
    pack->m_section1 = loader.TakeSection1();
    return pack;
}

void Dx11ShaderPack::Free(Dx11ShaderPack* pack)
{
    if (!pack)
        return;
    // Undoes Parse's placement new by hand: the destructor first, then the memory goes back to the
    // allocator it came from.
    pack->~Dx11ShaderPack();
    Memory::Free(pack);
}

// Releases the objects before the blocks, as their pointers are stored in the header block. Null
// entries, left when there was no device, are skipped. Input layouts are not released here.
Dx11ShaderPack::~Dx11ShaderPack()
{
    for (u32 i = 0; i < Count(kSamplers); ++i)
        if (auto* state = static_cast<ID3D11SamplerState*>(Pointer(Record(kSamplers, i), kSamplerState)))
            state->Release();
    for (u32 i = 0; i < Count(kVertexShaders); ++i)
        if (auto* shader = static_cast<ID3D11VertexShader*>(Pointer(Record(kVertexShaders, i), kVertexShaderObject)))
            shader->Release();
    for (u32 i = 0; i < Count(kPixelShaders); ++i)
        if (auto* shader = static_cast<ID3D11PixelShader*>(Pointer(Record(kPixelShaders, i), kPixelShaderObject)))
            shader->Release();
    FreeBlock(m_header);
    FreeBlock(m_section1);
}

u32 Dx11ShaderPack::Count(u32 list) const
{
    // The count stands 8 bytes after the list's pointer; the claim in Load kept it from being
    // overwritten.
    return Word(m_header, list + 8);
}

// Finds a record by its list field and index. The index is not compared with Count, so callers
// must keep it below that; an unknown list gives null.
u8* Dx11ShaderPack::Record(u32 list, u32 index) const
{
    u32 stride = 0;
    switch (list)
    {
    case kSamplers:
        stride = kSamplerStride;
        break;
    case kVertexShaders:
        stride = kVertexShaderStride;
        break;
    case kPixelShaders:
        stride = kPixelShaderStride;
        break;
    case kPermutations:
        stride = kPermutationStride;
        break;
    case kTechniques:
        stride = kTechniqueStride;
        break;
    default:
        return nullptr;
    }
    return static_cast<u8*>(Pointer(m_header, list)) + u64(index) * stride;
}

// Reads a slot as an address, which holds only after Load has replaced the offsets. The copy
// avoids any need for alignment.
void* Dx11ShaderPack::Pointer(const u8* record, u32 field)
{
    void* address = nullptr;
    std::memcpy(&address, record + field, sizeof(address));
    return address;
}

u32 Dx11ShaderPack::Word(const u8* record, u32 field)
{
    return ReadWord(record + field);
}

s16 Dx11ShaderPack::Half(const u8* record, u32 field)
{
    // Signed, so a row of -1 comes back as -1 and not as 65535.
    s16 value = 0;
    std::memcpy(&value, record + field, sizeof(value));
    return value;
}
