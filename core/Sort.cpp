#include "core/Sort.h"

namespace Sort
{
int CompareNoCase(const char* a, const char* b)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a != nullptr ? a : "");
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b != nullptr ? b : "");
    for (;; ++x, ++y)
    {
        const int cx = (*x >= 'A' && *x <= 'Z') ? *x + ('a' - 'A') : *x;
        const int cy = (*y >= 'A' && *y <= 'Z') ? *y + ('a' - 'A') : *y;
        if (cx != cy)
            return cx - cy;
        if (cx == 0)
            return 0;
    }
}
} // namespace Sort
