#!/usr/bin/python3
"""Starts Debian's Orca, its own code unchanged, with its debug output written
line by line as it comes: Orca's own launcher writes it in blocks, and what
is still in the buffer when Orca is ended is lost.

    orca_logged.py DEBUG_FILE PREFS_DIR [SETTINGS]

Everything at Orca's information level goes to DEBUG_FILE, among it every
"SPEECH OUTPUT:" line, which is what Orca speaks. PREFS_DIR holds Orca's
settings (an empty folder gives its defaults); SETTINGS, a JSON object,
sets some of them for this run as Orca's own -e and -d options do.
"""

import json
import sys

from orca import debug

debug.debugLevel = debug.LEVEL_INFO
debug.eventDebugLevel = debug.LEVEL_OFF
debug.debugFile = open(sys.argv[1], "w", buffering=1)

from orca import orca  # noqa: E402  (after the debug file, as Orca's launcher does)
from orca import settings_manager  # noqa: E402

# Orca 43 hands its settings manager out itself; later versions through
# their settings_manager module.
manager = (settings_manager.get_manager() if hasattr(settings_manager, "get_manager")
           else orca.getSettingsManager())
manager.activate(sys.argv[2], json.loads(sys.argv[3]) if len(sys.argv) > 3 else {})
sys.exit(orca.main())
