/*
 * Turns the keys and texts of a movie into what it displays. Translate picks the text, from the
 * line table for a starred key or the key itself otherwise, and passes it through ExpandMarkup,
 * which works in UTF-8 and converts back to UTF-16 at the end. ExpandMarkup cuts the text into
 * tags and plain characters; ExpandTag resolves one tag, and a tag that is none of the known words
 * falls through to AppendInputPictures.
 */
#include "ui/flash/FlashTranslator.h"

#include "core/Array.h"
#include "core/Enum.h"
#include "core/LineCode.h"
#include "core/Utf.h"
#include "input/Input.h"
#include "input/InputDeviceList.h"
#include "input/config/InputBindings.h"
#include "ui/FlashManager.h"
#include "ui/flash/SpecialTextParser.h"
#include "ui/localization/LineCodeManager.h"

#include <cstdio>
#include <typeinfo>

namespace
{
constexpr u32 kMaskLength = 9;
constexpr const char* kPictureFormat = "<img src='%s' align='baseline' vspace='-8' width='28' height='28'>";

// Bytes of the UTF-8 character starting at `text`, never past the terminator; a stray byte
// counts as a character of its own.
u32 CharacterLength(const char* text)
{
    const u8 lead = u8(text[0]);
    const u32 wanted = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    u32 length = 1;
    // Only continuation bytes extend the character and the terminator is not one, so a cut-off
    // sequence ends early: 0xE2 0x82 0 counts as 2 bytes although the lead asks for 3.
    while (length < wanted && (u8(text[length]) & 0xC0) == 0x80)
        ++length;
    return length;
}

// The UTF-8 form of UTF-16 text; false when it is not valid UTF-16.
bool NarrowText(const char16_t* text, u32 length, String& out)
{
    if (length == 0)
    {
        out.Assign("");
        return true;
    }
    Array<char> bytes(MemoryTag::Flash);
    // Enough for the worst case: a UTF-16 unit needs at most three UTF-8 bytes, and a surrogate
    // pair four for its two units.
    bytes.Resize(length * 4 + 1);
    const s32 written = Utf16ToUtf8(text, length, bytes.Data(), bytes.Count());
    if (written < 0)
        return false;
    out.Assign(bytes.Data(), written);
    return true;
}

// Line texts come from data and may not be valid UTF-8; such a text keeps its bytes as units.
void WidenText(const char* text, WString& out)
{
    if (!out.AssignUtf8(text))
    {
        out.Assign(u"");
        out.AppendBytes(text);
    }
}

u32 Length16(const char16_t* text)
{
    u32 length = 0;
    if (text != nullptr)
        while (text[length] != 0)
            ++length;
    return length;
}

// The markup's game-pad pictures need the active input device (-1 counting as the first) to be
// a game pad.
bool GamepadActive()
{
    const s32 slot = Input::Get().GetActiveSlot();
    const PhysicalInputDevice* device = InputDeviceList::Get().GetDevice(u32(slot < 0 ? 0 : slot));
    return device != nullptr && device->GetKindClass() == kDEVICE_Gamepad;
}
} // namespace

const char* FlashTranslator::GetLineText(const char* name)
{
    const LineCodeManager* lines = LineCodeManager::Get();
    if (lines == nullptr)
        return kUnknownLine;
    const LineCodeData* line = lines->GetLine(LineCode::FromName(name));
    return line != nullptr ? line->GetTextOrEmpty() : kUnknownLine;
}

void FlashTranslator::Translate(TranslateInfo* info)
{
    if (info == nullptr)
        return;
    const char16_t* key = info->key != nullptr ? info->key : u"";
    const u32 length = Length16(key);
    WString text(MemoryTag::Flash);
    if (key[0] == u'*')
    {
        // "*" and a name of 11 to 13 characters whose fifth character is a digit.
        String name(MemoryTag::Flash);
        // The length test comes first, so key[5] is read only in a key long enough to have it.
        // "*ABCD1EFGHIJ", 12 units long, passes; a starred key of another shape leaves the text
        // empty instead of showing the key.
        if (length >= 12 && length <= 14 && key[5] >= u'0' && key[5] <= u'9' && NarrowText(key + 1, length - 1, name))
            WidenText(GetLineText(name.CStr()), text);
        ExpandMarkup(text);
    }
    else
    {
        text.Assign(key, s32(length));
        ExpandMarkup(text);
    }
    info->SetResult(text.CStr());
}

