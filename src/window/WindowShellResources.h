#pragma once

// Registers the window shell's resources (title bar, quick-access, home page and recent-file
// pictures, ":/QSS/window-shell.qss"); safe to call often.
void initWindowShellResources();
