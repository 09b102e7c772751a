#pragma once

#include "core/Array.h"
#include "core/Name.h"
#include "core/String.h"
#include "reflection/DataStream.h"

// Reads the text form of reflected data: a tokenizer and a small structural parser in one.
// It skips blanks and comments ("#" and "//" to the end of the line, "/*" to "*/"), reads bare
// or quoted tokens, tracks the separator and closer of the open structure, checks separators,
// and never stops at an error: it counts the error, recovers and reads on.
//
// The stream does not own the text. Every read is bounded by the text's length, so the text
// need not be followed by a zero byte (a length of 0 means "up to the zero byte").
class TextInputDataStream final : public InputDataStream
{
public:
    TextInputDataStream(const char* text, int length);
    ~TextInputDataStream() override;

    void Reset() override;
    void ReportError(const String& message) override;
    bool HasErrors() const override { return m_errorCount != 0; }
    int GetPosition() const override { return int(m_pos - m_start); }
    const char* GetData() const override { return m_start; }
    int GetSize() const override { return int(m_end - m_start); }
    int GetLine() const override { return m_line; }
    bool AtEnd() override;
    void SkipValue() override;
    bool ReadReference(Name& out) override;
    bool ReadReference(String& out) override;
    void ReadIdentifier(Name& out) override;
    void ReadIdentifier(String& out) override;
    void ReadWString(WString& out) override;
    void ReadString(String& out) override;
    void ReadName(Name& out) override;
    void ReadTextAlloc(char*& out) override;
    void ReadText(char* buffer, u32 size) override;
    void ReadDouble(double& out) override;
    void ReadFloat(float& out) override;
    void ReadUInt64(u64& out) override;
    void ReadUInt32(u32& out) override;
    void ReadUInt16(u16& out) override;
    void ReadInt64(s64& out) override;
    void ReadInt32(s32& out) override;
    void ReadInt16(s16& out) override;
    void ReadUInt8(u8& out) override;
    void ReadInt8(s8& out) override;
    void ReadChar(char& out) override;
    void ReadBool(bool& out) override;
    bool ReadNull() override;
    void BeginVector() override;
    void EndVector() override;
    bool IsArrayBegin() override;
    void BeginArray() override;
    bool IsArrayEnd() override;
    void EndArray() override;
    bool IsBlockBegin() override;
    void BeginBlock(Name& name) override;
    bool IsBlockEnd() override;
    void EndBlock() override;
    void ReadKey(char*& out) override;
    void ReadKey(String& out) override;
    void ReadKey(Name& out) override;
    bool ExpectDelimiter(int index, bool quiet) override;
    bool NextListEntry(int& mark) override;
    bool NextBlockEntry(int& mark) override;
    void ReadKeyText(const char*& text, u32& length) override;
    void SkipIdentifier() override;
    bool IsText() const override { return true; }

    // For text from another machine: names are looked up and never created, so a name nobody
    // interned reads as the empty Name (an unknown block, key or value) and a peer cannot fill
    // the process-wide table. Texts made by this program create the names they carry.
    void LookUpNamesOnly() { m_nameMode = Name::LookUp; }

    // The number of counted errors (it stops at 255).
    u32 GetErrorCount() const { return m_errorCount; }
    // The last report emitted (only the first counted report and every uncounted one are
    // emitted), and its context: up to 32 characters before the position, " *** ", up to 32 after.
    const char* GetLastMessage() const { return m_lastMessage; }
    const char* GetLastContext() const { return m_lastContext; }
    // How many reports were emitted.
    u32 GetReportCount() const { return m_reportCount; }

private:
    struct Token
    {
        const char* text = nullptr;
        u32 length = 0;
    };

    void InitCommon();
    char Peek() const { return m_pos < m_end ? *m_pos : 0; }
    void SkipBlanks();
    void SkipBlanksAndComments();
    bool ReportEndOfFile();
    // The next character after blanks and comments (reporting the end of the text first).
    char NextAfterBlanks();
    // The start of a value: false (and the position after an empty value's separator) when
    // the value is empty.
    bool ValueStart();
    // Reads the next token (bare text or a quoted text, unescaped) and checks its separator.
    // False for an empty value.
    bool ReadToken(Token& token);
    void CheckSeparator();
    // LoopStalled without the calls through the base.
    bool Stalled(int& mark);
    void CheckSeparatorAfterBlanks();
    void Report(bool counted, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Stores the wide value in the narrower field; an uncounted report when it does not fit.
    template <class Narrow, class Wide>
    void NarrowInto(Wide wide, Narrow& out, const char* message)
    {
        out = Narrow(wide);
        if (out != wide)
            Report(false, "%s", message);
    }
    void Push(char separator, char closer);
    void Pop();
    // Copies the characters of a number (up to the next word terminator) into a buffer.
    u32 CopyNumber(char* buffer, u32 size) const;
    // A 64-bit integer through the C library's parser (strtoll or strtoull).
    template <class T, class Parse>
    void ReadWideInteger(T& out, Parse parse);
    s32 ReadInt32Value();
    u32 ReadUInt32Value();

    char m_tokenRoom[128];
    Array<char> m_tokenBuffer; // quoted texts, unescaped
    const char* m_start;
    const char* m_pos;
    const char* m_end;
    int m_line = 1;
    // The last character of the text ends a word, so parsers that stop at word terminators
    // never read past the text.
    bool m_endsWithTerminator = false;
    // The enclosing structures' separators and closers; the top level (NUL) is the bottom.
    char m_separatorRoom[16];
    char m_closerRoom[16];
    Array<char> m_separators;
    Array<char> m_closers;
    char m_separator = 0;
    char m_closer = 0;
    u8 m_errorCount = 0;
    u32 m_reportCount = 0;
    Name::InternMode m_nameMode = Name::CopyText;
    char m_lastMessage[256] = {};
    char m_lastContext[80] = {};
};
