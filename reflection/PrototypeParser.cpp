/*
 * Parses prototype text in two stages. ParseFile and ParseAnonymous create prototypes and hand
 * over each body as unparsed text through CaptureBody; ApplyBody interprets the body syntax
 * against an object, adding objects, applying other prototypes and changing values through
 * ApplyOverrides and ApplyPath. These methods share one stream and one token of lookahead, so code
 * that handles a token clears m_tokenPending before it reads on. The `created` list carries added
 * objects to the override paths that name them. CompactText stands apart from that state and
 * shrinks text without changing its line count.
 */
#include "reflection/PrototypeParser.h"

#include "core/Log.h"
#include "reflection/Attribute.h"
#include "reflection/DataStream.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
bool IsSpace(char c)
{
    // The range 9 to 13 is tab, line feed, vertical tab, form feed and carriage return. Comparing
    // numbers avoids the locale, and a negative char simply fails the test.
    return c == ' ' || (c >= 9 && c <= 13);
}

RTTIPrototype* CreateOfClass(const RTTIType* type)
{
    return DynamicCast<RTTIPrototype>(type != nullptr ? type->CreateInstance() : nullptr);
}

// The path of an override key: the pieces between ':' (empty pieces dropped), as Names.
void SplitPath(const String& key, Array<Name>& path)
{
    const char* text = key.CStr();
    const char* end = text + key.Length();
    while (text < end)
    {
        const char* stop = text;
        while (stop < end && *stop != ':')
            ++stop;
        // Adds nothing for an empty piece, so "::A::B" yields the two names A and B.
        if (stop > text)
            path.Add(Name::Intern(text, u32(stop - text), Name::CopyText));
        // Steps over the ':'. For the last piece this lands one past `end`, which is why the loop
        // tests `<` and not `!=`.
        text = stop + 1;
    }
}
} // namespace

// The file name is kept as a pointer for ReportError, so its text must outlive the parser; null is
// accepted and printed as "<unknown>".
PrototypeParser::PrototypeParser(InputDataStream& stream, const char* fileName, bool allowRedefine,
                                 RTTIPrototype::RequireFunction require)
    : m_stack(m_stackRoom, 32, MemoryTag::Container), m_require(require), m_stream(stream),
      m_allowRedefine(allowRedefine), m_token(MemoryTag::String), m_fileName(fileName)
{
}

PrototypeParser::~PrototypeParser() = default;

bool PrototypeParser::TokenIs(const char* text) const
{
    // Consuming a token clears only the flag and leaves its text in m_token, so without the flag
    // test a keyword already handled would match again.
    return m_tokenPending && std::strcmp(m_token.CStr(), text) == 0;
}

// Makes sure a token is pending. Calling it again before the token is consumed reads nothing more,
// so callers can test one token against several keywords. False means the end of the stream or no
// identifier at the current position, and nothing is pending then.
bool PrototypeParser::ReadToken()
{
    if (m_tokenPending)
        return true;
    if (m_stream.AtEnd())
    {
        m_token.Free();
        return false;
    }
    m_stream.ReadIdentifier(m_token);
    m_tokenPending = !m_token.IsEmpty();
    return m_tokenPending;
}

// Consumes the next token only when it equals the keyword; a different token stays pending for the
// caller to try otherwise. A null message makes the failure silent.
bool PrototypeParser::ExpectKeyword(const char* keyword, const char* message)
{
    if (!ReadToken())
    {
        if (message != nullptr)
            ReportError("%s", message);
        return false;
    }
    if (TokenIs(keyword))
    {
        m_tokenPending = false;
        return true;
    }
    if (message != nullptr)
        ReportError("%s", message);
    return false;
}

bool PrototypeParser::ReadName(String& out, const char* message)
{
    // Emptied first, so a name left from an earlier call cannot pass for the one being read.
    out.Free();
    // The lookahead may already hold the name; reading the stream instead would skip it. With
    // nothing pending, a '{' is left unread, so "Prototype {" reports a missing name.
    if (m_tokenPending)
    {
        out = m_token;
        m_tokenPending = false;
    }
    else if (!m_stream.AtEnd() && !m_stream.IsBlockBegin())
    {
        m_stream.ReadIdentifier(out);
    }
    if (out.IsEmpty())
    {
        ReportError("%s", message);
        return false;
    }
    return true;
}

