# SPDX-License-Identifier: GPL-3.0-or-later
"""Orca with the real window: the focus on an entry of a category page, Delete, and what Orca
speaks (read from its debug log) holds the confirmation's title and the entry's name; Escape
brings the focus back, and the entry is spoken again. Then the deletion itself: Orca says
"Deleting …" once as it starts and what it freed once at its end; and choosing Dark in Settings
is said once.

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
DEADLINE = time.monotonic() + 90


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
    """Waits until Orca speaks, after its first `after` utterances, all the parts (texts, or
    patterns where Orca's versions word it differently; in one utterance or across the ones that
    follow each other); returns how many it has spoken then."""
    def heard(part, text):
        return part.search(text) if isinstance(part, re.Pattern) else part in text

    def probe():
        lines = spoken()
        text = " ".join(lines[after:])
        return len(lines) if all(heard(p, text) for p in parts) else None
    return until("Orca did not say %s (%s)" % (what, parts), probe)


def key(name):
    subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)


# Orca says in its log that it listens, in words of its version: "Starting registry" (43),
# "Starting Atspi main event loop" (48).
STARTED = re.compile(r"ORCA: Starting (registry|Atspi main event loop)")
until("Orca did not start", lambda: any(STARTED.search(l) for l in open(LOG, errors="replace")))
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
heard = said("the entry again after the dialog closed", [name, "check box"], heard)


def once(what, part, since, before):
    """Fails unless exactly one of the utterances since `since`, up to the one that holds
    `before`, holds `part`. Orca speaks in the order the events came, so a second announcement
    made with the first would come before `before`."""
    lines = spoken()[since:]
    end = next(i for i, line in enumerate(lines) if before in line)
    count = sum(part in line for line in lines[:end])
    if count != 1:
        fail("Orca said %s %d times, not once" % (what, count))
    return lines[:end]


key("Delete")
heard = said("the confirmation once more", ["Delete permanently?"], heard)
alert = until("no confirmation on the bus", lambda: find(pyatspi.ROLE_ALERT))
until("the deletion is not offered", lambda: (lambda b: b is not None and b.getState().contains(pyatspi.STATE_SENSITIVE))(
    find(pyatspi.ROLE_PUSH_BUTTON, "Delete permanently", alert)))
key("Tab")
# A push button is a "push button" to Orca 43 and a "button" to Orca 48.
heard = said("the confirming button", [re.compile(r"Delete permanently (push )?button")], heard)
deletion = heard
key("Return")
heard = said("what the deletion freed", ["freed"], heard)
settings = until("no Settings button", lambda: find(pyatspi.ROLE_TOGGLE_BUTTON, "Settings"))
settings.queryAction().doAction(0)
dark = until("Settings has no Dark choice", lambda: find(pyatspi.ROLE_RADIO_BUTTON, "Dark"))
dark.queryComponent().grabFocus()
heard = said("the Dark choice", ["Dark", "radio button"], heard)
lines = once("that the deletion started", "Deleting", deletion, "Dark")
once("what the deletion freed", "freed", deletion, "Dark")
if [l for l in lines if "freed" in l or "Deleting" in l][0].find("Deleting") < 0:
    fail("Orca said what was freed before the deletion started")
appearance = heard
key("space")
until("Dark was not chosen", lambda: dark.getState().contains(pyatspi.STATE_CHECKED))
# Orca speaks the announcement when it comes to its event, which Orca 48 does after a key
# pressed at once; the next key waits for it, and then no second one may have come.
heard = said("the chosen appearance", ["Appearance: Dark"], heard)
key("Left")
heard = said("the Light choice after Dark was chosen", ["Light"], heard)
once("the chosen appearance", "Appearance: Dark", appearance, "Light")
print("orca: heard the confirmation and the entry (%s), the deletion and the appearance" % name)
