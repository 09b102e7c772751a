/*
 * Turns a height field's text into a side length and side x side 16-bit samples. Read strips the
 * comments and looks at the first word: digits alone mean the listed form, anything else the
 * formula form. ReadListed copies numbers, while ReadFormula first checks all its lines and then
 * evaluates the waves at each sample. On failure side and samples may already be changed, so they
 * count only when the result is true.
 */
#include "tools/HeightfieldText.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace
{
// Bounds the allocation: 4096 x 4096 samples of two bytes are 32 MiB.
constexpr u32 kMaxSide = 4096;

// One wave term: amplitude is its full height from trough to crest, kx and kz its cycles across
// the side, and phase is in degrees.
struct Wave
{
    double amplitude, kx, kz, phase;
};

// The text without its comments, one line per line.
std::string StripComments(const std::string& text)
{
    std::istringstream in(text);
    std::string out;
    // Without a '#', find returns npos and substr keeps the whole line. The line break is put back
    // because the formula form is read by lines.
    for (std::string line; std::getline(in, line);)
        out += line.substr(0, line.find('#')) + '\n';
    return out;
}

bool ReadListed(std::istringstream& words, u32& side, std::vector<u16>& samples, std::string& error)
{
    if (!(words >> side) || side == 0 || side > kMaxSide)
    {
        error = "no side from 1 to 4096";
        return false;
    }
    samples.assign(size_t(side) * side, 0);
    for (u16& sample : samples)
    {
        u32 value = 0;
        if (!(words >> value) || value > 65535)
        {
            error = "needs " + std::to_string(u64(side) * side) + " samples from 0 to 65535";
            return false;
        }
        sample = u16(value);
    }
    // Skipping white space reaches the end only if nothing else follows, so any surplus word is an
    // error.
    if (!(words >> std::ws).eof())
    {
        error = "more than " + std::to_string(u64(side) * side) + " samples";
        return false;
    }
    return true;
}

// The shortest distance between two sample positions on a field that repeats every `side`.
double WrappedDistance(double a, double b, double side)
{
    // With a side of 8, positions 7 and 1 are 6 apart directly but 2 across the edge. The fmod
    // also folds in a position outside the field, such as a flat centre at 10.
    const double d = std::fmod(std::fabs(a - b), side);
    return std::min(d, side - d);
}

bool ReadFormula(const std::string& text, u32& side, std::vector<u16>& samples, std::string& error)
{
    std::istringstream lines(text);
    double scale = 0.0;
    std::vector<Wave> waves;
    bool flat = false;
    double flatX = 0.0, flatZ = 0.0, inner = 0.0, outer = 0.0;
    // Zero marks a side not given yet, as 0.0 does for scale; both are tested after the loop.
    side = 0;
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream fields(line);
        std::string key;
        if (!(fields >> key))
            continue;
        bool ok = true;
        if (key == "side")
            ok = bool(fields >> side) && side != 0 && side <= kMaxSide;
        else if (key == "scale")
            ok = bool(fields >> scale) && scale > 0.0;
        else if (key == "wave")
        {
            Wave wave{0.0, 0.0, 0.0, 0.0};
            // Whole kx and kz make each wave end the side where it began, so the field repeats
            // without a step. Negative whole numbers pass too.
            ok = bool(fields >> wave.amplitude >> wave.kx >> wave.kz) && wave.amplitude >= 0.0 &&
                 wave.kx == std::floor(wave.kx) && wave.kz == std::floor(wave.kz);
            // The phase is optional, so it is read only when something is left on the line.
            if (ok && !(fields >> std::ws).eof())
                ok = bool(fields >> wave.phase);
            waves.push_back(wave);
        }
        else if (key == "flat")
            ok = !flat && bool(fields >> flatX >> flatZ >> inner >> outer) && inner >= 0.0 && outer > inner;
        else
            ok = false;
        // Set after the branch, so that a flat line sees only earlier ones and a second is
        // refused.
        flat = flat || key == "flat";
        // A word left over is a typing error, not something to skip ("side 8.5", a phase "9O").
        ok = ok && (fields >> std::ws).eof();
        if (!ok)
        {
            error = "bad line: " + line;
            return false;
        }
    }
    if (side == 0 || scale <= 0.0)
    {
        error = "the formula needs its side and scale";
        return false;
    }
    const double n = double(side);
    const double tau = 6.283185307179586;
    samples.assign(size_t(side) * side, 0);
    for (u32 z = 0; z < side; ++z)
    {
        for (u32 x = 0; x < side; ++x)
        {
            // Each wave adds between 0 and its amplitude. With amplitude 4, kx 1, no phase and a
            // side of 8, the heights at x = 0, 2 and 4 in row 0 are 0, 2 and 4.
            double height = 0.0;
            for (const Wave& wave : waves)
                height += wave.amplitude * 0.5 *
                          (1.0 - std::cos(tau * (wave.kx * x + wave.kz * z) / n + wave.phase * tau / 360.0));
            if (flat)
            {
                const double dx = WrappedDistance(double(x), flatX, n);
                const double dz = WrappedDistance(double(z), flatZ, n);
                // The division is defined because the flat line was accepted only with outer above
                // inner.
                const double t = std::clamp((std::sqrt(dx * dx + dz * dz) - inner) / (outer - inner), 0.0, 1.0);
                // Eases in and out with no kink at either radius. With inner 2 and outer 6, a
                // distance of 4 gives t = 0.5 and half the height.
                height *= t * t * (3.0 - 2.0 * t);
            }
            // Waves too high or too dense for a double give no height at all (an infinity, or
            // no number), which no sample can hold.
            if (!std::isfinite(height))
            {
                error = "the formula gives no finite height at sample (" + std::to_string(x) + ", " +
                        std::to_string(z) + ")";
                return false;
            }
            const double raw = std::round(height / scale * 65535.0);
            // Clamped before the cast, since converting a double outside the range of u16 is
            // undefined. Ground higher than scale is cut off at 65535.
            samples[size_t(z) * side + x] = u16(std::clamp(raw, 0.0, 65535.0));
        }
    }
    return true;
}
} // namespace

bool HeightfieldText::Read(const std::string& text, u32& side, std::vector<u16>& samples, std::string& error)
{
    const std::string body = StripComments(text);
    std::istringstream words(body);
    std::string first;
    if (!(words >> first))
    {
        error = "empty height field";
        return false;
    }
    if (first.find_first_not_of("0123456789") == std::string::npos)
    {
        // A fresh stream is needed because words has already consumed the side.
        std::istringstream listed(body);
        return ReadListed(listed, side, samples, error);
    }
    return ReadFormula(body, side, samples, error);
}
