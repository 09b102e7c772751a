#pragma once

#include "core/Vector.h"
#include "reflection/CoreAttributeValues.h"

// One authored key of a curve. Tangent is the slope per unit of the segment parameter (0 at the
// segment's start, 1 at its end), not per unit of time; one tangent serves both sides of the key.
struct CurveKeyframe : Object
{
    QUILL_RECORD(CurveKeyframe)
public:
    float Time = 0.0f;
    float Value = 0.0f;
    float Tangent = 0.0f;
    float Variance = 0.0f;

    static void DeclareAttributes(AttributeArray& list);
};

// A scalar function of normalised time x in [0, 1] with a variance function beside it, kept only
// in compiled form: at most three pieces, each a quartic polynomial fitted by least squares to the
// keyframe spline, stored lane by lane so the three pieces evaluate side by side.
//
// Rows C0..C4 hold the value coefficients of x^0..x^4 for pieces 0-2 in lanes 0-2; lane 3 of C0
// and C1 holds the breakpoints B1 and B2, of C2 and C3 the lower and upper bounds, of C4 zero.
// Rows V0..V3 hold the variance coefficients of x^0..x^3; lane 3 of Vj holds piece j's x^4
// coefficient (V3's lane 3 is zero). Piece 0 covers x <= B1, piece 1 B1 < x <= B2, piece 2 the rest.
struct alignas(16) AttributeCurve : Object
{
    QUILL_RECORD(AttributeCurve)
public:
    static constexpr u32 kBinarySize = 148;

    // Zero everywhere (both breakpoints 1).
    AttributeCurve();

    // Compiles the keys (expected in increasing Time) into the curve; an empty list changes nothing.
    void SetKeyframes(const Array<CurveKeyframe>& keys);
    // The keys are not kept: always an empty list.
    Array<CurveKeyframe> GetKeyframes() const;

    float ValueAt(float x) const;
    float VarianceAt(float x) const;

    // A straight line from value.x at 0 to value.y at 1, with the variance from variance.x to variance.y.
    static AttributeCurve MakeLinear(const vec2& value, const vec2& variance);

    // The 148-byte binary form: the 32-bit size 144, then the nine rows as floats in lane order.
    // `File` is a byte-order-aware writer with WriteU32 and WriteFloat (the endian file).
    template <class File>
    void WriteBinary(File& file) const
    {
        file.WriteU32(kBinarySize - 4);
        for (const vec4& row : m_c)
            for (float lane : {row.x, row.y, row.z, row.w})
                file.WriteFloat(lane);
        for (const vec4& row : m_v)
            for (float lane : {row.x, row.y, row.z, row.w})
                file.WriteFloat(lane);
    }

    // The 36 floats of the binary form (its size word already read and checked), in the writer's
    // order; `Reader::Float()` answers the next one.
    template <class Reader>
    void ReadBinaryRows(Reader& in)
    {
        for (vec4* rows : {m_c, m_v})
            for (u32 i = 0, n = rows == m_c ? 5u : 4u; i < n; ++i)
            {
                rows[i].x = in.Float();
                rows[i].y = in.Float();
                rows[i].z = in.Float();
                rows[i].w = in.Float();
            }
    }

    const vec4& GetValueRow(u32 i) const { return m_c[i]; }
    const vec4& GetVarianceRow(u32 i) const { return m_v[i]; }
    float GetBreak1() const { return m_c[0].w; }
    float GetBreak2() const { return m_c[1].w; }
    float GetLowerBound() const { return m_c[2].w; }
    float GetUpperBound() const { return m_c[3].w; }

    static void DeclareAttributes(AttributeArray& list);

private:
    vec4 m_c[5];
    vec4 m_v[4];
};
