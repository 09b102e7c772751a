#pragma once

#include "reflection/RTTIPrototype.h"

// Reads the prototype language with a text input stream: the file level (definitions and
// requirements), anonymous inline prototypes, and the body rules (Override, Add, Apply) that run
// against a concrete object each time a prototype is applied. One parser per parse; it reads a
// token ahead. Errors go to the log as "Error while <context>: <message>" with the line, the file
// name and an excerpt of the text.
class PrototypeParser
{
public:
    using ObjectList = RTTIPrototype::ObjectList;

    PrototypeParser(InputDataStream& stream, const char* fileName, bool allowRedefine,
                    RTTIPrototype::RequireFunction require);
    ~PrototypeParser();
    PrototypeParser(const PrototypeParser&) = delete;
    PrototypeParser& operator=(const PrototypeParser&) = delete;

    [[nodiscard]] bool ParseFile(Array<RTTIPrototype*>& defined);
    // After the word "Prototype" was read as a value: ":" parent body. A new prototype with one
    // reference, or null.
    RTTIPrototype* ParseAnonymous();
    [[nodiscard]] bool ApplyBody(RTTIObject* object, RTTIPrototype* leaf, ObjectList& created);
    [[nodiscard]] bool ApplyOverrides(RTTIPrototype* target, RTTIObject* object, RTTIPrototype* leaf,
                                      ObjectList& created);
    // Resolves path[index..] from the current object (null inside a structured value), its data
    // part and its attribute list, and reads the value into what it reaches.
    [[nodiscard]] bool ApplyPath(RTTIObject* current, Object* data, const AttributeArray& list, RTTIPrototype* leaf,
                                 ObjectList& created, const Array<Name>& path, u32 index);
    // Captures the body that follows in the stream into the prototype (see SetBodyText).
    void CaptureBody(RTTIPrototype* prototype, bool allowCompression);

    // Drops comments and folds each run of blanks into its line feeds (or one blank when it holds
    // none); quoted texts are kept as they are. Line feeds stay so stored bodies keep their lines.
    static void CompactText(String& text);

    void ReportError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void PushPrototype(RTTIPrototype* prototype) { m_stack.Add(prototype); }
    void PopPrototype() { m_stack.Resize(m_stack.Count() - 1); }

    // How many errors this parser reported.
    u32 GetErrorCount() const { return m_errorCount; }

private:
    // The next token: a pending one, else an identifier read from the stream. False when empty.
    bool ReadToken();
    bool ExpectKeyword(const char* keyword, const char* message);
    bool ReadName(String& out, const char* message);
    bool TokenIs(const char* text) const;

    RTTIPrototype* m_stackRoom[32];
    Array<RTTIPrototype*> m_stack;
    RTTIPrototype::RequireFunction m_require;
    InputDataStream& m_stream;
    bool m_allowRedefine;
    bool m_tokenPending = false;
    String m_token;
    const char* m_fileName;
    u32 m_errorCount = 0;
};
