// Finds MPRIS media players on a D-Bus connection and reads their state or sends them control
// commands. cvnpBusOpen opens and registers the connection. cvnpListPlayers then collects and
// sorts the player names, cvnpChoosePlayer reads them and keeps one, and cvnpCallPlayer sends a
// method such as Play. Every wait is bounded by an absolute deadline on the monotonic clock, and
// each single call is capped further. Replies are owned by the caller: text read from a reply
// stays valid only until cvnpPlayerStateFree releases that reply.
#define _POSIX_C_SOURCE 200809L

#include "MprisClient.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

static const char kBusName[] = "org.freedesktop.DBus";
static const char kBusPath[] = "/org/freedesktop/DBus";
static const char kPlayerPrefix[] = "org.mpris.MediaPlayer2.";
static const char kPlayerPath[] = "/org/mpris/MediaPlayer2";
static const char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";
static const char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";

// The monotonic clock does not jump when the wall clock is changed, so deadlines computed from it
// stay correct.
int64_t cvnpNowMilliseconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Time left until `deadline`, capped at `cap` and never negative. With 1000 ms left, cap 300 gives
// 300, cap 60000 gives 1000, and a past deadline gives 0.
static int remainingMilliseconds(int64_t deadline, int cap)
{
    int64_t left = deadline - cvnpNowMilliseconds();
    if (left <= 0)
        return 0;
    return left < cap ? (int)left : cap;
}

/// Sends `message` and waits for its reply, an error reply too, for at most
/// `timeoutMilliseconds`. The wait is driven here rather than by libdbus's blocking call, which
/// ignores its time-out and waits forever on a bus that accepts the connection but never
/// completes authentication.
static CvnpDBusMessage* awaitAnyReply(const CvnpBus* bus, CvnpDBusMessage* message, int timeoutMilliseconds)
{
    const CvnpDBus* d = bus->dbus;
    // The deadline is fixed before sending, so time spent sending counts against the same limit.
    int64_t deadline = cvnpNowMilliseconds() + timeoutMilliseconds;
    CvnpDBusPendingCall* pending = NULL;
    // The time-out is also handed to libdbus, so the pending call expires on its side as well.
    if (!d->connectionSendWithReply(bus->connection, message, &pending, timeoutMilliseconds) || !pending)
        return NULL;
    int completed = 0;
    for (;;) {
        completed = d->pendingCallGetCompleted(pending) != 0;
        if (completed)
            break;
        int left = remainingMilliseconds(deadline, timeoutMilliseconds);
        // Dispatching processes incoming data for at most the time left. It returns false once the
        // connection is closed, which also ends the wait.
        if (left <= 0 || !d->connectionReadWriteDispatch(bus->connection, left))
            break;
    }
    // The reply is taken only from a completed call. An unfinished call is cancelled, and the
    // pending call is released on both paths, so nothing of it outlives this function.
    CvnpDBusMessage* reply = completed ? d->pendingCallStealReply(pending) : NULL;
    if (!completed)
        d->pendingCallCancel(pending);
    d->pendingCallUnref(pending);
    return reply;
}

/// The successful reply to `message`, or NULL on an error reply or none in time.
static CvnpDBusMessage* awaitReply(const CvnpBus* bus, CvnpDBusMessage* message, int timeoutMilliseconds)
{
    const CvnpDBus* d = bus->dbus;
    CvnpDBusMessage* reply = awaitAnyReply(bus, message, timeoutMilliseconds);
    // Error replies carry a message type other than method return; they are released here and
    // reported as NULL.
    if (reply && d->messageGetType(reply) != CVNP_DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        d->messageUnref(reply);
        reply = NULL;
    }
    return reply;
}

/// A method call with up to two text arguments. Returns the reply, or NULL on an error reply,
/// no reply within `timeoutMilliseconds`, or a closed connection.
static CvnpDBusMessage* callMethod(const CvnpBus* bus,
                                   const char* destination,
                                   const char* path,
                                   const char* interface,
                                   const char* method,
                                   const char* first,
                                   const char* second,
                                   int timeoutMilliseconds)
{
    const CvnpDBus* d = bus->dbus;
    // A deadline already passed gives NULL at once, without building a message.
    if (timeoutMilliseconds <= 0)
        return NULL;
    CvnpDBusMessage* message = d->messageNewMethodCall(destination, path, interface, method);
    if (!message)
        return NULL;
    // A player that quits between listing and calling must not be started again by the bus.
    d->messageSetAutoStart(message, 0);
    CvnpDBusBool appended = 1;
    // libdbus takes the address of each string pointer. A `second` without a `first` is ignored.
    if (first && second)
        appended = d->messageAppendArgs(
            message, CVNP_DBUS_TYPE_STRING, &first, CVNP_DBUS_TYPE_STRING, &second, CVNP_DBUS_TYPE_INVALID);
    else if (first)
        appended = d->messageAppendArgs(message, CVNP_DBUS_TYPE_STRING, &first, CVNP_DBUS_TYPE_INVALID);
    CvnpDBusMessage* reply = appended ? awaitReply(bus, message, timeoutMilliseconds) : NULL;
    // The request is released whether or not a reply came; the reply belongs to the caller.
    d->messageUnref(message);
    return reply;
}

