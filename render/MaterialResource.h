#pragma once

// The "Material" resource type: a material file is the text of the material's attributes
// ("Material{ShaderName=...;DiffuseTexture=@...;...}"). Reading goes through the attributes'
// setters, so the derived state is that of a material built in code.
namespace MaterialResource
{
// Binds the type to its manager (start-up, before the resource system starts).
void RegisterResourceType();
} // namespace MaterialResource
