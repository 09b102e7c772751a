/*
 * Turns keyframes into a curve of up to three quartic pieces over 0 to 1 and evaluates it.
 * SetKeyframes merges close keys, solves constant and straight curves directly, and otherwise
 * builds a Hermite spline, picks two breaks and fits each span with FitPiece. Lanes x, y and z of
 * m_c and m_v belong to the first, second and third piece. The w lanes of m_c hold the two breaks
 * and then the lower and upper value bounds; those of m_v hold the variance's x^4 terms. The keys
 * themselves are not kept.
 */
#include "reflection/AttributeCurve.h"

#include "core/PolyFit.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr u32 kSamples = 30;

// The start and end values and tangents of one spline segment.
struct HermiteSegment
{
    float p0;
    float p1;
    float m0;
    float m1;
};

float Lane(const vec4& row, u32 lane)
{
    return lane == 0 ? row.x : lane == 1 ? row.y : lane == 2 ? row.z : row.w;
}

void SetLane(vec4& row, u32 lane, float value)
{
    (lane == 0 ? row.x : lane == 1 ? row.y : lane == 2 ? row.z : row.w) = value;
}

// At s = 0 the weights leave p0 alone, at s = 1 p1 alone. Tangents count per whole segment, not
// per unit of time.
float HermiteAt(const HermiteSegment& seg, float s)
{
    const float s2 = s * s;
    const float s3 = s2 * s;
    return (2.0f * s3 - 3.0f * s2 + 1.0f) * seg.p0 + (-2.0f * s3 + 3.0f * s2) * seg.p1 +
           (s3 - 2.0f * s2 + s) * seg.m0 + (s3 - s2) * seg.m1;
}

struct Spline
{
    Array<HermiteSegment> values{MemoryTag::Container};
    Array<HermiteSegment> variances{MemoryTag::Container};
    Array<float> times{MemoryTag::Container};

    // The value and the variance at x: the first segment whose end time is not less than x (the
    // last segment when none is).
    void Sample(float x, float& value, float& variance) const
    {
        const u32 segments = values.Count();
        u32 i = 0;
        // A key's own time belongs to the segment before it: with times 0, 0.4 and 1, x = 0.4
        // gives segment 0 at s = 1, while x = 0.7 gives segment 1 at s = 0.5.
        while (i + 1 < segments && times[i + 1] < x)
            ++i;
        const float s = (x - times[i]) / (times[i + 1] - times[i]);
        value = HermiteAt(values[i], s);
        variance = HermiteAt(variances[i], s);
    }
};

struct Piece
{
    double value[5];
    double variance[5];
    double error;
};

// Substitutes s = e x + f into c0 + c1 s + ... + c4 s^4 and expands.
void Reexpress(const double (&c)[5], double e, double f, double (&out)[5])
{
    const double f2 = f * f;
    const double f3 = f2 * f;
    const double f4 = f3 * f;
    out[0] = c[0] + c[1] * f + c[2] * f2 + c[3] * f3 + c[4] * f4;
    out[1] = e * (c[1] + 2.0 * c[2] * f + 3.0 * c[3] * f2 + 4.0 * c[4] * f3);
    out[2] = e * e * (c[2] + 3.0 * c[3] * f + 6.0 * c[4] * f2);
    out[3] = e * e * e * (c[3] + 4.0 * c[4] * f);
    out[4] = e * e * e * e * c[4];
}

double Evaluate(const double (&c)[5], double x)
{
    return c[0] + x * (c[1] + x * (c[2] + x * (c[3] + x * c[4])));
}

