/*
 * Turns the save system's start and end signals into calls on one borrowed movie, with a mutex
 * guarding the movie pointer and both flags. Create has to come before LoadMovie, because the
 * movie is driven only after LoadMovie has opened it.
 */
#include "app/SavingIndicator.h"

namespace
{
bool (*s_savingAllowed)() = nullptr;
} // namespace

SavingIndicator& SavingIndicator::Get()
{
    static SavingIndicator s_indicator;
    return s_indicator;
}

void SavingIndicator::Create(SavingIndicatorMovie* movie)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_movie = movie;
    m_shown = 0;
    m_loaded = 0;
}

void SavingIndicator::LoadMovie()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_loaded || m_movie == nullptr || !m_movie->IsLoaded())
        return;
    m_movie->Open();
    m_movie->SetVisible(false);
    m_loaded = 1;
}

void SavingIndicator::Show(bool gameAllowsSaving)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_shown || !gameAllowsSaving)
        return;
    m_shown = 1;
    // The shown flag is set even when no movie is open, so a later Hide still pairs with this
    // call.
    if (m_movie && m_loaded)
    {
        m_movie->SetVisible(true);
        m_movie->Restart();
        m_movie->SetFinishedSaving(false);
    }
}

void SavingIndicator::Hide()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_shown)
        return;
    m_shown = 0;
    // The movie stays visible here so its closing animation can play; HideMovie is what makes it
    // disappear.
    if (m_movie && m_loaded)
        m_movie->SetFinishedSaving(true);
}

void SavingIndicator::HideMovie()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_movie && m_loaded)
        m_movie->SetVisible(false);
}

void SavingIndicator::Destroy()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_movie)
        m_movie->Release();
    m_movie = nullptr;
    m_shown = 0;
    m_loaded = 0;
}

void SavingIndicator::SetSavingAllowedQuery(bool (*allowsSaving)())
{
    s_savingAllowed = allowsSaving;
}

void SavingIndicator::OnSaving(bool saving)
{
    // Without a query, saving counts as not allowed.
    if (saving)
        Get().Show(s_savingAllowed != nullptr && s_savingAllowed());
    else
        Get().Hide();
}
