/*
 * Turns a command given as text into a number, then maps that number to the name of an MPRIS
 * player method.
 */
#include "Command.h"

#include <limits.h>
#include <stddef.h>

int cvnpParseCommandNumber(const char* text)
{
    if (!text)
        return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    int negative = 0;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        /* Clamping at INT_MAX + 1 keeps the long long from overflowing on long digit runs. It also
           lets "-99999999999" become INT_MIN, while "99999999999" becomes INT_MAX. */
        if (value > (long long)INT_MAX + 1)
            value = (long long)INT_MAX + 1;
    }
    if (negative)
        return (int)-value;
    return value > INT_MAX ? INT_MAX : (int)value;
}

const char* cvnpMprisMethodForCommand(int number)
{
    static const char* const methods[] = {"Play", "Pause", "PlayPause", "Stop", "Next", "Previous"};
    /* The cast to size_t is safe only after the negative check. Any number from 6 up gives NULL. */
    if (number < 0 || (size_t)number >= sizeof methods / sizeof methods[0])
        return NULL;
    return methods[number];
}
