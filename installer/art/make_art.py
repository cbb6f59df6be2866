#!/usr/bin/env python3
"""Draws the installer's pictures and writes their files byte by byte.

Everything is synthetic: gradients, circles, polygons. The output is the
same on every run, so the files are checked in beside this script and
`make_art.py --check` tells whether they are still what it makes.

  Picture1.bmp  133 x 131, 24 bits, uncompressed (52454 bytes)
  Form1.ico     the window icon: one 16 x 16 image, 24 bits (894 bytes)
  Install.ico   the program icon: 16 and 32 pixels, each in 16 and 256 colours
"""

import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = 4  # per pixel and axis


def mix(a, b, t):
    t = min(max(t, 0.0), 1.0)
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def inside_polygon(x, y, points):
    inside = False
    j = len(points) - 1
    for i in range(len(points)):
        xi, yi = points[i]
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


# --- the picture: a sun setting behind hills over a road -------------------

HORIZON = 0.64


def landscape(x, y):
    """Colour at (x, y) of the unit square, y growing downwards."""
    if y < HORIZON:
        colour = mix((28, 36, 104), (246, 146, 92), (y / HORIZON) ** 1.4)
        # A sun whose lower half is cut into bands.
        dx, dy = x - 0.66, y - 0.42
        if dx * dx + dy * dy < 0.17 ** 2:
            band = dy > 0 and math.fmod((dy * 60.0), 2.0) < 2.0 * (dy / 0.17) * 0.6
            if not band:
                colour = mix((255, 236, 128), (250, 112, 96), (dy + 0.17) / 0.34)
        hill = 0.56 + 0.045 * math.sin(2 * math.pi * (1.3 * x + 0.15)) \
            + 0.025 * math.sin(2 * math.pi * (3.7 * x + 0.4))
        if y > hill:
            colour = mix((84, 48, 112), (52, 30, 80), (y - hill) / 0.1)
        return colour
    depth = (y - HORIZON) / (1.0 - HORIZON)  # 0 at the horizon, 1 at the bottom
    colour = mix((36, 22, 64), (14, 40, 58), depth)
    # Ground lines in perspective.
    z = 1.0 / max(depth, 1e-3)
    if math.fmod(z, 1.0) < 0.08 * z:
        colour = mix(colour, (206, 82, 168), 0.8)
    for k in range(-6, 7):
        if abs((x - 0.5) - k * 0.16 * depth) < 0.004 + 0.004 * depth:
            colour = mix(colour, (206, 82, 168), 0.8)
    # The road, narrowing to the horizon, with a dashed middle line.
    half = 0.03 + 0.3 * depth
    if abs(x - 0.5) < half:
        colour = mix((70, 66, 82), (44, 42, 54), depth)
        if abs(x - 0.5) < 0.004 + 0.012 * depth and math.fmod(z * 1.5, 1.0) < 0.5:
            colour = (250, 214, 84)
        if abs(abs(x - 0.5) - half) < 0.01 + 0.006 * depth:
            colour = (226, 226, 236)
    return colour


def render(width, height, shade):
    """Rows of (r, g, b, coverage) with coverage in 0..1."""
    rows = []
    n = SAMPLES * SAMPLES
    for py in range(height):
        row = []
        for px in range(width):
            total = [0.0, 0.0, 0.0]
            covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / width
                    y = (py + (sy + 0.5) / SAMPLES) / height
                    colour = shade(x, y)
                    if colour is None:
                        continue
                    covered += 1
                    for i in range(3):
                        total[i] += colour[i]
            if covered:
                pixel = tuple(int(round(total[i] / covered)) for i in range(3))
            else:
                pixel = (0, 0, 0)
            row.append(pixel + (covered / n,))
        rows.append(row)
    return rows


# --- the window icon: the same scene in a round badge ----------------------

def badge(x, y):
    dx, dy = x - 0.5, y - 0.5
    r = math.hypot(dx, dy)
    if r > 0.5:
        return None
    if r > 0.44:
        return (40, 30, 70)
    return landscape(0.5 + dx / 0.88, 0.5 + dy / 0.88)


# --- the program icon: a parcel with an arrow going into it ----------------

