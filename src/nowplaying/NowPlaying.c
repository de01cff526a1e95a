#define _POSIX_C_SOURCE 200809L

// The two entry points that nowplaying.pl calls: cv_get prints what is playing as one compact
// JSON object, cv_cmd sends one media command. Each call is a fresh process and keeps nothing.
// Both work synchronously on the calling thread within fixed deadlines, so an answer that comes
// late is dropped by the bus library instead of changing output already being written.

#include "ArtFile.h"
#include "BusAddress.h"
#include "Command.h"
#include "DBusLibrary.h"
#include "MprisClient.h"
#include "TextBuffer.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#define CVNP_EXPORT __attribute__((visibility("default")))

CVNP_EXPORT void cv_get(void);
CVNP_EXPORT int32_t cv_cmd(void);

enum
{
    kAnswerWaitMilliseconds = 2000,
    kPlayerAnswerMilliseconds = 500,
    kCommandWaitMilliseconds = 500,
    // Choosing the player may use this much of the command's wait; the rest is the player's,
    // but never less than the last constant, so a chosen player always gets the command.
    kCommandChoiceMilliseconds = 400,
    kCommandPlayerAnswerMilliseconds = 250,
    kCommandLeastWaitMilliseconds = 100,
    kAddressBytes = 4096,
};

// The result codes the caller knows from a run-loop run.
enum
{
    kNothingSent = 0,
    kRunFinished = 1,
    kRunTimedOut = 3,
};

