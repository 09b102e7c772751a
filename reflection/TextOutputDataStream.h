#pragma once

#include "core/Array.h"
#include "core/String.h"
#include "reflection/DataStream.h"

// Writes reflected values as compact text, or laid out over indented lines when pretty.
// The text is exactly what TextInputDataStream reads back. One thread at a time.
class TextOutputDataStream final : public OutputDataStream
{
public:
    TextOutputDataStream();
    ~TextOutputDataStream() override;

    // A new stream (memory tag "Rsrc System") that the caller destroys; null when out of memory.
    static OutputDataStream* CreateTextOutputStream();

    void SetPretty(bool pretty) { m_pretty = pretty; }
    bool IsPretty() const { return m_pretty; }

    void Reset() override;
    const String& Finish() override;
    void WriteWString(const WString& value) override;
    void WriteString(const String& value) override;
    void WriteName(const Name& value) override;
    void WriteText(const char* text) override;
    void WriteKey(const Name& key) override;
    void WriteDouble(double value) override;
    void WriteFloat(float value) override;
    void WriteUInt64(u64 value) override;
    void WriteUInt32(u32 value) override;
    void WriteUInt16(u16 value) override;
    void WriteInt64(s64 value) override;
    void WriteInt32(s32 value) override;
    void WriteInt16(s16 value) override;
    void WriteUInt8(u8 value) override;
    void WriteInt8(s8 value) override;
    void WriteChar(char value) override;
    void WriteBool(bool value) override;
    void WriteRaw(const char* text, int length) override;
    void WriteNull() override;
    void WriteReference(const char* name) override;
    void BeginBlock(const char* name) override;
    void EndBlock() override;
    void WriteDelimiter(int index) override;
    bool IsText() const override { return true; }

private:
    // Indentation stops at this many tabs.
    static constexpr u32 kMaxIndent = 14;
    // The separator with the line break and indentation after it, at most.
    static constexpr u32 kLayoutRoom = 2 + kMaxIndent;

    // At least n bytes of room at the cursor; the cursor moves only when the caller stores it.
    char* Room(size_t n)
    {
        if (size_t(m_limit - m_cursor) < n)
            GrowRoom(n);
        return m_cursor;
    }
    void GrowRoom(size_t n);
    u32 Length() const { return u32(m_cursor - m_output.Data()); }
    // The text as a value, quoted and escaped when the reader needs it, with kLayoutRoom bytes
    // of room after it; returns its end without moving the cursor.
    char* PutText(const char* text);
    // PutText's way for a text that needs quotes or is long: measured whole, then written quoted.
    char* PutQuoted(const char* text);
    void Append(const char* text, u32 length);
    void AppendChar(char c);
    // Writes the separator, then the line break and indentation when pretty inside a block;
    // needs kLayoutRoom bytes at `out` and returns the end.
    char* Layout(char* out) const;
    char* Indent(char* out) const;
    void EndValue();
    // Removes the separator that ended the previous value (with its line layout when pretty).
    void Trim();
    void OpenBlock();
    void CloseBlock();
    void PushSeparator(char separator);
    void PopSeparator();

    // The separators of the enclosing structures, the top level (NUL) at the bottom: the first
    // m_nesting elements of m_separators, which keeps the room of the deepest nesting so far.
    char m_separatorRoom[16];
    Array<char> m_separators;
    u32 m_nesting = 0;
    char m_separator = 0;
    // The text runs from m_output's first element to the cursor; m_output's count is the room,
    // grown ahead of need, which ends at m_limit.
    Array<char> m_output;
    char* m_cursor = nullptr;
    char* m_limit = nullptr;
    String m_finished;
    bool m_pretty = false;
    int m_depth = 0;
};
