# Sourced by the Windows scripts: Wine without a display, quiet, 64-bit only,
# with a prefix of its own (first argument, default build/wine-prefix) set up once.
export WINEPREFIX=${1:-$PWD/build/wine-prefix}
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export HOME=${HOME:-/root}
unset DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
