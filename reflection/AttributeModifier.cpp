#include "reflection/AttributeModifier.h"

#include "core/Enum.h"
#include "core/GradientNoise.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
const GradientNoise& SharedNoise()
{
    static GradientNoise s_noise(MemoryTag::Attribute);
    return s_noise;
}

// Float and vectors combine component by component; A is one float for all components.
template <class T>
T Combine(AttributeModifierMode mode, const T& current, const T& value, const T& scale, float a, float w)
{
    constexpr u32 n = u32(sizeof(T) / sizeof(float));
    float c[n];
    float v[n];
    float s[n];
    float r[n];
    std::memcpy(c, &current, sizeof c);
    std::memcpy(v, &value, sizeof v);
    std::memcpy(s, &scale, sizeof s);
    for (u32 i = 0; i < n; ++i)
    {
        const float e = v[i] + a * s[i];
        switch (mode)
        {
        case kAMM_Add:
            r[i] = c[i] + e * w;
            break;
        case kAMM_Mul:
            r[i] = c[i] * (e * w + (1.0f - w));
            break;
        case kAMM_Alpha:
        {
            const float t = a * w;
            r[i] = v[i] * t + c[i] * (1.0f - t);
            break;
        }
        default:
            r[i] = e * w + c[i] * (1.0f - w);
            break;
        }
    }
    T result;
    std::memcpy(static_cast<void*>(&result), r, sizeof r);
    return result;
}

template <class C, class T>
void DeclareTyped(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<T>("Value", false, QUILL_MEMBER_POSITION(C, Value)));
    if constexpr (TypedAttributeModifier<T>::kAnimated)
        list.Add(new ReferenceAttribute<T>("Scale", false, QUILL_MEMBER_POSITION(C, Scale)));
}
} // namespace

void AttributeModifier::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Name>("AttributeName", false,
                                          QUILL_MEMBER_POSITION(AttributeModifier, AttributeName)));
    list.Add(new ReferenceAttribute<AttributeModifierMode>("ModifierMode", false,
                                                           QUILL_MEMBER_POSITION(AttributeModifier, ModifierMode)));
    list.Add(new ReferenceAttribute<AttributeAnimationMode>("AnimationMode", false,
                                                            QUILL_MEMBER_POSITION(AttributeModifier, AnimationMode)));
    list.Add(new ReferenceAttribute<AttributeCurve>("Curve", false, QUILL_MEMBER_POSITION(AttributeModifier, Curve)));
    list.Add(new ReferenceAttribute<float>("Rate", false, QUILL_MEMBER_POSITION(AttributeModifier, Rate)));
}
QUILL_RTTI_DEFINE(AttributeModifier, RTTIObject, MemoryTag::Object, nullptr, &AttributeModifier::DeclareAttributes,
                  nullptr)

#define QUILL_ATTRIBUTE_MODIFIER_DEFINE(Class, T)                                                                      \
    void Class::DeclareAttributes(AttributeArray& list) { DeclareTyped<Class, T>(list); }                              \
    QUILL_RTTI_DEFINE(Class, AttributeModifier, MemoryTag::Object, RTTICreate<Class>, &Class::DeclareAttributes,      \
                      nullptr)

QUILL_ATTRIBUTE_MODIFIER_DEFINE(FloatAttributeModifier, float)
QUILL_ATTRIBUTE_MODIFIER_DEFINE(Vec2AttributeModifier, vec2)
QUILL_ATTRIBUTE_MODIFIER_DEFINE(Vec3AttributeModifier, vec3)
QUILL_ATTRIBUTE_MODIFIER_DEFINE(Vec4AttributeModifier, vec4)
QUILL_ATTRIBUTE_MODIFIER_DEFINE(NameAttributeModifier, Name)
QUILL_ATTRIBUTE_MODIFIER_DEFINE(StringAttributeModifier, String)
QUILL_ATTRIBUTE_MODIFIER_DEFINE(BoolAttributeModifier, bool)
QUILL_ATTRIBUTE_MODIFIER_DEFINE(TextureAttributeModifier, RsRef<Texture>)
QUILL_ATTRIBUTE_MODIFIER_DEFINE(BlendModesAttributeModifier, BlendModes)

