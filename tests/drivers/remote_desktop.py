#!/usr/bin/python3
# remote_desktop.py - keys and a pointer on GNOME's compositor for the desktop
# end-to-end tests, through mutter's RemoteDesktop D-Bus interface, speaking
# brisomel_wl_input's line protocol (wl_input.c), so WaylandInput drives it.
#
# mutter ends a remote-desktop session as soon as the connection that made it
# goes: this one process makes the session and sends every event over its one
# connection to the session bus (DBUS_SESSION_BUS_ADDRESS).
#
# Run: remote_desktop.py WIDTH HEIGHT (the monitor's size). Prints "ready",
# then answers each command with "ok" once mutter took it, or "error: ...":
#   key CODE 1|0       an evdev key code pressed or released
#   button CODE 1|0    an evdev button code (BTN_LEFT = 272) pressed or released
#   move X Y           the pointer to monitor pixel (X, Y)
#
# NOTE: absolute motion needs a screen-cast stream (PipeWire); relative motion
# does not, so a move first pushes the pointer into the top-left corner and
# then goes from there. Needs python3-dbus.
import sys

import dbus

SERVICE = "org.gnome.Mutter.RemoteDesktop"


def main():
    if len(sys.argv) != 3:
        print("usage: remote_desktop.py WIDTH HEIGHT", file=sys.stderr)
        return 2
    width, height = int(sys.argv[1]), int(sys.argv[2])
    try:
        bus = dbus.SessionBus()
        desktop = dbus.Interface(bus.get_object(SERVICE, "/org/gnome/Mutter/RemoteDesktop"), SERVICE)
        path = desktop.CreateSession()
        session = dbus.Interface(bus.get_object(SERVICE, path), SERVICE + ".Session")
        session.Start()
    except dbus.DBusException as e:
        print("error: mutter's RemoteDesktop: %s" % e, flush=True)
        return 1
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        try:
            if len(words) == 3 and words[0] == "key":
                session.NotifyKeyboardKeycode(dbus.UInt32(int(words[1])), words[2] == "1")
            elif len(words) == 3 and words[0] == "button":
                session.NotifyPointerButton(dbus.Int32(int(words[1])), words[2] == "1")
            elif len(words) == 3 and words[0] == "move":
                session.NotifyPointerMotionRelative(-2.0 * width, -2.0 * height)
                session.NotifyPointerMotionRelative(float(words[1]), float(words[2]))
            else:
                print("error: unknown command %s" % line.strip(), flush=True)
                continue
        except dbus.DBusException as e:
            print("error: %s" % e, flush=True)
            continue
        print("ok", flush=True)
    session.Stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
