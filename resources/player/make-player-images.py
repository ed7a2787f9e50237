#!/usr/bin/env python3
"""Draws the player's and the tab bar's images (buttons, slider parts, cover faces, bars) as
plain PNG files in resources/, at 1x, with the list images' renderer. Run it again after a
change; the files it writes are kept in the tree."""
import importlib.util
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# The list images' drawing: the PNG writer and the sampled renderer into resources/.
_spec = importlib.util.spec_from_file_location("list_images", os.path.join(os.path.dirname(HERE), "lists",
                                                                          "make-list-images.py"))
_lists = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_lists)
render = _lists.render


WHITE = (1, 1, 1, 1)
BLUE = (105 / 255, 143 / 255, 188 / 255, 1)
DARK = (0.12, 0.12, 0.14, 1)


def inside_polygon(x, y, pts):
    inside = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def shapes(*painters):
    def paint(x, y):
        for p in painters:
            c = p(x, y)
            if c:
                return c
        return None
    return paint


def circle(cx, cy, r, color, ring=None):
    def p(x, y):
        d = math.hypot(x - cx, y - cy)
        if d > r:
            return None
        if ring is not None and d < r - ring:
            return None
        return color
    return p


def poly(pts, color):
    return lambda x, y: color if inside_polygon(x, y, pts) else None


def rect(x0, y0, x1, y1, color):
    return lambda x, y: color if x0 <= x < x1 and y0 <= y < y1 else None


def vertical(top, bottom, height):
    def p(x, y):
        t = y / height
        return tuple(top[i] + (bottom[i] - top[i]) * t for i in range(4))
    return p


