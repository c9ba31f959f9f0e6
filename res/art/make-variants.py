#!/usr/bin/env python3
"""Writes the -disabled and -hover variants of the button pictures from their normal SVG.

Disabled: every colour becomes its grey (luma) lightened toward white, so the picture is pure
greyscale. Hover: every colour a little lighter and more saturated. Only #rrggbb colours are
used in the normal pictures, so only those are mapped.

Run from anywhere after editing a normal picture: python3 res/art/make-variants.py
"""
import colorsys
import pathlib
import re

BUTTONS = ["start", "stop", "settings", "export", "open-db", "cancel", "browse", "input-start", "save",
           "test-email"]
COLOUR = re.compile(r"#([0-9a-fA-F]{6})\b")


def disabled(r, g, b):
    luma = 0.299 * r + 0.587 * g + 0.114 * b
    grey = round(luma + (255 - luma) * 0.45)
    return grey, grey, grey


def hover(r, g, b):
    h, lightness, s = colorsys.rgb_to_hls(r / 255, g / 255, b / 255)
    lightness += (1 - lightness) * 0.12
    s = min(1.0, s * 1.2)
    return tuple(round(c * 255) for c in colorsys.hls_to_rgb(h, lightness, s))


def mapped(text, change):
    def replace(match):
        value = match.group(1)
        rgb = tuple(int(value[i:i + 2], 16) for i in (0, 2, 4))
        return "#%02x%02x%02x" % change(*rgb)
    return COLOUR.sub(replace, text)


def main():
    folder = pathlib.Path(__file__).resolve().parent
    for name in BUTTONS:
        source = (folder / f"{name}.svg").read_text(encoding="utf-8")
        for suffix, change, note in (("disabled", disabled, "disabled: greyscale, lighter"),
                                     ("hover", hover, "hover: lighter, more saturated")):
            text = mapped(source, change)
            text = re.sub(r"<!-- (.*?) -->", lambda m: f"<!-- {m.group(1)} ({note}; made by make-variants.py) -->",
                          text, count=1)
            (folder / f"{name}-{suffix}.svg").write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
