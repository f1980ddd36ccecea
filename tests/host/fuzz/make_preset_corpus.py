#!/usr/bin/env python3
"""Writes the shader preset fuzz target's seeds into corpus_preset/ beside this script,
each a preset with the files it names in the target's input form (the first file, then a
line "@@file NAME" before each further one):
- the shipped assets/shaders/crt-soft.glslp with its crt-soft.glsl, alone and in the
  assets/shaders/ folders it ships in;
- crt-soft.glsl alone, a single-file preset;
- the test fixtures' two-pass preset (a lookup image, a parameter over the pragma's
  range, an include) and its previous-picture pass;
- two presets of three passes in the common layout, the shaders in a folder of their own:
  one reading Orig, Pass1 and PassPrev2 with float, sRGB and mipmapped passes at source,
  viewport and absolute scales, one reading Prev to Prev6 with a frame-count modulus and
  a repeated wrap.
Deterministic: running it again writes the same bytes. The seeds the fuzzer found later
sit beside these under their content hashes.

usage: make_preset_corpus.py
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
FIXTURES = os.path.join(ROOT, "tests", "host", "fixtures", "shaders")
ASSETS = os.path.join(ROOT, "assets", "shaders")
OUT = os.path.join(HERE, "corpus_preset")


def read(*parts):
    with open(os.path.join(*parts), "rb") as f:
        return f.read()


def seed(files):
    """files: (name, bytes) pairs, the preset first."""
    out = b""
    for i, (name, data) in enumerate(files):
        if i:
            if not out.endswith(b"\n"):
                out += b"\n"
            out += b"@@file " + name.encode() + b"\n"
        elif name != "p.glslp":
            out += b"@@file " + name.encode() + b"\n"
        out += data
    return out


VERTEX = b"""#if defined(VERTEX)
in vec4 VertexCoord;
in vec4 TexCoord;
out vec2 vTex;
uniform mat4 MVPMatrix;
void main() {
  gl_Position = MVPMatrix * VertexCoord;
  vTex = TexCoord.xy;
}
#endif
"""

BLUR = b"""#version 330
#pragma parameter BLUR "Blur width" 1.0 0.0 4.0 0.25
#include "common/vertex.inc"
#if defined(FRAGMENT)
in vec2 vTex;
out vec4 FragColor;
uniform sampler2D Texture;
uniform vec2 TextureSize;
uniform float BLUR;
void main() {
  vec2 d = vec2(BLUR / TextureSize.x, 0.0);
  FragColor = 0.5 * texture(Texture, vTex) + 0.25 * (texture(Texture, vTex - d) + texture(Texture, vTex + d));
}
#endif
"""

GLOW = b"""#version 330
#include "common/vertex.inc"
#if defined(FRAGMENT)
in vec2 vTex;
out vec4 FragColor;
uniform sampler2D Texture;
uniform sampler2D OrigTexture;
uniform vec2 OrigTextureSize;
uniform int FrameCount;
void main() { FragColor = max(texture(Texture, vTex), texture(OrigTexture, vTex)); }
#endif
"""

COMBINE = b"""#version 330
#pragma parameter GLOW "Glow" 0.3 0.0 1.0 0.05
#include "common/vertex.inc"
#if defined(FRAGMENT)
in vec2 vTex;
out vec4 FragColor;
uniform sampler2D Texture;
uniform sampler2D Pass1Texture;
uniform sampler2D PassPrev2Texture;
uniform vec2 Pass1InputSize;
uniform vec2 OutputSize;
uniform float GLOW;
void main() {
  FragColor = mix(texture(Texture, vTex), texture(Pass1Texture, vTex) + texture(PassPrev2Texture, vTex), GLOW);
}
#endif
"""

GLOW_PRESET = b"""# Three passes: a blur at the picture's size, a glow at twice the window's, and the
# two combined into the window.
shaders = 3

shader0 = shaders/blur.glsl
scale_type0 = source
scale0 = 1.0
filter_linear0 = true
float_framebuffer0 = true
alias0 = blurred

shader1 = shaders/glow.glsl
scale_type_x1 = viewport
scale_x1 = 2.0
scale_type_y1 = absolute
scale_y1 = 448
srgb_framebuffer1 = true
mipmap_input1 = true
wrap_mode1 = clamp_to_edge

