# The one place of the Wine settings: Wine without a display, quiet, 64-bit only,
# with a prefix of its own (first argument, default build/wine-prefix) set up once.
# Sourced by scripts/windows.sh before `ctest --preset wine` (whose preset sets only
# where the .exe files are) and by scripts/package.sh; source it before running
# that preset by hand: source scripts/wine-env.sh && ctest --preset wine
export WINEPREFIX=${1:-$PWD/build/wine-prefix}
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export HOME=${HOME:-/root}
unset DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
# One server for the whole run, started and warmed up before the tests start
# their programs in parallel.
wineserver -p </dev/null >/dev/null 2>&1
wine cmd.exe /c exit >/dev/null 2>&1 || true