int cvnpBusOpen(CvnpBus* bus, const CvnpDBus* dbus, const char* address, int64_t deadline)
{
    bus->dbus = dbus;
    // A private connection is used, so closing it later cannot affect any other user of the
    // library in the process.
    bus->connection = dbus->connectionOpenPrivate(address, NULL);
    if (!bus->connection)
        return 0;
    // Registering by hand rather than through libdbus's helper keeps the wait bounded: the
    // helper blocks without a limit on a bus that never answers.
    CvnpDBusMessage* reply =
        callMethod(bus, kBusName, kBusPath, kBusName, "Hello", NULL, NULL, remainingMilliseconds(deadline, 60000));
    // A bus that does not answer Hello in time is closed again, so a 0 return leaves no open
    // connection.
    if (!reply) {
        cvnpBusClose(bus);
        return 0;
    }
    dbus->messageUnref(reply);
    return 1;
}

// Closing comes before the last unref, as libdbus requires for private connections. Clearing the
// field makes a second call do nothing.
void cvnpBusClose(CvnpBus* bus)
{
    if (!bus->connection)
        return;
    bus->dbus->connectionClose(bus->connection);
    bus->dbus->connectionUnref(bus->connection);
    bus->connection = NULL;
}

static int compareNames(const void* left, const void* right)
{
    return strcmp(*(char* const*)left, *(char* const*)right);
}

// Returns 0 with no names when ListNames fails or its reply is not an array. Otherwise it returns
// 1 with the sorted player names, which the caller releases with cvnpFreePlayerNames.
int cvnpListPlayers(CvnpBus* bus, int64_t deadline, CvnpPlayerNames* players)
{
    const CvnpDBus* d = bus->dbus;
    players->names = NULL;
    players->count = 0;
    CvnpDBusMessage* reply =
        callMethod(bus, kBusName, kBusPath, kBusName, "ListNames", NULL, NULL, remainingMilliseconds(deadline, 60000));
    if (!reply)
        return 0;
    CvnpDBusIter top;
    if (!d->messageIterInit(reply, &top) || d->messageIterGetArgType(&top) != CVNP_DBUS_TYPE_ARRAY) {
        d->messageUnref(reply);
        return 0;
    }
    CvnpDBusIter items;
    d->messageIterRecurse(&top, &items);
    size_t capacity = 0;
    while (d->messageIterGetArgType(&items) == CVNP_DBUS_TYPE_STRING) {
        const char* name = NULL;
        d->messageIterGetBasic(&items, &name);
        // A name must begin with the MPRIS prefix and have something after it, so the bare prefix
        // is not taken for a player.
        if (name && strncmp(name, kPlayerPrefix, sizeof kPlayerPrefix - 1) == 0
            && strlen(name) > sizeof kPlayerPrefix - 1) {
            if (players->count == capacity) {
                // The array grows 8, 16, 32 and so on. If memory runs out, collecting stops and
                // the names gathered so far are still returned with 1.
                size_t grown = capacity ? capacity * 2 : 8;
                char** names = realloc(players->names, grown * sizeof *names);
                if (!names)
                    break;
                players->names = names;
                capacity = grown;
            }
            // Names are copied because the strings belong to the reply, which is released below.
            char* copy = strdup(name);
            if (!copy)
                break;
            players->names[players->count++] = copy;
        }
        if (!d->messageIterNext(&items))
            break;
    }
    d->messageUnref(reply);
    // Sorting gives a fixed order regardless of bus order, so the same player wins a tie on each
    // poll.
    if (players->count > 1)
        qsort(players->names, players->count, sizeof *players->names, compareNames);
    return 1;
}

void cvnpFreePlayerNames(CvnpPlayerNames* players)
{
    for (size_t i = 0; i < players->count; ++i)
        free(players->names[i]);
    free(players->names);
    players->names = NULL;
    players->count = 0;
}

