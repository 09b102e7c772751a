#include "game/profile/ProfileSaves.h"

#include "game/profile/SaveGameImpl.h"

namespace
{
ProfileSaves* s_activeSaves = nullptr;
} // namespace

ProfileSaves::ProfileSaves() : m_frontEnd(new SaveGameImpl())
{
}

ProfileSaves::~ProfileSaves()
{
    Drain();
    if (s_activeSaves == this)
        s_activeSaves = nullptr;
}

ProfileSaves* ProfileSaves::GetActive()
{
    return s_activeSaves;
}

void ProfileSaves::SetActive(ProfileSaves* saves)
{
    s_activeSaves = saves;
}

void ProfileSaves::Update(float dt)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_frontEnd.Update(dt);
}

void ProfileSaves::Drain()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    (void)m_frontEnd.Drain();
}

bool ProfileSaves::LoadSaveGame(const char* fileName, String& text)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_frontEnd.ReadSlotFile(m_slot, text, fileName);
}

bool ProfileSaves::WriteSaveGame(const char* fileName, const String& text)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_frontEnd.WriteSlotFile(m_slot, text, fileName);
}

bool ProfileSaves::WriteAutoSave(const String& text)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_frontEnd.WriteAutoSave(m_slot, text);
}

bool ProfileSaves::SaveOptions(const String& body)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_frontEnd.WritePrefs(body);
}