Piece FitPiece(const Spline& spline, double a, double b)
{
    if (!(b > a))
    {
        // An empty span (a key at time 0 or 1 as a breakpoint) fits the constant found there.
        Piece flat{};
        float v = 0.0f;
        float w = 0.0f;
        spline.Sample(std::clamp(float(a), 0.0f, 1.0f), v, w);
        // The error stays 0, so an empty span adds nothing to the sum the break search compares.
        flat.value[0] = v;
        flat.variance[0] = w;
        return flat;
    }
    Array<FitPoint> valuePoints(MemoryTag::Container);
    Array<FitPoint> variancePoints(MemoryTag::Container);
    valuePoints.Reserve(kSamples);
    variancePoints.Reserve(kSamples);
    double samples[kSamples];
    for (u32 i = 0; i < kSamples; ++i)
    {
        // Dividing by 29 puts the first sample at s = 0 and the last at s = 1, so both ends of the
        // span take part.
        const double s = double(i) / double(kSamples - 1);
        const float x = std::clamp(float(a + s * (b - a)), 0.0f, 1.0f);
        float v = 0.0f;
        float w = 0.0f;
        spline.Sample(x, v, w);
        samples[i] = v;
        valuePoints.Add(FitPoint{s, double(v)});
        variancePoints.Add(FitPoint{s, double(w)});
    }
    Array<double> coefficients(MemoryTag::Container);
    double valueInS[5] = {};
    double varianceInS[5] = {};
    // A negative result leaves the coefficients at 0.
    if (PolyFit4(valuePoints, coefficients) >= 0.0)
        std::copy_n(coefficients.Data(), 5, valueInS);
    if (PolyFit4(variancePoints, coefficients) >= 0.0)
        std::copy_n(coefficients.Data(), 5, varianceInS);

    Piece piece{};
    // The fit was made in s, which runs from 0 to 1 over the span, but the curve is evaluated in
    // x, so s = (x - a) / (b - a) is written as e x + f. For the span 0.5 to 1, e = 2 and f = -1;
    // a fitted s^2 then becomes 1 - 4x + 4x^2.
    const double e = 1.0 / (b - a);
    const double f = -a * e;
    Reexpress(valueInS, e, f, piece.value);
    Reexpress(varianceInS, e, f, piece.variance);
    double sum = 0.0;
    for (u32 i = 0; i < kSamples; ++i)
    {
        const double s = double(i) / double(kSamples - 1);
        // Only the value counts towards the error, so the variance has no say in where the breaks
        // go.
        const double d = Evaluate(piece.value, a + s * (b - a)) - samples[i];
        sum += d * d;
    }
    piece.error = sum / double(kSamples);
    return piece;
}

// Compares exactly and leaves Time out, since keys of one shape make a constant wherever they lie.
bool SameShape(const CurveKeyframe& a, const CurveKeyframe& b)
{
    return a.Value == b.Value && a.Tangent == b.Tangent && a.Variance == b.Variance;
}
} // namespace

void CurveKeyframe::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<float>("Time", false, QUILL_MEMBER_POSITION(CurveKeyframe, Time)));
    list.Add(new ReferenceAttribute<float>("Value", false, QUILL_MEMBER_POSITION(CurveKeyframe, Value)));
    list.Add(new ReferenceAttribute<float>("Tangent", false, QUILL_MEMBER_POSITION(CurveKeyframe, Tangent)));
    list.Add(new ReferenceAttribute<float>("Variance", false, QUILL_MEMBER_POSITION(CurveKeyframe, Variance)));
}
QUILL_RECORD_DEFINE(CurveKeyframe, &CurveKeyframe::DeclareAttributes)

void AttributeCurve::DeclareAttributes(AttributeArray& list)
{
    Attribute* timeline = new AccessorAttribute<Array<CurveKeyframe>, AttributeCurve>(
        "Timeline", false, &AttributeCurve::GetKeyframes, &AttributeCurve::SetKeyframes);
    // WriteTyped asks for kAttrWritten and so passes over the timeline, saving only the
    // coefficients. ReadAll does not look at the flag, so a timeline in the input is still taken.
    timeline->ClearFlags(kAttrWritten);
    list.Add(timeline);
    list.Add(new ArrayAttribute<vec4>("_C", false, QUILL_MEMBER_POSITION(AttributeCurve, m_c), 5));
    list.Add(new ArrayAttribute<vec4>("_V", false, QUILL_MEMBER_POSITION(AttributeCurve, m_v), 4));
}
QUILL_RECORD_DEFINE(AttributeCurve, &AttributeCurve::DeclareAttributes)

AttributeCurve::AttributeCurve()
{
    // With both breaks at 1, the first piece alone covers 0 to 1.
    m_c[0].w = 1.0f;
    m_c[1].w = 1.0f;
}