// Handles Prototype and Require statements until the end of the stream. A duplicate name or a
// circular parent is reported and makes the result false, but parsing goes on; the other errors
// stop it at once. Prototypes finished before a failure stay registered and stay in `defined`.
bool PrototypeParser::ParseFile(Array<RTTIPrototype*>& defined)
{
    bool result = true;
    String name(MemoryTag::String);
    String parentName(MemoryTag::String);
    for (;;)
    {
        if (!m_tokenPending && m_stream.AtEnd())
            return result;
        if (!ReadToken())
        {
            ReportError("Expected 'Prototype' or 'Require'");
            return false;
        }
        if (TokenIs("Prototype"))
        {
            m_tokenPending = false;
            if (!ReadName(name, "Expected prototype name"))
                return false;
            RTTIPrototype* existing = RTTIPrototype::FindByName(name.CStr());
            // No early exit here: the body must still be read so that the stream reaches the next
            // statement. The new prototype is released further down.
            if (existing != nullptr && !m_allowRedefine)
            {
                ReportError("Prototype '%s' is already defined", name.CStr());
                result = false;
            }
            const RTTIType* prototypeClass = RTTIPrototype::GetDefaultClass();
            RTTIPrototype* parent = nullptr;
            if (ReadToken() && TokenIs(":"))
            {
                m_tokenPending = false;
                if (!ReadName(parentName, "Expected parent prototype name"))
                    return false;
                parent = RTTIPrototype::FindByName(parentName.CStr());
                if (parent == nullptr)
                {
                    ReportError("Unknown prototype '%s'", parentName.CStr());
                    return false;
                }
                // A derived prototype takes its parent's class, so CopyFrom works between two
                // objects of the same class. Without a parent the default class is used.
                prototypeClass = parent->GetType();
            }
            RTTIPrototype* prototype = CreateOfClass(prototypeClass);
            if (prototype != nullptr && parent != nullptr)
            {
                prototype->CopyFrom(*parent, true);
                prototype->SetBase(parent);
                prototype->SetConcrete(true);
            }
            if (prototype != nullptr)
                CaptureBody(prototype, true);
            // The error test covers the whole stream, so an error raised before this body also
            // ends the parse here.
            if (prototype == nullptr || m_stream.HasErrors())
            {
                ReportError("Couldn't parse body of prototype '%s'", name.CStr());
                if (prototype != nullptr)
                    prototype->Release();
                return false;
            }
            if (existing == nullptr)
            {
                RTTIPrototype::Register(name.CStr(), prototype);
                defined.Add(prototype);
            }
            else if (m_allowRedefine && existing->IsInChainOf(parent))
            {
                ReportError("Prototype '%s' cannot derive from itself", name.CStr());
                prototype->Release();
                result = false;
            }
            else if (m_allowRedefine)
            {
                // The registered object is changed in place, so pointers to it stay valid and see
                // the new definition. The parsed one was only a carrier and is released; AddRef
                // gives the entry in `defined` its own reference.
                existing->CopyFrom(*prototype, true);
                prototype->Release();
                existing->AddRef();
                defined.Add(existing);
            }
            else
            {
                prototype->Release();
            }
            continue;
        }
        if (!TokenIs("Require"))
        {
            ReportError("Expected 'Prototype' or 'Require'");
            return false;
        }
        m_tokenPending = false;
        String file(MemoryTag::String);
        m_stream.ReadString(file);
        // ReadNull accepts the closing ';', so both the file name and the semicolon are required.
        if (file.IsEmpty() || !m_stream.ReadNull())
        {
            ReportError("Expected 'file;'");
            return false;
        }
        // Runs before the next statement is read, so prototypes registered by the callback can be
        // parents of those that follow. With no callback installed, a Require statement fails.
        if (m_require == nullptr || !m_require(file.CStr()))
        {
            ReportError("Require of '%s' failed", file.CStr());
            return false;
        }
    }
}

