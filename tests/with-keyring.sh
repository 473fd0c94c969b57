#!/bin/sh
# Runs a command inside a private D-Bus session with an unlocked keyring of its own.
exec dbus-run-session -- sh -c 'echo -n orbel-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec "$@"' sh "$@"
