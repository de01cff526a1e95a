#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/// Writes the session bus address to `out`: `busAddressVariable` (the value of
/// DBUS_SESSION_BUS_ADDRESS) when set and not empty, else "unix:path=<runtimeDirVariable>/bus"
/// when XDG_RUNTIME_DIR is an absolute path, else "unix:path=/run/user/<uid>/bus".
/// Paths are escaped so that no character of a folder name can add to or end the address.
/// Returns 1 on success, 0 when the address does not fit into `outSize` bytes.
int cvnpSessionBusAddress(
    const char* busAddressVariable, const char* runtimeDirVariable, unsigned long uid, char* out, size_t outSize);

#ifdef __cplusplus
}
#endif