// Expects the stream just after the keyword, at ": Parent" and a body. The result is neither
// registered nor marked concrete, and it passes to the caller; null means that the parent was
// missing or unknown, or that no instance could be made.
RTTIPrototype* PrototypeParser::ParseAnonymous()
{
    if (!ExpectKeyword(":", "Expected ':' after 'Prototype'"))
        return nullptr;
    String parentName(MemoryTag::String);
    if (!ReadName(parentName, "Expected prototype name after ':'"))
        return nullptr;
    RTTIPrototype* parent = RTTIPrototype::FindByName(parentName.CStr());
    if (parent == nullptr)
    {
        ReportError("Unknown prototype name '%s'", parentName.CStr());
        return nullptr;
    }
    RTTIPrototype* prototype = CreateOfClass(parent->GetType());
    if (prototype == nullptr)
        return nullptr;
    prototype->CopyFrom(*parent, false);
    prototype->SetBase(parent);
    CaptureBody(prototype, false);
    return prototype;
}

// Skips over the body without interpreting it and stores the text between the two positions: from
// 120 to 180, 60 characters are handed over. No token of the body may be pending on entry, as the
// stream would already be past it and the text would lack its start.
void PrototypeParser::CaptureBody(RTTIPrototype* prototype, bool allowCompression)
{
    const int start = m_stream.GetPosition();
    m_stream.SkipValue();
    const int end = m_stream.GetPosition();
    prototype->SetBodyText(m_stream.GetData() + start, u32(end - start), allowCompression);
    // Takes an optional ';' after the body. The length was fixed before this, so that semicolon is
    // not part of the stored text.
    if (!m_stream.AtEnd())
        (void)m_stream.ReadNull();
}

// The block may open with one Override, which works on `leaf`; Add and Apply statements follow in
// any order. On an error it returns false with the block still open, and objects added so far
// remain in `created`.
bool PrototypeParser::ApplyBody(RTTIObject* object, RTTIPrototype* leaf, ObjectList& created)
{
    if (m_stream.AtEnd() || !m_stream.IsBlockBegin())
    {
        ReportError("Expected '{' after Prototype");
        return false;
    }
    Name blockName;
    m_stream.BeginBlock(blockName);
    if (ReadToken() && TokenIs("Override"))
    {
        m_tokenPending = false;
        if (!ApplyOverrides(leaf, object, leaf, created))
            return false;
    }
    String name(MemoryTag::String);
    // The failed test for Override may have left the first statement's keyword pending, so the end
    // of the block counts only when no token waits. If ReadToken finds nothing, neither keyword
    // matches and the error branch ends the loop.
    while (m_tokenPending || !m_stream.IsBlockEnd())
    {
        ReadToken();
        if (TokenIs("Add"))
        {
            m_tokenPending = false;
            RTTIObject* added = nullptr;
            if (!m_stream.ReadNull() && !RTTIObject::CreateFromStream(m_stream, added))
                added = nullptr;
            // Each Add makes one entry, even when the value is empty or the object could not be
            // created. Readers of the list must therefore expect null, as ApplyPath does.
            created.Add(added);
        }
        else if (TokenIs("Apply"))
        {
            m_tokenPending = false;
            if (!ReadName(name, "Expected Prototype name"))
                return false;
            RTTIPrototype* applied = RTTIPrototype::FindByName(name.CStr());
            if (applied == nullptr)
            {
                ReportError("Unknown prototype '%s'", name.CStr());
                return false;
            }
            // Holds a reference while the chain runs and the optional block is read. The chain
            // goes first, since it may fill `created` with the objects that the overrides name.
            applied->AddRef();
            (void)applied->ApplyChain(object, leaf, created);
            if (!m_stream.AtEnd() && m_stream.IsBlockBegin())
            {
                Name applyBlock;
                m_stream.BeginBlock(applyBlock);
                if (ReadToken() && TokenIs("Override"))
                {
                    m_tokenPending = false;
                    // Overrides change a private copy, so the registered prototype keeps its
                    // values for later uses. The copy takes the place of `applied`, and OnApplied
                    // and the final Release then act on it.
                    RTTIPrototype* copy = CreateOfClass(applied->GetType());
                    if (copy != nullptr)
                        copy->CopyFrom(*applied, true);
                    applied->Release();
                    applied = copy;
                    if (applied == nullptr || !ApplyOverrides(applied, object, leaf, created))
                    {
                        if (applied != nullptr)
                            applied->Release();
                        return false;
                    }
                }
                else if (m_tokenPending || !m_stream.IsBlockEnd())
                {
                    ReportError("Expected 'Override' after Apply");
                    applied->Release();
                    return false;
                }
                if (!m_stream.IsBlockEnd())
                {
                    ReportError("Expected '}' after Apply");
                    applied->Release();
                    return false;
                }
                m_stream.EndBlock();
            }
            else if (!m_stream.ReadNull())
            {
                ReportError("Expected '{' or ';' after Apply");
                applied->Release();
                return false;
            }
            applied->OnApplied(object);
            applied->Release();
        }
        else
        {
            ReportError("Expected 'Add' or 'Apply'");
            return false;
        }
    }
    m_stream.EndBlock();
    return true;
}

