#!/usr/bin/python3
# Whether a window's screenshot shows the page's expected layout, not just any picture: the background where
# the page has only background is its theme's colour token, and the region of the page's mark holds the mark.
# Exit code 0 when it does; otherwise the reason on standard output and exit code 1.
#   painted.py bar|workspace PICTURE
import sys

from PIL import Image

# The bar's island is black; the theme tokens (ui/src/settings/theme.css): the workspace here light.
ISLAND = (0x00, 0x00, 0x00)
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
        # The collapsed island: a black pill of 200 x 28 centred at the top; its top rows between the rounded
        # ends are black, and inside it the head picture and the name stand out in light colours.
        left = (width - 200) // 2
        top_rows = pixels(picture, (left + 16, 0, left + 184, 3))
        off = [p for p in top_rows if distance(p, ISLAND) > 6]
        if off:
            return f"the top of the island is not black: {off[:3]} ({len(off)} pixels)"
        marked = [p for p in pixels(picture, (left + 4, 4, left + 196, 24)) if distance(p, ISLAND) > 80]
        if len(marked) < 30:
            return f"the island holds no head picture or name ({len(marked)} pixels apart from black)"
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
