/*
 * Checks curves fitted from keyframes and the modifiers that write animated values into an
 * object's attributes. The curve tests turn keys into polynomial pieces with SetKeyframes, then
 * compare values, breakpoints, binary bytes and text against figures worked out by hand or by a
 * separate spline. The modifier tests configure an unbound modifier, bind a copy of it to an
 * attribute of Lamp by name, advance its time with Update and write with Apply. Time adds up
 * inside the bound copy, and Apply starts from the value the lamp holds, so the number and order
 * of these calls decide the result. Bound copies belong to the test that asked for them.
 */
#include "reflection/AttributeModifier.h"
#include "reflection/CompiledAttributes.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
// The object modifiers drive.
class Lamp final : public RTTIObject
{
    QUILL_RTTI(Lamp)
public:
    // Each member gives some modifier class a target of its own value type. The starting values
    // matter: several tests add to a fresh lamp and expect Brightness to begin at 0.
    float Brightness = 0.0f;
    vec3 Tint;
    vec4 Glow;
    Name Style;
    String Label;
    bool On = false;
    RsRef<Texture> Image;
    BlendModes Blend = kBLEND_Default;
    AttributeCurve Falloff;
    // The string is the name a modifier's AttributeName has to match, and the template argument is
    // the type its value has to match. Changing either one here makes Bind return null in the
    // tests below.
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<float>("Brightness", false, QUILL_MEMBER_POSITION(Lamp, Brightness)));
        list.Add(new ReferenceAttribute<vec3>("Tint", false, QUILL_MEMBER_POSITION(Lamp, Tint)));
        list.Add(new ReferenceAttribute<vec4>("Glow", false, QUILL_MEMBER_POSITION(Lamp, Glow)));
        list.Add(new ReferenceAttribute<Name>("Style", false, QUILL_MEMBER_POSITION(Lamp, Style)));
        list.Add(new ReferenceAttribute<String>("Label", false, QUILL_MEMBER_POSITION(Lamp, Label)));
        list.Add(new ReferenceAttribute<bool>("On", false, QUILL_MEMBER_POSITION(Lamp, On)));
        list.Add(new ReferenceAttribute<RsRef<Texture>>("Image", false, QUILL_MEMBER_POSITION(Lamp, Image)));
        list.Add(new ReferenceAttribute<BlendModes>("Blend", false, QUILL_MEMBER_POSITION(Lamp, Blend)));
        list.Add(new ReferenceAttribute<AttributeCurve>("Falloff", false, QUILL_MEMBER_POSITION(Lamp, Falloff)));
    }
};
QUILL_RTTI_DEFINE(Lamp, RTTIObject, MemoryTag::Object, RTTICreate<Lamp>, &Lamp::DeclareAttributes, nullptr)

CurveKeyframe Key(float time, float value, float tangent, float variance = 0.0f)
{
    // Tangent is the slope across a whole segment, not per unit of time: a segment that rises from
    // 1 to 4 is straight when both its tangents are 3, however far apart the key times are.
    CurveKeyframe key;
    key.Time = time;
    key.Value = value;
    key.Tangent = tangent;
    key.Variance = variance;
    return key;
}

AttributeCurve Compile(std::initializer_list<CurveKeyframe> keys)
{
    // SetKeyframes takes the engine's own Array, so the braced list is copied over first. The keys
    // must come in rising time order, as nothing here sorts them.
    Array<CurveKeyframe> list(MemoryTag::Container);
    for (const CurveKeyframe& key : keys)
        list.Add(key);
    AttributeCurve curve;
    curve.SetKeyframes(list);
    return curve;
}

