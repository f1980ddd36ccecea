#version 330
// crt-soft: a soft picture tube, in one pass drawn at the window's size.
//
// - Scanlines: on a tube each line of the picture is a beam's trace with a dark gap
//   below it. Here every line of the game's picture is lit most at a quarter of its
//   height and falls off as a bell (SCANLINE_WIDTH, in lines) towards the gap; the rows
//   of the window in the gap are darkened by SCANLINE_STRENGTH (0 none, 1 black). With a
//   whole number of window rows per line the rows alternate: at twice the size, one
//   bright row and one dark row per line.
// - Aperture mask: the window's columns in threes, each letting one primary through whole
//   and the other two less by MASK_STRENGTH.
// - Softness: the two nearest pixels of a line blend across their edge, SOFTNESS wide
//   (0 sharp pixels, 1 a linear blend). Lines are never blended into each other.
// - BRIGHTNESS gives back the light the gaps and the mask take away.
// Light is blended as light: the picture's values are taken to the power 2.2 first and
// back at the end.
#pragma parameter SCANLINE_STRENGTH "Scanline strength" 0.55 0.0 1.0 0.05
#pragma parameter SCANLINE_WIDTH "Beam height (lines)" 0.28 0.10 0.60 0.02
#pragma parameter MASK_STRENGTH "Aperture mask strength" 0.12 0.0 0.5 0.01
#pragma parameter SOFTNESS "Horizontal softness" 0.5 0.0 1.0 0.05
#pragma parameter BRIGHTNESS "Brightness" 1.15 0.5 2.0 0.05

#if defined(VERTEX)
in vec4 VertexCoord;
in vec4 TexCoord;
out vec2 vTex;
uniform mat4 MVPMatrix;
void main() {
  gl_Position = MVPMatrix * VertexCoord;
  vTex = TexCoord.xy;
}
#elif defined(FRAGMENT)
in vec2 vTex;
out vec4 FragColor;
uniform sampler2D Texture;
uniform vec2 TextureSize;
#ifdef PARAMETER_UNIFORM
uniform float SCANLINE_STRENGTH;
uniform float SCANLINE_WIDTH;
uniform float MASK_STRENGTH;
uniform float SOFTNESS;
uniform float BRIGHTNESS;
#else
#define SCANLINE_STRENGTH 0.55
#define SCANLINE_WIDTH 0.28
#define MASK_STRENGTH 0.12
#define SOFTNESS 0.5
#define BRIGHTNESS 1.15
#endif

// One pixel of the picture as light; pixels beyond the edge repeat the edge.
vec3 pixel_light(int x, int y) {
  ivec2 last = ivec2(TextureSize) - ivec2(1);
  vec3 c = texelFetch(Texture, clamp(ivec2(x, y), ivec2(0), last), 0).rgb;
  return pow(c, vec3(2.2));
}

void main() {
  // Where this window pixel lies on the picture, in picture pixels from its top-left
  // corner (the texture's first row is the picture's top row).
  vec2 at = vTex * TextureSize;
  int line = int(floor(at.y));

  // The line's two nearest pixels, blended across their edge.
  float x = at.x - 0.5;
  float left = floor(x);
  float f = x - left;
  float w = SOFTNESS > 0.001 ? clamp((f - 0.5) / SOFTNESS + 0.5, 0.0, 1.0) : step(0.5, f);
  vec3 c = mix(pixel_light(int(left), line), pixel_light(int(left) + 1, line), w);

  // The beam: brightest a quarter of a line below the line's top, a bell towards the gap.
  float d = abs(fract(at.y) - 0.25);
  d = min(d, 1.0 - d);
  float beam = exp(-0.5 * (d / SCANLINE_WIDTH) * (d / SCANLINE_WIDTH));
  c *= mix(1.0, beam, SCANLINE_STRENGTH);

  // The aperture mask over the window's columns.
  vec3 mask = vec3(1.0 - MASK_STRENGTH);
  mask[int(mod(gl_FragCoord.x, 3.0))] = 1.0;
  c *= mask * BRIGHTNESS;

  FragColor = vec4(pow(clamp(c, 0.0, 1.0), vec3(1.0 / 2.2)), 1.0);
}
#endif
