#!/usr/bin/env python3
"""Writes resources/LOGO_SVG.svg, the plug-in's logo.

A line drawing in one colour: a small house on stilts standing on a hill,
with a stairway climbing the hill to its porch. The page is A4 landscape in
millimetres (viewBox 0 0 297 210) and the drawing fills almost all of it, so
it keeps the page's proportions when fitted into a small box.

Every line is written as a thin filled shape rather than a stroke: a straight
piece becomes a rectangle, each corner and end a small disc, and a curve a
band of constant width. All shapes wind the same way, so the non-zero fill
joins them without holes where they overlap.

It also writes resources/vexlo-icon.svg, the player's desktop icon: the same
drawing centred on a square tile in the colours of the plug-in's window, its
lines drawn thicker so that they still show at 48 pixels.

Run from anywhere: python3 tools/logo/make_logo.py
"""

import math
import pathlib

COLOUR = "#97ceb9"
LINE = 5.0    # main lines, mm
DETAIL = 3.6  # window bars, rails, braces


def fmt(v):
    text = f"{v:.2f}".rstrip("0").rstrip(".")
    return "0" if text == "-0" else text


def point(p):
    return f"{fmt(p[0])},{fmt(p[1])}"


def clockwise(poly):
    # Positive shoelace area in y-down page coordinates means clockwise on screen.
    area = sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(poly, poly[1:] + poly[:1]))
    return poly if area > 0 else poly[::-1]


def polygon(poly):
    poly = clockwise(poly)
    return "M " + " L ".join(point(p) for p in poly) + " Z"


def disc(c, width):
    # Two clockwise half-arcs (sweep flag 1), matching the polygons' winding.
    r = width / 2
    a, b = (c[0] + r, c[1]), (c[0] - r, c[1])
    return f"M {point(a)} A {fmt(r)},{fmt(r)} 0 1 1 {point(b)} A {fmt(r)},{fmt(r)} 0 1 1 {point(a)} Z"


def lines(points, width):
    """A polyline with round corners and ends, as rectangles and discs."""
    shapes = []
    for a, b in zip(points, points[1:]):
        dx, dy = b[0] - a[0], b[1] - a[1]
        length = math.hypot(dx, dy)
        nx, ny = -dy / length * width / 2, dx / length * width / 2
        shapes.append(polygon([(a[0] + nx, a[1] + ny), (b[0] + nx, b[1] + ny),
                               (b[0] - nx, b[1] - ny), (a[0] - nx, a[1] - ny)]))
    shapes += [disc(p, width) for p in points]
    return shapes


def cubic(t, a, b, c, d):
    """One coordinate of a cubic Bezier curve at parameter t."""
    u = 1 - t
    return u**3 * a + 3 * u * u * t * b + 3 * u * t * t * c + t**3 * d


def bezier(p0, p1, p2, p3, steps=32):
    return [tuple(cubic(i / steps, *axis) for axis in zip(p0, p1, p2, p3)) for i in range(steps + 1)]


def band(points, width):
    """A smooth curve (finely sampled) as one band of constant width, round ends."""
    left, right = [], []
    for i, p in enumerate(points):
        a = points[max(i - 1, 0)]
        b = points[min(i + 1, len(points) - 1)]
        dx, dy = b[0] - a[0], b[1] - a[1]
        length = math.hypot(dx, dy)
        nx, ny = -dy / length * width / 2, dx / length * width / 2
        left.append((p[0] + nx, p[1] + ny))
        right.append((p[0] - nx, p[1] - ny))
    return [polygon(left + right[::-1]), disc(points[0], width), disc(points[-1], width)]


# --- The hill: a long rise from the lower left to a crest under the house,
# then a shorter fall to the right; a ground line along the foot of the page.
HILL_LEFT = ((4, 206), (70, 204), (105, 128), (200, 121))
HILL_RIGHT = ((200, 121), (252, 116), (282, 160), (293, 206))


def hill_y(x):
    """Height of the hill's centre line at page x (bisection on the curve)."""
    curve = HILL_LEFT if x <= 200 else HILL_RIGHT
    xs, ys = zip(*curve)
    lo, hi = 0.0, 1.0
    for _ in range(60):
        t = (lo + hi) / 2
        if cubic(t, *xs) < x:
            lo = t
        else:
            hi = t
    return cubic((lo + hi) / 2, *ys)


def hill():
    shapes = band(bezier(*HILL_LEFT) + bezier(*HILL_RIGHT)[1:], LINE)
    shapes += lines([(3.6, 206), (293.4, 206)], LINE)
    return shapes


# --- The house: a floor on stilts, walls, a pitched roof with a chimney,
# a door, a four-paned window and a porch rail on the stair side.
FLOOR_Y = 92
RIDGE = (208, 3.5)
EAVE_RIGHT = (260, 54)


def roof_y(x):
    """Height of the right-hand roof slope at page x."""
    return RIDGE[1] + (x - RIDGE[0]) * (EAVE_RIGHT[1] - RIDGE[1]) / (EAVE_RIGHT[0] - RIDGE[0])