// A key of one step sets an attribute of `target`; a longer key is followed from `object` and
// needs it to be non-null. `leaf` is only passed on, to be told of changed values.
bool PrototypeParser::ApplyOverrides(RTTIPrototype* target, RTTIObject* object, RTTIPrototype* leaf,
                                     ObjectList& created)
{
    if (m_stream.AtEnd() || !m_stream.IsBlockBegin())
    {
        ReportError("Expected '{' after Override");
        return false;
    }
    Name blockName;
    m_stream.BeginBlock(blockName);
    // Lets ReportError name the prototype being changed. From here on, errors leave the loop with
    // break and not return, so that PopPrototype keeps the stack balanced.
    PushPrototype(target);
    bool ok = true;
    String key(MemoryTag::String);
    Array<Name> path(MemoryTag::Container);
    int mark = -1;
    while (!m_stream.IsBlockEnd())
    {
        if (m_stream.LoopStalled(mark))
        {
            ok = false;
            break;
        }
        m_stream.ReadString(key);
        m_stream.ExpectDelimiter(kDelimEquals, false);
        // The array is reused for each key, so steps of the previous key must go first. A key such
        // as ":" leaves it empty and is rejected.
        path.Resize(0);
        SplitPath(key, path);
        if (path.IsEmpty())
        {
            ReportError("Expected override property name");
            ok = false;
            break;
        }
        if (path.Count() > InputDataStream::kMaxNesting)
        {
            // Each step of a path is one level of recursion.
            ReportError("Override path of more than %u steps", InputDataStream::kMaxNesting);
            ok = false;
            break;
        }
        if (path.Count() == 1)
        {
            const Attribute* attribute = target->GetType()->FindAttribute(path[0]);
            if (attribute == nullptr)
            {
                ReportError("Cannot find property '%s' on Prototype '%s'", path[0].Text(),
                            target->GetType()->GetNameText());
                ok = false;
                break;
            }
            // An empty value restores the attribute's default; an attribute without a default
            // keeps its present value.
            if (m_stream.ReadNull())
            {
                if (!attribute->GetDefault().IsEmpty())
                    (void)attribute->SetFromAny(target, attribute->GetDefault());
            }
            else
            {
                attribute->ReadValue(target, m_stream);
            }
            continue;
        }
        // A leading step may name the class of the object itself or one of its bases. For a kind
        // of Actor, "Actor:Speed" starts at index 1, with Speed; otherwise step 0 is looked up as
        // an attribute or as the class of a created object.
        u32 start = 0;
        const RTTIType* named = RTTIType::FindByName(path[0]);
        if (object != nullptr && named != nullptr && RTTIType::IsKindOf(object->GetType(), named))
            start = 1;
        if (object == nullptr ||
            !ApplyPath(object, object, object->GetType()->GetAttributes(), leaf, created, path, start))
        {
            ReportError("Unable to apply override '%s'", key.CStr());
            ok = false;
            break;
        }
    }
    if (ok)
        m_stream.EndBlock();
    PopPrototype();
    return ok;
}