def parcel(x, y):
    arrow_shaft = 0.41 <= x <= 0.59 and 0.04 <= y <= 0.40
    arrow_head = inside_polygon(x, y, [(0.24, 0.36), (0.76, 0.36), (0.5, 0.66)])
    outline_head = inside_polygon(x, y, [(0.19, 0.33), (0.81, 0.33), (0.5, 0.71)])
    outline_shaft = 0.37 <= x <= 0.63 and 0.0 <= y <= 0.40
    if arrow_shaft or arrow_head:
        return mix((92, 214, 96), (24, 140, 52), y / 0.66)
    if outline_shaft or outline_head:
        return (12, 60, 24)
    # The parcel: a front face and two open flaps.
    if 0.14 <= x <= 0.86 and 0.54 <= y <= 0.96:
        if x < 0.18 or x > 0.82 or y > 0.92 or y < 0.58:
            return (86, 52, 20)
        if abs(y - 0.74) < 0.03:
            return (220, 196, 140)  # a strip of tape
        return mix((204, 142, 72), (160, 100, 44), (y - 0.54) / 0.42)
    if inside_polygon(x, y, [(0.14, 0.54), (0.34, 0.54), (0.22, 0.40), (0.02, 0.44)]):
        return (226, 170, 98)
    if inside_polygon(x, y, [(0.66, 0.54), (0.86, 0.54), (0.98, 0.44), (0.78, 0.40)]):
        return (226, 170, 98)
    return None


# --- palettes ---------------------------------------------------------------

VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def palette256():
    colours = list(VGA16)
    for r in range(6):
        for g in range(6):
            for b in range(6):
                colours.append((r * 51, g * 51, b * 51))
    for i in range(24):
        v = 8 + i * 10
        colours.append((v, v, v))
    return colours


def nearest(palette, colour):
    best, best_d = 0, None
    for i, p in enumerate(palette):
        d = sum((p[k] - colour[k]) ** 2 for k in range(3))
        if best_d is None or d < best_d:
            best, best_d = i, d
    return best


# --- file formats -----------------------------------------------------------

def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def bitmap_info(width, height, bits, image_size, colours):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, image_size,
                       3780, 3780, colours, 0)


def bgr_rows(rows):
    """Bottom-up 24-bit rows, each padded to 4 bytes."""
    out = b""
    for row in reversed(rows):
        out += pad4(b"".join(bytes((p[2], p[1], p[0])) for p in row))
    return out


def write_bmp(rows):
    width, height = len(rows[0]), len(rows)
    pixels = bgr_rows(rows)
    header_size = 14 + 40
    return (b"BM" + struct.pack("<IHHI", header_size + len(pixels), 0, 0, header_size)
            + bitmap_info(width, height, 24, len(pixels), 0) + pixels)


def and_mask(rows):
    out = b""
    for row in reversed(rows):
        bits = 0
        data = b""
        for i, p in enumerate(row):
            bits = (bits << 1) | (1 if p[3] < 0.5 else 0)
            if i % 8 == 7:
                data += bytes((bits,))
                bits = 0
        if len(row) % 8:
            data += bytes((bits << (8 - len(row) % 8),))
        out += pad4(data)
    return out


def icon_image(rows, bits, palette):
    """One image of an icon file: its header, palette, colours and mask."""
    width, height = len(rows[0]), len(rows)
    opaque = [[p if p[3] >= 0.5 else (0, 0, 0, 0.0) for p in row] for row in rows]
    if bits == 24:
        colour_table, xor = b"", bgr_rows(opaque)
    else:
        colour_table = b"".join(bytes((c[2], c[1], c[0], 0)) for c in palette)
        xor = b""
        for row in reversed(opaque):
            indices = [nearest(palette, p) if p[3] >= 0.5 else 0 for p in row]
            if bits == 4:
                data = bytes((indices[i] << 4) | indices[i + 1] for i in range(0, len(indices), 2))
            else:
                data = bytes(indices)
            xor += pad4(data)
    mask = and_mask(opaque)
    colours = len(palette) if palette else 0
    return (bitmap_info(width, height * 2, bits, len(xor) + len(mask), colours)
            + colour_table + xor + mask)


def write_ico(images):
    """images: (size, bits, image bytes) in the order of the directory."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, bits, data in images:
        colour_count = 16 if bits == 4 else 0
        out += struct.pack("<BBBBHHII", size, size, colour_count, 0, 1, bits, len(data),
                           offset + len(body))
        body += data
    return out + body


def make_files():
    picture = write_bmp(render(133, 131, landscape))
    window_icon = write_ico([(16, 24, icon_image(render(16, 16, badge), 24, None))])
    parcels = {size: render(size, size, parcel) for size in (16, 32)}
    program_icon = write_ico([
        (32, 4, icon_image(parcels[32], 4, VGA16)),
        (16, 4, icon_image(parcels[16], 4, VGA16)),
        (32, 8, icon_image(parcels[32], 8, palette256())),
        (16, 8, icon_image(parcels[16], 8, palette256())),
    ])
    return {"Picture1.bmp": picture, "Form1.ico": window_icon, "Install.ico": program_icon}


def main(argv):
    check = "--check" in argv
    stale = []
    for name, data in make_files().items():
        path = os.path.join(HERE, name)
        if check:
            with open(path, "rb") as f:
                if f.read() != data:
                    stale.append(name)
        else:
            with open(path, "wb") as f:
                f.write(data)
            print(f"{name}: {len(data)} bytes")
    if stale:
        print("not what make_art.py makes: " + ", ".join(stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
