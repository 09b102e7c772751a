#pragma once

#include "platform/flash/GKitMemory.h"

#include <cstddef>
#include <cstdint>

// The stand-in's movie file: text, one directive a line ("#" starts a comment):
//   stage W H            stage size in pixels (1 to 16384)
//   rate FPS             frame rate (1 to 240)
//   frames N             frame count (1 to 100000)
//   label NAME F         a frame label
//   command F NAME [ARGS]  a frame action that sends NAME (and the rest of the line) to the handler
//   key CODE NAME [ARGS]  a button of the movie: a key-down of the key code (as the navigator sends
//                         it) sends NAME (and the rest of the line) to the handler
//   text NAME TEXT       a text field, shown through the translator on every displayed frame
//   background COLOR      the background colour with alpha (hex AARRGGBB)
//   scissor X Y W H       the viewport's scissor rectangle (the viewport's scissor flag set)
//   shape V I COLOR [cached]  a shape of V vertices and I indices filled with the colour (hex)
//   gouraud TYPE FORMAT V I TEXTURES  a gouraud fill of type 0 to 4 over V vertices of format 1, 3
//                         or 4 and I indices, with 0 to 2 fill textures (the movie's glyph texture)
//   lines N COLOR         a line strip of N lines in the colour
//   bitmaps N [cached]   N glyph bitmaps
//   blend MODE / endblend, mask / endmask / maskoff
//   dyntexture W H       a one-byte texture the movie fills every displayed frame
//   image FILE           an image imported by file name
//   import MOVIE         a movie imported from (opened through the file opener at load)
// Display directives run in file order on every displayed frame.
struct GFxMovieData
{
    enum ItemKind : int
    {
        Item_Text,
        Item_Shape,
        Item_Bitmaps,
        Item_Blend,
        Item_EndBlend,
        Item_Mask,
        Item_EndMask,
        Item_MaskOff,
        Item_DynTexture,
        Item_Image,
        Item_Gouraud,
        Item_Lines,
    };
    struct Item
    {
        ItemKind kind = Item_Shape;
        int a = 0; // vertex count, bitmap count, blend mode, width, image index
        int b = 0; // index count, height
        uint32_t color = 0;
        int type = 0;       // gouraud type
        int format = 3;     // vertex format
        int textures = 0;   // gouraud fill textures
        bool cached = false;
        GString name;
        GString text;
    };
    struct Label
    {
        GString name;
        int frame = 0;
    };
    struct Command
    {
        int frame = 0;
        GString name;
        GString arguments;
    };

    int width = 0;
    int height = 0;
    float rate = 30.0f;
    int frames = 1;
    uint32_t background = 0;
    bool hasBackground = false;
    int scissor[4] = {};
    bool hasScissor = false;
    GArray<Label> labels;
    GArray<Command> commands;
    // The buttons: a command's frame holds the key code.
    GArray<Command> keys;
    GArray<Item> items;
    GArray<GString> images;
    GArray<GString> imports;

    // Parses the whole text; false with a message naming the line on the first bad directive.
    bool Parse(const char* text, size_t length, GString& error);
};