// The keyframe spline itself, for comparison with the fitted pieces.
float Spline(const std::vector<CurveKeyframe>& keys, float x)
{
    // Finds the segment that holds x. With keys at 0, 0.25, 0.5, 0.75 and 1 and x = 0.6, i stops
    // at 2, the segment 0.5 to 0.75. The size test keeps i + 1 inside the list for x beyond the
    // last key; at least two keys are needed.
    size_t i = 0;
    while (i + 2 < keys.size() && keys[i + 1].Time < x)
        ++i;
    // s runs from 0 to 1 within the segment. Two keys with the same time would divide by zero
    // here, so callers pass distinct times.
    const float s = (x - keys[i].Time) / (keys[i + 1].Time - keys[i].Time);
    const float s2 = s * s;
    const float s3 = s2 * s;
    // Cubic Hermite blend: at s = 0 only the left value remains and at s = 1 only the right one.
    // The tangents are not multiplied by the segment's length, which matches how the keys state
    // them.
    return (2 * s3 - 3 * s2 + 1) * keys[i].Value + (-2 * s3 + 3 * s2) * keys[i + 1].Value +
           (s3 - 2 * s2 + s) * keys[i].Tangent + (s3 - s2) * keys[i + 1].Tangent;
}

TEST(AttributeCurveTest, ConstantAndStraightCurves)
{
    // A single key and a run of equal keys must both give a flat curve. The tangent of 1 must have
    // no effect, even though it is not zero.
    for (const AttributeCurve& c : {Compile({Key(0.3f, 2.0f, 1.0f, 0.5f)}),
                                    Compile({Key(0.0f, 2.0f, 1.0f, 0.5f), Key(0.5f, 2.0f, 1.0f, 0.5f),
                                             Key(0.9f, 2.0f, 1.0f, 0.5f)})})
    {
        EXPECT_EQ(c.ValueAt(0.0f), 2.0f);
        EXPECT_EQ(c.ValueAt(0.77f), 2.0f);
        EXPECT_EQ(c.VarianceAt(0.5f), 0.5f);
        // Both breakpoints at 1 put the whole range 0..1 into the first piece, because x at a
        // breakpoint still belongs to the lower piece.
        EXPECT_EQ(c.GetBreak1(), 1.0f);
        EXPECT_EQ(c.GetBreak2(), 1.0f);
        // The bounds are the value less and plus its variance: 2 - 0.5 = 1.5 and 2 + 0.5 = 2.5.
        EXPECT_EQ(c.GetLowerBound(), 1.5f);
        EXPECT_EQ(c.GetUpperBound(), 2.5f);
    }
    // Equal tangents equal to the rise: a line over 0..1 whatever the key times.
    const AttributeCurve line = Compile({Key(0.2f, 1.0f, 3.0f), Key(0.7f, 4.0f, 3.0f, 1.0f)});
    EXPECT_EQ(line.ValueAt(0.0f), 1.0f);
    EXPECT_EQ(line.ValueAt(1.0f), 4.0f);
    EXPECT_EQ(line.VarianceAt(1.0f), 1.0f);
    EXPECT_EQ(line.GetBreak1(), 1.0f);
    // The highest point is the end of the line, where the value 4 and the variance 1 add up to 5.
    EXPECT_EQ(line.GetUpperBound(), 5.0f);
    // MakeLinear takes the two end values first and the two end variances second. The five rows
    // hold the coefficients of powers 0 to 4, so equal rows mean the fitted line and the directly
    // built one are the same polynomial.
    const AttributeCurve made = AttributeCurve::MakeLinear({1.0f, 4.0f}, {0.0f, 1.0f});
    for (u32 i = 0; i < 5; ++i)
        EXPECT_TRUE(made.GetValueRow(i) == line.GetValueRow(i));
}