void AttributeModifier::RegisterEnums()
{
    static const bool s_registered = []()
    {
        Enum::AddValue(typeid(AttributeModifierMode), "kAMM_Replace", kAMM_Replace);
        Enum::AddValue(typeid(AttributeModifierMode), "kAMM_Add", kAMM_Add);
        Enum::AddValue(typeid(AttributeModifierMode), "kAMM_Mul", kAMM_Mul);
        Enum::AddValue(typeid(AttributeModifierMode), "kAMM_Alpha", kAMM_Alpha);
        Enum::AddValue(typeid(AttributeAnimationMode), "kAAM_Constant", kAAM_Constant);
        Enum::AddValue(typeid(AttributeAnimationMode), "kAAM_Sin", kAAM_Sin);
        Enum::AddValue(typeid(AttributeAnimationMode), "kAAM_Flicker", kAAM_Flicker);
        Enum::AddValue(typeid(AttributeAnimationMode), "kAAM_Curve", kAAM_Curve);
        Enum::AddValue(typeid(AttributeAnimationMode), "kAAM_FadeIn", kAAM_FadeIn);
        Enum::AddValue(typeid(AttributeAnimationMode), "kAAM_FadeOut", kAAM_FadeOut);
        SharedNoise();
        // Data names the registered classes: their types must exist before anything is read.
        for (const RTTIType* type :
             {FloatAttributeModifier::StaticType(), Vec2AttributeModifier::StaticType(),
              Vec3AttributeModifier::StaticType(), Vec4AttributeModifier::StaticType(),
              NameAttributeModifier::StaticType(), StringAttributeModifier::StaticType(),
              BoolAttributeModifier::StaticType(), TextureAttributeModifier::StaticType(),
              BlendModesAttributeModifier::StaticType()})
            (void)type;
        return true;
    }();
    (void)s_registered;
}

AttributeModifier::AttributeModifier(const AttributeModifier& other)
    : RTTIObject(), AttributeName(other.AttributeName), ModifierMode(other.ModifierMode),
      AnimationMode(other.AnimationMode), Curve(other.Curve), ElapsedTime(other.ElapsedTime), Rate(other.Rate),
      Weight(other.Weight), Enabled(other.Enabled)
{
}

float AttributeModifier::Animate(float dt)
{
    switch (AnimationMode)
    {
    case kAAM_Sin:
        ElapsedTime += dt * Rate;
        return std::sin(ElapsedTime * 0.017453292f);
    case kAAM_Flicker:
        ElapsedTime += dt * Rate;
        return SharedNoise().Noise1D(ElapsedTime);
    case kAAM_Curve:
    {
        ElapsedTime += dt;
        float x = std::fmod(ElapsedTime, Rate);
        if (!(x > 0.0f))
            x = 0.0f;
        if (!(x < 1.0f))
            x = 1.0f;
        return Curve.ValueAt(x) + Curve.VarianceAt(x);
    }
    case kAAM_FadeIn:
    case kAAM_FadeOut:
    {
        ElapsedTime += dt;
        // 0 / 0 is not a number: the comparisons below send it to 0, and x / 0 to 1.
        const float ratio = ElapsedTime / Rate;
        const float t = ratio > 0.0f ? (ratio < 1.0f ? ratio : 1.0f) : 0.0f;
        return AnimationMode == kAAM_FadeIn ? t : 1.0f - t;
    }
    default:
        return 0.0f;
    }
}

template <class T>
void TypedAttributeModifier<T>::Update(float dt)
{
    if constexpr (kAnimated)
    {
        if (Enabled)
            AnimationValue = Animate(dt);
    }
}

template <class T>
void TypedAttributeModifier<T>::Apply(Object* object)
{
    if (TargetAttribute == nullptr || (!Enabled && !kIgnoresEnabled))
        return;
    const TypedAttribute<T>* target = static_cast<const TypedAttribute<T>*>(TargetAttribute);
    if constexpr (kAnimated)
        target->SetValue(object, Combine(ModifierMode, target->GetValue(object), Value, Scale, AnimationValue, Weight));
    else
        target->SetValue(object, Value);
}

template <class T>
AttributeModifier* TypedAttributeModifier<T>::Bind(const AttributeArray& attributes) const
{
    const Attribute* found = Attribute::FindInList(AttributeName, attributes);
    if (found == nullptr || found->GetValueType() != typeid(T))
        return nullptr;
    TypedAttributeModifier<T>* copy = nullptr;
    if constexpr (std::is_same_v<T, RsRef<Texture>> || std::is_same_v<T, BlendModes>)
    {
        using Registered = std::conditional_t<std::is_same_v<T, BlendModes>, BlendModesAttributeModifier,
                                              TextureAttributeModifier>;
        void* block = Memory::AllocAligned(sizeof(Registered), 16, MemoryTag::Attribute);
        if (block == nullptr)
            return nullptr;
        copy = new (block) Registered(*this);
        copy->SetTypeOverride(Registered::StaticType());
    }
    else
    {
        void* block = Memory::AllocAligned(sizeof(TypedAttributeModifier<T>), 16, MemoryTag::Attribute);
        if (block == nullptr)
            return nullptr;
        copy = new (block) TypedAttributeModifier<T>(*this);
    }
    copy->TargetAttribute = found;
    return copy;
}

template class TypedAttributeModifier<float>;
template class TypedAttributeModifier<vec2>;
template class TypedAttributeModifier<vec3>;
template class TypedAttributeModifier<vec4>;
template class TypedAttributeModifier<Name>;
template class TypedAttributeModifier<String>;
template class TypedAttributeModifier<bool>;
template class TypedAttributeModifier<RsRef<Texture>>;
template class TypedAttributeModifier<BlendModes>;
