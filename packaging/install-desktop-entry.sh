#!/bin/sh
# Registers Moraven with the desktop for the current user: the desktop entry
# (addresses of the "moraven" scheme and the receipt file types), the icon,
# and Moraven as the handler of its own scheme. The receipt types are only
# offered ("Open with"); the user's default programs for PDF and images stay.
#   packaging/install-desktop-entry.sh [PATH-TO-moraven]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
program=${1:-$(command -v moraven || true)}
data=${XDG_DATA_HOME:-$HOME/.local/share}
mkdir -p "$data/applications" "$data/icons/hicolor/scalable/apps"
if [ -n "$program" ]; then
  sed -e "s|^Exec=moraven |Exec=$program |" -e "s|^TryExec=moraven$|TryExec=$program|" \
    "$here/de.moraven.organizer.desktop" > "$data/applications/de.moraven.organizer.desktop"
else
  cp "$here/de.moraven.organizer.desktop" "$data/applications/"
fi
cp "$here/de.moraven.organizer.svg" "$data/icons/hicolor/scalable/apps/"
if command -v update-desktop-database >/dev/null 2>&1; then update-desktop-database -q "$data/applications" || true; fi
if command -v xdg-mime >/dev/null 2>&1; then xdg-mime default de.moraven.organizer.desktop x-scheme-handler/moraven; fi
