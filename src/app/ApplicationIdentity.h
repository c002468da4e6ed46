#pragma once

// Names the running program to the desktop: application name and version,
// the desktop file name (so a desktop matches the window to its menu entry)
// and the icon that every window and dialog shows unless it sets its own.
// Call once, after the application object exists and before any window is
// shown. Cannot fail; a missing icon resource would leave the icon empty,
// which the tests catch.
void ApplyApplicationIdentity();
