#pragma once

#include "core/Types.h"

class EntityRef;
class InputDataStream;
class Name;
class OutputDataStream;
class RTTIObject;
class String;
class WString;
template <class T>
class Array;

// Indices into the delimiter table " =;,{}[]<>@" shared by both stream directions.
enum DelimiterIndex : int
{
    kDelimBlank = 0,
    kDelimEquals = 1,
    kDelimSemicolon = 2,
    kDelimComma = 3,
    kDelimBlockBegin = 4,
    kDelimBlockEnd = 5,
    kDelimArrayBegin = 6,
    kDelimArrayEnd = 7,
    kDelimVectorBegin = 8,
    kDelimVectorEnd = 9,
    kDelimReference = 10,
};

// The common base of the two stream directions. Structure (blocks of keyed values, arrays,
// vectors, references) is expressed by calls, never by callers emitting delimiter characters.
class DataStream
{
public:
    static constexpr const char kDelimiters[] = " =;,{}[]<>@";

    virtual ~DataStream() = default;

    // When set, writers also write attributes that hold their default value.
    bool GetWriteDefaults() const { return m_writeDefaults; }
    void SetWriteDefaults(bool writeDefaults) { m_writeDefaults = writeDefaults; }

    // A word the text streams never change; resource writers hand it back with the text.
    u32 GetUserWord() const { return m_userWord; }
    void SetUserWord(u32 word) { m_userWord = word; }

    // Whole objects, object arrays and simple arrays over the stream interfaces.
    // The object's type name, a block of its attributes (mask 0x4), then its extra data.
    static void WriteObject(OutputDataStream& stream, const RTTIObject& object);
    // "[" each object (null entries as empty values) "]".
    static void WriteObjectArray(OutputDataStream& stream, u32 count, RTTIObject* const* objects);
    // Empties the array (without destroying what it pointed to), then appends one entry per
    // value: null for an empty value or an object that could not be read.
    static void ReadObjectArray(InputDataStream& stream, Array<RTTIObject*>& objects);
    static void WriteFloatArray(OutputDataStream& stream, u32 count, const float* values);
    static void ReadFloatArray(InputDataStream& stream, Array<float>& values);
    static void ReadStringArray(InputDataStream& stream, Array<String>& values);
    // "[" then per handle word "@" and the resource's name ("@" alone for no resource), then "]".
    // Handles are passed as their words, so the resource layer's handle names stay its own.
    static void WriteResourceRefArray(OutputDataStream& stream, u32 count, const u32* handles);
    // "@name" resolves the entity through the level's lookup; an empty value gives -1; any other
    // value is read as an object and, when it is an entity, its handle is taken (-1 otherwise, and
    // an object that is not an entity is destroyed). The reference changes only when the handle does.
    static void ReadEntityId(InputDataStream& stream, EntityRef& ref);

private:
    u32 m_userWord = 0;
    bool m_writeDefaults = false;
};

// Writes values and structure. Every value ends with the separator the enclosing structure
// requires (";" in a block, "," in an array or vector, nothing at the top level).
class OutputDataStream : public DataStream
{
public:
    ~OutputDataStream() override = default;

    // Discards everything written and starts a new text at the top level.
    virtual void Reset() = 0;
    // The text written so far; owned by the stream, valid until the next Finish, Reset or destruction.
    virtual const String& Finish() = 0;
    virtual void WriteWString(const WString& value) = 0;
    virtual void WriteString(const String& value) = 0;
    // The empty Name writes an empty value.
    virtual void WriteName(const Name& value) = 0;
    // Null writes an empty value.
    virtual void WriteText(const char* text) = 0;
    virtual void WriteDouble(double value) = 0;
    virtual void WriteFloat(float value) = 0;
    virtual void WriteUInt64(u64 value) = 0;
    virtual void WriteUInt32(u32 value) = 0;
    virtual void WriteUInt16(u16 value) = 0;
    virtual void WriteInt64(s64 value) = 0;
    virtual void WriteInt32(s32 value) = 0;
    virtual void WriteInt16(s16 value) = 0;
    virtual void WriteUInt8(u8 value) = 0;
    virtual void WriteInt8(s8 value) = 0;
    virtual void WriteChar(char value) = 0;
    virtual void WriteBool(bool value) = 0;
    // Appends the text unchanged, without separator (length < 0: up to its terminating zero).
    virtual void WriteRaw(const char* text, int length) = 0;
    virtual void WriteNull() = 0;
    // "@" followed by the name as a text value.
    virtual void WriteReference(const char* name) = 0;
    // A block entry's key: the name as a value, then "=".
    virtual void WriteKey(const Name& key)
    {
        WriteName(key);
        WriteDelimiter(kDelimEquals);
    }
    // The block's name (when not null) and "{".
    virtual void BeginBlock(const char* name) = 0;
    virtual void EndBlock() = 0;
    virtual void WriteDelimiter(int index) = 0;
    virtual bool IsText() const = 0;
};

// Reads what an OutputDataStream wrote, call for call. Reading never stops at an error: errors
// are counted and reading recovers at the next separator.
class InputDataStream : public DataStream
{
public:
    ~InputDataStream() override = default;

