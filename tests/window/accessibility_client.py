# SPDX-License-Identifier: GPL-3.0-or-later
"""What a screen reader does with the real window, through the accessibility bus: find the delete
button greyed out, tick an item by its action, see the button come alive, confirm in the dialog
and find the folder gone from the disk.

Usage: accessibility_client.py HOME X Y W H, the last four the window's client area on the screen.
Every wait polls the tree with a generous bound; none sleeps for a fixed time to let things settle.
"""
import os
import sys
import time

import pyatspi

from a11y_tree import application, dump, find, poll, walk

HOME = sys.argv[1]
WX, WY, WW, WH = (int(v) for v in sys.argv[2:6])
DEADLINE = time.monotonic() + float(os.environ.get("VORNIX_A11Y_TIMEOUT", "120"))


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    app = application()
    if app is not None:
        dump(app)
    sys.exit(1)


EVENTS = []


def record(event):
    try:
        EVENTS.append((event.type, event.source.getRole(), event.source.name, event.detail1))
    except Exception:  # its source is gone already
        pass


# What the window tells about its changes, as a screen reader hears it.
pyatspi.Registry.registerEventListener(record, "object:state-changed", "object:children-changed")


def heard(kind, role, name, detail1=None):
    return any(t.startswith(kind) and r == role and n == name and (detail1 is None or d == detail1)
               for t, r, n, d in EVENTS)


def until(what, probe):
    """Polls probe until it gives something true; fails with `what` at the deadline."""
    value = poll(probe, DEADLINE)
    if not value:
        fail(what)
    return value


def has(obj, state):
    return obj.getState().contains(state)


def inside_window(obj):
    box = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (WX <= box.x and box.x + box.width <= WX + WW and WY <= box.y and box.y + box.height <= WY + WH
            and box.width > 0 and box.height > 0)


def click(obj, name):
    action = obj.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if name not in names:
        fail("%s %r offers %s, not %r" % (obj.getRoleName(), obj.name, names, name))
    action.doAction(names.index(name))


until("no application named vornix on the accessibility bus", application)
status = until("no status bar", lambda: find(pyatspi.ROLE_STATUS_BAR, None))
until("the scan did not end", lambda: any(
    o.getRole() == pyatspi.ROLE_STATUS_BAR and o.name.startswith("found in total") for o in walk(application())))

delete = until("no push button Delete permanently",
               lambda: find(pyatspi.ROLE_PUSH_BUTTON, "Delete permanently"))
if has(delete, pyatspi.STATE_SENSITIVE):
    fail("Delete permanently is sensitive with nothing selected")
if not inside_window(delete):
    fail("Delete permanently lies outside the window: %s" % (delete.queryComponent().getExtents(pyatspi.DESKTOP_COORDS),))

# The sidebar is a list of pages, with the groups as headings.
sidebar = until("no list of categories", lambda: find(pyatspi.ROLE_LIST, "Categories"))
if not find(pyatspi.ROLE_HEADING, "Your projects", sidebar):
    fail("the sidebar has no heading for the group Your projects")
row = until("no list item node_modules", lambda: find(pyatspi.ROLE_LIST_ITEM, "node_modules", sidebar))
click(row, "activate")
until("the node_modules row is not selected", lambda: has(row, pyatspi.STATE_SELECTED))

# Each entry is a check box named by the entry, described by its size, safety level and place.
p1 = os.path.join(HOME, "work/p1/node_modules")
p2 = os.path.join(HOME, "work/p2/node_modules")
item = until("no check box p1/node_modules", lambda: find(pyatspi.ROLE_CHECK_BOX, "p1/node_modules"))
# The size as the disk holds it: a folder takes blocks on ext4 but none on tmpfs (/tmp on Debian 13).
held = sum(os.lstat(os.path.join(d, n)).st_blocks * 512 for d, ds, fs in os.walk(p1) for n in ds + fs)
held += os.lstat(p1).st_blocks * 512
for part in ("%d KB" % round(held / 1024), "Safe", os.path.join(HOME, "work/p1")):
    if part not in item.description:
        fail("the check box's description %r lacks %r" % (item.description, part))
if not inside_window(item):
    fail("the check box lies outside the window")
click(item, "toggle")
until("the check box did not become checked", lambda: has(item, pyatspi.STATE_CHECKED))
until("Delete permanently did not become sensitive", lambda: has(delete, pyatspi.STATE_SENSITIVE))
until("no event told that the check box is checked",
      lambda: heard("object:state-changed:checked", pyatspi.ROLE_CHECK_BOX, "p1/node_modules", 1))
until("no event told that Delete permanently is sensitive",
      lambda: heard("object:state-changed:sensitive", pyatspi.ROLE_PUSH_BUTTON, "Delete permanently", 1))

# The confirmation is an alert; its focus starts on Cancel.
click(delete, "click")
alert = until("no alert Delete permanently?", lambda: find(pyatspi.ROLE_ALERT, "Delete permanently?"))
if "cannot be undone" not in alert.description:
    fail("the alert does not carry its message: %r" % alert.description)
cancel = until("the alert has no Cancel button", lambda: find(pyatspi.ROLE_PUSH_BUTTON, "Cancel", alert))
until("the focus is not on Cancel", lambda: has(cancel, pyatspi.STATE_FOCUSED))
until("no event told that the alert came", lambda: any(
    t.startswith("object:children-changed:add") for t, _, _, _ in EVENTS))
until("no event told that Cancel has the focus",
      lambda: heard("object:state-changed:focused", pyatspi.ROLE_PUSH_BUTTON, "Cancel", 1))
confirm = find(pyatspi.ROLE_PUSH_BUTTON, "Delete permanently", alert)
if confirm is None:
    fail("the alert has no confirming button")
# Below the alert the footer's button stays in the tree, not showing, so the focus a screen reader
# had there stays valid; only the alert's own shows.
named = [o for o in walk(application()) if o.getRole() == pyatspi.ROLE_PUSH_BUTTON and o.name == "Delete permanently"]
showing = [o for o in named if has(o, pyatspi.STATE_SHOWING)]
if len(named) != 2 or showing != [confirm]:
    fail("below the alert the footer's button is not kept, not showing: %d named, %d showing"
         % (len(named), len(showing)))
click(confirm, "click")

until("the first project's node_modules is still on the disk", lambda: not os.path.exists(p1))
if not os.path.exists(p2):
    fail("the unticked node_modules of the second project was deleted too")
until("no announcement of what was freed", lambda: any(
    o.getRole() in (pyatspi.ROLE_NOTIFICATION, pyatspi.ROLE_STATUS_BAR) and o.name.endswith("freed")
    for o in walk(application())))
delete = until("no push button Delete permanently after the deletion",
               lambda: find(pyatspi.ROLE_PUSH_BUTTON, "Delete permanently"))
until("Delete permanently stays sensitive with nothing left selected", lambda: not has(delete, pyatspi.STATE_SENSITIVE))
print("accessibility client: ok")
