// Loads the system libdbus-1 at run time and copies the addresses of the functions it needs into a
// CvnpDBus table. Every later D-Bus call goes through that table, so a machine without the library
// only loses the feature instead of failing to start.
#define _POSIX_C_SOURCE 200809L

#include "DBusLibrary.h"

#include <dlfcn.h>
#include <stddef.h>
#include <string.h>

typedef void (*AnyFunction)(void);

// Stores the symbol `name` into the function pointer field at `slot`; 0 when the library lacks it.
static int lookUp(void* handle, const char* name, void* slot)
{
    void* symbol = dlsym(handle, name);
    if (!symbol)
        return 0;
    // POSIX guarantees that a data pointer from dlsym converts to a function pointer.
    AnyFunction function;
    // Copying the bytes through a function pointer type, rather than assigning, avoids a direct
    // cast between object and function pointers.
    memcpy(&function, &symbol, sizeof function);
    memcpy(slot, &function, sizeof function);
    return 1;
}

int cvnpLoadDBus(CvnpDBus* dbus)
{
    // Clearing first means every field is NULL whenever 0 is returned.
    memset(dbus, 0, sizeof *dbus);
    // RTLD_NOW resolves all symbols at load time, so a broken library fails here and not at a
    // later call. RTLD_LOCAL keeps its symbols out of the global namespace.
    void* handle = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return 0;
    // The && chain stops at the first missing symbol, so later fields stay unset until the check
    // below.
    int ok = lookUp(handle, "dbus_connection_open_private", &dbus->connectionOpenPrivate)
             && lookUp(handle, "dbus_connection_close", &dbus->connectionClose)
             && lookUp(handle, "dbus_connection_unref", &dbus->connectionUnref)
             && lookUp(handle, "dbus_connection_send_with_reply", &dbus->connectionSendWithReply)
             && lookUp(handle, "dbus_connection_read_write_dispatch", &dbus->connectionReadWriteDispatch)
             && lookUp(handle, "dbus_pending_call_get_completed", &dbus->pendingCallGetCompleted)
             && lookUp(handle, "dbus_pending_call_steal_reply", &dbus->pendingCallStealReply)
             && lookUp(handle, "dbus_pending_call_cancel", &dbus->pendingCallCancel)
             && lookUp(handle, "dbus_pending_call_unref", &dbus->pendingCallUnref)
             && lookUp(handle, "dbus_message_new_method_call", &dbus->messageNewMethodCall)
             && lookUp(handle, "dbus_message_append_args", &dbus->messageAppendArgs)
             && lookUp(handle, "dbus_message_set_auto_start", &dbus->messageSetAutoStart)
             && lookUp(handle, "dbus_message_unref", &dbus->messageUnref)
             && lookUp(handle, "dbus_message_get_type", &dbus->messageGetType)
             && lookUp(handle, "dbus_message_get_error_name", &dbus->messageGetErrorName)
             && lookUp(handle, "dbus_message_iter_init", &dbus->messageIterInit)
             && lookUp(handle, "dbus_message_iter_get_arg_type", &dbus->messageIterGetArgType)
             && lookUp(handle, "dbus_message_iter_recurse", &dbus->messageIterRecurse)
             && lookUp(handle, "dbus_message_iter_next", &dbus->messageIterNext)
             && lookUp(handle, "dbus_message_iter_get_basic", &dbus->messageIterGetBasic);
    if (!ok) {
        // A partly filled table is wiped and the library released, so callers never see a mix of
        // set and unset functions.
        memset(dbus, 0, sizeof *dbus);
        dlclose(handle);
        return 0;
    }
    // The handle stays open: the functions are used until the process ends.
    return 1;
}
