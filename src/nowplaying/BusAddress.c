/*
 * Builds the text address of the D-Bus session bus from environment values and a user id into a
 * fixed buffer the caller supplies. A small writer appends characters, always keeps the buffer
 * terminated and records overflow instead of writing past the end. Folder names go through percent
 * escaping, so none of their bytes can change the address's structure. One overflow flag checked
 * at the end decides success, so the writer never has to stop early.
 */
#include "BusAddress.h"

#include <stdio.h>
#include <string.h>

// Appends into `out` of `size` bytes; `length` counts the characters written so far and `overflow`
// stays 1 once any character did not fit.
typedef struct Writer
{
    char* out;
    size_t size;
    size_t length;
    int overflow;
} Writer;

static void put(Writer* writer, char c)
{
    // One byte is always kept for the terminator, so at most size - 1 characters fit: with size 4,
    // "abc" fits and a fourth character sets overflow.
    if (writer->length + 1 >= writer->size) {
        writer->overflow = 1;
        return;
    }
    writer->out[writer->length++] = c;
    // Terminating after every character keeps `out` a valid string even when writing stops part
    // way.
    writer->out[writer->length] = '\0';
}

static void putText(Writer* writer, const char* text)
{
    for (; *text; ++text)
        put(writer, *text);
}

// Address values may hold only these bytes unescaped; everything else, notably ',', ';' and
// '=', which would separate or start further address entries, becomes %XX.
static int mayStayUnescaped(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_'
           || c == '/' || c == '.' || c == '*';
}

static void putEscaped(Writer* writer, const char* value)
{
    // Lowercase digits: ',' (0x2c) is written as "%2c".
    static const char hex[] = "0123456789abcdef";
    for (const unsigned char* p = (const unsigned char*)value; *p; ++p) {
        if (mayStayUnescaped(*p)) {
            put(writer, (char)*p);
        } else {
            put(writer, '%');
            put(writer, hex[*p >> 4]);
            put(writer, hex[*p & 0xf]);
        }
    }
}

int cvnpSessionBusAddress(
    const char* busAddressVariable, const char* runtimeDirVariable, unsigned long uid, char* out, size_t outSize)
{
    if (!out || outSize == 0)
        return 0;
    Writer writer = {out, outSize, 0, 0};
    // An empty string is in place before anything is written, so a failed run leaves no stale
    // text.
    out[0] = '\0';
    // A bus address taken from the environment is copied as it stands, without escaping.
    if (busAddressVariable && *busAddressVariable) {
        putText(&writer, busAddressVariable);
    } else if (runtimeDirVariable && runtimeDirVariable[0] == '/') {
        putText(&writer, "unix:path=");
        putEscaped(&writer, runtimeDirVariable);
        putEscaped(&writer, "/bus");
    } else {
        char runtimeDir[64];
        snprintf(runtimeDir, sizeof runtimeDir, "/run/user/%lu", uid);
        putText(&writer, "unix:path=");
        putEscaped(&writer, runtimeDir);
        putEscaped(&writer, "/bus");
    }
    // Overflow in any part fails the whole address: the buffer is emptied and 0 returned, so no
    // truncated address is ever used.
    if (writer.overflow) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}
