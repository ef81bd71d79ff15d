# SPDX-License-Identifier: GPL-3.0-or-later
"""The real window's tree on the accessibility bus, as the window tests' clients read it: walking
it, finding the program and its controls, and polling it for a state with a generous bound."""
import sys
import time

import pyatspi
from gi.repository import GLib


def walk(obj):
    yield obj
    for i in range(obj.childCount):
        child = obj.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "vornix":
            return app
    return None


def find(role, name=None, where=None):
    for obj in walk(where or application()):
        if obj.getRole() == role and (name is None or obj.name == name):
            return obj
    return None


def dump(obj, depth=0):
    """The tree as the client sees it, for the log of a failed run."""
    try:
        states = [pyatspi.stateToString(s) for s in obj.getState().getStates()]
        print("%s%s %r %r %s" % ("  " * depth, obj.getRoleName(), obj.name, obj.description, states), file=sys.stderr)
        for i in range(obj.childCount):
            dump(obj.getChildAtIndex(i), depth + 1)
    except Exception as e:  # the tree changed while it was printed
        print("%s(%s)" % ("  " * depth, e), file=sys.stderr)


def poll(probe, deadline):
    """Polls probe until it gives something true, taking in the events that came meanwhile;
    None at the deadline (time.monotonic())."""
    context = GLib.MainContext.default()
    while True:
        while context.pending():
            context.iteration(False)
        try:
            value = probe()
        except Exception:  # an object that went while it was read: look again
            value = None
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.1)