// Always empty, because the keys are not stored. SetKeyframes ignores an empty array, so handing
// this result back leaves the curve as it is.
Array<CurveKeyframe> AttributeCurve::GetKeyframes() const
{
    return Array<CurveKeyframe>(MemoryTag::Container);
}

float AttributeCurve::ValueAt(float x) const
{
    // A break belongs to the piece before it. x is expected within 0 to 1: with both breaks at 1,
    // a larger x would pick the third lane, which single-piece curves do not fill.
    const u32 j = x <= m_c[0].w ? 0u : (x <= m_c[1].w ? 1u : 2u);
    const float x2 = x * x;
    const float x3 = x2 * x;
    const float x4 = x3 * x;
    return Lane(m_c[0], j) + Lane(m_c[1], j) * x + Lane(m_c[2], j) * x2 + Lane(m_c[3], j) * x3 +
           Lane(m_c[4], j) * x4;
}

float AttributeCurve::VarianceAt(float x) const
{
    const u32 j = x <= m_c[0].w ? 0u : (x <= m_c[1].w ? 1u : 2u);
    const float x2 = x * x;
    const float x3 = x2 * x;
    const float x4 = x3 * x;
    // m_v has four rows where m_c has five, so the x^4 term of piece j sits in the w lane of row
    // j.
    return Lane(m_v[0], j) + Lane(m_v[1], j) * x + Lane(m_v[2], j) * x2 + Lane(m_v[3], j) * x3 + m_v[j].w * x4;
}

AttributeCurve AttributeCurve::MakeLinear(const vec2& value, const vec2& variance)
{
    AttributeCurve curve;
    // Values 2 and 6 give 2 + 4x, which is 4 at x = 0.5. With variances 1 and 0.5 the bounds
    // become min(5.5, 1) = 1 and max(6.5, 3) = 6.5.
    curve.m_c[0].x = value.x;
    curve.m_c[1].x = value.y - value.x;
    curve.m_v[0].x = variance.x;
    curve.m_v[1].x = variance.y - variance.x;
    curve.m_c[2].w = std::min(value.y - variance.y, value.x - variance.x);
    curve.m_c[3].w = std::max(value.y + variance.y, value.x + variance.x);
    return curve;
}

