#!/usr/bin/env python3
"""Draws the window's pictures from their shape lists in resources/pictures/*.json.

Each list gives a size, an optional opaque background colour and shapes painted in order:
  {"circle": [cx, cy, r]}, {"polygon": [[x, y], ...]},
  {"stroke": [[x, y], ...], "width": w}         a polyline with round ends,
  {"arc": [cx, cy, r, fromDeg, toDeg], "width": w}  degrees counter-clockwise from 3 o'clock,
each with "fill": "#rrggbb[aa]" or {"radial": [inner, outer], "centre": [x, y], "radius": r}.
Coordinates are in pixels, (0, 0) the top-left corner of the top-left pixel.

Pictures without a background are antialiased with an alpha channel. Pictures with one are
glyphs whose background colour the window makes transparent: their pixels are either wholly
background or wholly drawn, so that no edge is tinted by the background.

Standard library only (zlib for the PNG data). Usage:
  tools/draw_pictures.py          write resources/<name>.png for every shape list
  tools/draw_pictures.py --check  fail when a committed picture differs from its source
"""

import json
import math
import struct
import sys
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SOURCES = ROOT / "resources" / "pictures"
OUTPUT = ROOT / "resources"
GRID = 6  # samples per pixel in each direction


def parse_colour(text):
    text = text.lstrip("#")
    values = [int(text[i:i + 2], 16) / 255.0 for i in range(0, len(text), 2)]
    return values if len(values) == 4 else values + [1.0]


def make_paint(fill):
    if isinstance(fill, str):
        colour = parse_colour(fill)
        return lambda x, y: colour
    inner, outer = (parse_colour(c) for c in fill["radial"])
    cx, cy = fill["centre"]
    radius = fill["radius"]

    def radial(x, y):
        t = min(1.0, math.hypot(x - cx, y - cy) / radius)
        return [a + (b - a) * t for a, b in zip(inner, outer)]
    return radial


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def make_shape(shape):
    """Returns (bounding box, inside test) of one shape."""
    if "circle" in shape:
        cx, cy, r = shape["circle"]
        return (cx - r, cy - r, cx + r, cy + r), lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    if "polygon" in shape:
        points = shape["polygon"]
        xs, ys = [p[0] for p in points], [p[1] for p in points]

        def inside(x, y):
            result = False
            j = len(points) - 1
            for i, (xi, yi) in enumerate(points):
                xj, yj = points[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    result = not result
                j = i
            return result
        return (min(xs), min(ys), max(xs), max(ys)), inside
    if "arc" in shape:
        cx, cy, r, start, end = shape["arc"]
        steps = max(8, int(abs(end - start) / 6))
        angles = [math.radians(start + (end - start) * i / steps) for i in range(steps + 1)]
        points = [[cx + r * math.cos(a), cy - r * math.sin(a)] for a in angles]
        return make_shape({"stroke": points, "width": shape["width"]})
    if "stroke" in shape:
        points = shape["stroke"]
        half = shape["width"] / 2
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        segments = list(zip(points, points[1:])) or [(points[0], points[0])]

        def inside(x, y):
            return any(segment_distance(x, y, a[0], a[1], b[0], b[1]) <= half for a, b in segments)
        return (min(xs) - half, min(ys) - half, max(xs) + half, max(ys) + half), inside
    raise ValueError(f"unknown shape: {shape}")


def draw(source):
    width, height = source["size"]
    shapes = []
    for shape in source["shapes"]:
        box, inside = make_shape(shape)
        shapes.append((box, inside, make_paint(shape["fill"])))
    background = parse_colour(source["background"]) if "background" in source else None
    rows = []
    for py in range(height):
        row = bytearray()
        for px in range(width):
            total = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for sy in range(GRID):
                y = py + (sy + 0.5) / GRID
                for sx in range(GRID):
                    x = px + (sx + 0.5) / GRID
                    r = g = b = a = 0.0
                    for (x0, y0, x1, y1), inside, paint in shapes:
                        if x0 <= x <= x1 and y0 <= y <= y1 and inside(x, y):
                            cr, cg, cb, ca = paint(x, y)
                            r, g, b = cr * ca + r * (1 - ca), cg * ca + g * (1 - ca), cb * ca + b * (1 - ca)
                            a = ca + a * (1 - ca)
                    total = [total[0] + r, total[1] + g, total[2] + b, total[3] + a]
            samples = GRID * GRID
            alpha = total[3] / samples
            if background is not None:
                colour = background if alpha < 0.5 else [c / total[3] for c in total[:3]]
                pixel = colour[:3] + [1.0]
            elif alpha == 0:
                pixel = [0.0, 0.0, 0.0, 0.0]
            else:
                pixel = [c / total[3] for c in total[:3]] + [alpha]
            row += bytes(min(255, max(0, round(c * 255))) for c in pixel)
        rows.append(bytes(row))
    return width, height, rows


def raw_data(rows):
    return b"".join(b"\0" + row for row in rows)


def png_bytes(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw_data(rows), 9)) + chunk(b"IEND", b""))


def committed_raw(path):
    """The header and uncompressed data of a PNG written by png_bytes."""
    data = path.read_bytes()
    position, header, idat = 8, b"", b""
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            idat += body
        position += 12 + length
    return header, zlib.decompress(idat)


def main():
    check = "--check" in sys.argv[1:]
    stale = []
    for source_path in sorted(SOURCES.glob("*.json")):
        width, height, rows = draw(json.loads(source_path.read_text()))
        target = OUTPUT / (source_path.stem + ".png")
        if check:
            expected = (struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0), raw_data(rows))
            if not target.exists() or committed_raw(target) != expected:
                stale.append(target.name)
        else:
            target.write_bytes(png_bytes(width, height, rows))
            print(f"wrote {target.relative_to(ROOT)}")
    if stale:
        print("out of date, rerun tools/draw_pictures.py: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
