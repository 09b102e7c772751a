#pragma once

#include "platform/flash/GKitInterfaces.h"

class File;

// Opens every file the kit asks for through the engine's resources: the path is mapped by the
// Flash path rules and read as a Blob resource, handed to the kit as a GDelegatedFile_LW.
class FlashFileOpener final : public GFxFileOpener
{
public:
    GFile* OpenFile(const char* path) override;
};

// A kit file over an engine file it owns; read-only.
class GDelegatedFile_LW final : public GFile
{
public:
    explicit GDelegatedFile_LW(File* inner);
    ~GDelegatedFile_LW() override;

    const char* GetFilePath() override;
    bool IsValid() override { return m_inner != nullptr; }
    bool IsWritable() override { return false; }
    int Tell() override { return int(LTell()); }
    int64_t LTell() override;
    int GetLength() override { return int(LGetLength()); }
    int64_t LGetLength() override;
    int GetErrorCode() override { return m_error; }
    int Write(const uint8_t* data, int count) override;
    int Read(uint8_t* buffer, int count) override;
    int SkipBytes(int count) override;
    int BytesAvailable() override;
    bool Flush() override;
    int Seek(int offset, int origin) override { return int(LSeek(offset, origin)); }
    int64_t LSeek(int64_t offset, int origin) override;
    bool ChangeSize(int) override { return false; }
    int CopyFromStream(GFile*, int) override { return -1; }
    bool Close() override;

private:
    File* m_inner;
    int m_error = 0;
};

// Makes the images that movies import by file into texture resources under
// "UI/Flash/<source>/<file>", shown through proxy textures; anything else is the kit's.
class FlashImageCreator final : public GFxImageCreator
{
public:
    GImageInfo* CreateImage(const CreateInfo& info) override;
};