void AttributeCurve::SetKeyframes(const Array<CurveKeyframe>& source)
{
    if (source.IsEmpty())
        return;
    Array<CurveKeyframe> keys(MemoryTag::Container);
    keys.AppendRange(source.Data(), source.Count());

    // Keys closer than 0.001 in time collapse into the earlier one.
    for (u32 i = 0; i + 1 < keys.Count();)
    {
        // The index stays put after a removal, so the kept key meets the next one: of 0, 0.0006
        // and 0.0012 only the middle key goes.
        if (std::fabs(keys[i].Time - keys[i + 1].Time) < 0.001f)
            keys.RemoveAt(i + 1);
        else
            ++i;
    }

    *this = AttributeCurve();
    m_c[0].w = 0.0f;
    m_c[1].w = 0.0f;
    const u32 n = keys.Count();

    // A single key never enters the loop and counts as constant, so the code past this case has at
    // least two keys.
    bool constant = true;
    for (u32 i = 1; i < n && constant; ++i)
        constant = SameShape(keys[i], keys[i - 1]);
    if (constant)
    {
        m_c[0].x = keys[0].Value;
        m_v[0].x = keys[0].Variance;
        m_c[0].w = 1.0f;
        m_c[1].w = 1.0f;
        m_c[2].w = keys[0].Value - keys[0].Variance;
        m_c[3].w = keys[0].Value + keys[0].Variance;
        return;
    }

    // When both tangents equal the rise, the Hermite segment is a straight line: values 2 and 5
    // with tangents 3 give 2 + 3x. The times do not matter, as two keys are stretched over 0 to 1
    // anyway. The variance runs linearly here, whereas the spline eases it with tangents of 0.
    if (n == 2 && std::fabs(keys[0].Tangent - keys[1].Tangent) < 0.00001f &&
        std::fabs(keys[1].Value - keys[0].Value - keys[0].Tangent) < 0.00001f)
    {
        m_c[0].x = keys[0].Value;
        m_c[1].x = keys[1].Value - keys[0].Value;
        m_v[0].x = keys[0].Variance;
        m_v[1].x = keys[1].Variance - keys[0].Variance;
        m_c[0].w = 1.0f;
        m_c[1].w = 1.0f;
        m_c[2].w = std::min(keys[0].Value - keys[0].Variance, keys[1].Value - keys[1].Variance);
        m_c[3].w = std::max(keys[0].Value + keys[0].Variance, keys[1].Value + keys[1].Variance);
        return;
    }

    // The end keys are moved to 0 and 1 whatever their times were, so the segments span the whole
    // range.
    keys[0].Time = 0.0f;
    keys[n - 1].Time = 1.0f;
    Spline spline;
    spline.values.Reserve(n - 1);
    spline.variances.Reserve(n - 1);
    spline.times.Reserve(n);
    // The bounds are gathered from the keys alone; the spline between them can overshoot.
    float lower = keys[0].Value - keys[0].Variance;
    float upper = keys[0].Value + keys[0].Variance;
    for (u32 i = 0; i < n; ++i)
    {
        spline.times.Add(keys[i].Time);
        lower = std::min(lower, keys[i].Value - keys[i].Variance);
        upper = std::max(upper, keys[i].Value + keys[i].Variance);
        if (i + 1 < n)
        {
            spline.values.Add(HermiteSegment{keys[i].Value, keys[i + 1].Value, keys[i].Tangent, keys[i + 1].Tangent});
            spline.variances.Add(HermiteSegment{keys[i].Variance, keys[i + 1].Variance, 0.0f, 0.0f});
        }
    }
    spline.times[n - 1] = 1.0f;
    m_c[2].w = lower;
    m_c[3].w = upper;

    // Thirds serve two keys, and stay in place below if no pair of breaks beats the starting
    // limit.
    float b1 = 1.0f / 3.0f;
    float b2 = 2.0f / 3.0f;
    if (n == 3)
    {
        // The middle key becomes one break and the longer side is halved for the other: t = 0.8
        // gives 0.4 and 0.8, t = 0.3 gives 0.3 and 0.65.
        const float t = keys[1].Time;
        if (t > 0.5f)
        {
            b1 = t / 2.0f;
            b2 = t;
        }
        else
        {
            b1 = t;
            b2 = (t + 1.0f) / 2.0f;
        }
    }
    else if (n == 4)
    {
        b1 = keys[1].Time;
        b2 = keys[2].Time;
    }
    else if (n >= 5)
    {
        double best = 10000.0;
        // Tries each ordered pair of inner keys; five keys give (1,2), (1,3) and (2,3). A pair
        // costs three fits, so the work grows with the square of the key count. On a tie the
        // earlier pair stays.
        for (u32 k1 = 1; k1 <= n - 3; ++k1)
        {
            for (u32 k2 = k1 + 1; k2 <= n - 2; ++k2)
            {
                const double t1 = keys[k1].Time;
                const double t2 = keys[k2].Time;
                const double sum =
                    FitPiece(spline, 0.0, t1).error + FitPiece(spline, t1, t2).error + FitPiece(spline, t2, 1.0).error;
                if (sum < best)
                {
                    best = sum;
                    b1 = keys[k1].Time;
                    b2 = keys[k2].Time;
                }
            }
        }
    }

    const double bounds[4] = {0.0, b1, b2, 1.0};
    for (u32 j = 0; j < 3; ++j)
    {
        const Piece piece = FitPiece(spline, bounds[j], bounds[j + 1]);
        for (u32 k = 0; k < 5; ++k)
            SetLane(m_c[k], j, float(piece.value[k]));
        for (u32 k = 0; k < 4; ++k)
            SetLane(m_v[k], j, float(piece.variance[k]));
        m_v[j].w = float(piece.variance[4]);
    }
    // There is no fourth piece, so this lane has no x^4 term to hold.
    m_v[3].w = 0.0f;
    m_c[0].w = b1;
    m_c[1].w = b2;
}
