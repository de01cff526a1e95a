#!/usr/bin/python3
# A notification server on the session bus that has only what the do-not-disturb reading asks
# for: the "Inhibited" property, its PropertiesChanged signal, and a test method that sets it.
# Prints "ready" once it owns its name. Argument: "1" to start inhibited, "0" not.
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

INTERFACE = "org.freedesktop.Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus, inhibited):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.inhibited = inhibited

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == INTERFACE and name == "Inhibited":
            return dbus.Boolean(self.inhibited)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.InvalidArgs")

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"Inhibited": dbus.Boolean(self.inhibited)} if interface == INTERFACE else {}

    @dbus.service.signal(dbus.PROPERTIES_IFACE, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    @dbus.service.method("org.corvelle.Test", in_signature="b")
    def SetInhibited(self, value):
        self.inhibited = bool(value)
        self.PropertiesChanged(INTERFACE, {"Inhibited": dbus.Boolean(self.inhibited)}, [])


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName(INTERFACE, bus)
server = Server(bus, len(sys.argv) > 1 and sys.argv[1] == "1")
print("ready", flush=True)
GLib.MainLoop().run()
