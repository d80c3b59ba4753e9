/*
 * Holds the GLSL text for the stage's programs as one shared preamble plus separate vertex and
 * fragment stages. The preamble carries the #version line, the uniforms and the helper functions.
 * The stages have no #version of their own, and the vertex stages call those helpers, so the
 * preamble must come before a stage's text. The mesh and skin stages hand vDiffuse and vTexcoord
 * to kMeshPixel, the coloured ones hand vColour to kColourPixel, and the textured quad hands
 * vTexcoord to kQuadPixel.
 */
#pragma once

// The GLSL sources of the stage engine's techniques (OpenGL 3.3 core). Matrices arrive
// row-major and are used as column-major, which is the row-vector product the engine's
// maths writes (v x M); depth leaves the projections as 0..1 and is moved to -1..1 here.
namespace StageShaders {

inline constexpr const char* kCommon = R"(#version 330 core
struct Light { vec3 Dir; vec4 Diffuse; vec4 Ambient; vec4 Specular; float SpecularPower; };
struct Material { vec4 Diffuse; vec4 Ambient; vec4 Specular; vec4 Emissive; float SpecularPower; };
uniform mat4 g_mWorld;
uniform mat4 g_mView;
uniform mat4 g_mProj;
uniform mat4 g_mWorldView;
uniform mat4 g_mViewProj;
uniform mat4 g_mWorldViewProj;
uniform mat4 g_mWorldArray[26];
uniform int g_CurNumBones;
uniform Light g_Light1;
uniform Light g_Light2;
uniform Light g_Light3;
uniform Light g_SpecLight1;
uniform Light g_SpecLight2;
uniform Material g_Material;
uniform vec2 g_ScreenSize;
vec4 DepthToGL(vec4 p) { return vec4(p.x, p.y, p.z * 2.0 - p.w, p.w); }
// Pixel positions (x right, y down, centres on whole numbers) to clip space.
vec4 PixelToClip(vec3 p) {
  return vec4((p.x + 0.5) / g_ScreenSize.x * 2.0 - 1.0, 1.0 - (p.y + 0.5) / g_ScreenSize.y * 2.0, p.z * 2.0 - 1.0, 1.0);
}
float Lambert(vec3 n, Light l) { return max(0.0, dot(n, l.Dir)); }
// The material's diffuse under the three lights plus the first light's ambient, opaque.
vec4 LitDiffuse(vec3 n) {
  vec3 sum = g_Light1.Diffuse.rgb * Lambert(n, g_Light1) + g_Light2.Diffuse.rgb * Lambert(n, g_Light2) +
             g_Light3.Diffuse.rgb * Lambert(n, g_Light3);
  return vec4(g_Material.Diffuse.rgb * sum + g_Light1.Ambient.rgb, 1.0);
}
)";

// Attribute locations shared by every technique.
enum Attribute { kPosition = 0, kNormal = 1, kColour = 2, kTexcoord0 = 3, kTexcoord1 = 4, kWeights = 5, kIndices = 6 };

// Lighting is worked out per vertex and interpolated. The normal goes through the world matrix's
// 3x3 part, which leaves out translation, and is normalised again so that a uniform scale does not
// change the brightness.
inline constexpr const char* kMeshVertex = R"(
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 3) in vec2 inTexcoord;
out vec4 vDiffuse;
out vec2 vTexcoord;
void main() {
  gl_Position = DepthToGL(g_mWorldViewProj * vec4(inPosition, 1.0));
  vDiffuse = LitDiffuse(normalize(mat3(g_mWorld) * inNormal));
  vTexcoord = inTexcoord;
}
)";

// Unlike LitDiffuse, which forces alpha to 1, this passes the material's own alpha on to the pixel
// stage.
inline constexpr const char* kMeshNoLightVertex = R"(
layout(location = 0) in vec3 inPosition;
layout(location = 3) in vec2 inTexcoord;
out vec4 vDiffuse;
out vec2 vTexcoord;
void main() {
  gl_Position = DepthToGL(g_mWorldViewProj * vec4(inPosition, 1.0));
  vDiffuse = g_Material.Diffuse;
  vTexcoord = inTexcoord;
}
)";

