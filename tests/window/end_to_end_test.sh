# SPDX-License-Identifier: GPL-3.0-or-later
# End to end, like a user: a home with npm and pip caches and two projects with
# node_modules; the node_modules page, "Safe ones", "Delete permanently" and the
# confirmation; exactly those two folders must be gone. Then Settings: Dark and
# Deutsch, closed with the card's Close button; then the window is closed and
# the choices must be on disk. Click positions follow the program's layout rules;
# where a position depends on the width of a label, the control is found in a
# screenshot at the place the rules give for it.
source "$(dirname "$0")/lib.sh"

# ---------------------------------------------------------------- screenshots

# Reads pixels of a window region of a root screenshot and prints one
# "x y r g b" line per pixel, in window coordinates.
pixels() { # image x y w h
    convert "$1" -crop "${4}x${5}+$((OX + $2))+$((OY + $3))" +repage -alpha off -depth 8 txt:- |
        awk -v ox="$2" -v oy="$3" '
            function hex(s,   i, v) {
                v = 0
                for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789ABCDEF", substr(s, i, 1)) - 1
                return v
            }
            NR > 1 {
                split($1, p, /[,:]/)
                for (i = 2; i <= NF; i++)
                    if ($i ~ /^#[0-9A-Fa-f]+$/) {
                        c = toupper(substr($i, 2, 6))
                        print p[1] + ox, p[2] + oy, hex(substr(c, 1, 2)), hex(substr(c, 3, 2)), hex(substr(c, 5, 2))
                        break
                    }
            }'
}

pixel() { pixels "$1" "$2" "$3" 1 1 | cut -d' ' -f3-; } # image x y -> "r g b"

within() { [ $(($2 - $3)) -ge $((-$1)) ] && [ $(($2 - $3)) -le "$1" ]; } # tolerance got want

