/*
 * Declares the C types and signatures through which a host and a plug-in library call each other.
 * Control starts at NP_Initialize, where the host passes its own function table and a plug-in
 * table to fill; afterwards the two sides call through these tables, with an NPP naming the
 * instance. Streamed data runs through newstream, writeready, write and destroystream, while page
 * scripts reach the plug-in through an NPObject and the callbacks of its NPClass. Field order,
 * integer widths and enumerator values are a binary contract: reordering, resizing or inserting
 * anything breaks hosts built to the same layout.
 */
#pragma once

// The interface between a browser and a plug-in library on Linux (X11, XEmbed windows): the
// browser's and the plug-in's function tables, instance handles, windows, streams, printing and
// the scripting objects and values, laid out as browsers lay them out, so that any host that
// speaks this interface can load the library. Plain C.

#include <cstdint>

extern "C" {

// Versions ------------------------------------------------------------------------------------

enum {
    // The version field of the function tables packs both numbers as major << 8 | minor: 0 and 27
    // give 27, and 27 >> 8 gives back 0.
    NP_VERSION_MAJOR = 0,
    NP_VERSION_MINOR = 27,
};

// Basic types ---------------------------------------------------------------------------------

typedef unsigned char NPBool;
typedef int16_t NPError;
typedef int16_t NPReason;
typedef char* NPMIMEType;
typedef char NPUTF8;
// Opaque: it comes from getstringidentifier or getintidentifier and is never dereferenced. The
// same name yields the same identifier, so comparing two pointers replaces comparing strings.
typedef void* NPIdentifier;
// An X region.
typedef void* NPRegion;
typedef void NPMenu;

enum {
    // Shares the value 0 with NPERR_NO_ERROR, so a plain test against zero tells success from
    // failure.
    NPERR_BASE = 0,
    NPERR_NO_ERROR = 0,
    NPERR_GENERIC_ERROR = 1,
    NPERR_INVALID_INSTANCE_ERROR = 2,
    NPERR_INVALID_FUNCTABLE_ERROR = 3,
    NPERR_MODULE_LOAD_FAILED_ERROR = 4,
    NPERR_OUT_OF_MEMORY_ERROR = 5,
    NPERR_INVALID_PLUGIN_ERROR = 6,
    NPERR_INVALID_PLUGIN_DIR_ERROR = 7,
    NPERR_INCOMPATIBLE_VERSION_ERROR = 8,
    NPERR_INVALID_PARAM = 9,
    // Also the plug-in's refusal of a second live instance.
    NPERR_INVALID_URL = 10,
    NPERR_FILE_NOT_FOUND = 11,
    NPERR_NO_DATA = 12,
    NPERR_STREAM_NOT_SEEKABLE = 13,
    NPERR_TIME_RANGE_NOT_SUPPORTED = 14,
    NPERR_MALFORMED_SITE = 15,
};

enum {
    // The only reason that means the data arrived whole; after either of the others, what was
    // received may be partial.
    NPRES_DONE = 0,
    NPRES_NETWORK_ERR = 1,
    NPRES_USER_BREAK = 2,
};

// Stream types a plug-in asks for in NPP_NewStream.
enum {
    // The plug-in stores its choice in *stype. With NP_NORMAL the data is pushed through write,
    // with NP_SEEK the plug-in pulls ranges with requestread, NP_ASFILE adds a file name to the
    // pushed data, and NP_ASFILEONLY gives just the file.
    NP_NORMAL = 1,
    NP_SEEK = 2,
    NP_ASFILE = 3,
    NP_ASFILEONLY = 4,
};

// Instance modes.
enum {
    // Passed as the mode of NPP_New: NP_EMBED for an instance inside a page, NP_FULL for one that
    // shows a document of its own. NPPrint uses the same two values.
    NP_EMBED = 1,
    NP_FULL = 2,
};

// Instances, data and windows -----------------------------------------------------------------

// The browser's handle of one plug-in instance: pdata is the plug-in's, ndata the browser's.
typedef struct _NPP {
    // Set in NPP_New and read back in later calls, which pass the same NPP; this is how a plain C
    // callback finds its instance's state.
    void* pdata;
    void* ndata;
} NPP_t;
typedef NPP_t* NPP;

typedef struct _NPSavedData {
    // Handed out by NPP_Destroy and possibly given to a later NPP_New. The browser frees it, so
    // both the struct and buf must come from memalloc.
    int32_t len;
    void* buf;
} NPSavedData;

typedef struct _NPRect {
    // The order is top, left, bottom, right, so a positional initializer in x, y order swaps the
    // axes. These are edges, not sizes: left 10 and right 110 make a width of 100.
    uint16_t top;
    uint16_t left;
    uint16_t bottom;
    uint16_t right;
} NPRect;

typedef struct _NPSize {
    int32_t width;
    int32_t height;
} NPSize;

typedef enum {
    // With this type the window field names a native window; with NPWindowTypeDrawable the
    // instance has none of its own and draws when an event asks it to.
    NPWindowTypeWindow = 1,
    NPWindowTypeDrawable = 2,
} NPWindowType;

// ws_info of an X11 window: display, visual and colormap of the browser.
typedef struct {
    int32_t type;
    void* display;
    // Visual, colormap and depth belong together: an X window created with a visual unlike its
    // parent's needs a colormap and depth that match it.
    void* visual;
    unsigned long colormap;
    unsigned int depth;
} NPSetWindowCallbackStruct;

// window: the X window id of the browser's area for the instance, as a pointer (null: none).
typedef struct _NPWindow {
    // An id carried in a pointer, not an address: convert it through an integer as wide as a
    // pointer and never dereference it.
    void* window;
    int32_t x;
    int32_t y;
    uint32_t width;
    uint32_t height;
    NPRect clipRect;
    void* ws_info;
    NPWindowType type;
} NPWindow;

typedef struct _NPByteRange {
    // A negative offset counts from the end of the stream: offset -100 with length 100 asks for
    // the last 100 bytes. The list ends at a null next.
    int32_t offset;
    uint32_t length;
    struct _NPByteRange* next;
} NPByteRange;

// Data the browser streams to an instance: the document of the embedding element or an
// address the plug-in asked for (notifyData is the plug-in's value of that request).
typedef struct _NPStream {
    // The same split as in NPP_t: pdata is the plug-in's to set, ndata is left to the browser.
    void* pdata;
    void* ndata;
    const char* url;
    // The expected length in bytes, 0 when it is not known in advance, so 0 must not be taken for
    // an empty stream.
    uint32_t end;
    uint32_t lastmodified;
    void* notifyData;
    const char* headers;
} NPStream;

// Printing ------------------------------------------------------------------------------------

typedef struct _NPFullPrint {
    // Set by the plug-in: true says that it printed the page itself, false leaves the printing to
    // the browser.
    NPBool pluginPrinted;
    NPBool printOne;
    void* platformPrint;
} NPFullPrint;

typedef struct _NPEmbedPrint {
    NPWindow window;
    void* platformPrint;
} NPEmbedPrint;

typedef struct _NPPrint {
    // Chooses the union member: NP_FULL means fullPrint, NP_EMBED means embedPrint. Reading the
    // other one misreads the memory.
    uint16_t mode;
    union {
        NPFullPrint fullPrint;
        NPEmbedPrint embedPrint;
    } print;
} NPPrint;

// platformPrint on X11: the stream the printout goes to.
typedef struct {
    int32_t type;
    // A C FILE pointer passed as void*; the plug-in writes its output there and leaves the closing
    // to the browser.
    void* fp;
} NPPrintCallbackStruct;

// What the plug-in is asked and what it asks ---------------------------------------------------

typedef enum {
    // The variable fixes the type behind the void pointer of getvalue and setvalue: a char pointer
    // for the strings, an NPBool for the flags. A mismatch goes unnoticed by the compiler and
    // overwrites memory.
    NPPVpluginNameString = 1,
    NPPVpluginDescriptionString = 2,
    // False asks for a windowless instance, which matches NPWindowTypeDrawable.
    NPPVpluginWindowBool = 3,
    NPPVpluginTransparentBool = 4,
    NPPVjavaClass = 5,
    NPPVpluginWindowSize = 6,
    NPPVpluginTimerInterval = 7,
    NPPVpluginScriptableInstance = 10,
    NPPVpluginScriptableIID = 11,
    NPPVjavascriptPushCallerBool = 12,
    NPPVpluginKeepLibraryInMemory = 13,
    NPPVpluginNeedsXEmbed = 14,
    // The object handed out must carry a reference for the caller, since the browser releases it
    // after use; without the retain the count falls too low.
    NPPVpluginScriptableNPObject = 15,
    NPPVformValue = 16,
    NPPVpluginUrlRequestsDisplayedBool = 17,
    NPPVpluginWantsAllNetworkStreams = 18,
    NPPVpluginNativeAccessibleAtkPlugId = 19,
    NPPVpluginCancelSrcStream = 20,
    NPPVsupportsAdvancedKeyHandling = 21,
    NPPVpluginUsesDOMForCursorBool = 22,
} NPPVariable;

// NPNVdocumentOrigin answers the origin of the page that embeds the instance, as text the
// plug-in frees with the browser's memfree. NPNVWindowNPObject answers the page's window as a
// scripting object the plug-in releases.
typedef enum {
    NPNVxDisplay = 1,
    NPNVxtAppContext = 2,
    // Answers an X window id, not a pointer, so the receiving variable must be as wide as an X id.
    NPNVnetscapeWindow = 3,
    NPNVjavascriptEnabledBool = 4,
    NPNVasdEnabledBool = 5,
    NPNVisOfflineBool = 6,
    NPNVserviceManager = 10,
    NPNVDOMElement = 11,
    NPNVDOMWindow = 12,
    NPNVToolkit = 13,
    // Asked of the browser, whereas NPPVpluginNeedsXEmbed is asked of the plug-in; embedding by
    // XEmbed needs a yes from both.
    NPNVSupportsXEmbedBool = 14,
    NPNVWindowNPObject = 15,
    // Comes with a reference for the plug-in, to be given back with releaseobject.
    NPNVPluginElementNPObject = 16,
    NPNVSupportsWindowless = 17,
    NPNVprivateModeBool = 18,
    NPNVsupportsAdvancedKeyHandling = 21,
    NPNVdocumentOrigin = 22,
} NPNVariable;

typedef enum {
    // Chooses what getvalueforurl and setvalueforurl work on for the given address.
    NPNURLVCookie = 501,
    NPNURLVProxy = 502,
} NPNURLVariable;

typedef enum {
    // The direction in which keyboard focus travels, so a plug-in gaining focus can start at its
    // first or its last field.
    NPFocusNext = 0,
    NPFocusPrevious = 1,
} NPFocusDirection;

typedef enum {
    // Source and destination spaces of convertpoint. A flipped space measures y in the opposite
    // vertical direction from its plain counterpart.
    NPCoordinateSpacePlugin = 1,
    NPCoordinateSpaceWindow = 2,
    NPCoordinateSpaceFlippedWindow = 3,
    NPCoordinateSpaceScreen = 4,
    NPCoordinateSpaceFlippedScreen = 5,
} NPCoordinateSpace;

typedef enum {
    NPImageFormatBGRA32 = 0x1,
    // Same 32-bit layout as BGRA, but the fourth byte carries no alpha.
    NPImageFormatBGRX32 = 0x2,
} NPImageFormat;

// Only declared, so it can be passed by pointer but neither created by value nor measured with
// sizeof here.
struct NPAsyncSurface;

// Scripting -----------------------------------------------------------------------------------

struct NPObject;
// Declared ahead because NPVariant and the callback types name NPObject and NPClass, which in turn
// are defined from those callback types.
struct NPClass;

typedef struct _NPString {
    // Not necessarily ended by a zero byte: read exactly UTF8Length bytes. The length counts
    // bytes, not characters, so a single é counts 2.
    const NPUTF8* UTF8Characters;
    uint32_t UTF8Length;
} NPString;

// Strings and objects in a value are owned by it: strings are allocated with the browser's
// memalloc and released, with objects, by the browser's releasevariantvalue.
typedef enum {
    // Stands for the script's undefined, as against null below. Its value is 0, so a zero-filled
    // variant is already a valid void.
    NPVariantType_Void,
    NPVariantType_Null,
    NPVariantType_Bool,
    // Script numbers may arrive as Int32 or Double whatever their value, so code that expects a
    // number has to accept both.
    NPVariantType_Int32,
    NPVariantType_Double,
    NPVariantType_String,
    NPVariantType_Object,
} NPVariantType;

typedef struct _NPVariant {
    // Tells which union member is valid; set both together, because releasevariantvalue goes by
    // the type to decide what to free.
    NPVariantType type;
    union {
        bool boolValue;
        int32_t intValue;
        double doubleValue;
        NPString stringValue;
        NPObject* objectValue;
    } value;
} NPVariant;

// Needed when a plug-in object is larger than NPObject, since the browser's own allocation covers
// just the base struct. createobject fills in the class and the count afterwards.
typedef NPObject* (*NPAllocateFunctionPtr)(NPP npp, NPClass* aClass);
// Called once the reference count has dropped to 0; it must free in the way that allocate obtained
// the memory.
typedef void (*NPDeallocateFunctionPtr)(NPObject* npobj);
// Called when the instance goes while references to the object may remain. The object stays
// allocated until deallocate but must stop using the instance.
typedef void (*NPInvalidateFunctionPtr)(NPObject* npobj);
typedef bool (*NPHasMethodFunctionPtr)(NPObject* npobj, NPIdentifier name);
// args remain the caller's, so whatever is kept must be copied or retained. What goes into result
// passes to the caller, who frees it with releasevariantvalue; false reports failure.
typedef bool (*NPInvokeFunctionPtr)(NPObject* npobj, NPIdentifier name, const NPVariant* args, uint32_t argCount,
                                    NPVariant* result);
typedef bool (*NPInvokeDefaultFunctionPtr)(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                                           NPVariant* result);
typedef bool (*NPHasPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPGetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name, NPVariant* result);
typedef bool (*NPSetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name, const NPVariant* value);
typedef bool (*NPRemovePropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
// The identifier array is allocated with memalloc by the callee and freed by the caller; count
// receives its length.
typedef bool (*NPEnumerationFunctionPtr)(NPObject* npobj, NPIdentifier** value, uint32_t* count);
typedef bool (*NPConstructFunctionPtr)(NPObject* npobj, const NPVariant* args, uint32_t argCount, NPVariant* result);

enum {
    // Covers the struct through construct. A reader looks at structVersion first: enumerate needs
    // at least 2, construct at least 3.
    NP_CLASS_STRUCT_VERSION = 3,
};

// The behaviour of a scripting object: the browser calls these for the page's scripts.
struct NPClass {
    uint32_t structVersion;
    NPAllocateFunctionPtr allocate;
    NPDeallocateFunctionPtr deallocate;
    NPInvalidateFunctionPtr invalidate;
    NPHasMethodFunctionPtr hasMethod;
    NPInvokeFunctionPtr invoke;
    NPInvokeDefaultFunctionPtr invokeDefault;
    NPHasPropertyFunctionPtr hasProperty;
    NPGetPropertyFunctionPtr getProperty;
    NPSetPropertyFunctionPtr setProperty;
    NPRemovePropertyFunctionPtr removeProperty;
    NPEnumerationFunctionPtr enumerate;
    NPConstructFunctionPtr construct;
};

// A scripting object, reference counted by the browser's retainobject and releaseobject.
struct NPObject {
    // A plug-in's own object type starts with these two fields, so that its pointer and an
    // NPObject pointer convert into each other.
    NPClass* _class;
    uint32_t referenceCount;
};

// The plug-in's functions ---------------------------------------------------------------------

typedef NPError (*NPP_NewProcPtr)(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc, char* argn[],
                                  char* argv[], NPSavedData* saved);
typedef NPError (*NPP_DestroyProcPtr)(NPP instance, NPSavedData** save);
// Called again whenever the area moves or changes size, so it has to cope with repeated calls. A
// null window field means the area is gone.
typedef NPError (*NPP_SetWindowProcPtr)(NPP instance, NPWindow* window);
typedef NPError (*NPP_NewStreamProcPtr)(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable,
                                        uint16_t* stype);
typedef NPError (*NPP_DestroyStreamProcPtr)(NPP instance, NPStream* stream, NPReason reason);
typedef void (*NPP_StreamAsFileProcPtr)(NPP instance, NPStream* stream, const char* fname);
// Returns how many bytes the instance can take now; 0 holds the stream back and the browser asks
// again later.
typedef int32_t (*NPP_WriteReadyProcPtr)(NPP instance, NPStream* stream);
// Returns the bytes consumed. If 3000 of 4096 bytes at offset 8192 are taken, the rest is offered
// again from 11192; a negative result ends the stream.
typedef int32_t (*NPP_WriteProcPtr)(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer);
typedef void (*NPP_PrintProcPtr)(NPP instance, NPPrint* platformPrint);
typedef int16_t (*NPP_HandleEventProcPtr)(NPP instance, void* event);
// Closes a request made with geturlnotify or posturlnotify, failed ones included, so notifyData
// can be freed here.
typedef void (*NPP_URLNotifyProcPtr)(NPP instance, const char* url, NPReason reason, void* notifyData);
typedef NPError (*NPP_GetValueProcPtr)(NPP instance, NPPVariable variable, void* ret_value);
typedef NPError (*NPP_SetValueProcPtr)(NPP instance, NPNVariable variable, void* value);
typedef NPBool (*NPP_GotFocusPtr)(NPP instance, NPFocusDirection direction);
typedef void (*NPP_LostFocusPtr)(NPP instance);
typedef void (*NPP_URLRedirectNotifyPtr)(NPP instance, const char* url, int32_t status, void* notifyData);
typedef NPError (*NPP_ClearSiteDataPtr)(const char* site, uint64_t flags, uint64_t maxAge);
// Returns an array ended by a null pointer; the array and its strings come from memalloc because
// the browser frees them.
typedef char** (*NPP_GetSitesWithDataPtr)(void);
typedef void (*NPP_DidCompositePtr)(NPP instance);

// Filled by NP_Initialize (NP_GetEntryPoints): the caller sets size to its table's size.
typedef struct _NPPluginFuncs {
    uint16_t size;
    uint16_t version;
    NPP_NewProcPtr newp;
    NPP_DestroyProcPtr destroy;
    NPP_SetWindowProcPtr setwindow;
    NPP_NewStreamProcPtr newstream;
    NPP_DestroyStreamProcPtr destroystream;
    NPP_StreamAsFileProcPtr asfile;
    NPP_WriteReadyProcPtr writeready;
    NPP_WriteProcPtr write;
    NPP_PrintProcPtr print;
    NPP_HandleEventProcPtr event;
    NPP_URLNotifyProcPtr urlnotify;
    void* javaClass;
    NPP_GetValueProcPtr getvalue;
    NPP_SetValueProcPtr setvalue;
    NPP_GotFocusPtr gotfocus;
    NPP_LostFocusPtr lostfocus;
    NPP_URLRedirectNotifyPtr urlredirectnotify;
    NPP_ClearSiteDataPtr clearsitedata;
    NPP_GetSitesWithDataPtr getsiteswithdata;
    NPP_DidCompositePtr didComposite;
} NPPluginFuncs;

// The browser's functions ---------------------------------------------------------------------

typedef NPError (*NPN_GetURLProcPtr)(NPP instance, const char* url, const char* window);
// A null window sends the answer back to the instance as a stream; a name directs it to that
// frame. When file is true, buf holds a file's path instead of the data.
typedef NPError (*NPN_PostURLProcPtr)(NPP instance, const char* url, const char* window, uint32_t len,
                                      const char* buf, NPBool file);
typedef NPError (*NPN_RequestReadProcPtr)(NPStream* stream, NPByteRange* rangeList);
typedef NPError (*NPN_NewStreamProcPtr)(NPP instance, NPMIMEType type, const char* window, NPStream** stream);
typedef int32_t (*NPN_WriteProcPtr)(NPP instance, NPStream* stream, int32_t len, void* buffer);
typedef NPError (*NPN_DestroyStreamProcPtr)(NPP instance, NPStream* stream, NPReason reason);
typedef void (*NPN_StatusProcPtr)(NPP instance, const char* message);
typedef const char* (*NPN_UserAgentProcPtr)(NPP instance);
// Memory that one side allocates and the other frees has to come from here and go back through
// memfree; mixing in malloc or new can corrupt the heap.
typedef void* (*NPN_MemAllocProcPtr)(uint32_t size);
typedef void (*NPN_MemFreeProcPtr)(void* ptr);
typedef uint32_t (*NPN_MemFlushProcPtr)(uint32_t size);
typedef void (*NPN_ReloadPluginsProcPtr)(NPBool reloadPages);
typedef void* (*NPN_GetJavaEnvProcPtr)(void);
typedef void* (*NPN_GetJavaPeerProcPtr)(NPP instance);
typedef NPError (*NPN_GetURLNotifyProcPtr)(NPP instance, const char* url, const char* window, void* notifyData);
typedef NPError (*NPN_PostURLNotifyProcPtr)(NPP instance, const char* url, const char* window, uint32_t len,
                                            const char* buf, NPBool file, void* notifyData);
typedef NPError (*NPN_GetValueProcPtr)(NPP instance, NPNVariable variable, void* ret_value);
typedef NPError (*NPN_SetValueProcPtr)(NPP instance, NPPVariable variable, void* value);
typedef void (*NPN_InvalidateRectProcPtr)(NPP instance, NPRect* rect);
typedef void (*NPN_InvalidateRegionProcPtr)(NPP instance, NPRegion region);
typedef void (*NPN_ForceRedrawProcPtr)(NPP instance);
typedef NPIdentifier (*NPN_GetStringIdentifierProcPtr)(const NPUTF8* name);
typedef void (*NPN_GetStringIdentifiersProcPtr)(const NPUTF8** names, int32_t nameCount, NPIdentifier* identifiers);
typedef NPIdentifier (*NPN_GetIntIdentifierProcPtr)(int32_t intid);
typedef bool (*NPN_IdentifierIsStringProcPtr)(NPIdentifier identifier);
// The returned copy is the caller's to free with memfree. An integer identifier has no text and
// gives null, so test with identifierisstring first.
typedef NPUTF8* (*NPN_UTF8FromIdentifierProcPtr)(NPIdentifier identifier);
typedef int32_t (*NPN_IntFromIdentifierProcPtr)(NPIdentifier identifier);
// The new object starts with a count of 1, which belongs to the caller and needs a matching
// releaseobject.
typedef NPObject* (*NPN_CreateObjectProcPtr)(NPP npp, NPClass* aClass);
typedef NPObject* (*NPN_RetainObjectProcPtr)(NPObject* obj);
typedef void (*NPN_ReleaseObjectProcPtr)(NPObject* obj);
typedef bool (*NPN_InvokeProcPtr)(NPP npp, NPObject* obj, NPIdentifier methodName, const NPVariant* args,
                                  uint32_t argCount, NPVariant* result);
typedef bool (*NPN_InvokeDefaultProcPtr)(NPP npp, NPObject* obj, const NPVariant* args, uint32_t argCount,
                                         NPVariant* result);
typedef bool (*NPN_EvaluateProcPtr)(NPP npp, NPObject* obj, NPString* script, NPVariant* result);
typedef bool (*NPN_GetPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName, NPVariant* result);
typedef bool (*NPN_SetPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName, const NPVariant* value);
typedef bool (*NPN_RemovePropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName);
typedef bool (*NPN_HasPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName);
typedef bool (*NPN_HasMethodProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName);
typedef void (*NPN_ReleaseVariantValueProcPtr)(NPVariant* variant);
typedef void (*NPN_SetExceptionProcPtr)(NPObject* obj, const NPUTF8* message);
// Pushes nest, so each one needs its own pop on every way out.
typedef void (*NPN_PushPopupsEnabledStateProcPtr)(NPP npp, NPBool enabled);
typedef void (*NPN_PopPopupsEnabledStateProcPtr)(NPP npp);
typedef bool (*NPN_EnumerateProcPtr)(NPP npp, NPObject* obj, NPIdentifier** identifier, uint32_t* count);
// The call to use from a plug-in's other threads: func runs later on the browser's main thread,
// where the rest of this table may be called. userData must live until then.
typedef void (*NPN_PluginThreadAsyncCallProcPtr)(NPP instance, void (*func)(void*), void* userData);
typedef bool (*NPN_ConstructProcPtr)(NPP npp, NPObject* obj, const NPVariant* args, uint32_t argCount,
                                     NPVariant* result);
// value is allocated by the browser and freed by the plug-in with memfree; its length is in len,
// so do not count on a closing zero byte.
typedef NPError (*NPN_GetValueForURLPtr)(NPP npp, NPNURLVariable variable, const char* url, char** value,
                                         uint32_t* len);
typedef NPError (*NPN_SetValueForURLPtr)(NPP npp, NPNURLVariable variable, const char* url, const char* value,
                                         uint32_t len);
typedef NPError (*NPN_GetAuthenticationInfoPtr)(NPP npp, const char* protocol, const char* host, int32_t port,
                                                const char* scheme, const char* realm, char** username,
                                                uint32_t* ulen, char** password, uint32_t* plen);
// interval is in milliseconds. The returned id goes to timerFunc and to unscheduletimer, which is
// what stops a repeating timer.
typedef uint32_t (*NPN_ScheduleTimerPtr)(NPP instance, uint32_t interval, NPBool repeat,
                                         void (*timerFunc)(NPP npp, uint32_t timerID));
typedef void (*NPN_UnscheduleTimerPtr)(NPP instance, uint32_t timerID);
typedef NPError (*NPN_PopUpContextMenuPtr)(NPP instance, NPMenu* menu);
typedef NPBool (*NPN_ConvertPointPtr)(NPP instance, double sourceX, double sourceY, NPCoordinateSpace sourceSpace,
                                      double* destX, double* destY, NPCoordinateSpace destSpace);
typedef NPBool (*NPN_HandleEventPtr)(NPP instance, void* event, NPBool handled);
typedef NPBool (*NPN_UnfocusInstancePtr)(NPP instance, NPFocusDirection direction);
// Answers an urlredirectnotify and is matched to it by notifyData; the redirect waits until this
// is called.
typedef void (*NPN_URLRedirectResponsePtr)(NPP instance, void* notifyData, NPBool allow);
typedef NPError (*NPN_InitAsyncSurfacePtr)(NPP instance, NPSize* size, NPImageFormat format, void* initData,
                                           NPAsyncSurface* surface);
typedef NPError (*NPN_FinalizeAsyncSurfacePtr)(NPP instance, NPAsyncSurface* surface);
typedef void (*NPN_SetCurrentAsyncSurfacePtr)(NPP instance, NPAsyncSurface* surface, NPRect* changed);

// Handed to NP_Initialize. version >> 8 is the major version (0); a browser that gives a
// smaller table (size) lacks the functions past its end.
typedef struct _NPNetscapeFuncs {
    // Compare with an entry's end before using it. With 8-byte pointers geturl sits at offset 8
    // and memalloc, eight entries on, at 72, so memalloc needs a size of at least 80.
    uint16_t size;
    uint16_t version;
    NPN_GetURLProcPtr geturl;
    NPN_PostURLProcPtr posturl;
    NPN_RequestReadProcPtr requestread;
    NPN_NewStreamProcPtr newstream;
    NPN_WriteProcPtr write;
    NPN_DestroyStreamProcPtr destroystream;
    NPN_StatusProcPtr status;
    NPN_UserAgentProcPtr uagent;
    NPN_MemAllocProcPtr memalloc;
    NPN_MemFreeProcPtr memfree;
    NPN_MemFlushProcPtr memflush;
    NPN_ReloadPluginsProcPtr reloadplugins;
    NPN_GetJavaEnvProcPtr getJavaEnv;
    NPN_GetJavaPeerProcPtr getJavaPeer;
    NPN_GetURLNotifyProcPtr geturlnotify;
    NPN_PostURLNotifyProcPtr posturlnotify;
    NPN_GetValueProcPtr getvalue;
    NPN_SetValueProcPtr setvalue;
    NPN_InvalidateRectProcPtr invalidaterect;
    NPN_InvalidateRegionProcPtr invalidateregion;
    NPN_ForceRedrawProcPtr forceredraw;
    NPN_GetStringIdentifierProcPtr getstringidentifier;
    NPN_GetStringIdentifiersProcPtr getstringidentifiers;
    NPN_GetIntIdentifierProcPtr getintidentifier;
    NPN_IdentifierIsStringProcPtr identifierisstring;
    NPN_UTF8FromIdentifierProcPtr utf8fromidentifier;
    NPN_IntFromIdentifierProcPtr intfromidentifier;
    NPN_CreateObjectProcPtr createobject;
    NPN_RetainObjectProcPtr retainobject;
    NPN_ReleaseObjectProcPtr releaseobject;
    NPN_InvokeProcPtr invoke;
    NPN_InvokeDefaultProcPtr invokeDefault;
    NPN_EvaluateProcPtr evaluate;
    NPN_GetPropertyProcPtr getproperty;
    NPN_SetPropertyProcPtr setproperty;
    NPN_RemovePropertyProcPtr removeproperty;
    NPN_HasPropertyProcPtr hasproperty;
    NPN_HasMethodProcPtr hasmethod;
    NPN_ReleaseVariantValueProcPtr releasevariantvalue;
    NPN_SetExceptionProcPtr setexception;
    NPN_PushPopupsEnabledStateProcPtr pushpopupsenabledstate;
    NPN_PopPopupsEnabledStateProcPtr poppopupsenabledstate;
    NPN_EnumerateProcPtr enumerate;
    NPN_PluginThreadAsyncCallProcPtr pluginthreadasynccall;
    NPN_ConstructProcPtr construct;
    NPN_GetValueForURLPtr getvalueforurl;
    NPN_SetValueForURLPtr setvalueforurl;
    NPN_GetAuthenticationInfoPtr getauthenticationinfo;
    NPN_ScheduleTimerPtr scheduletimer;
    NPN_UnscheduleTimerPtr unscheduletimer;
    NPN_PopUpContextMenuPtr popupcontextmenu;
    NPN_ConvertPointPtr convertpoint;
    NPN_HandleEventPtr handleevent;
    NPN_UnfocusInstancePtr unfocusinstance;
    NPN_URLRedirectResponsePtr urlredirectresponse;
    NPN_InitAsyncSurfacePtr initasyncsurface;
    NPN_FinalizeAsyncSurfacePtr finalizeasyncsurface;
    NPN_SetCurrentAsyncSurfacePtr setcurrentasyncsurface;
} NPNetscapeFuncs;

// Entry points of the library -----------------------------------------------------------------

NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs);
// The host finds the NP_ functions by symbol name, which extern "C" keeps unmangled. On Linux this
// single call exchanges both tables and comes before any instance is created.
NPError NP_Initialize(NPNetscapeFuncs* browserFuncs, NPPluginFuncs* pluginFuncs);
// The host may ask before NP_Initialize, so it must not depend on the browser's table. Entries
// read type:extensions:description, separated by semicolons, as in application/pdf:pdf:PDF
// document.
const char* NP_GetMIMEDescription(void);
// Answers for the library as a whole, such as its name and description; NPP_GetValue answers for
// one instance.
NPError NP_GetValue(void* future, NPPVariable variable, void* value);
// Called after the last instance is destroyed; the browser's functions must not be used
// afterwards.
NPError NP_Shutdown(void);

// The NPP_ functions reach the host as pointers in NPPluginFuncs, not by name. argn and argv are
// parallel arrays of argc entries: argn[0] might be "src" and argv[0] its value.
NPError NPP_New(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[],
                NPSavedData* saved);
NPError NPP_Destroy(NPP instance, NPSavedData** save);
NPError NPP_SetWindow(NPP instance, NPWindow* window);
NPError NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable, uint16_t* stype);
NPError NPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason);
void NPP_StreamAsFile(NPP instance, NPStream* stream, const char* fname);
int32_t NPP_WriteReady(NPP instance, NPStream* stream);
int32_t NPP_Write(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer);
void NPP_Print(NPP instance, NPPrint* platformPrint);
int16_t NPP_HandleEvent(NPP instance, void* event);
void NPP_URLNotify(NPP instance, const char* url, NPReason reason, void* notifyData);
NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value);
NPError NPP_SetValue(NPP instance, NPNVariable variable, void* value);

} // extern "C"
