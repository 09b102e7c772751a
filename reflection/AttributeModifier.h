#pragma once

#include "reflection/AttributeCurve.h"
#include "reflection/GraphicsTypes.h"

enum AttributeModifierMode : s32
{
    kAMM_Replace = 0,
    kAMM_Add = 1,
    kAMM_Mul = 2,
    kAMM_Alpha = 3,
};

enum AttributeAnimationMode : s32
{
    kAAM_Constant = 0,
    kAAM_Sin = 1,
    kAAM_Flicker = 2,
    kAAM_Curve = 3,
    kAAM_FadeIn = 4,
    kAAM_FadeOut = 5,
};

// Drives one named attribute of reflected objects over time, without knowing their class. The
// modifier read from data is a template that names the attribute; Bind against a class's attribute
// list makes a bound copy (owned by the caller) that Update advances and Apply writes into objects
// of that class. Weight and Enabled are not attributes: owners set them.
class AttributeModifier : public RTTIObject
{
    QUILL_RTTI(AttributeModifier)
public:
    // Enters both enumerations into the registry, builds the shared flicker noise and registers
    // the modifier classes; once.
    static void RegisterEnums();

    virtual void Update(float dt) = 0;
    // The object as its Object part, of the class the modifier was bound with.
    virtual void Apply(Object* object) = 0;
    // A new bound copy, or null when the list has no attribute of that name and exact value type.
    virtual AttributeModifier* Bind(const AttributeArray& attributes) const = 0;

    Name AttributeName;
    AttributeModifierMode ModifierMode = kAMM_Replace;
    AttributeAnimationMode AnimationMode = kAAM_Constant;
    AttributeCurve Curve;
    float ElapsedTime = 0.0f;
    float Rate = 1.0f;
    float Weight = 1.0f;
    bool Enabled = true;

    static void DeclareAttributes(AttributeArray& list);

protected:
    AttributeModifier() = default;
    // Copies the modifier's own fields; the copy has no type override and no script wrapper.
    AttributeModifier(const AttributeModifier& other);

    // Advances the time by the animation mode and answers the new animation value.
    float Animate(float dt);
};

// The value-typed part of every modifier. Not a registered class: a bound copy of a float or
// vector modifier is one of these and answers the AttributeModifier type.
template <class T>
class TypedAttributeModifier : public AttributeModifier
{
public:
    static constexpr bool kAnimated = std::is_same_v<T, float> || std::is_same_v<T, vec2> ||
                                      std::is_same_v<T, vec3> || std::is_same_v<T, vec4>;
    // Texture and blend-mode values are written even while the modifier is disabled.
    static constexpr bool kIgnoresEnabled = std::is_same_v<T, RsRef<Texture>> || std::is_same_v<T, BlendModes>;

    TypedAttributeModifier() = default;
    TypedAttributeModifier(const TypedAttributeModifier& other) = default;

    void Update(float dt) override;
    void Apply(Object* object) override;
    AttributeModifier* Bind(const AttributeArray& attributes) const override;

    T Value{};
    T Scale{};
    float AnimationValue = 0.0f;
    const Attribute* TargetAttribute = nullptr;
};

#define QUILL_ATTRIBUTE_MODIFIER(Class, T)                                                                             \
    class Class final : public TypedAttributeModifier<T>                                                               \
    {                                                                                                                  \
        QUILL_RTTI(Class)                                                                                              \
    public:                                                                                                            \
        Class() = default;                                                                                             \
        explicit Class(const TypedAttributeModifier<T>& other) : TypedAttributeModifier<T>(other) {}                   \
        static void DeclareAttributes(AttributeArray& list);                                                           \
    };

QUILL_ATTRIBUTE_MODIFIER(FloatAttributeModifier, float)
QUILL_ATTRIBUTE_MODIFIER(Vec2AttributeModifier, vec2)
QUILL_ATTRIBUTE_MODIFIER(Vec3AttributeModifier, vec3)
QUILL_ATTRIBUTE_MODIFIER(Vec4AttributeModifier, vec4)
QUILL_ATTRIBUTE_MODIFIER(NameAttributeModifier, Name)
QUILL_ATTRIBUTE_MODIFIER(StringAttributeModifier, String)
QUILL_ATTRIBUTE_MODIFIER(BoolAttributeModifier, bool)
QUILL_ATTRIBUTE_MODIFIER(TextureAttributeModifier, RsRef<Texture>)
QUILL_ATTRIBUTE_MODIFIER(BlendModesAttributeModifier, BlendModes)

#undef QUILL_ATTRIBUTE_MODIFIER