# True when "r g b" is within 6 of the colour RRGGBB on every channel.
near() { # "r g b" RRGGBB
    local r g b c=$2
    read -r r g b <<<"$1"
    within 6 "$r" $((16#${c:0:2})) && within 6 "$g" $((16#${c:2:2})) && within 6 "$b" $((16#${c:4:2}))
}

hex_of() { local r g b; read -r r g b <<<"$1"; printf '%02X%02X%02X' "$r" "$g" "$b"; }

# A pixel of the destructive gradient (#D34247 to #C9467D: deep red to deep pink), undimmed.
is_destructive() { local r g b; read -r r g b <<<"$1"; [ "$r" -ge 190 ] && [ "$g" -ge 50 ] && [ "$g" -le 100 ] && [ "$b" -ge 55 ] && [ "$b" -le 140 ]; }

# Prints "start end" for each run of columns in x0..x1 where some pixel of the
# rows y0..y1 differs from the background colour: the controls drawn on a
# plain surface, left to right.
runs() { # image x0 x1 y0 y1 RRGGBB
    local bg=$6
    pixels "$1" "$2" "$4" $(($3 - $2 + 1)) $(($5 - $4 + 1)) |
        awk -v r0=$((16#${bg:0:2})) -v g0=$((16#${bg:2:2})) -v b0=$((16#${bg:4:2})) '
            function far(a, b) { return a - b > 6 || b - a > 6 }
            { if (far($3, r0) || far($4, g0) || far($5, b0)) ink[$1] = 1; if (!($1 in seen)) { seen[$1] = 1; xs[++n] = $1 } }
            END {
                start = -1
                for (i = 1; i <= n; i++) {
                    x = xs[i]
                    if ((x in ink) && start < 0) start = x
                    if (!(x in ink) && start >= 0) { print start, x - 1; start = -1 }
                }
                if (start >= 0) print start, xs[n]
            }'
}

# Prints "top bottom" of the longest run of light pixels (every channel at
# least 0xD8) in one window column: a light card above the dimmed backdrop.
light_span() { # image x
    pixels "$1" "$2" 0 1 "$H" | awk '
        BEGIN { best = -1 }
        $3 >= 216 && $4 >= 216 && $5 >= 216 {
            if (!run) start = $2
            run = 1
            if ($2 - start > best) { best = $2 - start; top = start; bot = $2 }
            next
        }
        { run = 0 }
        END { if (best >= 0) print top, bot }'
}

# Prints "start end" of the pixels of the destructive gradient in one row of x0..x1.
destructive_span() { # image x0 x1 y
    pixels "$1" "$2" "$4" $(($3 - $2 + 1)) 1 | awk '
        $3 >= 190 && $4 >= 50 && $4 <= 100 && $5 >= 55 && $5 <= 140 { if (first == "") first = $1; last = $1 }
        END { if (first != "") print first, last }'
}

NOW="$TEST_TMP/now.png"
snap() { import -window root "$NOW"; }


click() { xdotool mousemove $((OX + $1)) $((OY + $2)) click 1; }

# A measured edge may be off by one pixel of antialiasing.
expect_near() { # what got want
    within 1 "$2" "$3" || fail "$1 is at $2, want $3"
}

# Takes a screenshot and sets SPAN_TOP and SPAN_H of the light card crossing
# the given column; fails when there is none.
card_seen() { # x
    snap
    local span bottom
    span=$(light_span "$NOW" "$1")
    [ -n "$span" ] || return 1
    read -r SPAN_TOP bottom <<<"$span"
    SPAN_H=$((bottom - SPAN_TOP + 1))
}

# -------------------------------------------------------------------- fixture

start_desktop
make_home
unset SNAP SNAP_NAME
export LANGUAGE=en LC_ALL=C.UTF-8 # the interface starts in English

fill "$HOME/.npm/_cacache/content-v2/sha512/ab/cd" 300000
fill "$HOME/.npm/_cacache/index-v5/12/34" 4000
fill "$HOME/.cache/pip/http/a/b/c/d/e/0123" 200000
fill "$HOME/.cache/pip/selfcheck/state.json" 100
fill "$HOME/work/p1/node_modules/left-pad/index.js" 400000
fill "$HOME/work/p1/node_modules/left-pad/package.json" 500
fill "$HOME/work/p2/node_modules/lodash/lodash.js" 100000
fill "$HOME/work/p2/node_modules/@scope/pkg/index.js" 3000
fill "$HOME/work/p1/src/index.js" 700
fill "$HOME/work/p1/package.json" 200
fill "$HOME/work/p2/main.js" 900
fill "$HOME/work/p2/package.json" 150 # each node_modules beside its package.json: Safe
fill "$HOME/canary.txt" 50
# Links inside a deleted folder go with it; what they point to stays.
mkdir -p "$HOME/work/p1/node_modules/.bin"
ln -s "$HOME/canary.txt" "$HOME/work/p1/node_modules/.bin/canary"
ln -s ../../src "$HOME/work/p1/node_modules/.bin/src"

# Everything of the fixture that must survive, with its content.
manifest() {
    (cd "$HOME" && find .npm .cache/pip work canary.txt -path '*/node_modules' -prune -o -print | sort |
        while read -r f; do
            if [ -f "$f" ]; then echo "$f $(sha256sum <"$f" | cut -c1-64)"; else echo "$f"; fi
        done)
}
before=$(manifest)

# ------------------------------------------------------------ layout of a frame

start_vornix
wid=$(wait_window)
wait_size "$wid" 1100 720
read -r _ _ W H <<<"$(window_geometry "$wid")"
read -r OX OY <<<"$(client_origin "$wid")"

# The frame: a 46-px toolbar, a 74-px footer, between them the sidebar (a third
# of the width, at most 268 px) and the content.
TOOLBAR_H=46
FOOTER_H=74
SIDEBAR_W=$((W * 34 / 100 < 268 ? W * 34 / 100 : 268))
ROW_W=$((SIDEBAR_W - 20)) # sidebar rows start 8 px in and are 20 px narrower than the sidebar

# Sidebar rows: 8 px below the sidebar's top the 46-px Overview row, 50 px per
# row; no "Remove manually" row yet. Then the groups in their fixed order,
# scanned-empty categories hidden: "JavaScript & Node" (npm cache), "Python"
# (pip cache), "Your projects" (node_modules). A group is a 26-px header, its
# 46-px rows, and 6 px after its last row.
y=$((TOOLBAR_H + 8 + 50))
y=$((y + 26 + 46 + 6)) # JavaScript & Node: npm cache
y=$((y + 26 + 46 + 6)) # Python: pip cache
NODE_ROW=$((y + 26))   # Your projects: node_modules, the largest of its group
NEXT_ROW=$((NODE_ROW + 46))

# The content's detail page: 22 px margins, 50 px narrower than the content;
# the header's buttons end at its right edge, 30 px high. Beside the texts the
# five would leave the subtitle too little room: they take the row below the
# title, the subtitle's one line and the count (45 + 22 px below the top).
CONTENT_X=$SIDEBAR_W
DETAIL_X=$((CONTENT_X + 22))
DETAIL_W=$((W - SIDEBAR_W - 50))
HEADER_Y=$((TOOLBAR_H + 22))
BUTTONS_Y=$((HEADER_Y + 67))

# ------------------------------------------------------------- scan and select

# The backgrounds from margins that nothing is drawn on, whether the scan has ended or not.
snap
SIDEBAR_BG=$(hex_of "$(pixel "$NOW" 4 $((H - FOOTER_H - 10)))")
WINDOW_BG=$(hex_of "$(pixel "$NOW" $((CONTENT_X + 4)) $((H - FOOTER_H - 4)))")

# Once the scan is over, the empty project categories are gone: the icon chip
# of the node_modules row is there, and nothing follows it.
scan_done() {
    snap
    [ -n "$(runs "$NOW" 17 45 $((NODE_ROW + 9)) $((NODE_ROW + 37)) "$SIDEBAR_BG")" ] &&
        [ -z "$(runs "$NOW" 8 $((8 + ROW_W)) "$NEXT_ROW" $((NEXT_ROW + 46)) "$SIDEBAR_BG")" ]
}
poll "the scan did not end with node_modules as the last sidebar row" scan_done
screenshot e2e-1-overview

click $((8 + ROW_W / 2)) $((NODE_ROW + 23))

# "Untouched for …", "Safe ones", "Select all", "None" and "Open folder", 8 px apart,
# right-aligned in the header; the short title "node_modules" stays well left
# of them. Found by their outlines from the top edge down to the middle ("None"
# is dimmed while nothing is selected, "Untouched for …" while nothing is old
# enough; their outlines still show).
header_buttons() {
    snap
    BUTTONS=$(runs "$NOW" $((DETAIL_X + 60 + 200)) $((DETAIL_X + DETAIL_W + 4)) \
        "$BUTTONS_Y" $((BUTTONS_Y + 15)) "$WINDOW_BG")
    [ "$(wc -l <<<"$BUTTONS")" = 5 ]
}
poll "the node_modules page shows no Untouched for … / Safe ones / Select all / None / Open folder" header_buttons
screenshot e2e-2-node-modules
read -r _ old_end safe_start safe_end all_start all_end none_start none_end open_start open_end <<<"$(tr '\n' ' ' <<<"$BUTTONS")"
expect_near "the right edge of Open folder" "$open_end" $((DETAIL_X + DETAIL_W))
expect_near "the right edge of None" "$none_end" $((open_start - 9))
expect_near "the right edge of Select all" "$all_end" $((none_start - 9))
expect_near "the right edge of Safe ones" "$safe_end" $((all_start - 9))
expect_near "the right edge of Untouched for …" "$old_end" $((safe_start - 9))
click $(((safe_start + safe_end) / 2)) $((BUTTONS_Y + 15))

# The footer's delete button: right edge 22 px from the window's, 36 px high,
# centred in the footer; in the destructive gradient once something is selected. Its label
# keeps 20 px from either edge, so 8 px inside the right edge shows the fill.
DELETE_X=$((W - 22 - 30))
DELETE_Y=$((H - FOOTER_H / 2))
delete_fill() { pixel "$NOW" $((W - 22 - 8)) "$DELETE_Y"; }
delete_enabled() { snap; is_destructive "$(delete_fill)"; }
poll "Safe ones selected nothing" delete_enabled
screenshot e2e-3-safe-ones

# ------------------------------------------------------------ delete, confirm

click "$DELETE_X" "$DELETE_Y"

# The confirmation card: 620 px wide at most, centred; as high as what it lists
# (the folders that go and the notes) needs. The buttons are 34 px high, their top
# 48 px above the card's bottom, and the last one, the destructive "Delete
# permanently" right of "Cancel", ends 24 px from the card's right edge.
DIALOG_W=$((W - 60 < 620 ? W - 60 : 620))
DIALOG_X=$(((W - DIALOG_W) / 2))
dialog_open() {
    card_seen $((DIALOG_X + 12)) || return 1
    [ "$SPAN_H" -ge 150 ] && within 2 "$SPAN_TOP" $(((H - SPAN_H) / 2))
}
poll "no confirmation dialog" dialog_open
DIALOG_Y=$SPAN_TOP
DIALOG_H=$SPAN_H
ROW_Y=$((DIALOG_Y + DIALOG_H - 48 + 17))
DIALOG_BG=$(hex_of "$(pixel "$NOW" $((DIALOG_X + 12)) $((DIALOG_Y + 40)))")
read -r _ last_end <<<"$(runs "$NOW" $((DIALOG_X + 24)) $((DIALOG_X + DIALOG_W - 2)) $((ROW_Y - 1)) $((ROW_Y + 1)) "$DIALOG_BG" | tail -n 1)"
expect_near "the right edge of the dialog's last button" "$last_end" $((DIALOG_X + DIALOG_W - 24))
# The confirming button is the one in the destructive gradient (deep red to deep pink), the
# last of the row; "Cancel" left of it is not.
read -r confirm_start confirm_end <<<"$(destructive_span "$NOW" "$DIALOG_X" $((DIALOG_X + DIALOG_W)) "$ROW_Y")"
[ -n "${confirm_end:-}" ] && within 3 "$confirm_end" $((DIALOG_X + DIALOG_W - 24)) ||
    fail "the last button of the dialog's row is not the destructive one"
[ "$confirm_start" -gt $((DIALOG_X + DIALOG_W / 2)) ] || fail "the destructive span reaches into Cancel"
screenshot e2e-4-confirm
click $(((confirm_start + confirm_end) / 2)) "$ROW_Y"

node_modules_gone() { [ ! -e "$HOME/work/p1/node_modules" ] && [ ! -e "$HOME/work/p2/node_modules" ]; }
poll "the node_modules folders are still there" node_modules_gone
delete_disabled() { snap; ! is_destructive "$(delete_fill)"; }
poll "the footer still offers to delete" delete_disabled
screenshot e2e-5-deleted
after=$(manifest)
[ "$after" = "$before" ] || fail "files outside the two node_modules changed: $(diff <(echo "$before") <(echo "$after"))"

# ------------------------------------------------------------------ settings

# Toolbar buttons are 30 px high, 8 px below its top, from the right edge
# (13.2 px in) leftwards: "About", "Settings", then "Rescan".
TOOLBAR_BG=$(hex_of "$(pixel "$NOW" $((W / 2)) 3)")
TOOLBAR_BUTTONS=$(runs "$NOW" $((W / 2)) $((W - 1)) 7 23 "$TOOLBAR_BG") # top edge to middle: whole outlines
[ "$(wc -l <<<"$TOOLBAR_BUTTONS")" -ge 2 ] || fail "toolbar buttons not found: $TOOLBAR_BUTTONS"
read -r _ about_end <<<"$(tail -n 1 <<<"$TOOLBAR_BUTTONS")"
expect_near "the right edge of About" "$about_end" $((W - 14))
read -r s0 s1 <<<"$(tail -n 2 <<<"$TOOLBAR_BUTTONS" | head -n 1)"
click $(((s0 + s1) / 2)) 23

# The language table, in the order of the grid (after "Automatic").
LANGS=(ar cs da de el en es "fi" fr he hu it ja ko nl pl pt ro ru sv tr zh)
# The Settings card: centred, 470 px wide and 300 px more for the history of
# scans beside the rest (this window is wide enough for it); 332 px outside a
# Snap plus 76 plus 26 per row of the three-column language grid (the languages
# and "Automatic"). The settings read here take the card's first 470 px.
[ $((W - 60)) -ge 770 ] || fail "the window is too narrow for the Settings card's two columns"
CARD_W=770
CARD_H=$((26 * ((${#LANGS[@]} + 3) / 3) + 332 + 76))
CARD_X=$(((W - CARD_W) / 2))
CARD_Y=$(((H - CARD_H) / 2))
IN_X=$((CARD_X + 22))
IN_W=$((470 - 44))
settings_open() { card_seen $((CARD_X + 12)) && within 2 "$SPAN_H" "$CARD_H" && within 1 "$SPAN_TOP" "$CARD_Y"; }
poll "no Settings card of ${CARD_H} px at y $CARD_Y" settings_open
screenshot e2e-6-settings

# Appearance: three 30-px choices 80 px below the card's top, from the inner
# left edge, 8 px apart: "Automatic", "Light", "Dark". Found by their outlines
# from the top edge down to the middle.
CARD_BG=$(hex_of "$(pixel "$NOW" $((CARD_X + 12)) $((CARD_Y + 40)))")
CHOICES=$(runs "$NOW" "$IN_X" $((IN_X + IN_W)) $((CARD_Y + 79)) $((CARD_Y + 95)) "$CARD_BG")
[ "$(wc -l <<<"$CHOICES")" = 3 ] || fail "want three Appearance choices, found: $CHOICES"
read -r a0 _ <<<"$(sed -n 1p <<<"$CHOICES")"
expect_near "the left edge of Automatic" "$a0" "$IN_X"
read -r d0 d1 <<<"$(sed -n 3p <<<"$CHOICES")"
click $(((d0 + d1) / 2)) $((CARD_Y + 95))

SETTINGS_FILE="$XDG_CONFIG_HOME/Vornix/settings.json"
saved() { grep -q "$1" "$SETTINGS_FILE" 2>/dev/null; }
poll "the dark theme was not saved" saved '"theme": "dark"'
dark_card() { snap; near "$(pixel "$NOW" $((CARD_X + 12)) $((CARD_Y + 40)))" 2C2C2E; } # the dark surface
poll "the Settings card did not turn dark" dark_card
screenshot e2e-7-dark

# Language grid: below the hint (298 px under the card's top outside a Snap),
# 12 px of heading and 34 px to the grid; columns of a third of the inner width,
# rows 26 px apart, boxes 6 px narrower than a column and 24 px high; entry 0 is
# "Automatic", entry k + 1 the k-th language.
pick=de
for k in "${!LANGS[@]}"; do [ "${LANGS[$k]}" = "$pick" ] && entry=$((k + 1)); done
COL_W=$((IN_W / 3))
GRID_Y=$((CARD_Y + 298 + 34))
LANG_X=$((IN_X + (entry % 3) * COL_W))
LANG_Y=$((GRID_Y + (entry / 3) * 26))
click $((LANG_X + (COL_W - 6) / 2)) $((LANG_Y + 12))
poll "the language was not saved" saved "\"language\": \"$pick\""
CARD_DARK=$(hex_of "$(pixel "$NOW" $((CARD_X + 12)) $((CARD_Y + 40)))")
lang_marked() { snap; ! near "$(pixel "$NOW" $((LANG_X + 3)) $((LANG_Y + 12)))" "$CARD_DARK"; }
poll "the chosen language is not marked" lang_marked
screenshot e2e-8-language

# The history of scans: its switch opens the column beside (22 px inside it),
# 58 + 24 px below the card's top; a click turns it off and the settings file
# says so.
click $((CARD_X + 470 + 22 + 19)) $((CARD_Y + 58 + 24 + 11))
poll "the history switch was not saved" saved '"keep_history": false'

# "Close": centred, 32 px high, its top 44 px above the card's bottom. Its
# label is translated now, so only the card's geometry places it. Without the
# dimmed backdrop, the toolbar shows the same surface colour as the card.
click $((W / 2)) $((CARD_Y + CARD_H - 44 + 16))
overlay_closed() { snap; near "$(pixel "$NOW" $((W / 2)) 3)" "$CARD_DARK"; }
poll "the Settings card did not close" overlay_closed
screenshot e2e-9-closed

# ------------------------------------------------------------------- closing

close_and_expect_exit_0
grep -q '"theme": "dark"' "$SETTINGS_FILE" || fail "theme not kept: $(cat "$SETTINGS_FILE")"
grep -q "\"language\": \"$pick\"" "$SETTINGS_FILE" || fail "language not kept: $(cat "$SETTINGS_FILE")"
grep -q '"keep_history": false' "$SETTINGS_FILE" || fail "history switch not kept: $(cat "$SETTINGS_FILE")"
GEOMETRY_FILE="$XDG_CONFIG_HOME/Vornix/geometry.json"
[ -f "$GEOMETRY_FILE" ] || fail "no geometry.json"
grep -q "\"width\": $W," "$GEOMETRY_FILE" || fail "width not saved: $(cat "$GEOMETRY_FILE")"
grep -q "\"height\": $H," "$GEOMETRY_FILE" || fail "height not saved: $(cat "$GEOMETRY_FILE")"
echo "end to end: ok"
