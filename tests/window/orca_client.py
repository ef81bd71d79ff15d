# SPDX-License-Identifier: GPL-3.0-or-later
"""Orca with the real window: the focus on an entry of a category page, Delete, and what Orca
speaks (read from its debug log) holds the confirmation's title and the entry's name; Escape
brings the focus back, and the entry is spoken again.

Usage: orca_client.py ORCA_LOG WINDOW_ID. The window is driven with real keys (xdotool); the page
is opened and the entry focused through the accessibility bus, as a screen reader's user would
with its own commands. Every wait polls with a generous bound; none sleeps for a fixed time.
"""
import re
import subprocess
import sys
import time

import pyatspi

from a11y_tree import application, dump, find, poll

LOG, WINDOW = sys.argv[1], sys.argv[2]
DEADLINE = time.monotonic() + 40


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    print("Orca said:\n" + "\n".join(spoken()), file=sys.stderr)
    if application() is not None:
        dump(application())
    sys.exit(1)


def spoken():
    """What Orca has spoken, one utterance each (an utterance may run over several lines)."""
    with open(LOG, errors="replace") as log:
        return re.findall(r"SPEECH OUTPUT: '(.*?)' ?\{", log.read(), re.S)


def until(what, probe):
    value = poll(probe, DEADLINE)
    if not value:
        fail(what)
    return value


def said(what, parts, after):
    """Waits until Orca speaks, after its first `after` utterances, all the parts (in one
    utterance or across the ones that follow each other); returns how many it has spoken then."""
    def probe():
        lines = spoken()
        text = " ".join(lines[after:])
        return len(lines) if all(p in text for p in parts) else None
    return until("Orca did not say %s (%s)" % (what, parts), probe)


def key(name):
    subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)


until("Orca did not start", lambda: any("ORCA: Starting registry" in l for l in open(LOG, errors="replace")))
subprocess.run(["xdotool", "windowactivate", "--sync", WINDOW], check=False)
row = until("the sidebar has no node_modules row", lambda: find(pyatspi.ROLE_LIST_ITEM, "node_modules"))
row.queryAction().doAction(0)
entry = until("the node_modules page has no entries",
              lambda: find(pyatspi.ROLE_CHECK_BOX, None, until("no page", lambda: find(pyatspi.ROLE_PANEL, "node_modules"))))
name = entry.name
heard = len(spoken())
entry.queryComponent().grabFocus()
heard = said("the focused entry", [name, "check box"], heard)
key("space")
until("the entry was not ticked", lambda: entry.getState().contains(pyatspi.STATE_CHECKED))
heard = len(spoken())
key("Delete")
heard = said("the confirmation with what goes", ["Delete permanently?", name], heard)
key("Escape")
said("the entry again after the dialog closed", [name, "check box"], heard)
print("orca: heard the confirmation and the entry (%s)" % name)