// Follows one step per call. `data` is the memory that `list` describes, while `current` is the
// reflected object at that place, or null inside a record held by value. Returns false when a step
// leads nowhere, and the caller then reports the whole key.
bool PrototypeParser::ApplyPath(RTTIObject* current, Object* data, const AttributeArray& list, RTTIPrototype* leaf,
                                ObjectList& created, const Array<Name>& path, u32 index)
{
    if (index >= path.Count())
        return false;
    const bool last = index + 1 == path.Count();
    const Attribute* attribute = Attribute::FindInList(path[index], list);
    // Attributes win over classes: a class is looked up only when no attribute has the step's
    // name.
    const RTTIType* type = attribute == nullptr ? RTTIType::FindByName(path[index]) : nullptr;

    if (current != nullptr && type != nullptr)
    {
        // Takes the first created object of that class or of a class derived from it, so with two
        // matches the second is out of reach until the first is removed.
        s32 found = -1;
        for (u32 i = 0; i < created.Count() && found < 0; ++i)
            if (created[i] != nullptr && RTTIType::IsKindOf(created[i]->GetType(), type))
                found = s32(i);
        if (found < 0)
            return false;
        RTTIObject* object = created[u32(found)];
        if (!last)
            return ApplyPath(object, object, object->GetType()->GetAttributes(), leaf, created, path, index + 1);
        // A path that ends at a class removes that object, whatever value follows. The entry
        // leaves the list before the delete, and the value is skipped so that the stream stands at
        // the next key.
        created.RemoveAt(u32(found));
        delete object;
        if (!m_stream.ReadNull())
            m_stream.SkipValue();
        return true;
    }
    if (attribute == nullptr)
        return false;

    if (last)
    {
        if (m_stream.ReadNull())
        {
            if (!attribute->GetDefault().IsEmpty())
                (void)attribute->SetFromAny(data, attribute->GetDefault());
        }
        else
        {
            attribute->ReadValue(data, m_stream);
            // `leaf` is told only of values read from the stream, not of a return to the default.
            leaf->OnOverrideValue(data, attribute);
        }
        return true;
    }

    Any value;
    attribute->GetValueAsAny(value, data);
    Any::_Holder* holder = value.GetHolder();
    if (holder == nullptr)
        return false;
    // A pointer to a reflected object leads to the object itself, so the next step changes it
    // directly and nothing is written back. A null pointer ends the path.
    if (holder->IsPointer() && RTTIType::FindByTypeInfo(&attribute->GetValueType()) != nullptr)
    {
        RTTIObject* object = static_cast<RTTIObject*>(static_cast<Object*>(value.GetValueAddress()));
        if (object == nullptr)
            return false;
        return ApplyPath(object, object, object->GetType()->GetAttributes(), leaf, created, path, index + 1);
    }
    const AttributeArray* nested = AttributeListRegistry::Find(&attribute->GetValueType());
    // Passing null for `current` below means that steps inside a record cannot name a class or
    // enter a second record: with records A and B, "A:B:C" fails here at B.
    if (nested == nullptr || current == nullptr)
        return false;
    // The holder is fresh and ours alone: its value is the copy that is changed and written back.
    Object* copy = static_cast<Object*>(holder->GetStorage());
    if (!ApplyPath(nullptr, copy, *nested, leaf, created, path, index + 1))
        return false;
    // Without this step the change would stay in the local copy.
    if (!holder->IsPointer())
        (void)attribute->SetFromAny(data, value);
    return true;
}