static void writeAll(const char* data, size_t length)
{
    fflush(stdout);
    while (length > 0) {
        ssize_t written = write(STDOUT_FILENO, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        length -= (size_t)written;
    }
}

// Connects through a loaded D-Bus library.
static int connectSessionBus(CvnpBus* bus, const CvnpDBus* dbus, int64_t deadline)
{
    char address[kAddressBytes];
    if (!cvnpSessionBusAddress(getenv("DBUS_SESSION_BUS_ADDRESS"),
                               getenv("XDG_RUNTIME_DIR"),
                               (unsigned long)getuid(),
                               address,
                               sizeof address))
        return 0;
    return cvnpBusOpen(bus, dbus, address, deadline);
}

static int openSessionBus(CvnpBus* bus, CvnpDBus* dbus, int64_t deadline)
{
    return cvnpLoadDBus(dbus) && connectSessionBus(bus, dbus, deadline);
}

static void appendArt(CvnpBuffer* out, const char* artUrl)
{
    char* path = cvnpPathFromFileUrl(artUrl);
    if (!path)
        return;
    size_t length = 0;
    unsigned char* bytes = cvnpReadArtFile(path, CVNP_ART_MAX_BYTES, &length);
    free(path);
    if (!bytes)
        return;
    cvnpBufferAppendText(out, ",\"art\":\"");
    cvnpBufferAppendBase64(out, bytes, length);
    cvnpBufferAppendText(out, "\"");
    free(bytes);
}

static void appendAnswer(CvnpBuffer* out, const CvnpPlayerState* player)
{
    cvnpBufferAppendText(out, "{");
    if (player->title) {
        cvnpBufferAppendText(out, "\"title\":");
        cvnpBufferAppendJsonString(out, player->title);
        cvnpBufferAppendText(out, ",");
    }
    if (player->hasArtist && !player->artist.failed) {
        cvnpBufferAppendText(out, "\"artist\":");
        cvnpBufferAppendJsonString(out, player->artist.data ? player->artist.data : "");
        cvnpBufferAppendText(out, ",");
    }
    cvnpBufferAppendText(out, player->playing ? "\"playing\":1" : "\"playing\":0");
    if (player->artUrl)
        appendArt(out, player->artUrl);
    cvnpBufferAppendText(out, "}");
}

static void collectAnswer(int64_t deadline, CvnpBuffer* out)
{
    CvnpDBus dbus;
    CvnpBus bus;
    if (!openSessionBus(&bus, &dbus, deadline))
        return;
    CvnpPlayerNames players;
    if (cvnpListPlayers(&bus, deadline, &players)) {
        if (players.count == 0) {
            // The system answered that nothing is there to play.
            cvnpBufferAppendText(out, "{\"playing\":0}");
        } else {
            CvnpPlayerState player;
            if (cvnpChoosePlayer(&bus, &players, 1, deadline, kPlayerAnswerMilliseconds, &player) >= 0)
                appendAnswer(out, &player);
            cvnpPlayerStateFree(&bus, &player);
        }
        cvnpFreePlayerNames(&players);
    }
    cvnpBusClose(&bus);
}

void cv_get(void)
{
    int64_t deadline = cvnpNowMilliseconds() + kAnswerWaitMilliseconds;
    CvnpBuffer answer = {0};
    collectAnswer(deadline, &answer);
    if (answer.failed || answer.length == 0)
        writeAll("{}", 2);
    else
        writeAll(answer.data, answer.length);
    cvnpBufferFree(&answer);
}

// Says on standard error, in one line, why a command was not carried out; the application shows
// that the command failed and logs the line. Standard output stays empty, as for every command.
static void tellFailure(const char* reason, const char* player, const char* detail)
{
    fprintf(stderr, "%s", reason);
    if (player)
        fprintf(stderr, " (%s)", player);
    if (detail && *detail)
        fprintf(stderr, ": %s", detail);
    fputc('\n', stderr);
    fflush(stderr);
}

int32_t cv_cmd(void)
{
    const char* text = getenv("CV_CMD");
    if (!text)
        return kNothingSent;
    const char* method = cvnpMprisMethodForCommand(cvnpParseCommandNumber(text));
    if (!method) {
        tellFailure("no media command has this number", NULL, text);
        return kNothingSent;
    }
    int64_t start = cvnpNowMilliseconds();
    int64_t deadline = start + kCommandWaitMilliseconds;
    int64_t choiceDeadline = start + kCommandChoiceMilliseconds;
    CvnpDBus dbus;
    CvnpBus bus;
    if (!cvnpLoadDBus(&dbus)) {
        tellFailure("the D-Bus library (libdbus-1) could not be loaded", NULL, NULL);
        return kNothingSent;
    }
    if (!connectSessionBus(&bus, &dbus, choiceDeadline)) {
        tellFailure("the session bus could not be reached", NULL, NULL);
        return kNothingSent;
    }
    int32_t result = kNothingSent;
    CvnpPlayerNames players;
    if (!cvnpListPlayers(&bus, choiceDeadline, &players)) {
        tellFailure("the session bus did not list the media players", NULL, NULL);
    } else if (players.count == 0) {
        tellFailure("no media player is running", NULL, NULL);
        cvnpFreePlayerNames(&players);
    } else {
        CvnpPlayerState player;
        long chosen = cvnpChoosePlayer(&bus, &players, 0, choiceDeadline, kCommandPlayerAnswerMilliseconds, &player);
        cvnpPlayerStateFree(&bus, &player);
        if (chosen < 0) {
            tellFailure("no media player answered", NULL, NULL);
        } else {
            int64_t now = cvnpNowMilliseconds();
            if (deadline - now < kCommandLeastWaitMilliseconds)
                deadline = now + kCommandLeastWaitMilliseconds;
            char error[256];
            int answered = cvnpCallPlayer(&bus, players.names[chosen], method, deadline, error, sizeof error);
            if (answered == CVNP_CALL_REFUSED)
                tellFailure("the player refused the command", players.names[chosen], error);
            else if (answered == CVNP_CALL_NOT_ANSWERED)
                tellFailure("the player did not answer the command", players.names[chosen], NULL);
            result =
                answered != CVNP_CALL_NOT_ANSWERED || cvnpNowMilliseconds() < deadline ? kRunFinished : kRunTimedOut;
        }
        cvnpFreePlayerNames(&players);
    }
    cvnpBusClose(&bus);
    return result;
}
