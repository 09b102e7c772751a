#pragma once

#include "core/String.h"
#include "core/WString.h"
#include "platform/flash/GKitInterfaces.h"

// The translator installed in the Flash kit's loader: every text a movie shows comes through
// Translate. A key of "*" and a line-code name shows that line of the loaded line table; every
// text, translated or not, then runs through the markup:
//   /return/  a line feed          //        one slash
//   /bleep/   masks the text up to the next bleep while the profanity mask is on
//   /NAME/    the pictures of the inputs bound to the logical input NAME
//   &         "&amp;"
// and the game's special text parser sees every tag first. Runs inside the Flash lock on the
// thread that advances or displays the movie.
class FlashTranslator final : public GFxTranslator
{
public:
    // The kit's translator capability bits 2 and 4.
    static constexpr u32 kCapabilities = 6;
    static constexpr const char* kMaskText = "#$!#*@^!*";
    static constexpr const char* kUnknownLine = "Unknown Linecode";

    u32 GetCapabilities() const { return kCapabilities; }
    // Always gives a result: every text counts as translated.
    void Translate(TranslateInfo* info) override;

    // Rewrites the text in place. Text that is not valid UTF-16 is left as it is.
    static void ExpandMarkup(WString& text);
    // The markup over UTF-8 text; the output replaces `out`.
    static void ExpandMarkup(const char* text, String& out);
    // The text of the named line in the loaded line table: "" for a line without text,
    // kUnknownLine for a name outside the table (or no table at all).
    static const char* GetLineText(const char* name);

private:
    static void ExpandTag(const String& tag, String& out, bool& masking);
    static void AppendInputPictures(const char* name, String& out);
};