// Drops comments and shortens white space but keeps each line feed, so a line has the same number
// before and after. No branch writes more characters than it reads, so the single Reserve is
// enough.
void PrototypeParser::CompactText(String& text)
{
    const char* in = text.CStr();
    const char* end = in + text.Length();
    Array<char> room(MemoryTag::String);
    room.Reserve(u32(text.Length()) + 1);
    while (in < end)
    {
        const char c = *in;
        if (IsSpace(c))
        {
            u32 lineFeeds = 0;
            for (; in < end && IsSpace(*in); ++in)
                lineFeeds += *in == '\n';
            // A run without line feeds shrinks to one space; otherwise only the line feeds remain.
            // "a \n\n  b" becomes "a\n\nb".
            if (lineFeeds == 0)
                room.Add(' ');
            for (u32 i = 0; i < lineFeeds; ++i)
                room.Add('\n');
            continue;
        }
        if (c == '#' || (c == '/' && in + 1 < end && in[1] == '/'))
        {
            // Stops at the line feed without taking it, so the white space branch keeps it.
            while (in < end && *in != '\n')
                ++in;
            continue;
        }
        if (c == '/' && in + 1 < end && in[1] == '*')
        {
            u32 lineFeeds = 0;
            in += 2;
            while (in < end && !(in[0] == '*' && in + 1 < end && in[1] == '/'))
                lineFeeds += *in++ == '\n';
            in = in < end ? in + 2 : end;
            if (lineFeeds == 0)
                room.Add(' ');
            for (u32 i = 0; i < lineFeeds; ++i)
                room.Add('\n');
            continue;
        }
        // Quoted text is copied unchanged, so spaces and '#' inside it survive. A quote after a
        // backslash does not close it.
        if (c == '"')
        {
            room.Add(*in++);
            while (in < end && !(*in == '"' && in[-1] != '\\'))
                room.Add(*in++);
            if (in < end)
                room.Add(*in++);
            continue;
        }
        room.Add(*in++);
    }
    text.Assign(room.Data(), s32(room.Count()));
    if (room.IsEmpty())
        text.Free();
}

// Counts and logs the error but leaves the stream alone, so stopping is up to the caller. A
// message longer than the buffer is cut short.
void PrototypeParser::ReportError(const char* format, ...)
{
    if (format == nullptr)
        return;
    ++m_errorCount;
    char message[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);

    char excerpt[65];
    const char* data = m_stream.GetData();
    const int size = m_stream.GetSize();
    // Starts up to 32 characters before the position and takes at most 64: at 100 it begins at 68,
    // at 10 it begins at 0. The 65th element holds the terminator.
    int from = m_stream.GetPosition() - 32;
    if (from < 0)
        from = 0;
    int n = 0;
    for (; n < 64 && from + n < size && data[from + n] != 0; ++n)
    {
        const char c = data[from + n];
        excerpt[n] = c == '\n' || c == '\r' ? ' ' : c;
    }
    excerpt[n] = 0;

    char context[256];
    if (m_stack.IsEmpty())
    {
        std::snprintf(context, sizeof context, "at top-level");
    }
    else
    {
        const RTTIPrototype* top = m_stack[m_stack.Count() - 1];
        const RTTIPrototype* named = top;
        // Climbs from an anonymous prototype to its nearest base with a type of its own, whose
        // name then stands in the message. If there is none, the class name is used.
        while (named != nullptr && named->GetOwnType() == nullptr)
            named = named->GetBase();
        if (named == top)
            std::snprintf(context, sizeof context, "parsing prototype %s", top->GetPrototypeName().Text());
        else if (named != nullptr)
            std::snprintf(context, sizeof context, "parsing anonymous prototype (:%s)",
                          named->GetPrototypeName().Text());
        else
            std::snprintf(context, sizeof context, "parsing anonymous %s prototype", top->GetType()->GetNameText());
    }
    Log::Get().Printf(kLogDefault, kLogError, "Error while %s: %s\n\tline %i of %s, near '%s'", context, message,
                      m_stream.GetLine(), m_fileName != nullptr ? m_fileName : "<unknown>", excerpt);
}
