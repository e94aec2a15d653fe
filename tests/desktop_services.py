"""Test doubles of the two D-Bus services that every desktop runs for its programs, on the
session bus named by DBUS_SESSION_BUS_ADDRESS:

- a StatusNotifierWatcher (org.kde.StatusNotifierWatcher, as KDE Plasma, GNOME's AppIndicator
  extension, XFCE's plugin and waybar run it) with a panel (a host) registered;
- a notification server (org.freedesktop.Notifications), which records every call and, asked
  through its control object, reports a click on a notification or its closing by the person;
- the desktop's settings portal (org.freedesktop.portal.Desktop, interface version 2, as
  GNOME's and KDE Plasma's), with the person's light or dark choice ("color-scheme" of
  "org.freedesktop.appearance": 0 no preference, 1 dark, 2 light), or without that key.

    desktop_services.py [--watcher] [--notifications] [--portal SCHEME [--portal-version 1]]
                        --record FILE

SCHEME is 0, 1 or 2, or "none" for a portal without the key; a portal of version 1 has only
the older Read, which gives the value in a variant within the variant. Each call that reaches a service
is one JSON line in FILE; "ready" is the first line once the services own their names. The
notification server's object also has the interface org.morvex.test.Control with Click(id) and
Dismiss(id), the portal's with SetColorScheme(scheme), for the test to play the person; its
Hold() makes the server keep its answers to Notify (each call is recorded as it comes) until
Release(), as a busy server does.

Standard library, dbus-python and GLib (Debian python3-dbus, python3-gi)."""

import argparse
import json
import sys

import dbus
import dbus.exceptions
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
NOTIFICATIONS = "org.freedesktop.Notifications"
CONTROL = "org.morvex.test.Control"
PORTAL = "org.freedesktop.portal.Desktop"
SETTINGS = "org.freedesktop.portal.Settings"
APPEARANCE = "org.freedesktop.appearance"
PROPERTIES = "org.freedesktop.DBus.Properties"

# Qt reads the watcher's properties through an introspected interface: they must be declared.
WATCHER_XML = """<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
 </interface>
 <interface name="org.freedesktop.DBus.Properties">
  <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/>
   <arg type="v" direction="out"/></method>
  <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
 </interface>
 <interface name="org.freedesktop.DBus.Introspectable">
  <method name="Introspect"><arg type="s" direction="out"/></method>
 </interface>
</node>"""


class Record:
    def __init__(self, path):
        self.file = open(path, "a", encoding="utf-8")

    def __call__(self, **entry):
        self.file.write(json.dumps(entry, ensure_ascii=False) + "\n")
        self.file.flush()


def plain(value):
    """A D-Bus value as JSON can hold it; image data becomes its size and format."""
    if isinstance(value, dbus.Struct) and len(value) == 7:
        width, height, stride, alpha, bits, channels, data = value
        return {"width": int(width), "height": int(height), "stride": int(stride),
                "has_alpha": bool(alpha), "bits": int(bits), "channels": int(channels),
                "bytes": len(data)}
    if isinstance(value, (dbus.Array, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16,
                          dbus.UInt32, dbus.UInt64)):
        return int(value)
    if isinstance(value, dbus.Double):
        return float(value)
    return value


