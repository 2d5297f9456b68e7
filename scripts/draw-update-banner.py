#!/usr/bin/python3
"""Draws the update dialog's banner picture, update_banner.bmp, for every display scale.

Usage: draw-update-banner.py [--out FOLDER]   (default: resources/UIConfig/images)
Writes FOLDER/<percent>/update_banner.bmp (24-bit) for 100, 125, 150, 200 and 250 percent,
sized for the dialog's picture control (442 x 67 pixels at 100 percent). The output depends
only on this script, so running it again reproduces the checked-in pictures.
"""

import argparse
import os

from PIL import Image, ImageDraw

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCALES = [100, 125, 150, 200, 250]
BASE = (442, 67)
SS = 4  # supersampling for smooth edges


def draw(scale):
    w, h = round(BASE[0] * scale / 100), round(BASE[1] * scale / 100)
    big = Image.new("RGB", (w * SS, h * SS))
    d = ImageDraw.Draw(big)
    top, bottom = (36, 84, 150), (70, 136, 206)
    for y in range(h * SS):
        t = y / (h * SS - 1)
        d.line([(0, y), (w * SS, y)], fill=tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)))
    # Light arcs on the right, and a download arrow in a circle on the left.
    for i, r in enumerate((0.9, 1.3, 1.7)):
        cx, cy, rr = w * SS * 0.86, h * SS * 0.5, h * SS * r
        d.ellipse([cx - rr, cy - rr, cx + rr, cy + rr], outline=(120, 172, 228), width=max(2, SS * 2 - i))
    cx, cy, rr = h * SS * 0.55, h * SS * 0.5, h * SS * 0.34
    d.ellipse([cx - rr, cy - rr, cx + rr, cy + rr], fill=(250, 250, 252))
    shaft = rr * 0.18
    d.rectangle([cx - shaft, cy - rr * 0.55, cx + shaft, cy + rr * 0.1], fill=(46, 104, 178))
    d.polygon([(cx - rr * 0.5, cy + rr * 0.05), (cx + rr * 0.5, cy + rr * 0.05), (cx, cy + rr * 0.6)],
              fill=(46, 104, 178))
    # Three bars standing for the lines of a change log.
    x0 = h * SS * 1.05
    for i, length in enumerate((0.55, 0.42, 0.48)):
        y = h * SS * (0.3 + i * 0.2)
        d.rounded_rectangle([x0, y, x0 + w * SS * length, y + h * SS * 0.08], radius=h * SS * 0.04,
                            fill=(226, 236, 248) if i == 0 else (168, 200, 236))
    return big.resize((w, h), Image.LANCZOS)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", default=os.path.join(ROOT, "resources", "UIConfig", "images"))
    args = parser.parse_args()
    for scale in SCALES:
        folder = os.path.join(args.out, str(scale))
        os.makedirs(folder, exist_ok=True)
        draw(scale).save(os.path.join(folder, "update_banner.bmp"))


if __name__ == "__main__":
    main()