shader2 = shaders/combine.glsl
filter_linear2 = false

parameters = "BLUR;GLOW"
BLUR = 1.5
GLOW = 0.4
"""

TRAIL = b"""#version 330
#include "common/vertex.inc"
#if defined(FRAGMENT)
in vec2 vTex;
out vec4 FragColor;
uniform sampler2D Texture;
uniform sampler2D PrevTexture;
uniform sampler2D Prev1Texture;
uniform sampler2D Prev2Texture;
uniform sampler2D Prev3Texture;
uniform sampler2D Prev4Texture;
uniform sampler2D Prev5Texture;
uniform sampler2D Prev6Texture;
uniform float FrameCount;
uniform float FrameDirection;
void main() {
  vec4 c = texture(Texture, vTex) + texture(PrevTexture, vTex) + texture(Prev1Texture, vTex)
         + texture(Prev2Texture, vTex) + texture(Prev3Texture, vTex) + texture(Prev4Texture, vTex)
         + texture(Prev5Texture, vTex) + texture(Prev6Texture, vTex);
  FragColor = c / 8.0;
}
#endif
"""

SHARPEN = b"""#version 330
#include "common/vertex.inc"
#if defined(FRAGMENT)
in vec2 vTex;
out vec4 FragColor;
uniform sampler2D Texture;
uniform sampler2D NOISE;
uniform int FrameCount;
void main() { FragColor = texture(Texture, vTex) + 0.02 * texture(NOISE, vTex * float(FrameCount)); }
#endif
"""

TRAIL_PRESET = b"""# Three passes: seven earlier pictures blended, sharpened with a noise image that
# repeats, then drawn at four times the picture's size.
shaders = "3"
shader0 = "shaders/trail.glsl"
frame_count_mod0 = 60
wrap_mode0 = repeat
shader1 = shaders/sharpen.glsl
frame_count_mod1 = 2
scale_type1 = source
scale1 = 2
shader2 = shaders/copy.glsl
scale_type2 = source
scale2 = 2.0
textures = "NOISE"
NOISE = "images/noise.png"
NOISE_linear = true
NOISE_wrap_mode = repeat
NOISE_mipmap = 1
"""


def main():
    os.makedirs(OUT, exist_ok=True)
    crt_preset, crt_source = read(ASSETS, "crt-soft.glslp"), read(ASSETS, "crt-soft.glsl")
    copy, vertex = read(FIXTURES, "copy.glsl"), read(FIXTURES, "vertex.inc")
    lut = read(FIXTURES, "lut.png")
    seeds = {
        "crt_soft": [("crt-soft.glslp", crt_preset), ("crt-soft.glsl", crt_source)],
        "crt_soft_assets_path": [("assets/shaders/crt-soft.glslp", crt_preset),
                                 ("assets/shaders/crt-soft.glsl", crt_source)],
        "crt_soft_single": [("crt-soft.glsl", crt_source)],
        "two_pass_lut": [("two_pass.glslp", read(FIXTURES, "two_pass.glslp")),
                         ("invert.glsl", read(FIXTURES, "invert.glsl")),
                         ("lut_param.glsl", read(FIXTURES, "lut_param.glsl")),
                         ("vertex.inc", vertex), ("lut.png", lut)],
        "prev_single": [("prev.glsl", read(FIXTURES, "prev.glsl")), ("vertex.inc", vertex)],
        "three_pass_glow": [("glow.glslp", GLOW_PRESET), ("shaders/blur.glsl", BLUR),
                            ("shaders/glow.glsl", GLOW), ("shaders/combine.glsl", COMBINE),
                            ("shaders/common/vertex.inc", VERTEX)],
        "three_pass_trail": [("trail.glslp", TRAIL_PRESET), ("shaders/trail.glsl", TRAIL),
                             ("shaders/sharpen.glsl", SHARPEN),
                             ("shaders/copy.glsl", copy.replace(b'"vertex.inc"', b'"common/vertex.inc"')),
                             ("shaders/common/vertex.inc", VERTEX), ("images/noise.png", lut)],
    }
    for name, files in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(seed(files))


if __name__ == "__main__":
    main()
