#!/usr/bin/python3
# Whether a window's screenshot shows the page's expected layout, not just any picture: the background where
# the page has only background is its theme's colour token, and the region of the page's mark holds the mark.
# Exit code 0 when it does; otherwise the reason on standard output and exit code 1.
#   painted.py bar|workspace PICTURE
import sys

from PIL import Image

# The theme tokens (ui/src/settings/theme.css): the bar is always dark, the workspace here light.
BAR_SURFACE = (0x12, 0x14, 0x18)
LIGHT_SURFACE = (0xFF, 0xFF, 0xFF)
LIGHT_ACCENT = (0x14, 0x63, 0xFF)


def distance(a, b):
    return max(abs(x - y) for x, y in zip(a[:3], b[:3]))


def pixels(picture, box):
    left, top, right, bottom = box
    return [picture.getpixel((x, y)) for y in range(top, bottom) for x in range(left, right)]


def check(kind, picture):
    width, height = picture.size
    if kind == "bar":
        # The island's padding (14 px) along its left edge, clear of the rounded corners, is the surface token;
        # the middle holds the mascot and the name in light colours.
        padding = pixels(picture, (3, 40, 11, height - 40))
        off = [p for p in padding if distance(p, BAR_SURFACE) > 6]
        if off:
            return f"the bar's padding is not the surface colour {BAR_SURFACE}: {off[:3]} ({len(off)} pixels)"
        marked = [p for p in pixels(picture, (100, 10, width - 100, 150)) if distance(p, BAR_SURFACE) > 80]
        if len(marked) < 50:
            return f"the middle of the bar holds no mascot or name ({len(marked)} pixels apart from the surface)"
        return None
    if kind == "workspace":
        # The top bar (56 px): between the word mark at the left and the controls at the right only the surface;
        # the word mark "tavik" in the accent colour.
        middle = pixels(picture, (width // 2 - 150, 6, width // 2 + 150, 48))
        off = [p for p in middle if distance(p, LIGHT_SURFACE) > 6]
        if off:
            return f"the top bar is not the surface colour {LIGHT_SURFACE}: {off[:3]} ({len(off)} pixels)"
        mark = [p for p in pixels(picture, (12, 8, 110, 48)) if distance(p, LIGHT_ACCENT) < 60]
        if len(mark) < 30:
            return f"no word mark in the accent colour {LIGHT_ACCENT} at the top left ({len(mark)} pixels)"
        return None
    return f"unknown kind {kind}"


def main():
    kind, path = sys.argv[1], sys.argv[2]
    picture = Image.open(path).convert("RGB")
    problem = check(kind, picture)
    if problem:
        print(problem)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
