#pragma once

/// A growable byte buffer for the library's JSON answer. An allocation failure marks the
/// buffer failed instead of aborting, so the caller can still print an empty answer.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CvnpBuffer
{
    char* data;
    size_t length;
    size_t capacity;
    int failed;
} CvnpBuffer;

void cvnpBufferAppend(CvnpBuffer* buffer, const char* bytes, size_t length);
void cvnpBufferAppendText(CvnpBuffer* buffer, const char* text);
/// Appends `text` (UTF-8) as a quoted JSON string; '"', '\\' and control characters are escaped.
void cvnpBufferAppendJsonString(CvnpBuffer* buffer, const char* text);
/// Appends standard Base64 with padding, on one line.
void cvnpBufferAppendBase64(CvnpBuffer* buffer, const unsigned char* bytes, size_t length);
void cvnpBufferFree(CvnpBuffer* buffer);

#ifdef __cplusplus
}
#endif
