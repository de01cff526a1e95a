/*
 * Grows a NUL-terminated byte buffer on demand and appends raw bytes, quoted JSON strings and
 * Base64 to it. Every append goes through reserve, which keeps room for the trailing NUL and sets
 * the sticky failed flag on size overflow or allocation failure. Once failed, later appends do
 * nothing, so a caller checks failed only once, after building the whole answer. cvnpBufferFree
 * resets all four fields, leaving a zeroed buffer ready for reuse.
 */
#include "TextBuffer.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static int reserve(CvnpBuffer* buffer, size_t extra)
{
    if (buffer->failed)
        return 0;
    /* Written as a subtraction so length + extra + 1 cannot wrap; the 1 is the terminating NUL. */
    if (extra > SIZE_MAX - buffer->length - 1) {
        buffer->failed = 1;
        return 0;
    }
    size_t needed = buffer->length + extra + 1;
    if (needed <= buffer->capacity)
        return 1;
    /* An empty buffer starts at 256 bytes and doubles; near SIZE_MAX it jumps straight to needed.
       E.g. length 250, extra 10: needed 261, so 256 becomes 512. */
    size_t capacity = buffer->capacity ? buffer->capacity : 256;
    while (capacity < needed)
        capacity = capacity > SIZE_MAX / 2 ? needed : capacity * 2;
    /* On failure realloc leaves the old block in place, still owned by the buffer. */
    char* data = realloc(buffer->data, capacity);
    if (!data) {
        buffer->failed = 1;
        return 0;
    }
    buffer->data = data;
    buffer->capacity = capacity;
    return 1;
}

void cvnpBufferAppend(CvnpBuffer* buffer, const char* bytes, size_t length)
{
    if (!reserve(buffer, length))
        return;
    if (length)
        memcpy(buffer->data + buffer->length, bytes, length);
    buffer->length += length;
    /* Writing the NUL even for an empty append keeps data a C string once anything has been
       reserved. */
    buffer->data[buffer->length] = '\0';
}

void cvnpBufferAppendText(CvnpBuffer* buffer, const char* text)
{
    cvnpBufferAppend(buffer, text, strlen(text));
}

void cvnpBufferAppendJsonString(CvnpBuffer* buffer, const char* text)
{
    static const char hex[] = "0123456789abcdef";
    cvnpBufferAppend(buffer, "\"", 1);
    /* run marks the first byte not yet copied, so plain characters go out in one span per escape. */
    const char* run = text;
    for (const char* p = text; *p; ++p) {
        unsigned char c = (unsigned char)*p;
        /* Bytes 0x80 and above pass unchanged, so UTF-8 sequences stay intact. */
        if (c != '"' && c != '\\' && c >= 0x20)
            continue;
        cvnpBufferAppend(buffer, run, (size_t)(p - run));
        run = p + 1;
        switch (c) {
        case '"':
            cvnpBufferAppend(buffer, "\\\"", 2);
            break;
        case '\\':
            cvnpBufferAppend(buffer, "\\\\", 2);
            break;
        case '\n':
            cvnpBufferAppend(buffer, "\\n", 2);
            break;
        case '\r':
            cvnpBufferAppend(buffer, "\\r", 2);
            break;
        case '\t':
            cvnpBufferAppend(buffer, "\\t", 2);
            break;
        default: {
            char escape[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
            cvnpBufferAppend(buffer, escape, sizeof escape);
        }
        }
    }
    /* The tail after the last escape is still NUL-terminated, so it can be appended as text. */
    cvnpBufferAppendText(buffer, run);
    cvnpBufferAppend(buffer, "\"", 1);
}

void cvnpBufferAppendBase64(CvnpBuffer* buffer, const unsigned char* bytes, size_t length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    /* Rejects lengths whose encoded size could overflow size_t. */
    if (length > (SIZE_MAX / 4) * 3 - 3) {
        buffer->failed = 1;
        return;
    }
    /* Each started group of three bytes yields four characters; e.g. 4 bytes give 8. */
    size_t encoded = (length + 2) / 3 * 4;
    if (!reserve(buffer, encoded))
        return;
    char* out = buffer->data + buffer->length;
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t v = (uint32_t)bytes[i] << 16 | (uint32_t)bytes[i + 1] << 8 | bytes[i + 2];
        *out++ = alphabet[v >> 18];
        *out++ = alphabet[(v >> 12) & 63];
        *out++ = alphabet[(v >> 6) & 63];
        *out++ = alphabet[v & 63];
    }
    /* One leftover byte yields two characters and "==", two leftover bytes yield three and "=". */
    if (i < length) {
        uint32_t v = (uint32_t)bytes[i] << 16;
        if (i + 1 < length)
            v |= (uint32_t)bytes[i + 1] << 8;
        *out++ = alphabet[v >> 18];
        *out++ = alphabet[(v >> 12) & 63];
        *out++ = i + 1 < length ? alphabet[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
    buffer->length += encoded;
    buffer->data[buffer->length] = '\0';
}

void cvnpBufferFree(CvnpBuffer* buffer)
{
    free(buffer->data);
    buffer->data = NULL;
    buffer->length = 0;
    buffer->capacity = 0;
    buffer->failed = 0;
}
