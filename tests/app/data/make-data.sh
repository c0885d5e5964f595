#!/usr/bin/env bash
# Makes the pictures of the logo drawer's tests (ImageMagick). The results
# are committed; run this again only to change them.
set -euo pipefail
cd "$(dirname "$0")"
# 300x40, red, its right 100 columns transparent.
convert -size 300x40 xc:'#C03020' -alpha set -region 100x40+200+0 -alpha transparent +region -define png:exclude-chunk=date,time PNG32:logo_300x40.png
# 480x210, blue, its lower half transparent.
convert -size 480x210 xc:'#2040C0' -alpha set -region 480x105+0+105 -alpha transparent +region -define png:exclude-chunk=date,time PNG32:logo_480x210.png
# 4x100, blue, opaque.
convert -size 4x100 xc:'#2040C0' -define png:exclude-chunk=date,time PNG24:logo_4x100.png
# 960x105 two-colour bitmap: green, rows 80..104 yellow.
convert -size 960x105 xc:'#30A040' -fill '#E0D000' -draw 'rectangle 0,80 959,104' -type Palette -colors 2 BMP3:logo_960x105.bmp
# Neither a PNG nor a bitmap.
printf 'not a picture at all, just text\n' > corrupt.png
cp corrupt.png corrupt.bmp
