#pragma once

// Stands for the system's modal message box. This machine may have no display and no one to
// answer, so the box prints "caption: text" on the standard error stream and answers as if no
// interactive handler existed: 0, which every caller treats as a refusal.
namespace Platform
{
int ShowMessageBox(const char* text, const char* caption, int buttons);
} // namespace Platform
