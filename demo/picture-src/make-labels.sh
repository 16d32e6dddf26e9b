#!/bin/sh
# Draws the pictures of the demo's system screens (menu, save and load, back-log): calm dark-blue
# plates with light Japanese labels. Needs ImageMagick and a Japanese font; the PNGs it writes are
# committed, so the build does not need either. Run from anywhere:
#     sh demo/picture-src/make-labels.sh [FONT]
set -eu
demo=$(cd "$(dirname "$0")/.." && pwd)
font=${1:-$(fc-match -f '%{file}' 'IPAGothic:lang=ja')}
plate='#1E2A48'
edge='#8FA8D8'
ink='#F0F0F8'

# A plate W x H with a one-pixel light edge and LABEL centred in it.
plate() { # OUT W H LABEL POINTSIZE
    convert -size "$2x$3" "xc:$plate" -fill none -stroke "$edge" -strokewidth 1 \
        -draw "rectangle 0,0 $(($2 - 1)),$(($3 - 1))" -stroke none -fill "$ink" -font "$font" \
        -pointsize "$5" -gravity center -annotate +0+0 "$4" -strip -depth 8 -define png:color-type=2 "$1"
}

menu=$demo/data0/system/menu
plate "$menu/save.png" 200 44 'セーブ' 22
plate "$menu/load.png" 200 44 'ロード' 22
plate "$menu/log.png" 200 44 'ログ' 22
plate "$menu/auto.png" 200 44 'オート' 22
plate "$menu/skip.png" 200 44 'スキップ' 22
plate "$menu/back.png" 200 44 'もどる' 22
plate "$menu/title.png" 200 44 'タイトルへ' 22
plate "$menu/heading.png" 240 56 'メニュー' 28
# The buttons' animation (anim-src/menubutton.txt) takes this blank plate as its face.
plate "$demo/anim-src/menu-plate.png" 200 44 '' 22

files=$demo/data0/system/fileselect
plate "$files/save-heading.png" 240 56 'セーブ' 28
plate "$files/load-heading.png" 240 56 'ロード' 28
plate "$files/back.png" 160 44 'もどる' 22
plate "$files/page1.png" 44 44 '1' 22
plate "$files/page2.png" 44 44 '2' 22
plate "$files/nodata.png" 128 96 'データなし' 18
plate "$demo/anim-src/small-plate.png" 160 44 '' 22
plate "$demo/anim-src/page-plate.png" 44 44 '' 22

log=$demo/data0/system/log
plate "$log/heading.png" 240 56 'ログ' 28
# The voice icon: a small light speaker mark on the plate.
convert -size 24x24 "xc:$plate" -fill "$ink" -draw 'polygon 4,9 9,9 15,4 15,20 9,15 4,15' \
    -fill none -stroke "$ink" -draw 'arc 12,7 21,17 -60,60' -strip -depth 8 -define png:color-type=2 \
    "$log/voice.png"