def house():
    shapes = []
    shapes += lines([(148, FLOOR_Y), (262, FLOOR_Y)], LINE)                        # floor
    shapes += lines([(170, FLOOR_Y), (170, 50), (248, 50), (248, FLOOR_Y)], LINE)  # walls
    shapes += lines([(156, 54), RIDGE, EAVE_RIGHT], LINE)                          # roof
    shapes += lines([(232, roof_y(232)), (232, 14), (243, 14), (243, roof_y(243))], LINE)  # chimney
    shapes += lines([(180, FLOOR_Y), (180, 62), (197, 62), (197, FLOOR_Y)], LINE)  # door
    shapes += lines([(212, 62), (236, 62), (236, 80), (212, 80), (212, 62)], LINE) # window
    shapes += lines([(224, 62), (224, 80)], DETAIL)
    shapes += lines([(212, 71), (236, 71)], DETAIL)
    shapes += lines([(150, FLOOR_Y), (150, 76), (170, 76)], DETAIL)               # porch rail
    # stilts down to the slope, with one cross brace
    stilts = (156, 184, 214, 244, 258)
    for x in stilts:
        shapes += lines([(x, FLOOR_Y), (x, hill_y(x))], LINE)
    shapes += lines([(184, FLOOR_Y + 4), (214, hill_y(214) - 4)], DETAIL)
    shapes += lines([(214, FLOOR_Y + 4), (184, hill_y(184) - 4)], DETAIL)
    return shapes


# --- The stairway: steps from the foot of the hill to the porch, standing on
# posts where they leave the ground, with a handrail on posts above them.
STEPS = 7


def stairway():
    x0, x1 = 34.0, 148.0
    y0, y1 = hill_y(x0), float(FLOOR_Y)
    run, rise = (x1 - x0) / STEPS, (y0 - y1) / STEPS
    profile = [(x0, y0)]
    for i in range(STEPS):
        x, y = profile[-1]
        profile += [(x, y - rise), (x + run, y - rise)]
    shapes = lines(profile, LINE)
    # posts under the inner corners of the steps, down to the hill where
    # the stair stands clear of it
    for i in range(1, STEPS):
        x, y = x0 + i * run, y0 - i * rise
        if hill_y(x) - y > 8:
            shapes += lines([(x, y), (x, hill_y(x))], DETAIL)
    # handrail on posts rising from every other step, ending at the porch rail
    rail = []
    for i in range(0, STEPS, 2):
        x = x0 + i * run + run / 2
        y = y0 - (i + 1) * rise
        rail.append((x, y - 20))
        shapes += lines([(x, y), (x, y - 20)], DETAIL)
    rail.append((150, 76))
    shapes += lines(rail, DETAIL)
    return shapes


def parts():
    return [("hill", hill()), ("house", house()), ("stairway", stairway())]


def paths(indent):
    out = []
    for name, shapes in parts():
        out.append(f'{indent}<path id="{name}" d="')
        out += [f"{indent}  {s}" for s in shapes]
        out.append(f'{indent}"/>')
    return out


def svg():
    out = ['<?xml version="1.0" encoding="UTF-8" standalone="no"?>',
           "<!-- Vexlo logo: a house on stilts on a hill, with a stairway up to it."
           " Generated by tools/logo/make_logo.py; edit that script, not this file. -->",
           '<svg xmlns="http://www.w3.org/2000/svg" version="1.1"'
           ' width="297mm" height="210mm" viewBox="0 0 297 210">',
           f'  <g id="logo" fill="{COLOUR}" fill-rule="nonzero" stroke="none">']
    out += paths("    ")
    out += ["  </g>", "</svg>", ""]
    return "\n".join(out)


# --- The icon: a 256-unit square (1:1 at 256 px). The tile leaves the margin
# icon themes expect; the page is scaled to ICON_MARK units wide and centred
# (the drawing fills the page to within a line's width on every side).
ICON = 256
TILE_MARGIN = 8
TILE_RADIUS = 40
ICON_MARK = 200
ICON_THICKEN = 3.5  # extra line width, page units, as an outline in the same colour
TILE_CENTRE = "#3b3f48"  # the waveform view's gradient, centre and edge
TILE_EDGE = "#36373f"


def icon_svg():
    scale = ICON_MARK / 297
    dx = (ICON - 297 * scale) / 2
    dy = (ICON - 210 * scale) / 2
    tile = ICON - 2 * TILE_MARGIN
    out = ['<?xml version="1.0" encoding="UTF-8" standalone="no"?>',
           "<!-- Vexlo icon: the logo's drawing centred on a square tile."
           " Generated by tools/logo/make_logo.py; edit that script, not this file. -->",
           f'<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="{ICON}" height="{ICON}"'
           f' viewBox="0 0 {ICON} {ICON}">',
           "  <defs>",
           '    <radialGradient id="tile" cx="50%" cy="50%" r="70%">',
           f'      <stop offset="0" stop-color="{TILE_CENTRE}"/>',
           f'      <stop offset="1" stop-color="{TILE_EDGE}"/>',
           "    </radialGradient>",
           "  </defs>",
           f'  <rect x="{TILE_MARGIN}" y="{TILE_MARGIN}" width="{tile}" height="{tile}"'
           f' rx="{TILE_RADIUS}" fill="url(#tile)"/>',
           f'  <g id="mark" transform="translate({fmt(dx)},{fmt(dy)}) scale({scale:.6f})"'
           f' fill="{COLOUR}" fill-rule="nonzero" stroke="{COLOUR}"'
           f' stroke-width="{fmt(ICON_THICKEN)}" stroke-linejoin="round">']
    out += paths("    ")
    out += ["  </g>", "</svg>", ""]
    return "\n".join(out)


if __name__ == "__main__":
    resources = pathlib.Path(__file__).resolve().parents[2] / "resources"
    resources.mkdir(exist_ok=True)
    for name, text in (("LOGO_SVG.svg", svg()), ("vexlo-icon.svg", icon_svg())):
        (resources / name).write_text(text, encoding="utf-8")
        print(f"wrote {resources / name}")