typedef void (*EntryHandler)(const CvnpDBus* d, const char* key, CvnpDBusIter* value, CvnpPlayerState* state);

/// Calls `handle` for every entry of a string-to-variant dictionary, with the variant's content.
static void forEachEntry(const CvnpDBus* d, CvnpDBusIter* dictionary, EntryHandler handle, CvnpPlayerState* state)
{
    if (d->messageIterGetArgType(dictionary) != CVNP_DBUS_TYPE_ARRAY)
        return;
    CvnpDBusIter entries;
    d->messageIterRecurse(dictionary, &entries);
    // Expects a{sv}; entries whose key is not a string or whose value is not a variant are
    // skipped, and the rest are still read.
    while (d->messageIterGetArgType(&entries) == CVNP_DBUS_TYPE_DICT_ENTRY) {
        CvnpDBusIter entry;
        d->messageIterRecurse(&entries, &entry);
        if (d->messageIterGetArgType(&entry) == CVNP_DBUS_TYPE_STRING) {
            const char* key = NULL;
            d->messageIterGetBasic(&entry, &key);
            if (key && d->messageIterNext(&entry) && d->messageIterGetArgType(&entry) == CVNP_DBUS_TYPE_VARIANT) {
                CvnpDBusIter value;
                d->messageIterRecurse(&entry, &value);
                handle(d, key, &value, state);
            }
        }
        if (!d->messageIterNext(&entries))
            break;
    }
}

static const char* stringValue(const CvnpDBus* d, CvnpDBusIter* value)
{
    if (d->messageIterGetArgType(value) != CVNP_DBUS_TYPE_STRING)
        return NULL;
    const char* text = NULL;
    d->messageIterGetBasic(value, &text);
    // The text belongs to the message behind `value` and lives only as long as that message.
    return text;
}

static void readArtists(const CvnpDBus* d, CvnpDBusIter* value, CvnpPlayerState* state)
{
    // Players disagree on the type: the standard list of names, or one plain name.
    const char* single = stringValue(d, value);
    if (single) {
        state->hasArtist = 1;
        cvnpBufferAppendText(&state->artist, single);
        return;
    }
    // A value that is neither a string nor an array leaves the artist unset.
    if (d->messageIterGetArgType(value) != CVNP_DBUS_TYPE_ARRAY)
        return;
    CvnpDBusIter names;
    d->messageIterRecurse(value, &names);
    while (d->messageIterGetArgType(&names) == CVNP_DBUS_TYPE_STRING) {
        const char* name = NULL;
        d->messageIterGetBasic(&names, &name);
        // A list joins with ", ": ["A", "B"] gives "A, B". An empty list leaves hasArtist 0, and a
        // missing name adds empty text.
        if (state->hasArtist)
            cvnpBufferAppendText(&state->artist, ", ");
        cvnpBufferAppendText(&state->artist, name ? name : "");
        state->hasArtist = 1;
        if (!d->messageIterNext(&names))
            break;
    }
}

static void readMetadataEntry(const CvnpDBus* d, const char* key, CvnpDBusIter* value, CvnpPlayerState* state)
{
    // Title and art address point into the reply held in `state`; any other type gives NULL. Other
    // keys are ignored.
    if (strcmp(key, "xesam:title") == 0)
        state->title = stringValue(d, value);
    else if (strcmp(key, "xesam:artist") == 0)
        readArtists(d, value, state);
    else if (strcmp(key, "mpris:artUrl") == 0)
        state->artUrl = stringValue(d, value);
}

static void readStatus(const CvnpDBus* d, CvnpDBusIter* value, CvnpPlayerState* state)
{
    const char* status = stringValue(d, value);
    // Any status but "Playing", such as "Paused", "Stopped" or one missing, counts as not playing.
    state->playing = status && strcmp(status, "Playing") == 0;
}

static void readPlayerEntry(const CvnpDBus* d, const char* key, CvnpDBusIter* value, CvnpPlayerState* state)
{
    if (strcmp(key, "PlaybackStatus") == 0)
        readStatus(d, value, state);
    else if (strcmp(key, "Metadata") == 0)
        forEachEntry(d, value, readMetadataEntry, state);
}

