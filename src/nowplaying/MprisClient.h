#pragma once

/// Reads and controls media players over MPRIS on the session bus. Every call is synchronous
/// and bounded by a deadline, so nothing can arrive once the caller has moved on.

#include "DBusLibrary.h"
#include "TextBuffer.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CvnpBus
{
    const CvnpDBus* dbus;
    CvnpDBusConnection* connection;
} CvnpBus;

typedef struct CvnpPlayerNames
{
    char** names;
    size_t count;
} CvnpPlayerNames;

typedef struct CvnpPlayerState
{
    CvnpDBusMessage* reply; ///< owns the strings below
    int playing;
    const char* title;
    int hasArtist;
    CvnpBuffer artist; ///< the artists joined with ", "
    const char* artUrl;
} CvnpPlayerState;

/// Milliseconds of a monotonic clock.
int64_t cvnpNowMilliseconds(void);

/// Connects to the bus at `address` and registers with it, giving up at `deadline`.
int cvnpBusOpen(CvnpBus* bus, const CvnpDBus* dbus, const char* address, int64_t deadline);
void cvnpBusClose(CvnpBus* bus);

/// The running players ("org.mpris.MediaPlayer2.*") sorted by name; 0 when the bus did not answer.
int cvnpListPlayers(CvnpBus* bus, int64_t deadline, CvnpPlayerNames* players);
void cvnpFreePlayerNames(CvnpPlayerNames* players);

/// Asks the players in name order, each for at most `perPlayerMilliseconds` and all before
/// `deadline`, and keeps the first that is playing, else the first that answered. With
/// `withMetadata` the title, artists and art address are read too. Returns the index of the
/// chosen player, or -1 when none answered.
long cvnpChoosePlayer(CvnpBus* bus,
                      const CvnpPlayerNames* players,
                      int withMetadata,
                      int64_t deadline,
                      int perPlayerMilliseconds,
                      CvnpPlayerState* chosen);
void cvnpPlayerStateFree(const CvnpBus* bus, CvnpPlayerState* state);

/// How a call to a player ended.
enum
{
    CVNP_CALL_NOT_ANSWERED = 0,
    CVNP_CALL_ANSWERED = 1,
    /// The player answered with an error; its name is in the caller's buffer.
    CVNP_CALL_REFUSED = 2,
};

/// Calls a method of the player interface without arguments and waits for the answer until
/// `deadline`. Returns one of the results above; for an error answer, `errorName` (of
/// `errorSize` bytes) receives the error's name, cut to fit.
int cvnpCallPlayer(
    CvnpBus* bus, const char* player, const char* method, int64_t deadline, char* errorName, size_t errorSize);

#ifdef __cplusplus
}
#endif
