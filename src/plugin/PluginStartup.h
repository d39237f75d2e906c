#pragma once

// What the desktop program's entry point does around its event loop, done by each plug-in
// window: start-up from its constructor, tear-down from its destructor.

// Opens the plug-in's log file and installs the log handler; the first window of the process
// does, later ones find the file open and change nothing. True when this call installed it.
bool installPluginLog();

// The document worker runs from the first start-up to the last tear-down: a window that ended
// may be freed after the next one started. The resource file, the fonts and the program's
// services are set up by the first start-up alone, until releasePluginServices.
void initPluginApplication();
void shutdownPluginApplication();

// Unregisters the resource file and drops what the plug-in made in place of an Application in a
// host with a Qt application of its own; called once no plug-in window is left, as the plug-in
// shuts down. The next start-up sets them up again.
void releasePluginServices();