/// Reads one player; 0 when it did not answer in time.
static int readPlayer(CvnpBus* bus, const char* player, int withMetadata, int timeout, CvnpPlayerState* state)
{
    const CvnpDBus* d = bus->dbus;
    // Zeroing first makes `state` safe to pass to cvnpPlayerStateFree on every return path.
    memset(state, 0, sizeof *state);
    // With metadata, GetAll returns every Player property as a{sv}; otherwise Get returns only the
    // playback status, wrapped in one variant.
    state->reply =
        withMetadata
            ? callMethod(bus, player, kPlayerPath, kPropertiesInterface, "GetAll", kPlayerInterface, NULL, timeout)
            : callMethod(
                bus, player, kPlayerPath, kPropertiesInterface, "Get", kPlayerInterface, "PlaybackStatus", timeout);
    if (!state->reply)
        return 0;
    CvnpDBusIter top;
    // An empty reply still counts as an answer: the player is kept with nothing filled in.
    if (!d->messageIterInit(state->reply, &top))
        return 1;
    if (withMetadata) {
        forEachEntry(d, &top, readPlayerEntry, state);
    } else if (d->messageIterGetArgType(&top) == CVNP_DBUS_TYPE_VARIANT) {
        CvnpDBusIter value;
        d->messageIterRecurse(&top, &value);
        readStatus(d, &value, state);
    }
    return 1;
}

long cvnpChoosePlayer(CvnpBus* bus,
                      const CvnpPlayerNames* players,
                      int withMetadata,
                      int64_t deadline,
                      int perPlayerMilliseconds,
                      CvnpPlayerState* chosen)
{
    // Returns the index of the player kept in `chosen`, or -1 with `chosen` zeroed when none
    // answered. The first player to answer is kept until a playing one replaces it, and reading
    // stops there. For [a paused, b timing out, c playing], c at index 2 is chosen; with c paused
    // too, a at index 0 is chosen.
    long chosenIndex = -1;
    memset(chosen, 0, sizeof *chosen);
    for (size_t i = 0; i < players->count; ++i) {
        // Each player gets a slice of the wait, so one that hangs does not hide the others.
        int timeout = remainingMilliseconds(deadline, perPlayerMilliseconds);
        if (timeout <= 0)
            break;
        // A player that answered but lost moves its reply out of `state` and is released right
        // away. The winner's state is copied into `chosen` and from then on owned there.
        CvnpPlayerState state;
        if (!readPlayer(bus, players->names[i], withMetadata, timeout, &state)) {
            cvnpPlayerStateFree(bus, &state);
            continue;
        }
        if (chosenIndex < 0 || state.playing) {
            // The previous choice is released before being overwritten, so at most one reply is
            // held across the loop.
            cvnpPlayerStateFree(bus, chosen);
            *chosen = state;
            chosenIndex = (long)i;
            if (state.playing)
                break;
        } else {
            cvnpPlayerStateFree(bus, &state);
        }
    }
    return chosenIndex;
}

void cvnpPlayerStateFree(const CvnpBus* bus, CvnpPlayerState* state)
{
    // Releasing the reply makes `title` and `artUrl` invalid; the artist text lives in its own
    // buffer and is freed separately.
    if (state->reply)
        bus->dbus->messageUnref(state->reply);
    cvnpBufferFree(&state->artist);
    memset(state, 0, sizeof *state);
}

// Returns ANSWERED on a method return, REFUSED on an error reply, with the error name copied into
// `errorName`, and NOT_ANSWERED when no reply came in time or the message could not be built.
int cvnpCallPlayer(
    CvnpBus* bus, const char* player, const char* method, int64_t deadline, char* errorName, size_t errorSize)
{
    const CvnpDBus* d = bus->dbus;
    if (errorSize > 0)
        errorName[0] = '\0';
    int timeout = remainingMilliseconds(deadline, 60000);
    if (timeout <= 0)
        return CVNP_CALL_NOT_ANSWERED;
    CvnpDBusMessage* message = d->messageNewMethodCall(player, kPlayerPath, kPlayerInterface, method);
    if (!message)
        return CVNP_CALL_NOT_ANSWERED;
    // A player that quits between listing and calling must not be started again by the bus.
    d->messageSetAutoStart(message, 0);
    // The call waits for any reply, error replies included, so that a refusal can be told apart
    // from silence.
    CvnpDBusMessage* reply = awaitAnyReply(bus, message, timeout);
    d->messageUnref(message);
    if (!reply)
        return CVNP_CALL_NOT_ANSWERED;
    int result = CVNP_CALL_ANSWERED;
    if (d->messageGetType(reply) != CVNP_DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        result = CVNP_CALL_REFUSED;
        const char* name = d->messageGetErrorName(reply);
        if (name && errorSize > 0) {
            // A longer error name is cut to errorSize - 1 characters and always terminated.
            strncpy(errorName, name, errorSize - 1);
            errorName[errorSize - 1] = '\0';
        }
    }
    d->messageUnref(reply);
    return result;
}
