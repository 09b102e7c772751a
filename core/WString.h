#pragma once

#include "core/String.h"

// The engine's UTF-16 text in char16_t units, laid out like String (count includes the
// terminating zero; tag String by default). Conversions from 8-bit text go through UTF-8.
class WString final : public StringStorage<char16_t>
{
public:
    WString() = default;
    explicit WString(MemoryTag tag) : StringStorage(tag) {}
    WString(const WString& other) : StringStorage(other.GetTag()) { Copy(other); }
    WString(WString&& other) noexcept : StringStorage(other.GetTag()) { TakeFrom(other); }
    WString& operator=(const WString& other)
    {
        Copy(other);
        return *this;
    }
    WString& operator=(WString&& other) noexcept
    {
        if (this != &other)
            TakeFrom(other);
        return *this;
    }

    // u"" when the count is 0 or 1.
    const char16_t* CStr() const { return Count() <= 1 ? u"" : m_data; }

    // A null or empty text frees the storage. A negative length counts to the terminator. Owned
    // storage, and external storage that is too small, gets exactly length + 1 units.
    void Assign(const char16_t* text, s32 length = -1);
    // Appends UTF-8 text (negative length: to its terminator). False, with nothing changed, when
    // the text is not valid UTF-8.
    [[nodiscard]] bool AppendUtf8(const char* text, s32 length = -1);
    // Empties the text (storage and tag kept), then AppendUtf8.
    [[nodiscard]] bool AssignUtf8(const char* text, s32 length = -1);
    // Appends each byte of a zero-terminated text as one unit (0-255).
    void AppendBytes(const char* text);
    // Capacity exactly the source's count (external storage kept when large enough); the tag stays.
    void Copy(const WString& source) { CopyFrom(source); }

    bool operator==(const WString& other) const;
};
