#pragma once

// What the desktop program's entry point does around its event loop, done by each plug-in
// window: start-up from its constructor, tear-down from its destructor.

// Opens the plug-in's log file and installs the log handler; the first window of the process
// does, later ones find the file open and change nothing. True when this call installed it.
bool installPluginLog();

// The document worker runs from the first start-up to the last tear-down: a window that ended
// may be freed after the next one started.
void initPluginApplication();
void shutdownPluginApplication();

// Drops what the plug-in made in place of an Application in a host with a Qt application of
// its own; called once no plug-in window is left.
void releasePluginServices();
