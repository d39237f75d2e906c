#pragma once

// The interface between a browser and a plug-in library, as this plug-in speaks it: the
// browser's and the plug-in's function tables, instance handles, native windows and script
// values. Plain C, so that any host can drive the library.

#include <cstdint>

extern "C" {

typedef int16_t NPError;
typedef unsigned char NPBool;
typedef char* NPMIMEType;

enum {
    NPERR_NO_ERROR = 0,
    NPERR_GENERIC_ERROR = 1,
    NPERR_INVALID_INSTANCE_ERROR = 2,
    NPERR_INVALID_FUNCTABLE_ERROR = 3,
    NPERR_INCOMPATIBLE_VERSION_ERROR = 8,
    NPERR_INVALID_PARAM = 9,
    // Also the refusal of a second live instance.
    NPERR_INVALID_URL = 10,
};

// The browser's handle of one plug-in instance; pdata belongs to the plug-in.
typedef struct _NPP {
    void* pdata;
    void* ndata;
} NPP_t;
typedef NPP_t* NPP;

typedef struct _NPSavedData {
    int32_t len;
    void* buf;
} NPSavedData;

// window: the X window id of the browser's area for the instance (0: none).
typedef struct _NPWindow {
    unsigned long window;
    int32_t x;
    int32_t y;
    uint32_t width;
    uint32_t height;
} NPWindow;

// What the browser asks the plug-in.
typedef enum {
    NPPVpluginNameString = 1,
    NPPVpluginDescriptionString = 2,
    NPPVpluginNeedsXEmbed = 14,
    NPPVpluginScriptableNPObject = 15,
} NPPVariable;

// What the plug-in asks the browser. NPNVdocumentOrigin answers the origin of the page that
// embeds the instance, as text the plug-in frees with free().
// NPNVWindowNPObject answers the page's window as a scripting object the plug-in releases.
typedef enum {
    NPNVSupportsXEmbedBool = 14,
    NPNVWindowNPObject = 15,
    NPNVdocumentOrigin = 22,
} NPNVariable;

// Script values. Strings handed to the browser are allocated with malloc(); the browser frees
// them with free().
typedef enum {
    NPVariantType_Void,
    NPVariantType_Null,
    NPVariantType_Bool,
    NPVariantType_Int32,
    NPVariantType_Double,
    NPVariantType_String,
} NPVariantType;

typedef struct _NPString {
    const char* UTF8Characters;
    uint32_t UTF8Length;
} NPString;

typedef struct _NPVariant {
    NPVariantType type;
    union {
        bool boolValue;
        int32_t intValue;
        double doubleValue;
        NPString stringValue;
    } value;
} NPVariant;

// A scripting object: the browser calls its methods by name.
struct NPObject;
typedef struct NPClass {
    uint32_t structVersion;
    bool (*hasMethod)(NPObject* object, const char* name);
    bool (*invoke)(NPObject* object, const char* name, const NPVariant* args, uint32_t argCount, NPVariant* result);
    void (*release)(NPObject* object);
} NPClass;
typedef struct NPObject {
    NPClass* _class;
} NPObject;

// Data the browser streams to an instance: the document of the embedding element or an
// address the plug-in asked for (notifyData is the plug-in's value of that request).
typedef struct _NPStream {
    void* pdata;
    void* ndata;
    const char* url;
    uint32_t end;
    uint32_t lastmodified;
    void* notifyData;
    const char* headers;
} NPStream;

typedef int16_t NPReason;
enum {
    NPRES_DONE = 0,
    NPRES_NETWORK_ERR = 1,
    NPRES_USER_BREAK = 2,
};

enum {
    NP_NORMAL = 1,
};

// The browser's functions. The major version (version >> 8) must be 0. A browser that gives a
// smaller table (size) lacks the functions past its end.
typedef struct _NPNetscapeFuncs {
    uint16_t size;
    uint16_t version;
    NPError (*getvalue)(NPP instance, NPNVariable variable, void* value);
    NPError (*geturlnotify)(NPP instance, const char* url, const char* target, void* notifyData);
    bool (*invoke)(NPP instance, NPObject* object, const char* name, const NPVariant* args, uint32_t argCount,
                   NPVariant* result);
    void (*releaseobject)(NPObject* object);
    void (*releasevariantvalue)(NPVariant* variant);
} NPNetscapeFuncs;

// The plug-in's functions, filled by NP_Initialize / NP_GetEntryPoints.
typedef struct _NPPluginFuncs {
    uint16_t size;
    uint16_t version;
    NPError (*newp)(NPMIMEType type, NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[],
                    NPSavedData* saved);
    NPError (*destroy)(NPP instance, NPSavedData** save);
    NPError (*setwindow)(NPP instance, NPWindow* window);
    NPError (*getvalue)(NPP instance, NPPVariable variable, void* value);
    NPError (*newstream)(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable, uint16_t* stype);
    NPError (*destroystream)(NPP instance, NPStream* stream, NPReason reason);
    int32_t (*writeready)(NPP instance, NPStream* stream);
    int32_t (*write)(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer);
    void (*urlnotify)(NPP instance, const char* url, NPReason reason, void* notifyData);
} NPPluginFuncs;

NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs);
NPError NP_Initialize(NPNetscapeFuncs* browserFuncs, NPPluginFuncs* pluginFuncs);
const char* NP_GetMIMEDescription(void);
NPError NP_GetValue(void* future, NPPVariable variable, void* value);
NPError NP_Shutdown(void);

NPError NPP_New(NPMIMEType type, NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[],
                NPSavedData* saved);
NPError NPP_Destroy(NPP instance, NPSavedData** save);
NPError NPP_SetWindow(NPP instance, NPWindow* window);
NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value);
NPError NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable, uint16_t* stype);
NPError NPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason);
int32_t NPP_WriteReady(NPP instance, NPStream* stream);
int32_t NPP_Write(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer);
void NPP_URLNotify(NPP instance, const char* url, NPReason reason, void* notifyData);

} // extern "C"
