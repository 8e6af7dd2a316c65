#!/usr/bin/env bash
# Builds the release package of a built preset (windows: zip, default: tar.gz),
# checks its layout, unpacks it into a clean folder and runs the programs from
# there on a sample, checking the bytes they write. Usage: scripts/package.sh [default|windows]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
root=$PWD
build=$root/build/$preset
reference=$root/build/default/bin   # the Linux programs, to compare bytes with
cpack --preset "$preset"

if [ "$preset" = windows ]; then archive=(build/windows/packages/*.zip) suffix=.exe
else archive=(build/default/packages/*.tar.gz) suffix=
fi
[ "${#archive[@]}" -eq 1 ] || { echo "expected one package, found: ${archive[*]}"; exit 1; }
echo "== checking ${archive[0]}"

clean=$(mktemp -d)
trap 'rm -rf "$clean"' EXIT
(cd "$clean" && cmake -E tar xf "$root/${archive[0]}")
unpacked=("$clean"/zvtools-*)
app=${unpacked[0]}
runner=()
if [ "$preset" = windows ]; then
  # A Wine prefix of its own, as on a machine that has never seen the toolkit.
  source scripts/wine-env.sh "$clean/wine-prefix"
  trap 'wineserver -k 2>/dev/null || true; rm -rf "$clean"' EXIT
  runner=(wine)
fi

fail() { echo "package check failed: $*"; exit 1; }

# The layout the build installs (CMakeLists.txt writes it): the programs in
# bin/ and the guides in share/doc/zvtools/ on POSIX, all side by side in the zip.
layout=$build/package-layout.txt
[ -f "$layout" ] || fail "$layout is missing: configure the $preset preset first"
programs=$(sed -n 's/^programs=//p' "$layout" | tr ';' ' ')
bindir=$(sed -n 's/^bindir=//p' "$layout")
docdir=$(sed -n 's/^docdir=//p' "$layout")
if [ "$preset" = windows ]; then
  [ "$bindir" = . ] && [ "$docdir" = . ] || fail "the zip must be flat, not $bindir and $docdir"
else
  [ "$bindir" = bin ] && [ "$docdir" = share/doc/zvtools ] || fail "unexpected layout $bindir, $docdir"
fi
expected=$(
  for p in $programs; do echo "$bindir/$p$suffix"; done
  for doc in README.md images.md; do echo "$docdir/$doc"; done
)
expected=$(echo "$expected" | sed 's|^\./||' | sort)
found=$(cd "$app" && find . -type f | sed 's|^\./||' | sort)
[ "$found" = "$expected" ] || fail "the package holds
$found
instead of
$expected"
for p in $programs; do [ -x "$app/$bindir/$p$suffix" ] || fail "$bindir/$p$suffix cannot be run"; done
echo "in the package: $(echo $found)"
bin=$app/$bindir

work=$clean/work
mkdir -p "$work" && cd "$work"

# zvunpack: ten bytes "A" from a literal and one reference at distance 1.
printf '\x00\x00\x00\x10\x00\x00\x00\x08\x00\x00\x00\x0A\x01\x41\xEE\xF6' > sample.bin
"${runner[@]}" "$bin/zvunpack$suffix" sample.bin </dev/null
[ "$(od -An -tx1 'sample expanded.bin' | tr -d ' \n')" = "41414141414141414141" ] ||
  fail "zvunpack wrote $(od -An -tx1 'sample expanded.bin')"
echo "zvunpack sample.bin: the expected ten bytes"

# Bytes that a text-mode stream would change (CR LF, LF, Ctrl-Z, NUL) among repeats.
{ for i in $(seq 1 300); do printf 'line %d of the sample\r\n\x1a\x00\xff\n' "$((i % 17))"; done; } > data.txt
"${runner[@]}" "$bin/zvpack$suffix" data.txt </dev/null >pack.log
[ -f "data compress.bin" ] || fail "zvpack wrote no data compress.bin"
mkdir -p linux && cp data.txt linux/
(cd linux && "$reference/zvpack" data.txt </dev/null >/dev/null)
cmp "data compress.bin" "linux/data compress.bin" ||
  fail "the packaged zvpack and the Linux build wrote different packed files"
cp "data compress.bin" again.bin
"${runner[@]}" "$bin/zvunpack$suffix" again.bin </dev/null
cmp data.txt "again expanded.bin" || fail "unpacking what zvpack packed did not give the input back"
echo "zvpack data.txt: the same bytes as the Linux build, and zvunpack gives the input back"

# zvextract: a synthetic image, extracted by the packaged program and by the Linux build.
"$reference/zvsample" zv sample.z64 >/dev/null
mkdir -p extract linux/extract && cp sample.z64 extract/ && cp sample.z64 linux/extract/
(cd extract && "${runner[@]}" "$bin/zvextract$suffix" sample.z64 </dev/null | tr -d '\r' >progress.txt)
(cd linux/extract && "$reference/zvextract" sample.z64 </dev/null >progress.txt)
diff -r extract linux/extract >/dev/null ||
  fail "the packaged zvextract and the Linux build extracted different files"
echo "zvextract sample.z64: $(wc -l <extract/progress.txt) packed files, the same as the Linux build"

# zvrom: the listing and a byte-order swap of the same sample, against the Linux build.
"${runner[@]}" "$bin/zvrom$suffix" list sample.z64 --csv | tr -d '\r' >rom-list.csv
"$reference/zvrom" list sample.z64 --csv >linux/rom-list.csv
cmp rom-list.csv linux/rom-list.csv || fail "the packaged zvrom and the Linux build listed different files"
"${runner[@]}" "$bin/zvrom$suffix" swap sample.z64 --to v64 -o sample.v64 >/dev/null
"$reference/zvrom" swap sample.z64 --to v64 -o linux/sample.v64 >/dev/null
cmp sample.v64 linux/sample.v64 || fail "the packaged zvrom and the Linux build swapped differently"
echo "zvrom list and swap sample.z64: the same as the Linux build"

# zvtext: one page, converted with the default options (Return, the name, the space bar).
printf 'Hi\x00H!\xA4\xA2\x7F$Rthere' >msg.bin
mkdir -p linux/text && cp msg.bin linux/text/
printf '\nmsg.bin\n ' | "${runner[@]}" "$bin/zvtext$suffix" >/dev/null
(cd linux/text && printf '\nmsg.bin\n ' | "$reference/zvtext" >/dev/null)
cmp "msg new.htm" "linux/text/msg new.htm" ||
  fail "the packaged zvtext and the Linux build wrote different pages"
echo "zvtext msg.bin: the same page as the Linux build"

# zvscript: the script of the same text, and the text built back from it.
"${runner[@]}" "$bin/zvscript$suffix" dump msg.bin -o msg.txt </dev/null >/dev/null
(cd linux/text && "$reference/zvscript" dump msg.bin -o msg.txt </dev/null >/dev/null)
cmp msg.txt linux/text/msg.txt || fail "the packaged zvscript and the Linux build wrote different scripts"
"${runner[@]}" "$bin/zvscript$suffix" build msg.txt -o built.bin </dev/null >/dev/null
cmp msg.bin built.bin || fail "building the script did not give the text back"
echo "zvscript msg.bin: the same script as the Linux build, and build gives the text back"
echo "package check passed: ${archive[0]}"