class Watcher(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.record = record
        self.items = []

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # An item names its service, or only its object path on the caller's connection.
        item = sender + service if service.startswith("/") else service
        self.record(service="watcher", method="RegisterStatusNotifierItem", item=str(item),
                    sender=str(sender))
        if item not in self.items:
            self.items.append(item)
        self.StatusNotifierItemRegistered(item)

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        self.record(service="watcher", method="RegisterStatusNotifierHost", host=str(service))

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemUnregistered(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    def properties(self):
        return {"RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
                "IsStatusNotifierHostRegistered": dbus.Boolean(True),
                "ProtocolVersion": dbus.Int32(0)}

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties()[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties() if interface in ("", WATCHER) else {}

    @dbus.service.method("org.freedesktop.DBus.Introspectable", out_signature="s")
    def Introspect(self):
        return WATCHER_XML

    def forget(self, name):
        """An item whose connection has gone is unregistered, as a panel's watcher does."""
        for item in [i for i in self.items if i == name or i.startswith(name + "/")]:
            self.items.remove(item)
            self.StatusNotifierItemUnregistered(item)


class Notifications(dbus.service.Object):
    CAPABILITIES = ["actions", "body", "body-markup", "icon-static", "persistence"]

    def __init__(self, bus, record):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.record = record
        self.last_id = 0
        self.open = set()
        self.held = None  # the answers kept back while held: (reply, id)

    @dbus.service.method(NOTIFICATIONS, out_signature="as")
    def GetCapabilities(self):
        self.record(service="notifications", method="GetCapabilities")
        return self.CAPABILITIES

    @dbus.service.method(NOTIFICATIONS, out_signature="ssss")
    def GetServerInformation(self):
        return "desktop_services", "morvex tests", "1", "1.2"

    @dbus.service.method(NOTIFICATIONS, in_signature="susssasa{sv}i", out_signature="u",
                         async_callbacks=("reply", "error"))
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints,
               expire_timeout, reply, error):
        if replaces_id and replaces_id in self.open:
            nid = int(replaces_id)
        else:
            self.last_id += 1
            nid = self.last_id
        self.open.add(nid)
        self.record(service="notifications", method="Notify", id=nid, app_name=str(app_name),
                    replaces_id=int(replaces_id), app_icon=str(app_icon), summary=str(summary),
                    body=str(body), actions=[str(a) for a in actions], hints=plain(hints),
                    expire_timeout=int(expire_timeout))
        if self.held is None:
            reply(dbus.UInt32(nid))
        else:
            self.held.append((reply, nid))

    @dbus.service.method(NOTIFICATIONS, in_signature="u")
    def CloseNotification(self, nid):
        self.record(service="notifications", method="CloseNotification", id=int(nid))
        if nid in self.open:
            self.open.discard(nid)
            self.NotificationClosed(nid, 3)

    @dbus.service.signal(NOTIFICATIONS, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass

    @dbus.service.signal(NOTIFICATIONS, signature="us")
    def ActionInvoked(self, nid, action):
        pass

    # The person, played by the test.
    @dbus.service.method(CONTROL, in_signature="u")
    def Click(self, nid):
        self.record(service="control", method="Click", id=int(nid))
        self.ActionInvoked(nid, "default")

    @dbus.service.method(CONTROL)
    def Hold(self):
        self.record(service="control", method="Hold")
        if self.held is None:
            self.held = []

    @dbus.service.method(CONTROL)
    def Release(self):
        self.record(service="control", method="Release")
        held, self.held = self.held or [], None
        for reply, nid in held:
            reply(dbus.UInt32(nid))

    @dbus.service.method(CONTROL, in_signature="u")
    def Dismiss(self, nid):
        self.record(service="control", method="Dismiss", id=int(nid))
        self.open.discard(int(nid))
        self.NotificationClosed(nid, 2)


class Portal(dbus.service.Object):
    """The settings portal; `scheme` None when it has no color-scheme key."""

    def __init__(self, bus, record, scheme, version):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.record = record
        self.scheme = scheme
        self.version = version

    def value(self, namespace, key, level):
        if namespace != APPEARANCE or key != "color-scheme" or self.scheme is None:
            raise dbus.exceptions.DBusException("Requested setting not found",
                                                name="org.freedesktop.portal.Error.NotFound")
        return dbus.UInt32(self.scheme, variant_level=level)

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def ReadOne(self, namespace, key):
        self.record(service="portal", method="ReadOne", namespace=str(namespace), key=str(key))
        if self.version < 2:
            raise dbus.exceptions.DBusException("No such method 'ReadOne'",
                                                name="org.freedesktop.DBus.Error.UnknownMethod")
        return self.value(namespace, key, 1)

    # Before version 2: the value in a variant within the variant.
    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        self.record(service="portal", method="Read", namespace=str(namespace), key=str(key))
        return self.value(namespace, key, 2)

    @dbus.service.method(SETTINGS, in_signature="as", out_signature="a{sa{sv}}")
    def ReadAll(self, namespaces):
        self.record(service="portal", method="ReadAll", namespaces=[str(n) for n in namespaces])
        found = {}
        if self.scheme is not None and (not namespaces or APPEARANCE in namespaces):
            found[APPEARANCE] = {"color-scheme": dbus.UInt32(self.scheme, variant_level=1)}
        return dbus.Dictionary(found, signature="sa{sv}")

    @dbus.service.signal(SETTINGS, signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return dbus.UInt32(self.version, variant_level=1)

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"version": dbus.UInt32(self.version)} if interface in ("", SETTINGS) else {}

    # The person, played by the test.
    @dbus.service.method(CONTROL, in_signature="u")
    def SetColorScheme(self, scheme):
        self.record(service="control", method="SetColorScheme", scheme=int(scheme))
        self.scheme = int(scheme)
        self.SettingChanged(APPEARANCE, "color-scheme", dbus.UInt32(scheme, variant_level=1))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--watcher", action="store_true", help="a StatusNotifierWatcher")
    parser.add_argument("--notifications", action="store_true", help="a notification server")
    parser.add_argument("--portal", choices=["0", "1", "2", "none"],
                        help="the settings portal, its colour scheme or none")
    parser.add_argument("--portal-version", type=int, choices=[1, 2], default=2,
                        help="the portal's interface version (1: Read only)")
    parser.add_argument("--record", required=True, help="the file of JSON lines")
    args = parser.parse_args(argv)
    if not (args.watcher or args.notifications or args.portal):
        parser.error("no service chosen")
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    record = Record(args.record)
    keep = []
    if args.watcher:
        watcher = Watcher(bus, record)
        keep.append(dbus.service.BusName(WATCHER, bus, do_not_queue=True))
        bus.add_signal_receiver(
            lambda name, old, new: watcher.forget(str(name)) if old and not new else None,
            signal_name="NameOwnerChanged", dbus_interface="org.freedesktop.DBus")
        keep.append(watcher)
    if args.notifications:
        keep.append(Notifications(bus, record))
        keep.append(dbus.service.BusName(NOTIFICATIONS, bus, do_not_queue=True))
    if args.portal:
        keep.append(Portal(bus, record, None if args.portal == "none" else int(args.portal),
                           args.portal_version))
        keep.append(dbus.service.BusName(PORTAL, bus, do_not_queue=True))
    record(service="all", method="ready", unique_name=str(bus.get_unique_name()))
    GLib.MainLoop().run()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
