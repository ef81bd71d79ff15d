# SPDX-License-Identifier: GPL-3.0-or-later
"""Prints the width, in screen pixels, of the real window's "Delete permanently" button as a
screen reader finds it, once the window's tree holds it (polled with a generous bound)."""
import sys
import time

import pyatspi

from a11y_tree import find, poll


def button_width():
    button = find(pyatspi.ROLE_PUSH_BUTTON, "Delete permanently")
    return button.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).width if button else 0


width = poll(button_width, time.monotonic() + 60)
if not width:
    sys.exit("no Delete permanently button in the tree")
print(width)
