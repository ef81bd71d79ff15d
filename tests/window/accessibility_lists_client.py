# SPDX-License-Identifier: GPL-3.0-or-later
"""A screen reader's view of a long page and of the command field, through the accessibility
bus: the node_modules page of 30 projects exposes all 30 entries as check boxes (those out of
view not showing), and the file-manager command field takes text through EditableText, which
Settings keeps once the field is left, and tells where each of its characters is on the screen.

Usage: accessibility_lists_client.py SETTINGS_FILE. Every wait polls with a generous bound."""
import sys
import time

import pyatspi

from a11y_tree import application, dump, find, poll, walk

SETTINGS = sys.argv[1]
DEADLINE = time.monotonic() + 120


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    if application() is not None:
        dump(application())
    sys.exit(1)


def until(what, probe):
    value = poll(probe, DEADLINE)
    if not value:
        fail(what)
    return value


def showing(obj):
    return obj.getState().contains(pyatspi.STATE_SHOWING)


def scanned_row():
    row = find(pyatspi.ROLE_LIST_ITEM, "node_modules")
    return row if row is not None and "scanning" not in row.description else None


until("the scan did not list node_modules", scanned_row).queryAction().doAction(0)


def entries():
    page = find(pyatspi.ROLE_PANEL, "node_modules")
    boxes = [o for o in walk(page) if o.getRole() == pyatspi.ROLE_CHECK_BOX] if page else []
    return boxes if len(boxes) == 30 else None


boxes = until("the node_modules page does not expose 30 check boxes", entries)
hidden = [b for b in boxes if not showing(b)]
if not hidden or len(hidden) == len(boxes):
    fail("%d of the 30 entries are not showing; the page shows a few" % len(hidden))
if sorted(b.name for b in boxes) != sorted("p%d/node_modules" % k for k in range(1, 31)):
    fail("the check boxes are not the 30 entries: %s" % [b.name for b in boxes])

until("no Settings button", lambda: find(pyatspi.ROLE_TOGGLE_BUTTON, "Settings")).queryAction().doAction(0)
field = until("Settings has no command field", lambda: find(pyatspi.ROLE_ENTRY, "File manager command"))
if not field.queryEditableText().setTextContents("thunar %s"):
    fail("the command field refused the text")
until("the command field does not hold the text",
      lambda: field.queryText().getText(0, -1) == "thunar %s")
# Each character where it is painted, on the screen: left to right inside the field, one after
# the other, and the character under a point is the one there.
text = field.queryText()
box = field.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
chars = [text.getCharacterExtents(k, pyatspi.DESKTOP_COORDS) for k in range(text.characterCount)]
for k, (x, y, w, h) in enumerate(chars):
    if w <= 0 or x < box.x or x + w > box.x + box.width or y < box.y or y + h > box.y + box.height:
        fail("character %d of the command lies at %s, outside the field at %s" % (k, chars[k], box))
    if k > 0 and abs(x - (chars[k - 1][0] + chars[k - 1][2])) > 1:
        fail("character %d does not follow character %d: %s" % (k, k - 1, chars))
x, y, w, h = chars[2]
if text.getOffsetAtPoint(x + w // 2, y + h // 2, pyatspi.DESKTOP_COORDS) != 2:
    fail("the point at the third character is not its offset")
until("no Close button", lambda: find(pyatspi.ROLE_PUSH_BUTTON, "Close")).queryAction().doAction(0)


def saved():
    try:
        with open(SETTINGS) as f:
            return '"file_manager_command": "thunar %s"' in f.read()
    except OSError:
        return False


until("Settings did not keep the command", saved)
print("lists: 30 check boxes (%d not showing), the command field took its text" % len(hidden))
