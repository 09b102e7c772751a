/*
 * Holds the element tables of the predefined vertex formats and turns them into layouts that the
 * rest of the renderer looks up by number. Init must run before Get returns anything; it builds
 * each layout from its table, and the layout works out its own size. Table order within a format
 * is memory order: offsets are never stored, only summed from the preceding elements, so moving or
 * resizing an element shifts those after it and must match the vertex data.
 */
#include "render/records/VertexFormats.h"

namespace
{
using namespace VertexFormats;

// Each element: semantic, semantic index, component type, component count.
const VertexElement kFormat0[] = {
    {kPosition, 0, 0, 3}, {kNormal, 0, 0, 3}, {kTangent, 0, 0, 3},  {kTexCoord, 0, 0, 4},     {kTexCoord, 1, 0, 4},
    {kColor, 0, 8, 1},    {kColor, 1, 8, 1},  {kTexCoord, 2, 8, 1}, {kBlendIndices, 0, 5, 4}, {kBlendWeight, 0, 0, 4}};
// The first three elements of format 0 at the same offsets (0, 12 and 24), 36 bytes in all.
const VertexElement kFormat1[] = {{kPosition, 0, 0, 3}, {kNormal, 0, 0, 3}, {kTangent, 0, 0, 3}};
const VertexElement kFormat2[] = {{kPosition, 0, 0, 4},     {kTexCoord, 0, 0, 4},   {kNormal, 0, 0, 4},
                                  {kColor, 0, 8, 1},        {kColor, 1, 8, 1},      {kTexCoord, 2, 8, 1},
                                  {kBlendIndices, 0, 5, 4}, {kBlendWeight, 0, 0, 4}};
// Same semantics and order as format 4 but in smaller components: 40 bytes a vertex against 60.
const VertexElement kFormat3[] = {{kPosition, 0, 11, 4}, {kNormal, 0, 1, 4}, {kTangent, 0, 1, 4},
                                  {kTexCoord, 0, 1, 4},  {kColor, 0, 8, 1},  {kColor, 1, 8, 1}};
const VertexElement kFormat4[] = {{kPosition, 0, 0, 3}, {kNormal, 0, 0, 3}, {kTangent, 0, 0, 3},
                                  {kTexCoord, 0, 0, 4}, {kColor, 0, 8, 1},  {kColor, 1, 8, 1}};
// Carries the semantics of format 6 in 48 bytes instead of 80, and in a different order, with the
// blend data first.
const VertexElement kFormat5[] = {{kBlendIndices, 0, 5, 4}, {kBlendWeight, 0, 12, 4}, {kPosition, 0, 11, 4},
                                  {kTexCoord, 0, 1, 4},     {kNormal, 0, 1, 4},       {kTangent, 0, 1, 4},
                                  {kColor, 0, 8, 1},        {kColor, 1, 8, 1}};
const VertexElement kFormat6[] = {{kPosition, 0, 0, 3},     {kNormal, 0, 0, 3},     {kTangent, 0, 0, 3},
                                  {kTexCoord, 0, 0, 4},     {kColor, 0, 8, 1},      {kColor, 1, 8, 1},
                                  {kBlendIndices, 0, 5, 4}, {kBlendWeight, 0, 0, 4}};
// Eight bytes meant to work beside another stream: in a later stream its texture coordinate 2
// replaces the one format 0 already has.
const VertexElement kFormat7[] = {{kTexCoord, 2, 8, 1}, {kTexCoord, 3, 8, 1}};
const VertexElement kFormat8[] = {
    {kPosition, 0, 0, 4}, {kTexCoord, 0, 0, 4}, {kTexCoord, 1, 0, 4}, {kTexCoord, 2, 0, 4}, {kColor, 0, 0, 4}};
const VertexElement kFormat9[] = {
    {kBinormal, 0, 0, 4}, {kBinormal, 1, 0, 4}, {kBinormal, 2, 0, 4}, {kBinormal, 4, 0, 4}};
// Formats 9, 10 and 11 share the semantic indices 0, 1, 2 and 4 and differ in component types, at
// 64, 16 and 24 bytes.
const VertexElement kFormat10[] = {
    {kBinormal, 0, 8, 1}, {kBinormal, 1, 10, 1}, {kBinormal, 2, 1, 2}, {kBinormal, 4, 8, 1}};
const VertexElement kFormat11[] = {
    {kBinormal, 0, 8, 1}, {kBinormal, 1, 0, 3}, {kBinormal, 2, 1, 2}, {kBinormal, 4, 8, 1}};
const VertexElement kFormat12[] = {{kPosition, 0, 5, 4}, {kNormal, 0, 0, 3}};
const VertexElement kFormat13[] = {{kPosition, 0, 5, 4}, {kNormal, 0, 10, 1}};
const VertexElement kFormat14[] = {{kPosition, 0, 1, 4}, {kNormal, 0, 1, 4}, {kTangent, 0, 1, 4}, {kTexCoord, 0, 1, 4}};
const VertexElement kFormat15[] = {
    {kPosition, 0, 11, 4}, {kTexCoord, 0, 11, 4}, {kNormal, 0, 11, 4}, {kColor, 0, 8, 1}, {kColor, 1, 8, 1}};
// Format 15 with 8 bytes of blend indices and weights put in front, so 40 bytes instead of 32 and
// each shared element 8 bytes later.
const VertexElement kFormat16[] = {{kBlendIndices, 0, 5, 4}, {kBlendWeight, 0, 12, 4}, {kPosition, 0, 11, 4},
                                   {kTexCoord, 0, 11, 4},    {kNormal, 0, 11, 4},      {kColor, 0, 8, 1},
                                   {kColor, 1, 8, 1}};
const VertexElement kFormat17[] = {{kPosition, 0, 0, 3}, {kTexCoord, 0, 11, 4}, {kNormal, 0, 11, 4},
                                   {kColor, 0, 8, 1},    {kColor, 1, 8, 1},     {kTexCoord, 2, 8, 1}};
const VertexElement kFormat18[] = {{kPosition, 0, 0, 2}};
const VertexElement kFormat19[] = {{kPosition, 0, 0, 3}};
const VertexElement kFormat20[] = {{kPosition, 0, 0, 4}};
const VertexElement kFormat21[] = {{kPosition, 0, 0, 3}, {kColor, 0, 8, 1}};
const VertexElement kFormat22[] = {{kPosition, 0, 0, 2}, {kTexCoord, 0, 0, 2}, {kColor, 0, 8, 1}};
const VertexElement kFormat23[] = {{kPosition, 0, 0, 3}, {kNormal, 0, 0, 3}, {kColor, 0, 8, 1}};
const VertexElement kFormat24[] = {{kPosition, 0, 3, 2}, {kTexCoord, 0, 0, 3}};
const VertexElement kFormat25[] = {{kPosition, 0, 0, 3}, {kNormal, 0, 0, 3}, {kTexCoord, 0, 0, 2}};
// Eight elements told apart by semantic index alone, 8 bytes each and 64 in total.
const VertexElement kFormat26[] = {{kPosition, 0, 6, 4}, {kPosition, 1, 6, 4}, {kPosition, 2, 6, 4},
                                   {kPosition, 3, 6, 4}, {kPosition, 4, 6, 4}, {kPosition, 5, 6, 4},
                                   {kPosition, 6, 6, 4}, {kPosition, 7, 6, 4}};
const VertexElement kFormat27[] = {{kPosition, 0, 0, 1}};
const VertexElement kFormat28[] = {{kPosition, 0, 3, 2}};
// As large as format 22 (20 bytes), but the colour is four one-byte components instead of one
// four-byte component, which gives it a different device type.
const VertexElement kFormat29[] = {{kPosition, 0, 0, 2}, {kTexCoord, 0, 0, 2}, {kColor, 0, 12, 4}};
const VertexElement kFormat30[] = {{kPosition, 0, 3, 2}, {kColor, 0, 12, 4}};
const VertexElement kFormat31[] = {{kPosition, 0, 3, 2}, {kColor, 0, 12, 4}, {kColor, 1, 12, 4}};
const VertexElement kFormat32[] = {{kPosition, 0, 0, 2}, {kTexCoord, 0, 0, 4}};

struct FormatTable
{
    const VertexElement* elements;
    u32 count;
};

// A macro because sizeof needs the array itself; through a pointer the element count would be
// lost. Counts then follow the tables when these are edited.
#define QUILL_FORMAT(n)                                                                                                \
    {                                                                                                                  \
        kFormat##n, u32(sizeof(kFormat##n) / sizeof(kFormat##n[0]))                                                    \
    }
// The position in this list is the format number, so entry n must name table n. Leaving out the
// last entry would still compile and give a null table with count 0.
const FormatTable kTables[kCount] = {
    QUILL_FORMAT(0),  QUILL_FORMAT(1),  QUILL_FORMAT(2),  QUILL_FORMAT(3),  QUILL_FORMAT(4),  QUILL_FORMAT(5),
    QUILL_FORMAT(6),  QUILL_FORMAT(7),  QUILL_FORMAT(8),  QUILL_FORMAT(9),  QUILL_FORMAT(10), QUILL_FORMAT(11),
    QUILL_FORMAT(12), QUILL_FORMAT(13), QUILL_FORMAT(14), QUILL_FORMAT(15), QUILL_FORMAT(16), QUILL_FORMAT(17),
    QUILL_FORMAT(18), QUILL_FORMAT(19), QUILL_FORMAT(20), QUILL_FORMAT(21), QUILL_FORMAT(22), QUILL_FORMAT(23),
    QUILL_FORMAT(24), QUILL_FORMAT(25), QUILL_FORMAT(26), QUILL_FORMAT(27), QUILL_FORMAT(28), QUILL_FORMAT(29),
    QUILL_FORMAT(30), QUILL_FORMAT(31), QUILL_FORMAT(32),
};
#undef QUILL_FORMAT

// Get hands out addresses in this array, and vertex declarations keep them. Being static, the
// addresses stay the same through Shutdown and a later Init.
VertexLayout s_layouts[kCount];
bool s_built = false;
} // namespace

namespace VertexFormats
{
void Init()
{
    if (s_built)
        return;
    for (u32 i = 0; i < kCount; ++i)
        s_layouts[i].InitFromTable(kTables[i].count, kTables[i].elements);
    // Set last, so Get returns null until every layout is complete.
    s_built = true;
}

// A layout pointer obtained earlier now sees an empty layout of size 0 until Init runs again.
void Shutdown()
{
    for (VertexLayout& layout : s_layouts)
        layout = VertexLayout();
    s_built = false;
}

const VertexLayout* Get(u32 format)
{
    // The range test also turns away the 0xFF that an unset VertexBufferDesc carries.
    return (s_built && format < kCount) ? &s_layouts[format] : nullptr;
}

// Adds sizes the same way as VertexDeclaration::AppendStream. In format 22, index 2 gives 8 + 8 =
// 16; an index past the end gives the whole vertex size, 20.
u32 ElementOffset(const VertexLayout& layout, u32 index)
{
    u32 offset = 0;
    for (u32 i = 0; i < index && i < layout.Elements().Count(); ++i)
        offset += layout.Elements()[i].componentCount * VertexLayout::ComponentSize(layout.Elements()[i].componentType);
    return offset;
}
} // namespace VertexFormats
