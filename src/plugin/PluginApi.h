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
typedef enum {
    NPNVSupportsXEmbedBool = 14,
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

// The browser's functions. The major version (version >> 8) must be 0.
typedef struct _NPNetscapeFuncs {
    uint16_t size;
    uint16_t version;
    NPError (*getvalue)(NPP instance, NPNVariable variable, void* value);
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

} // extern "C"
