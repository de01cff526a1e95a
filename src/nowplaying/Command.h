#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/// Reads a command number the way atoi does (leading blanks, an optional sign, digits up to
/// the first other character; text that does not start with a number gives 0), but saturates
/// instead of overflowing.
int cvnpParseCommandNumber(const char* text);

/// The MPRIS player method for a media command number: 0 "Play", 1 "Pause", 2 "PlayPause",
/// 3 "Stop", 4 "Next", 5 "Previous"; NULL for numbers that have no MPRIS counterpart.
const char* cvnpMprisMethodForCommand(int number);

#ifdef __cplusplus
}
#endif
