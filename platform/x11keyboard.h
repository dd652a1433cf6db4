#pragma once

// On X11: asks the X server to repeat a held key with presses alone, with no
// release between them ("detectable auto-repeat"), for this application's
// connection. True when the server does so; false elsewhere, and on an X
// server without the keyboard extension.
bool askForDetectableAutoRepeat();
