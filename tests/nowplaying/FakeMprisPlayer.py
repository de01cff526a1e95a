#!/usr/bin/python3
"""A media player for tests: owns org.mpris.MediaPlayer2.<name> on the bus at --bus, answers
property reads with the state given on the command line, and appends the name of every
player method it receives to --log. Creates --ready once it owns its name."""

import argparse
import os

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PLAYER = "org.mpris.MediaPlayer2.Player"
ROOT = "org.mpris.MediaPlayer2"


class Player(dbus.service.Object):
    def __init__(self, connection, options):
        super().__init__(connection, "/org/mpris/MediaPlayer2")
        self.options = options

    def player_properties(self):
        metadata = dbus.Dictionary({}, signature="sv")
        if self.options.title is not None:
            metadata["xesam:title"] = dbus.String(self.options.title)
        if self.options.artist is not None:
            metadata["xesam:artist"] = dbus.Array(self.options.artist, signature="s")
        if self.options.artist_text is not None:
            metadata["xesam:artist"] = dbus.String(self.options.artist_text)
        if self.options.art_url is not None:
            metadata["mpris:artUrl"] = dbus.String(self.options.art_url)
        metadata["mpris:trackid"] = dbus.ObjectPath("/org/corvelle/track/1")
        return dbus.Dictionary(
            {
                "PlaybackStatus": dbus.String(self.options.status),
                "Metadata": metadata,
                "Volume": dbus.Double(1.0),
                "CanGoNext": dbus.Boolean(True),
            },
            signature="sv",
        )

    def properties(self, interface):
        if interface == PLAYER:
            return self.player_properties()
        if interface == ROOT:
            return dbus.Dictionary({"Identity": dbus.String(self.options.name)}, signature="sv")
        raise dbus.exceptions.DBusException("no such interface", name="org.freedesktop.DBus.Error.UnknownInterface")

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v", async_callbacks=("reply", "fail"))
    def Get(self, interface, name, reply, fail):
        if self.options.hang:
            return
        try:
            reply(self.properties(interface)[name])
        except KeyError:
            fail(dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.InvalidArgs"))

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}", async_callbacks=("reply", "fail"))
    def GetAll(self, interface, reply, fail):
        if self.options.hang:
            return
        reply(self.properties(interface))

    def record(self, method):
        with open(self.options.log, "a") as log:
            log.write(method + "\n")

    @dbus.service.method(PLAYER, async_callbacks=("reply", "fail"))
    def Play(self, reply, fail):
        self.record("Play")
        self.hang_or(reply, fail)

    @dbus.service.method(PLAYER, async_callbacks=("reply", "fail"))
    def Pause(self, reply, fail):
        self.record("Pause")
        self.hang_or(reply, fail)

    @dbus.service.method(PLAYER, async_callbacks=("reply", "fail"))
    def PlayPause(self, reply, fail):
        self.record("PlayPause")
        self.hang_or(reply, fail)

    @dbus.service.method(PLAYER, async_callbacks=("reply", "fail"))
    def Stop(self, reply, fail):
        self.record("Stop")
        self.hang_or(reply, fail)

    @dbus.service.method(PLAYER, async_callbacks=("reply", "fail"))
    def Next(self, reply, fail):
        self.record("Next")
        self.hang_or(reply, fail)

    @dbus.service.method(PLAYER, async_callbacks=("reply", "fail"))
    def Previous(self, reply, fail):
        self.record("Previous")
        self.hang_or(reply, fail)

    def hang_or(self, reply, fail):
        if self.options.fail_commands:
            fail(dbus.exceptions.DBusException("cannot do that now", name="org.corvelle.Test.Error.Refused"))
        elif not self.options.hang_commands:
            reply()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bus", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--ready", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--status", default="Playing")
    parser.add_argument("--title")
    parser.add_argument("--artist", action="append")
    parser.add_argument("--artist-text")
    parser.add_argument("--art-url")
    parser.add_argument("--hang", action="store_true", help="never answer property reads or commands")
    parser.add_argument("--hang-commands", action="store_true", help="record commands but never answer them")
    parser.add_argument("--fail-commands", action="store_true", help="record commands and answer them with an error")
    options = parser.parse_args()
    options.hang_commands = options.hang_commands or options.hang

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    connection = dbus.bus.BusConnection(options.bus)
    player = Player(connection, options)
    name = dbus.service.BusName(ROOT + "." + options.name, connection, do_not_queue=True)
    with open(options.ready + ".tmp", "w") as ready:
        ready.write(str(os.getpid()))
    os.rename(options.ready + ".tmp", options.ready)
    GLib.MainLoop().run()
    del player, name


if __name__ == "__main__":
    main()
