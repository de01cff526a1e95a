#define _POSIX_C_SOURCE 200809L

#include "ArtFile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static int startsWithIgnoringCase(const char* text, const char* prefix)
{
    for (; *prefix; ++text, ++prefix) {
        char c = *text;
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
        if (c != *prefix)
            return 0;
    }
    return 1;
}

char* cvnpPathFromFileUrl(const char* url)
{
    if (!url || !startsWithIgnoringCase(url, "file://"))
        return NULL;
    const char* rest = url + strlen("file://");
    const char* path = strchr(rest, '/');
    if (!path)
        return NULL;
    size_t hostLength = (size_t)(path - rest);
    // Artwork is only ever read from this machine.
    if (hostLength != 0 && !(hostLength == strlen("localhost") && startsWithIgnoringCase(rest, "localhost")))
        return NULL;
    char* decoded = malloc(strlen(path) + 1);
    if (!decoded)
        return NULL;
    size_t length = 0;
    for (const char* p = path; *p; ++p) {
        if (*p != '%') {
            decoded[length++] = *p;
            continue;
        }
        int high = hexValue(p[1]);
        int low = high < 0 ? -1 : hexValue(p[2]);
        if (low < 0 || (high == 0 && low == 0)) {
            free(decoded);
            return NULL;
        }
        decoded[length++] = (char)(high << 4 | low);
        p += 2;
    }
    decoded[length] = '\0';
    return decoded;
}

// Reads the whole regular file behind `fd`; the caller opened it and closes it.
static unsigned char* readOpenArtFile(int fd, size_t maxBytes, size_t* length)
{
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 || (size_t)info.st_size > maxBytes)
        return NULL;
    // One byte of room beyond the size shows a file that grew while being read: it is being
    // rewritten, so it is left out this time rather than sent cut short.
    size_t capacity = (size_t)info.st_size + 1;
    unsigned char* bytes = malloc(capacity);
    if (!bytes)
        return NULL;
    size_t total = 0;
    while (total < capacity) {
        ssize_t got = read(fd, bytes + total, capacity - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            total = 0;
            break;
        }
        if (got == 0)
            break;
        total += (size_t)got;
    }
    if (total == 0 || total > (size_t)info.st_size) {
        free(bytes);
        return NULL;
    }
    *length = total;
    return bytes;
}

unsigned char* cvnpReadArtFile(const char* path, size_t maxBytes, size_t* length)
{
    *length = 0;
    // Non-blocking so that a named pipe in place of the file cannot hold the answer up.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return NULL;
    unsigned char* bytes = readOpenArtFile(fd, maxBytes, length);
    close(fd);
    return bytes;
}
