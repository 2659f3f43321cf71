#!/usr/bin/python3
"""Starts Debian's Orca, its own code unchanged, with its debug output written
line by line as it comes: Orca's own launcher writes it in blocks, and what
is still in the buffer when Orca is ended is lost.

    orca_logged.py DEBUG_FILE PREFS_DIR [SETTINGS]

Everything at Orca's information level goes to DEBUG_FILE, among it every
"SPEECH OUTPUT:" line, which is what Orca speaks. PREFS_DIR holds Orca's
settings (an empty folder gives its defaults); SETTINGS, a JSON object,
sets some of them for this run as Orca's own -e and -d options do.

Where Orca's modules cannot be imported and Orca's own launcher cannot start
either (the distribution's Orca is broken), it says why on its error output
and exits with CANNOT_START.
"""

import importlib.util
import json
import subprocess
import sys

CANNOT_START = 3


def cannot_start(error):
    """Exits with CANNOT_START where Orca's own launcher fails too; else the
    fault is this script's, and `error` goes on."""
    own = subprocess.run(["orca", "--version"], capture_output=True, text=True, timeout=60)
    if own.returncode == 0:
        raise error
    said = (own.stderr + own.stdout).strip().splitlines()
    print(said[-1] if said else "orca --version: exit code %d" % own.returncode,
          file=sys.stderr)
    sys.exit(CANNOT_START)


try:
    from orca import debug
except ImportError as error:
    cannot_start(error)

debug.debugLevel = debug.LEVEL_INFO
debug.eventDebugLevel = debug.LEVEL_OFF
debug.debugFile = open(sys.argv[1], "w", buffering=1)

settings = json.loads(sys.argv[3]) if len(sys.argv) > 3 else {}
# Asked without importing it: Orca 43 and 48 must import their main module
# first.
if importlib.util.find_spec("orca.settings_manager") is not None:
    from orca import orca  # noqa: E402  (after the debug file, as Orca's launcher does)
    from orca import settings_manager  # noqa: E402

    # Orca 43 hands its settings manager out itself; later versions through
    # their settings_manager module.
    manager = (settings_manager.get_manager() if hasattr(settings_manager, "get_manager")
               else orca.getSettingsManager())
    manager.activate(sys.argv[2], settings)
else:
    # Orca 51 keeps its settings in GSettings, set for one run as runtime
    # values, each under its schema and key. Its launcher imports these
    # modules before Orca's main module, which imported first meets a
    # circular import of its own.
    try:
        from orca import (debugging_tools_manager, extension_loader,  # noqa: E402,F401
                          gsettings_registry, messages, screen_reader_manager,
                          speech_manager)
        from orca import orca  # noqa: E402
    except ImportError as error:
        cannot_start(error)
    KEYS = {"enableEchoByCharacter": ("typing-echo", "character-echo")}
    for name, value in settings.items():
        gsettings_registry.get_registry().set_runtime_value(*KEYS[name], value)
sys.exit(orca.main())