TEST(AttributeCurveTest, BreakpointsFollowTheKeyCount)
{
    // b1 and b2 are expected positions on the curve's own 0..1 range, after the first key has
    // moved to 0 and the last to 1.
    struct Case
    {
        const char* name;
        AttributeCurve curve;
        float b1;
        float b2;
    };
    // Two keys split the range into thirds. With one middle key, that key is a breakpoint and the
    // longer side is halved: a key at 0.8 adds 0.4, a key at 0.3 adds (0.3 + 1) / 2 = 0.65. Four
    // keys use their two inner times. In the last case the three keys near 0.5 count as one;
    // 0.1..0.9 stretches to 0..1, so 0.5 stays 0.5 and the upper half is cut at 0.75.
    const Case cases[] = {
        {"two keys with other tangents", Compile({Key(0.0f, 0.0f, 0.0f), Key(1.0f, 1.0f, 0.0f)}), 0.33333334f,
         0.6666667f},
        {"middle key late", Compile({Key(0.0f, 0.0f, 0.0f), Key(0.8f, 1.0f, 0.0f), Key(1.0f, 0.0f, 0.0f)}), 0.4f,
         0.8f},
        {"middle key early", Compile({Key(0.0f, 0.0f, 0.0f), Key(0.3f, 1.0f, 0.0f), Key(1.0f, 0.0f, 0.0f)}), 0.3f,
         0.65f},
        {"four keys", Compile({Key(0.0f, 0.0f, 0.0f), Key(0.2f, 1.0f, 0.0f), Key(0.6f, 0.0f, 0.0f),
                               Key(1.0f, 1.0f, 0.0f)}),
         0.2f, 0.6f},
        {"near duplicates collapse", Compile({Key(0.1f, 0.0f, 0.0f), Key(0.5f, 1.0f, 0.0f), Key(0.5004f, 9.0f, 0.0f),
                                              Key(0.5008f, 9.0f, 0.0f), Key(0.9f, 0.0f, 0.0f)}),
         0.5f, 0.75f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(c.curve.GetBreak1(), c.b1);
        EXPECT_FLOAT_EQ(c.curve.GetBreak2(), c.b2);
        // x at a breakpoint belongs to the piece below it.
        const float x = c.curve.GetBreak1();
        // The rows are read as one block from the address of row 0, so they must lie next to each
        // other. Row i holds the coefficients of x to the power i, and the x lane belongs to the
        // first piece.
        const vec4* r = &c.curve.GetValueRow(0);
        const float x2 = x * x;
        const float x3 = x2 * x;
        const float x4 = x3 * x;
        const float piece0 = r[0].x + r[1].x * x + r[2].x * x2 + r[3].x * x3 + r[4].x * x4;
        // The comparison is exact, so rounding counts: the powers are built by repeated
        // multiplication and the terms summed from the lowest up. Another order could differ in
        // the last bit.
        EXPECT_EQ(c.curve.ValueAt(x), piece0);
    }
    // The first and last keys move to 0 and 1: the ends hold their values.
    EXPECT_NEAR(cases[4].curve.ValueAt(0.0f), 0.0f, 1e-3f);
    // The dropped near duplicates carry the value 9, so a result close to 1 shows that the first
    // key of the group is the one that was kept.
    EXPECT_NEAR(cases[4].curve.ValueAt(0.5f), 1.0f, 1e-2f);
}

TEST(AttributeCurveTest, RandomSplinesFitClosely)
{
    // The fixed seed repeats the same keys on each run with the same standard library, so a
    // failing trial number can be run again.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int trial = 0; trial < 20; ++trial)
    {
        SCOPED_TRACE(trial);
        // Gives 5 to 10 keys, which is 4 to 9 cubic segments.
        const int n = 5 + trial % 6;
        std::vector<CurveKeyframe> keys;
        Array<CurveKeyframe> list(MemoryTag::Container);
        for (int i = 0; i < n; ++i)
        {
            // The times run evenly from exactly 0 to exactly 1. SetKeyframes therefore has nothing
            // to stretch, and Spline can be asked for the same x as the curve.
            keys.push_back(Key(float(i) / float(n - 1), unit(random), unit(random) - 0.5f));
            list.Add(keys.back());
        }
        AttributeCurve curve;
        curve.SetKeyframes(list);
        // Three quartic pieces over up to nine cubic segments: close, not exact.
        float worst = 0.0f;
        // Both ends are sampled, with 199 points between them.
        for (int i = 0; i <= 200; ++i)
        {
            const float x = float(i) / 200.0f;
            worst = std::max(worst, std::fabs(curve.ValueAt(x) - Spline(keys, x)));
        }
        // The key values lie in 0..1, so the limit is a quarter of that span.
        EXPECT_LT(worst, 0.25f);
    }
}

// Collects the bytes the endian writer would write.
struct ByteWriter
{
    // Set to true, it makes the output big endian.
    bool swap = false;
    std::vector<u8> bytes;
    // WriteBinary accepts this plain struct for its two write methods alone. The low byte goes out
    // first, so swapping the value beforehand gives big endian: 144 is written as 144, 0, 0, 0,
    // and after the swap as 0, 0, 0, 144.
    void WriteU32(u32 value)
    {
        if (swap)
            value = __builtin_bswap32(value);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(u8(value >> (8 * i)));
    }
    void WriteFloat(float value)
    {
        // The float is passed on as its bit pattern, so that the swap reverses its bytes just as
        // it does for an integer.
        u32 bits = 0;
        std::memcpy(&bits, &value, 4);
        WriteU32(bits);
    }
};

TEST(AttributeCurveTest, BinaryFormInBothByteOrders)
{
    const AttributeCurve curve = Compile({Key(0.0f, 0.0f, 0.0f), Key(0.4f, 2.0f, 1.0f), Key(1.0f, 1.0f, 0.0f)});
    ByteWriter little;
    ByteWriter big;
    big.swap = true;
    curve.WriteBinary(little);
    curve.WriteBinary(big);
    // A four-byte word comes first and holds 144, which is the number of bytes after it.
    ASSERT_EQ(little.bytes.size(), 148u);
    ASSERT_EQ(big.bytes.size(), 148u);
    EXPECT_EQ(little.bytes[0], 144);
    EXPECT_EQ(big.bytes[3], 144);
    float b1 = 0.0f;
    // Skips the leading word and three floats: the first breakpoint is the fourth float of the
    // data.
    std::memcpy(&b1, &little.bytes[4 + 12], 4);
    EXPECT_EQ(b1, curve.GetBreak1());
    // Each four-byte word must be the mirror image of its counterpart. A field written as single
    // bytes would break this in one of the two orders.
    for (size_t i = 0; i < 148; i += 4)
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ(little.bytes[i + k], big.bytes[i + 3 - k]);
}

TEST(AttributeCurveTest, TextHoldsRowsAndTimelinesCompile)
{
    // This test has no fixture to register the enumerations for it.
    AttributeModifier::RegisterEnums();
    Lamp lamp;
    lamp.Falloff = Compile({Key(0.0f, 0.0f, 0.0f), Key(0.4f, 2.0f, 1.0f, 0.25f), Key(1.0f, 1.0f, 0.0f)});
    TextOutputDataStream out;
    DataStream::WriteObject(out, lamp);
    const std::string text = out.Finish().CStr();
    // The written form holds the fitted rows and not the keys, so reading it back needs no new
    // fit.
    EXPECT_NE(text.find("Falloff=AttributeCurve{_V=[<"), std::string::npos) << text;
    EXPECT_NE(text.find("];_C=[<"), std::string::npos) << text;
    EXPECT_EQ(text.find("Timeline"), std::string::npos);

    Lamp read;
    // A length of 0 is passed with text that ends in a null character; texts passed through data()
    // give their real size.
    TextInputDataStream in(text.c_str(), 0);
    Attribute::ReadTyped(in, &read, Lamp::GetAttributes());
    // Floats are written with 8 significant digits: equal to about one part in 10^7.
    for (float x = 0.0f; x <= 1.0f; x += 0.125f)
    {
        // The step 0.125 is exact in binary, so x reaches 1.0 itself and nine points are compared.
        EXPECT_NEAR(read.Falloff.ValueAt(x), lamp.Falloff.ValueAt(x), 1e-5f);
        EXPECT_NEAR(read.Falloff.VarianceAt(x), lamp.Falloff.VarianceAt(x), 1e-5f);
    }
    EXPECT_EQ(read.Falloff.GetBreak1(), lamp.Falloff.GetBreak1());

    // An authored timeline, read and compiled, gives the same curve.
    const char* authored = "Lamp{Falloff=AttributeCurve{Timeline=[CurveKeyframe{Time=0;Value=0;Tangent=0;},"
                           "CurveKeyframe{Time=0.4;Value=2;Tangent=1;Variance=0.25;},"
                           "CurveKeyframe{Time=1;Value=1;Tangent=0;}];};}";
    // The same text takes two routes, read straight into a lamp and compiled first and then
    // applied. Both have to run the keyframe fit, and both must match the curve built in code
    // coefficient by coefficient.
    Lamp fromText;
    TextInputDataStream authoredIn(authored, 0);
    Attribute::ReadTyped(authoredIn, &fromText, Lamp::GetAttributes());
    EXPECT_FALSE(authoredIn.HasErrors()) << authoredIn.GetLastMessage();
    TextInputDataStream compileIn(authored, 0);
    CompiledAttributes compiled;
    ASSERT_TRUE(compiled.Compile(compileIn, &typeid(Lamp), Lamp::StaticType())) << compileIn.GetLastMessage();
    Lamp fromCompiled;
    ASSERT_TRUE(compiled.Apply(&fromCompiled, Lamp::StaticType()));
    for (u32 i = 0; i < 5; ++i)
    {
        EXPECT_TRUE(fromText.Falloff.GetValueRow(i) == lamp.Falloff.GetValueRow(i));
        EXPECT_TRUE(fromCompiled.Falloff.GetValueRow(i) == lamp.Falloff.GetValueRow(i));
    }

    const char* notList = "Lamp{Falloff=AttributeCurve{Timeline=CurveKeyframe{};};}";
    TextInputDataStream badIn(notList, 0);
    CompiledAttributes bad;
    // A single keyframe where a list is expected stops the compile, and the reason stays on the
    // stream rather than in the compiled object.
    EXPECT_FALSE(bad.Compile(badIn, &typeid(Lamp), Lamp::StaticType()));
    EXPECT_STREQ(badIn.GetLastMessage(), "expected token '[', got something else");
}

class AttributeModifierTest : public testing::Test
{
protected:
    // Runs before each test of the fixture, so within one process the registrations happen
    // repeatedly and must tolerate that.
    void SetUp() override
    {
        AttributeModifier::RegisterEnums();
        RegisterBlendModesEnum();
        ASSERT_NE(Lamp::StaticType(), nullptr);
    }
    // A bound copy of a fresh modifier of class C configured by `setup`.
    template <class C, class Setup>
    AttributeModifier* Bound(const char* attribute, Setup setup)
    {
        // Creation goes through the type system, as it would for a class named in text. The
        // configured modifier is only a template: it is deleted once Bind has made the copy, and
        // the caller deletes the copy. The result is null when the attribute is missing or of
        // another type.
        C* modifier = static_cast<C*>(C::StaticType()->CreateInstance());
        modifier->AttributeName = Name::Intern(attribute);
        setup(*modifier);
        AttributeModifier* bound = modifier->Bind(Lamp::GetAttributes());
        delete modifier;
        return bound;
    }
};

TEST_F(AttributeModifierTest, ModesCombineWithTheCurrentValue)
{
    struct Case
    {
        const char* name;
        AttributeModifierMode mode;
        float value;
        float scale;
        float weight;
        float start;
        float once;  // after one Apply
        float twice; // after a second
    };
    // Replacing with weight 0.5 halves the distance to the value on each Apply: from 0 towards 4
    // gives 2, then 3. Adding 2 with weight 0.5 goes 10, 11, 12. Multiplying by 3 goes 2, 6, 18,
    // and weight 0 turns the factor into 1. A mode outside the enumeration behaves like replace.
    const Case cases[] = {
        {"replace sets the value", kAMM_Replace, 5.0f, 0.0f, 1.0f, 9.0f, 5.0f, 5.0f},
        {"replace blends by weight", kAMM_Replace, 4.0f, 0.0f, 0.5f, 0.0f, 2.0f, 3.0f},
        {"add by weight accumulates", kAMM_Add, 2.0f, 0.0f, 0.5f, 10.0f, 11.0f, 12.0f},
        {"mul with weight 0 keeps", kAMM_Mul, 3.0f, 0.0f, 0.0f, 2.0f, 2.0f, 2.0f},
        {"mul with weight 1 multiplies", kAMM_Mul, 3.0f, 0.0f, 1.0f, 2.0f, 6.0f, 18.0f},
        {"alpha with no animation keeps", kAMM_Alpha, 7.0f, 5.0f, 1.0f, 2.0f, 2.0f, 2.0f},
        {"unknown mode replaces", AttributeModifierMode(17), 5.0f, 0.0f, 1.0f, 1.0f, 5.0f, 5.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AttributeModifier* bound = Bound<FloatAttributeModifier>("Brightness",
                                                                 [&](FloatAttributeModifier& m)
                                                                 {
                                                                     m.ModifierMode = c.mode;
                                                                     m.Value = c.value;
                                                                     m.Scale = c.scale;
                                                                 });
        ASSERT_NE(bound, nullptr);
        // The weight is set on the bound copy, since that is the object Apply runs on.
        bound->Weight = c.weight;
        Lamp lamp;
        lamp.Brightness = c.start;
        bound->Update(0.1f);
        bound->Apply(&lamp);
        EXPECT_FLOAT_EQ(lamp.Brightness, c.once);
        // No Update comes between the two calls, so a change here comes from the current value
        // alone and not from time.
        bound->Apply(&lamp);
        EXPECT_FLOAT_EQ(lamp.Brightness, c.twice);
        delete bound;
    }
}

TEST_F(AttributeModifierTest, AnimationModesOverTime)
{
    struct Case
    {
        const char* name;
        AttributeAnimationMode mode;
        float rate;
        std::vector<std::pair<float, float>> steps; // (dt, expected animation value)
    };
    // The steps add up, as the time is kept from one Update to the next. The fade-in of length 2
    // sees the times 0.5, 2 and 7 and gives 0.25, 1 and 1. The curve starts over after 3: it sees
    // 0.5, 1, 2.5 and 3.5, where 2.5 stays at the curve's end value 1 and 3.5 wraps to 0.5. The
    // rate sets the loop's length and does not stretch the curve.
    const Case cases[] = {
        {"sine in degrees per second", kAAM_Sin, 90.0f, {{1.0f, 1.0f}, {1.0f, 0.0f}}},
        {"fade in", kAAM_FadeIn, 2.0f, {{0.5f, 0.25f}, {1.5f, 1.0f}, {5.0f, 1.0f}}},
        {"fade out", kAAM_FadeOut, 2.0f, {{0.5f, 0.75f}, {1.5f, 0.0f}}},
        {"fade of zero length completes at once", kAAM_FadeIn, 0.0f, {{0.0f, 0.0f}, {0.1f, 1.0f}}},
        {"curve loops over the rate", kAAM_Curve, 3.0f, {{0.5f, 0.5f}, {0.5f, 1.0f}, {1.5f, 1.0f}, {1.0f, 0.5f}}},
        {"constant", kAAM_Constant, 1.0f, {{1.0f, 0.0f}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AttributeModifier* bound = Bound<FloatAttributeModifier>("Brightness",
                                                                 [&](FloatAttributeModifier& m)
                                                                 {
                                                                     m.AnimationMode = c.mode;
                                                                     m.Rate = c.rate;
                                                                     m.Scale = 1.0f;
                                                                     m.ModifierMode = kAMM_Add;
                                                                     m.Curve = AttributeCurve::MakeLinear(
                                                                         {0.0f, 1.0f}, {0.0f, 0.0f});
                                                                 });
        ASSERT_NE(bound, nullptr);
        for (const auto& [dt, expected] : c.steps)
        {
            bound->Update(dt);
            // A new lamp for each step starts Brightness at 0; a shared one would sum up the
            // values of earlier steps.
            Lamp lamp;
            bound->Apply(&lamp); // Value 0, Scale 1, add: the animation value itself
            EXPECT_NEAR(lamp.Brightness, expected, 1e-5f) << "after dt " << dt;
        }
        delete bound;
    }
    // Flicker follows the shared noise: 0 at whole steps, bounded between.
    AttributeModifier* flicker = Bound<FloatAttributeModifier>("Brightness",
                                                               [](FloatAttributeModifier& m)
                                                               {
                                                                   m.AnimationMode = kAAM_Flicker;
                                                                   m.Scale = 1.0f;
                                                                   m.ModifierMode = kAMM_Add;
                                                               });
    flicker->Update(2.0f);
    Lamp lamp;
    flicker->Apply(&lamp);
    EXPECT_EQ(lamp.Brightness, 0.0f);
    delete flicker;
}

TEST_F(AttributeModifierTest, BindingNeedsTheExactValueType)
{
    // Bind converts nothing: a wider vector, an unknown name and a vector in place of a float each
    // give null.
    EXPECT_EQ(Bound<Vec3AttributeModifier>("Glow", [](auto&) {}), nullptr); // a vec4 attribute
    EXPECT_EQ(Bound<FloatAttributeModifier>("Nothing", [](auto&) {}), nullptr);
    EXPECT_EQ(Bound<FloatAttributeModifier>("Tint", [](auto&) {}), nullptr);

    AttributeModifier* tint = Bound<Vec3AttributeModifier>("Tint",
                                                           [](Vec3AttributeModifier& m)
                                                           {
                                                               m.Value = {1.0f, 2.0f, 3.0f};
                                                               m.ModifierMode = kAMM_Add;
                                                           });
    ASSERT_NE(tint, nullptr);
    Lamp lamp;
    lamp.Tint = {1.0f, 1.0f, 1.0f};
    tint->Apply(&lamp);
    // Apply works without an earlier Update: 1 + 1, 1 + 2 and 1 + 3.
    EXPECT_TRUE(lamp.Tint == vec3(2.0f, 3.0f, 4.0f));
    // A bound copy of a registered value class answers the base type.
    EXPECT_EQ(tint->GetType(), AttributeModifier::StaticType());
    delete tint;
}

TEST_F(AttributeModifierTest, SwitchesAndValueKinds)
{
    Lamp lamp;
    AttributeModifier* name = Bound<NameAttributeModifier>("Style", [](NameAttributeModifier& m)
                                                           { m.Value = Name::Intern("bright"); });
    AttributeModifier* label =
        Bound<StringAttributeModifier>("Label", [](StringAttributeModifier& m) { m.Value.Assign("lit"); });
    AttributeModifier* on = Bound<BoolAttributeModifier>("On", [](BoolAttributeModifier& m) { m.Value = true; });
    AttributeModifier* image = Bound<TextureAttributeModifier>(
        "Image", [](TextureAttributeModifier& m) { m.Value = RsRef<Texture>(RsHandle::FromRow(5)); });
    AttributeModifier* blend =
        Bound<BlendModesAttributeModifier>("Blend", [](BlendModesAttributeModifier& m) { m.Value = kBLEND_Min; });
    AttributeModifier* brightness =
        Bound<FloatAttributeModifier>("Brightness", [](FloatAttributeModifier& m) { m.Value = 5.0f; });
    for (AttributeModifier* m : {name, label, on, image, blend, brightness})
    {
        ASSERT_NE(m, nullptr);
        // Switched off before the first Update, so neither time nor values should move for the
        // kinds that honour the switch.
        m->Enabled = false;
        m->Update(1.0f);
        m->Apply(&lamp);
    }
    // Disabled: only textures and blend modes still write.
    EXPECT_TRUE(lamp.Style.IsEmpty());
    EXPECT_TRUE(lamp.Label.IsEmpty());
    EXPECT_FALSE(lamp.On);
    // Update(1.0f) ran on this modifier too: a disabled one does not gather time, so it will not
    // jump ahead when enabled again.
    EXPECT_EQ(brightness->ElapsedTime, 0.0f);
    EXPECT_EQ(lamp.Brightness, 0.0f);
    // The handle is only a row number here; no texture has to exist behind it.
    EXPECT_EQ(lamp.Image.GetRow(), 5u);
    EXPECT_EQ(lamp.Blend, kBLEND_Min);
    // Unlike the tint modifier above, bound copies of these two kinds answer their own class.
    EXPECT_EQ(image->GetType(), TextureAttributeModifier::StaticType());
    EXPECT_EQ(blend->GetType(), BlendModesAttributeModifier::StaticType());
    for (AttributeModifier* m : {name, label, on})
    {
        m->Enabled = true;
        m->Apply(&lamp);
    }
    EXPECT_EQ(lamp.Style, Name::Intern("bright"));
    EXPECT_STREQ(lamp.Label.CStr(), "lit");
    EXPECT_TRUE(lamp.On);
    for (AttributeModifier* m : {name, label, on, image, blend, brightness})
        delete m;
}

TEST_F(AttributeModifierTest, ModifiersReadFromTextAsTemplates)
{
    const char* text = "Vec2AttributeModifier{AttributeName=Tint;ModifierMode=kAMM_Mul;AnimationMode=kAAM_FadeIn;"
                       "Rate=4;Value=<1,2>;Scale=<0.5,0.5>;}";
    // Only reading is tested here, so it does not matter that a vec2 modifier names Tint, which is
    // a vec3: the types are compared in Bind, not when the text is read.
    TextInputDataStream in(text, 0);
    RTTIObject* read = nullptr;
    ASSERT_TRUE(RTTIObject::CreateFromStream(in, read));
    EXPECT_FALSE(in.HasErrors()) << in.GetLastMessage();
    auto* modifier = DynamicCast<Vec2AttributeModifier>(read);
    ASSERT_NE(modifier, nullptr);
    EXPECT_EQ(modifier->ModifierMode, kAMM_Mul);
    EXPECT_EQ(modifier->AnimationMode, kAAM_FadeIn);
    EXPECT_EQ(modifier->Rate, 4.0f);
    EXPECT_TRUE(modifier->Scale == vec2(0.5f, 0.5f));
    // A template is bound to nothing: applying it writes nothing.
    Lamp lamp;
    modifier->Apply(&lamp);
    EXPECT_TRUE(lamp.Tint == vec3());
    TextOutputDataStream out;
    DataStream::WriteObject(out, *modifier);
    // The text set no curve, yet one is written, in its fitted form.
    EXPECT_NE(std::string(out.Finish().CStr()).find("Curve=AttributeCurve{_V="), std::string::npos);
    delete read;
    // The bool modifier has no Scale attribute.
    EXPECT_EQ(BoolAttributeModifier::StaticType()->FindAttribute(Name::Intern("Scale")), nullptr);
    EXPECT_NE(FloatAttributeModifier::StaticType()->FindAttribute(Name::Intern("Scale")), nullptr);
}
} // namespace