void FlashTranslator::ExpandMarkup(WString& text)
{
    String narrow(MemoryTag::Flash);
    if (!NarrowText(text.CStr(), text.Length(), narrow))
        return;
    String expanded(MemoryTag::Flash);
    ExpandMarkup(narrow.CStr(), expanded);
    WidenText(expanded.CStr(), text);
}

// One pass with two states: between slashes the characters gather in `tag`, elsewhere they go to
// the output. `masking` goes to ExpandTag by reference so that a bleep can flip it, and it lasts
// until the next bleep or the end of the text.
void FlashTranslator::ExpandMarkup(const char* text, String& out)
{
    out.Assign("");
    String tag(MemoryTag::Flash);
    bool inTag = false;
    bool masking = false;
    u32 maskPosition = 0;
    const char* at = text != nullptr ? text : "";
    while (*at != 0)
    {
        const u32 length = CharacterLength(at);
        if (*at == '/')
        {
            if (!inTag)
            {
                inTag = true;
                tag.Assign("");
            }
            else
            {
                inTag = false;
                if (tag.IsEmpty())
                    out.Append("/", 1);
                else
                    ExpandTag(tag, out, masking);
            }
        }
        else if (inTag)
            tag.Append(at, s32(length));
        else if (*at == '&')
            out.Append("&amp;", 5);
        else if (masking)
        {
            // One sign replaces one whole character, not one byte, so a two-byte letter gives a
            // single sign. The position carries over into a later bleep and returns to the first
            // sign after the ninth.
            out.Append(kMaskText + maskPosition, 1);
            maskPosition = (maskPosition + 1) % kMaskLength;
        }
        else
            out.Append(at, s32(length));
        at += length;
    }
    // A slash without a partner is no tag: "1/2" ends with "2" still gathered and comes out
    // unchanged.
    if (inTag)
    {
        out.Append("/", 1);
        out.Append(tag);
    }
}

void FlashTranslator::ExpandTag(const String& tag, String& out, bool& masking)
{
    FlashManager* manager = FlashManager::Get();
    if (manager != nullptr && manager->GetSpecialTextParser() != nullptr)
    {
        String replacement(MemoryTag::Flash);
        if (manager->GetSpecialTextParser()->Parse(tag.CStr(), replacement))
        {
            // The replacement goes out as given: it is not masked or escaped, and tags inside it
            // are not expanded.
            out.Append(replacement);
            return;
        }
    }
    if (tag.EqualsText("return"))
        out.Append("\n", 1);
    else if (tag.EqualsText("bleep"))
    {
        // With the mask off the tag still disappears from the text but hides nothing.
        if (manager != nullptr && manager->GetProfanityMask())
            masking = !masking;
    }
    else
        AppendInputPictures(tag.CStr(), out);
}

void FlashTranslator::AppendInputPictures(const char* name, String& out)
{
    const Array<s32>* codes = InputBindings::Get().Find(name);
    // A tag that names no logical input ends here, so it leaves no trace in the text.
    if (codes == nullptr)
        return;
    const FlashManager* manager = FlashManager::Get();
    const char* suffix = manager != nullptr ? manager->GetGamepadIconSuffix().CStr() : "";
    String image(MemoryTag::Flash);
    String picture(MemoryTag::Flash);
    // An input can have several codes, and their pictures follow each other in binding order. The
    // range a code falls in decides how its picture is named; a code outside the three ranges is
    // passed over.
    for (const s32 code : *codes)
    {
        if (code >= 1 && code <= kINPUT_KeyLast)
        {
            // Without a keyboard device there is no key name, so no picture.
            const DXKeyboard* keyboard = InputDeviceList::Get().GetFirstKeyboard();
            if (keyboard == nullptr)
                continue;
            image.Format("kINPUT_Key%s", keyboard->GetKeyName(code));
        }
        else if (code >= kINPUT_MouseMove && code <= kINPUT_Finger9)
        {
            const char* enumerator = Enum::GetName(typeid(PhysicalInputIds), code);
            image.Assign(enumerator != nullptr ? enumerator : "");
        }
        else if (code >= kINPUT_GamepadLeftStick && code <= kINPUT_DPadUpLeft)
        {
            const char* enumerator = Enum::GetName(typeid(PhysicalInputIds), code);
            if (GamepadActive())
                image.Format("%s_%s", enumerator != nullptr ? enumerator : "", suffix);
            else
                image.Assign("");
        }
        else
            continue;
        picture.Format(kPictureFormat, image.CStr());
        out.Append(picture);
    }
}
