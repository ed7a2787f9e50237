#!/usr/bin/env python3
"""Draws the compose sheet's four pictures as PNG files: the attachment's picture frame
(ComposeViewController.bundle/AttachmentFrame.png, 84 x 79), the paper clip over the card's edge
(PaperClip.png, 79 x 34), the placeholder thumbnail of a link (URLAttachment.png, 72 x 72) and
the rule under the account line (ComposeCardAccountLine.png, 320 x 2). Shapes are sampled 8 x 8
per pixel. Run from this folder; the files are kept in the tree."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pngfile import png  # noqa: E402

SAMPLES = 8


def over(top, bottom):
    """Source-over of two (r, g, b, a) float colours."""
    ta, ba = top[3], bottom[3]
    a = ta + ba * (1 - ta)
    if a == 0:
        return (0.0, 0.0, 0.0, 0.0)
    return tuple((top[i] * ta + bottom[i] * ba * (1 - ta)) / a for i in range(3)) + (a,)


def render(width, height, paint):
    """paint(x, y) gives (r, g, b, a) floats for a point of the picture."""
    pixels = []
    for py in range(height):
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    r, g, b, a = paint(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            a = acc[3] / n
            rgb = [acc[i] / acc[3] if acc[3] else 0 for i in range(3)]
            pixels.append(tuple(int(round(max(0, min(1, v)) * 255)) for v in rgb + [a]))
    return pixels


def in_round_rect(x, y, x0, y0, x1, y1, r):
    if not (x0 <= x <= x1 and y0 <= y <= y1):
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


CLEAR = (0.0, 0.0, 0.0, 0.0)


def frame(x, y):
    # A white mount with a soft shadow below and a thin grey edge; the thumbnail (6, 2, 72, 72)
    # shows through a window in it.
    colour = CLEAR
    if in_round_rect(x, y, 3, 2, 81, 79, 4):
        colour = over((0, 0, 0, 0.18), colour)
    if in_round_rect(x, y, 2, 0, 82, 77, 3):
        colour = (0.62, 0.62, 0.62, 1.0)
    if in_round_rect(x, y, 2.75, 0.75, 81.25, 76.25, 2.5):
        colour = (0.98, 0.98, 0.98, 1.0)
    if in_round_rect(x, y, 6, 2, 78, 74, 3):
        colour = CLEAR
    return colour


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def stadium_distance(x, y, x0, x1, cy, r):
    """Distance from the outline of a horizontal stadium (two half circles of radius r)."""
    if x < x0:
        return abs(math.hypot(x - x0, y - cy) - r)
    if x > x1:
        return abs(math.hypot(x - x1, y - cy) - r)
    return abs(abs(y - cy) - r)


def paperclip(x, y):
    # Two nested loops of steel wire lying along the card's top edge.
    d = min(stadium_distance(x, y, 14, 62, 17, 13), stadium_distance(x, y, 22, 56, 17, 7.5))
    # The inner loop is open at its left end.
    if x < 22 and abs(y - 17) < 8 and stadium_distance(x, y, 14, 62, 17, 13) > 2:
        d = max(d, 3) if x < 18 and y > 17 else d
    if d <= 1.6:
        shade = 0.55 + 0.3 * max(0.0, 1 - d / 1.6)
        return (shade, shade, shade + 0.04, 1.0)
    if d <= 2.4:
        return (0.2, 0.2, 0.22, 0.5 * (2.4 - d) / 0.8)
    return CLEAR


def url_attachment(x, y):
    # A pale blue tile with a globe of meridians and parallels.
    if not (0 <= x <= 72 and 0 <= y <= 72):
        return CLEAR
    t = y / 72
    colour = (0.86 - 0.08 * t, 0.91 - 0.08 * t, 0.98 - 0.05 * t, 1.0)
    cx, cy, r = 36, 36, 22
    dist = math.hypot(x - cx, y - cy)
    ink = (0.25, 0.45, 0.75, 1.0)
    if abs(dist - r) <= 1.2:
        return ink
    if dist < r:
        if abs(x - cx) <= 0.8 or abs(y - cy) <= 0.8:
            return ink
        # Meridians: ellipses of half widths r/2; parallels at a third of the radius.
        if abs(math.hypot((x - cx) / (r / 2), (y - cy) / r) - 1) * r / 2 <= 0.8:
            return ink
        if abs(abs(y - cy) - r * 0.55) <= 0.8:
            return ink
    return colour


def account_line(x, y):
    return (0.78, 0.78, 0.8, 1.0) if y < 1 else (1.0, 1.0, 1.0, 1.0)


def write(name, width, height, paint):
    with open(name, "wb") as out:
        out.write(png(width, height, render(width, height, paint)))


if __name__ == "__main__":
    os.makedirs("ComposeViewController.bundle", exist_ok=True)
    write("ComposeViewController.bundle/AttachmentFrame.png", 84, 79, frame)
    write("ComposeViewController.bundle/PaperClip.png", 79, 34, paperclip)
    write("ComposeViewController.bundle/URLAttachment.png", 72, 72, url_attachment)
    write("ComposeCardAccountLine.png", 320, 2, account_line)
