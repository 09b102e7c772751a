#pragma once

// The "Material" resource type in its least text form: "Material{ShaderName=...;
// DiffuseTexture=...;DiffuseColor=<r,g,b>;Transparency=...;}". Reading builds a Material through its
// setters, so the derived state is that of a material built in code.
namespace MaterialResource
{
// Binds the type to its manager (start-up, before the resource system starts).
void RegisterResourceType();
} // namespace MaterialResource
