#!/usr/bin/env python3
# Starts Orca as its own launcher (/usr/bin/orca) does, with two differences a
# test needs:
# - its debug log is written line by line, so that what it spoke can be read
#   while it runs, and no line is lost in a buffer when it is stopped;
# - it does not look for other Orca processes of the same user (another test,
#   a desktop session): the launcher refuses to start beside one, and its
#   --replace would kill them.
# It takes the steps the launcher of either Orca takes: Orca 43 (Debian 12)
# reaches its settings manager through orca.getSettingsManager(), Orca 48
# (Debian 13) through settings_manager.get_manager(), with the names of its
# methods in snake case.
#
#   orca-launch.py LOG-FILE PREFS-DIR
import sys

from orca import debug

debug.debugLevel = debug.LEVEL_INFO   # every SPEECH OUTPUT, not every event
if hasattr(debug, "eventDebugLevel"):
    debug.eventDebugLevel = debug.LEVEL_OFF
debug.debugFile = open(sys.argv[1], 'w', buffering=1, encoding='utf-8')

from orca import orca  # noqa: E402  (after the log is set up, as the launcher does)

if hasattr(orca, "getSettingsManager"):
    manager = orca.getSettingsManager()
    manager.activate(sys.argv[2], {})
    sys.path.insert(0, manager.getPrefsDir())
else:
    from orca import settings_manager  # noqa: E402
    manager = settings_manager.get_manager()
    manager.activate(sys.argv[2], {})
    sys.path.insert(0, manager.get_prefs_dir())
sys.exit(orca.main())
