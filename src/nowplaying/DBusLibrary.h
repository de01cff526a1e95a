#pragma once

/// The few functions of the system's D-Bus client library (libdbus-1) that the now-playing
/// library calls, looked up at run time so that nothing is linked at build time. The
/// declarations follow libdbus's documented C interface; every error argument is passed as
/// NULL, so the library's error structure is never needed.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CvnpDBusConnection CvnpDBusConnection;
typedef struct CvnpDBusMessage CvnpDBusMessage;
typedef struct CvnpDBusPendingCall CvnpDBusPendingCall;
typedef uint32_t CvnpDBusBool;

/// Room for libdbus's message iterator, which callers allocate themselves; libdbus's own is
/// smaller than this on every platform it supports.
typedef struct CvnpDBusIter
{
    union {
        void* pointers[16];
        long double alignment;
    } storage;
} CvnpDBusIter;

/// The message type of a successful method reply.
enum
{
    CVNP_DBUS_MESSAGE_TYPE_METHOD_RETURN = 2
};

/// Type codes of message arguments.
enum
{
    CVNP_DBUS_TYPE_INVALID = 0,
    CVNP_DBUS_TYPE_STRING = 's',
    CVNP_DBUS_TYPE_ARRAY = 'a',
    CVNP_DBUS_TYPE_VARIANT = 'v',
    CVNP_DBUS_TYPE_DICT_ENTRY = 'e',
};

typedef struct CvnpDBus
{
    CvnpDBusConnection* (*connectionOpenPrivate)(const char* address, void* error);
    void (*connectionClose)(CvnpDBusConnection* connection);
    void (*connectionUnref)(CvnpDBusConnection* connection);
    CvnpDBusBool (*connectionSendWithReply)(CvnpDBusConnection* connection,
                                            CvnpDBusMessage* message,
                                            CvnpDBusPendingCall** pending,
                                            int timeoutMilliseconds);
    CvnpDBusBool (*connectionReadWriteDispatch)(CvnpDBusConnection* connection, int timeoutMilliseconds);
    CvnpDBusBool (*pendingCallGetCompleted)(CvnpDBusPendingCall* pending);
    CvnpDBusMessage* (*pendingCallStealReply)(CvnpDBusPendingCall* pending);
    void (*pendingCallCancel)(CvnpDBusPendingCall* pending);
    void (*pendingCallUnref)(CvnpDBusPendingCall* pending);
    CvnpDBusMessage* (*messageNewMethodCall)(const char* destination,
                                             const char* path,
                                             const char* interface,
                                             const char* method);
    CvnpDBusBool (*messageAppendArgs)(CvnpDBusMessage* message, int firstArgType, ...);
    void (*messageSetAutoStart)(CvnpDBusMessage* message, CvnpDBusBool autoStart);
    void (*messageUnref)(CvnpDBusMessage* message);
    int (*messageGetType)(CvnpDBusMessage* message);
    const char* (*messageGetErrorName)(CvnpDBusMessage* message);
    CvnpDBusBool (*messageIterInit)(CvnpDBusMessage* message, CvnpDBusIter* iter);
    int (*messageIterGetArgType)(CvnpDBusIter* iter);
    void (*messageIterRecurse)(CvnpDBusIter* iter, CvnpDBusIter* sub);
    CvnpDBusBool (*messageIterNext)(CvnpDBusIter* iter);
    void (*messageIterGetBasic)(CvnpDBusIter* iter, void* value);
} CvnpDBus;

/// Opens libdbus-1 and fills `dbus`; returns 0, with nothing usable, when the library or one
/// of its functions is missing.
int cvnpLoadDBus(CvnpDBus* dbus);

#ifdef __cplusplus
}
#endif