def main():
    # Transport: 56 x 56 buttons.
    render("btn_play.png", 56, 56, shapes(poly([(21, 15), (21, 41), (42, 28)], WHITE), circle(28, 28, 26, WHITE, ring=2)))
    render("btn_pause.png", 56, 56, shapes(rect(19, 16, 25, 40, WHITE), rect(31, 16, 37, 40, WHITE),
                                          circle(28, 28, 26, WHITE, ring=2)))
    render("btn_next.png", 56, 56, shapes(poly([(16, 18), (16, 38), (29, 28)], WHITE), poly([(29, 18), (29, 38), (42, 28)], WHITE)))
    render("btn_prev.png", 56, 56, shapes(poly([(40, 18), (40, 38), (27, 28)], WHITE), poly([(27, 18), (27, 38), (14, 28)], WHITE)))
    # Modes: 30 x 30.
    grey = (0.6, 0.6, 0.6, 1)
    for name, color in (("btn_shuffle.png", grey), ("btn_shuffle_active.png", BLUE)):
        render(name, 30, 30, shapes(poly([(4, 9), (4, 12), (20, 21), (20, 18)], color), poly([(4, 21), (4, 18), (20, 9), (20, 12)], color),
                                    poly([(20, 6), (20, 15), (27, 10.5)], color), poly([(20, 15), (20, 24), (27, 19.5)], color)))
    render("btn_cycle_off.png", 30, 30, circle(15, 15, 11, grey, ring=2.5))
    render("btn_cycle_all.png", 30, 30, shapes(circle(15, 15, 11, BLUE, ring=2.5), poly([(22, 2), (22, 12), (28, 7)], BLUE)))
    render("btn_cycle_single.png", 30, 30, shapes(rect(14, 10, 17, 21, BLUE), circle(15, 15, 11, BLUE, ring=2.5)))
    # Slider parts.
    render("holder.png", 20, 20, shapes(circle(10, 10, 8, WHITE), circle(10, 10, 9.5, (0, 0, 0, 0.3))))
    render("volume_holder.png", 18, 18, circle(9, 9, 7, WHITE))
    render("slider_fill.png", 11, 6, rect(0, 1, 11, 5, BLUE))
    render("slider_fill_empty.png", 11, 6, rect(0, 1, 11, 5, (1, 1, 1, 0.3)))
    # The cover's faces.
    render("note.png", 260, 260, shapes(circle(112, 180, 26, (1, 1, 1, 0.55)), rect(132, 70, 140, 182, (1, 1, 1, 0.55)),
                                        poly([(132, 70), (180, 88), (180, 108), (140, 92)], (1, 1, 1, 0.55)),
                                        rect(0, 0, 260, 260, (0.2, 0.22, 0.26, 1))))
    render("lyrics_bg.png", 260, 260, vertical((0.16, 0.18, 0.24, 1), (0.07, 0.08, 0.1, 1), 260))
    render("lyrics_overlay.png", 260, 260, lambda x, y: (0, 0, 0, 0.25 * (1 - y / 260)))
    render("player_bg.png", 64, 96, vertical((0.18, 0.2, 0.26, 1), (0.02, 0.02, 0.03, 1), 96))
    render("song_lyrics.png", 40, 40, shapes(rect(10, 11, 30, 13, WHITE), rect(10, 17, 30, 19, WHITE), rect(10, 23, 24, 25, WHITE),
                                             circle(20, 20, 18, (0, 0, 0, 0.5))))
    render("show_cover.png", 40, 40, shapes(rect(11, 11, 29, 29, WHITE), rect(13, 13, 27, 27, (0, 0, 0, 0.5)),
                                            circle(20, 20, 18, (0, 0, 0, 0.5))))
    # Volume.
    render("btn_volume.png", 30, 30, shapes(poly([(6, 12), (11, 12), (17, 6), (17, 24), (11, 18), (6, 18)], WHITE)))
    render("volume_frame.png", 32, 132, lambda x, y: (1, 1, 1, 0.15) if 1 <= x < 31 and 1 <= y < 131 else (1, 1, 1, 0.5))
    # Bars.
    bar = vertical((0.2, 0.22, 0.27, 1), (0.08, 0.09, 0.11, 1), 44)
    render("top_bar.png", 8, 44, bar)
    render("tabbar_bg.png", 8, 49, vertical((0.16, 0.16, 0.18, 1), (0.05, 0.05, 0.06, 1), 49))
    # Tab icons: 64 x 49.
    render("tab_songs.png", 64, 49, shapes(circle(28, 30, 5, WHITE), rect(31, 12, 33, 30, WHITE), poly([(33, 12), (40, 15), (40, 19), (33, 16)], WHITE)))
    star = [(32 + 10 * math.cos(math.pi / 2 + k * math.pi / 5) * (1 if k % 2 == 0 else 0.45),
             24 - 10 * math.sin(math.pi / 2 + k * math.pi / 5) * (1 if k % 2 == 0 else 0.45)) for k in range(10)]
    render("tab_favs.png", 64, 49, poly(star, WHITE))
    render("tab_friends.png", 64, 49, shapes(circle(27, 18, 5, WHITE), circle(38, 18, 5, WHITE), circle(27, 34, 9, WHITE), circle(38, 34, 9, WHITE)))
    render("tab_adds.png", 64, 49, shapes(rect(24, 23, 40, 26, WHITE), rect(30.5, 16, 33.5, 33, WHITE)))
    render("tab_player.png", 64, 49, shapes(poly([(27, 14), (27, 34), (42, 24)], WHITE), circle(32, 24, 18, BLUE)))
    for name in ("tab_songs_bg.png", "tab_favs_bg.png", "tab_friends_bg.png", "tab_adds_bg.png"):
        render(name, 64, 49, lambda x, y: (BLUE[0], BLUE[1], BLUE[2], 0.55) if y >= 3 else BLUE)
    render("tab_favs_light.png", 64, 49, lambda x, y: (1, 1, 0.8, max(0.0, 0.8 - math.hypot(x - 32, y - 24) / 40)))


if __name__ == "__main__":
    main()
