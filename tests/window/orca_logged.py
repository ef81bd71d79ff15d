# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs Debian's Orca with its debug log written line by line to the file named first, so that a
test can read what Orca speaks while it runs (Orca's own --debug-file is buffered).

Usage: orca_logged.py LOG [orca options...]"""
import runpy
import sys

from orca import debug

debug.debugLevel = debug.LEVEL_ALL
debug.eventDebugLevel = debug.LEVEL_OFF
debug.debugFile = open(sys.argv[1], "w", buffering=1)
sys.argv = ["orca"] + sys.argv[2:]
runpy.run_path("/usr/bin/orca", run_name="__main__")
