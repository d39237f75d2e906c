#pragma once

// The kit's side of the browser: the function table NP_Initialize took, and the scripting
// objects and values of the page.

#include "plugin/PluginApi.h"

#include <QByteArray>
#include <QVariant>

#include <cstddef>

class QObject;
struct QtNPInstance;

namespace qtnp {

// The browser's table; null before NP_Initialize and after NP_Shutdown.
NPNetscapeFuncs* browser();
void setBrowser(NPNetscapeFuncs* funcs);

// The browser's function at that place of its table; null when its table ends before it.
template <typename F>
F browserFunction(F NPNetscapeFuncs::*member, size_t offset)
{
    NPNetscapeFuncs* funcs = browser();
    if (!funcs || funcs->size < offset + sizeof(F))
        return nullptr;
    return funcs->*member;
}
#define QTNP_BROWSER(name) qtnp::browserFunction(&NPNetscapeFuncs::name, offsetof(NPNetscapeFuncs, name))

// The smallest browser table the kit works with: it reaches every function the kit calls.
constexpr size_t kRequiredBrowserTable = offsetof(NPNetscapeFuncs, releasevariantvalue) + sizeof(void*);

// Script values: a Qt value of a type a script holds, or an invalid one.
QVariant fromScript(const NPVariant& value);
// Strings are allocated with the browser's memalloc; the receiver releases the value.
void toScript(const QVariant& value, NPVariant* result);

// The instance's scripting object over its window, made on first use; the caller gets a
// reference of its own. Null without a window.
NPObject* scriptObject(QtNPInstance* record);
// Points the instance's scripting object at its current window (or none).
void retargetScriptObject(QtNPInstance* record);
// Ends the instance's scripting object: later calls of the page fail; the record's reference
// is released.
void releaseScriptObject(QtNPInstance* record);

// Hands the window's script-typed public signals to the embedding page.
QObject* makeSignalForwarder(QtNPInstance* record, QObject* target);

} // namespace qtnp