    // Rewinds to the start, line 1, no nesting, no errors.
    virtual void Reset() = 0;
    // A caller's message, reported unchanged as a counted error.
    virtual void ReportError(const String& message) = 0;
    virtual bool HasErrors() const = 0;
    virtual int GetPosition() const = 0;
    virtual const char* GetData() const = 0;
    virtual int GetSize() const = 0;
    virtual int GetLine() const = 0;
    // Skips blanks and comments; true when nothing is left.
    virtual bool AtEnd() = 0;
    // Skips one value of any shape, with its separator.
    virtual void SkipValue() = 0;
    // When the next token starts with "@", reads the name after it and answers true; otherwise
    // the destination becomes empty, nothing is consumed and the answer is false.
    virtual bool ReadReference(Name& out) = 0;
    virtual bool ReadReference(String& out) = 0;
    // A bare word up to the next blank or delimiter; no separator check.
    virtual void ReadIdentifier(Name& out) = 0;
    virtual void ReadIdentifier(String& out) = 0;
    virtual void ReadWString(WString& out) = 0;
    virtual void ReadString(String& out) = 0;
    virtual void ReadName(Name& out) = 0;
    // A new buffer (memory tag "Title Misc") the caller frees; null for an empty value.
    virtual void ReadTextAlloc(char*& out) = 0;
    // At most size - 1 characters and a terminating zero.
    virtual void ReadText(char* buffer, u32 size) = 0;
    virtual void ReadDouble(double& out) = 0;
    virtual void ReadFloat(float& out) = 0;
    virtual void ReadUInt64(u64& out) = 0;
    virtual void ReadUInt32(u32& out) = 0;
    virtual void ReadUInt16(u16& out) = 0;
    virtual void ReadInt64(s64& out) = 0;
    virtual void ReadInt32(s32& out) = 0;
    virtual void ReadInt16(s16& out) = 0;
    virtual void ReadUInt8(u8& out) = 0;
    virtual void ReadInt8(s8& out) = 0;
    virtual void ReadChar(char& out) = 0;
    virtual void ReadBool(bool& out) = 0;
    // True when the next value is empty; its separator is then consumed.
    virtual bool ReadNull() = 0;
    virtual void BeginVector() = 0;
    virtual void EndVector() = 0;
    virtual bool IsArrayBegin() = 0;
    virtual void BeginArray() = 0;
    virtual bool IsArrayEnd() = 0;
    virtual void EndArray() = 0;
    virtual bool IsBlockBegin() = 0;
    // An optional block name (empty when "{" comes first), then "{".
    virtual void BeginBlock(Name& name) = 0;
    virtual bool IsBlockEnd() = 0;
    virtual void EndBlock() = 0;
    virtual void ReadKey(char*& out) = 0;
    virtual void ReadKey(String& out) = 0;
    virtual void ReadKey(Name& out) = 0;
    // Consumes the delimiter when it comes next; otherwise false and, unless quiet, a counted error.
    virtual bool ExpectDelimiter(int index, bool quiet) = 0;
    virtual bool IsText() const = 0;

    // One step of a loop over the entries of a list whose "[" was read: consumes the "]" and
    // answers false at the list's end, answers false when the loop stalls (LoopStalled), and
    // true when another entry follows. Equal to !ExpectDelimiter(kDelimArrayEnd, true) &&
    // !LoopStalled(mark); a stream may answer it in one call.
    virtual bool NextListEntry(int& mark);
    // The same over the entries of a block: false at its "}" (left for EndBlock) or when the
    // loop stalls. Equal to !IsBlockEnd() && !LoopStalled(mark).
    virtual bool NextBlockEntry(int& mark);
    // Reads a key as ReadKey does (the text, then the "=" after it) and hands out its text:
    // not zero-terminated, holding no zero byte, empty for an empty key, and valid until the
    // next read.
    virtual void ReadKeyText(const char*& text, u32& length) = 0;
    // Skips what ReadIdentifier would read.
    virtual void SkipIdentifier() = 0;

    // Readers that recurse once per nested object or record (object creation, record reading,
    // compilation) take a level while they read one. Past kMaxNesting levels the stream reports
    // a counted error naming its source, and the reader skips the value instead of recursing, so
    // deeply nested text cannot exhaust the stack.
    static constexpr u32 kMaxNesting = 64;
    [[nodiscard]] bool EnterNested();
    void LeaveNested() { --m_nesting; }
    // The file the text comes from, named in reports; borrowed, may be null.
    void SetSourceName(const char* name) { m_sourceName = name; }
    const char* GetSourceName() const { return m_sourceName; }

    // Guards every loop over the entries of a structure. Malformed text can leave a reader
    // where no read makes progress (a truncated "[1,2", a stray closer); such a loop would
    // never end. Answers true, after making sure an error is counted, when the text is used up
    // or when nothing was consumed since the previous call with the same mark (start it at -1).
    bool LoopStalled(int& mark);

private:
    u32 m_nesting = 0;
    const char* m_sourceName = nullptr;
};

// One level of InputDataStream nesting for the scope; Entered() is false past the limit.
class NestingScope final
{
public:
    explicit NestingScope(InputDataStream& stream) : m_stream(stream), m_entered(stream.EnterNested()) {}
    ~NestingScope()
    {
        if (m_entered)
            m_stream.LeaveNested();
    }
    NestingScope(const NestingScope&) = delete;
    NestingScope& operator=(const NestingScope&) = delete;
    bool Entered() const { return m_entered; }

private:
    InputDataStream& m_stream;
    bool m_entered;
};
