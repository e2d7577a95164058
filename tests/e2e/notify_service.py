#!/usr/bin/python3
"""A freedesktop notification service of a test's own, on the bus at ADDRESS.

    notify_service.py ADDRESS LOG [--silent]

Each Notify call is appended to LOG as one line: app name, summary and body separated by
tabs. The service answers with a new id; with --silent it takes the calls and never
answers. "ready" is printed once the service owns its name on the bus.
"""
import sys

import dbus
import dbus.bus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"


class Notifications(dbus.service.Object):
    def __init__(self, bus, log, silent):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.log, self.silent, self.last = log, silent, 0

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u",
                         async_callbacks=("reply", "error"))
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout, reply, error):
        with open(self.log, "a", encoding="utf-8") as f:
            f.write("%s\t%s\t%s\n" % (app, summary, body.replace("\n", " ")))
        if not self.silent:
            self.last += 1
            reply(dbus.UInt32(self.last))

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("test", "quarbo-tests", "1", "1.2")


def main():
    address, log = sys.argv[1], sys.argv[2]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    service = Notifications(bus, log, "--silent" in sys.argv[3:])
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, service


if __name__ == "__main__":
    main()
