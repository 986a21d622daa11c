#!/usr/bin/env bash
# Draws Tavik's icon (an open book under a spark on a rounded indigo square) with ImageMagick and writes the
# package icons and the window icons. The outputs are committed; run this again only to change the icon.
# Needs: imagemagick, python3.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

master=$(mktemp --suffix=.png)
trap 'rm -f "$master"' EXIT

# 1024 x 1024 master: rounded square with a vertical gradient, an open book, a four-pointed spark.
convert -size 1024x1024 gradient:'#5b4bdb-#2a1f7a' -alpha set \
  \( -size 1024x1024 xc:none -fill white -draw 'roundrectangle 40,40 983,983 210,210' \) \
  -compose DstIn -composite -compose over \
  -fill '#f6f1e4' -stroke '#f6f1e4' -strokewidth 6 \
  -draw 'polygon 512,470 512,800 300,752 186,760 186,430 300,420' \
  -draw 'polygon 512,470 512,800 724,752 838,760 838,430 724,420' \
  -stroke '#2a1f7a' -strokewidth 14 -draw 'line 512,478 512,792' \
  -stroke none -fill '#c9c2f2' \
  -draw 'polygon 230,520 470,545 470,565 230,540' \
  -draw 'polygon 230,600 470,625 470,645 230,620' \
  -draw 'polygon 794,520 554,545 554,565 794,540' \
  -draw 'polygon 794,600 554,625 554,645 794,620' \
  -fill '#ffc94a' \
  -draw 'polygon 512,150 548,290 688,326 548,362 512,502 476,362 336,326 476,290' \
  "$master"

convert "$master" -resize 32x32 -strip PNG32:32x32.png
convert "$master" -resize 128x128 -strip PNG32:128x128.png
convert "$master" -resize 256x256 -strip PNG32:128x128@2x.png

# Window icons: the sizes of the program's icon group.
mkdir -p window
for size in 16 24 32 48 64 256; do
  convert "$master" -resize "${size}x${size}" -strip PNG32:"window/${size}x${size}.png"
done
convert window/16x16.png window/24x24.png window/32x32.png window/48x48.png window/64x64.png \
  window/256x256.png icon.ico

# icon.icns: PNG images under their ICNS type codes (16, 32, 64, 128, 256, 512 and 1024 pixels).
icns_dir=$(mktemp -d)
trap 'rm -f "$master"; rm -rf "$icns_dir"' EXIT
for size in 16 32 64 128 256 512 1024; do
  convert "$master" -resize "${size}x${size}" -strip PNG32:"$icns_dir/$size.png"
done
python3 - "$icns_dir" icon.icns <<'PY'
import struct, sys
folder, out = sys.argv[1], sys.argv[2]
types = [("icp4", 16), ("icp5", 32), ("icp6", 64), ("ic07", 128), ("ic08", 256), ("ic09", 512), ("ic10", 1024)]
body = b""
for code, size in types:
    data = open(f"{folder}/{size}.png", "rb").read()
    body += code.encode() + struct.pack(">I", len(data) + 8) + data
open(out, "wb").write(b"icns" + struct.pack(">I", len(body) + 8) + body)
PY
