#!/usr/bin/env python3
"""Draws the ad library's built-in button images (the in-app browser's back and forward
triangles, the web app's close button) at 1x and 2x and prints each as base64 PNG text, the
form AKIntrinsicImages.cpp carries them in. Shapes are sampled 8x8 per pixel."""
import base64
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from pngfile import png  # noqa: E402

SAMPLES = 8


def render(size, paint):
    """paint(x, y) in units of the 1x image gives (r, g, b, a) floats or None."""
    scale = size[2]
    width, height = size[0] * scale, size[1] * scale
    pixels = []
    for py in range(height):
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / scale
                    y = (py + (sy + 0.5) / SAMPLES) / scale
                    c = paint(x, y)
                    if c:
                        acc[0] += c[0] * c[3]
                        acc[1] += c[1] * c[3]
                        acc[2] += c[2] * c[3]
                        acc[3] += c[3]
            n = SAMPLES * SAMPLES
            a = acc[3] / n
            if a > 0:
                rgb = [acc[i] / acc[3] for i in range(3)]
            else:
                rgb = [0, 0, 0]
            pixels.append(tuple(int(round(v * 255)) for v in rgb + [a]))
    return png(width, height, pixels)


def inside_triangle(x, y, a, b, c):
    def side(p, q, r):
        return (p[0] - r[0]) * (q[1] - r[1]) - (q[0] - r[0]) * (p[1] - r[1])
    d1, d2, d3 = side((x, y), a, b), side((x, y), b, c), side((x, y), c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


WHITE = (1.0, 1.0, 1.0, 1.0)
BLACK = (0.0, 0.0, 0.0, 1.0)


def back(x, y):
    return WHITE if inside_triangle(x, y, (7.5, 13.5), (19.5, 6.5), (19.5, 20.5)) else None


def forward(x, y):
    return back(27 - x, y)


def close(x, y):
    cx = cy = 12.5
    r = math.hypot(x - cx, y - cy)
    if r > 12.0:
        return None
    if r > 10.0:
        return WHITE
    # The cross: two bars 2.4 points wide along the diagonals, 5.5 points from the middle.
    u, v = (x - cx + y - cy) / math.sqrt(2), (x - cx - (y - cy)) / math.sqrt(2)
    if (abs(u) <= 1.2 and abs(v) <= 5.5) or (abs(v) <= 1.2 and abs(u) <= 5.5):
        return WHITE
    return BLACK


for name, paint, w, h in (("browserBackButton", back, 27, 27), ("browserForwardButton", forward, 27, 27),
                          ("closeButton", close, 25, 25)):
    for scale in (1, 2):
        data = base64.b64encode(render((w, h, scale), paint)).decode()
        print(f"{name} {scale}x {data}")