// The texture multiplies the colour, so a white texture leaves vDiffuse as it is.
inline constexpr const char* kMeshPixel = R"(
uniform sampler2D g_txMesh;
in vec4 vDiffuse;
in vec2 vTexcoord;
out vec4 outColour;
void main() { outColour = texture(g_txMesh, vTexcoord) * vDiffuse; }
)";

// The three lights give their directions, but the first light's diffuse colour is used for all of
// them. With a diffuse of 0.4 and Lambert terms of 1, 0.5 and 0.5, the vertex colour is scaled by
// 0.4 * 2 * 0.5 = 0.4. Ambient is added after that, so even a black vertex shows it.
inline constexpr const char* kColorVertVertex = R"(
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec4 inColour;
out vec4 vColour;
void main() {
  gl_Position = DepthToGL(g_mWorldViewProj * vec4(inPosition, 1.0));
  vec3 n = normalize(mat3(g_mWorld) * inNormal);
  vec3 sum = g_Light1.Diffuse.rgb * (Lambert(n, g_Light1) + Lambert(n, g_Light2) + Lambert(n, g_Light3));
  vColour = vec4(inColour.rgb * sum * 0.5 + g_Light1.Ambient.rgb, inColour.a);
}
)";

inline constexpr const char* kColorVertNoLightVertex = R"(
layout(location = 0) in vec3 inPosition;
layout(location = 2) in vec4 inColour;
out vec4 vColour;
void main() {
  gl_Position = DepthToGL(g_mWorldViewProj * vec4(inPosition, 1.0));
  vColour = inColour;
}
)";

inline constexpr const char* kColourPixel = R"(
in vec4 vColour;
out vec4 outColour;
void main() { outColour = vColour; }
)";

// The last bone takes whatever weight is left, so the weights used sum to 1: with two bones and a
// first weight of 0.7 the second counts 0.3, whatever the vertex stores for it. The palette
// matrices must lead straight to world space, because only g_mViewProj follows and g_mWorld is not
// applied. The index is rounded and clamped to stay inside the array.
inline constexpr const char* kSkinVertex = R"(
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 3) in vec2 inTexcoord;
layout(location = 5) in vec4 inWeights;
layout(location = 6) in vec4 inIndices;
out vec4 vDiffuse;
out vec2 vTexcoord;
void main() {
  int bones = clamp(g_CurNumBones, 1, 4);
  vec3 p = vec3(0.0);
  vec3 n = vec3(0.0);
  float last = 1.0;
  for (int b = 0; b < bones; ++b) {
    float w = (b == bones - 1) ? last : inWeights[b];
    last -= w;
    mat4 m = g_mWorldArray[clamp(int(inIndices[b] + 0.5), 0, 25)];
    p += (m * vec4(inPosition, 1.0)).xyz * w;
    n += (mat3(m) * inNormal) * w;
  }
  gl_Position = DepthToGL(g_mViewProj * vec4(p, 1.0));
  vDiffuse = LitDiffuse(normalize(n));
  vTexcoord = inTexcoord;
}
)";

// The position's w is not used, as PixelToClip writes w = 1, and the layout's second texcoord is
// not read.
inline constexpr const char* kQuadVertex = R"(
layout(location = 0) in vec4 inPosition;
layout(location = 3) in vec2 inTexcoord;
out vec2 vTexcoord;
void main() {
  gl_Position = PixelToClip(inPosition.xyz);
  vTexcoord = inTexcoord;
}
)";

inline constexpr const char* kQuadPixel = R"(
uniform sampler2D g_txQuad;
in vec2 vTexcoord;
out vec4 outColour;
void main() { outColour = texture(g_txQuad, vTexcoord); }
)";

inline constexpr const char* kColorQuadVertex = R"(
layout(location = 0) in vec3 inPosition;
layout(location = 2) in vec4 inColour;
out vec4 vColour;
void main() {
  gl_Position = PixelToClip(inPosition);
  vColour = inColour;
}
)";

}  // namespace StageShaders
