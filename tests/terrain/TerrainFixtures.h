#pragma once

#include "terrain/TileBorderSamples.h"

#include <cmath>
#include <functional>
#include <vector>

// The centre tile of a 3 x 3 block of tiles of N samples sampled from a height function of world
// position (x, z), one unit per sample, with its border samples taken from the same function: the
// reference for heights, normals and cracks.
struct AnalyticTile
{
    using HeightFunction = std::function<double(double x, double z)>;

    AnalyticTile(u32 n, HeightFunction f, double originX = 0.0, double originZ = 0.0)
        : side(n), height(std::move(f)), x0(originX + n), z0(originZ + n)
    {
        samples.resize(size_t(n) * n);
        for (u32 r = 0; r < n; ++r)
            for (u32 c = 0; c < n; ++c)
                samples[size_t(r) * n + c] = Raw(s32(r), s32(c));
        borderBlock.resize(size_t(TileBorderSamples::BlockCount(n)));
        TileBorderSamples::Fill(borderBlock.data(), n, [this](s32 r, s32 c) { return Raw(r, c); });
        border.Attach(borderBlock.data(), n);
    }

    // The stored sample of tile row r, column c (either may lie outside the tile).
    u16 Raw(s32 r, s32 c) const
    {
        const double h = std::round(height(x0 + c, z0 + r));
        return u16(h < 0.0 ? 0.0 : h > 65535.0 ? 65535.0 : h);
    }

    // The analytic unit normal at tile row r, column c for a height scale H.
    void Normal(double r, double c, float H, double out[3]) const
    {
        const double e = 0.01;
        const double k = H / 65535.0;
        const double dx = (height(x0 + c + e, z0 + r) - height(x0 + c - e, z0 + r)) / (2 * e);
        const double dz = (height(x0 + c, z0 + r + e) - height(x0 + c, z0 + r - e)) / (2 * e);
        const double nx = -k * dx, ny = 1.0, nz = -k * dz;
        const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
        out[0] = nx / len;
        out[1] = ny / len;
        out[2] = nz / len;
    }

    u32 side;
    HeightFunction height;
    double x0, z0;
    std::vector<u16> samples;
    std::vector<u16> borderBlock;
    TileBorderSamples border;
};

inline double PlaneHeight(double x, double z) { return 30000.0 + 7.0 * x + 3.0 * z; }
inline double RampHeight(double x, double z) { return 5000.0 + 25.5 * x - 4.25 * z; }
inline double BumpHeight(double x, double z)
{
    const double dx = x - 290.0, dz = z - 250.0;
    return 20000.0 + 15000.0 * std::exp(-(dx * dx + dz * dz) / (2.0 * 60.0 * 60.0));
}
