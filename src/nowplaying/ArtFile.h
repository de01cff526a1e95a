#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/// Artwork larger than this is left out: the answer is read every 1.5 s and carried as Base64.
enum
{
    CVNP_ART_MAX_BYTES = 4 * 1024 * 1024
};

/// The local path of a "file://" address (host empty or "localhost", percent escapes decoded),
/// as a string the caller frees; NULL for any other address, a malformed escape or an
/// escaped NUL.
char* cvnpPathFromFileUrl(const char* url);

/// The bytes of a non-empty regular file of at most `maxBytes`, as a buffer the caller frees;
/// NULL for anything else (missing, a folder, a device or pipe, too large, unreadable).
unsigned char* cvnpReadArtFile(const char* path, size_t maxBytes, size_t* length);

#ifdef __cplusplus
}
#endif
