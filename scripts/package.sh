#!/usr/bin/env bash
# Builds the release packages of a built preset (windows: zip, default: tar.gz
# and the Debian package), checks their layout, unpacks them into a clean folder
# and runs the programs from there on a sample, checking the bytes they write;
# the Debian package's control fields and lintian's verdict are checked too.
# Usage: scripts/package.sh [default|windows]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
root=$PWD
build=$root/build/$preset
reference=$root/build/default/bin   # the Linux programs, to compare bytes with
# The Debian package's tools: dpkg-shlibdeps (dpkg-dev) and file for CPack,
# lintian and man for the check.
[ "$preset" = windows ] || bash scripts/deps.sh build dpkg-dev file lintian man-db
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
guides=$(sed -n 's/^guides=//p' "$layout" | tr ';' ' ')
if [ "$preset" = windows ]; then
  [ "$bindir" = . ] && [ "$docdir" = . ] || fail "the zip must be flat, not $bindir and $docdir"
else
  [ "$bindir" = bin ] && [ "$docdir" = share/doc/zvtools ] || fail "unexpected layout $bindir, $docdir"
fi
mandir=$(sed -n 's/^mandir=//p' "$layout")
completiondir=$(sed -n 's/^completiondir=//p' "$layout")
pythondir=$(sed -n 's/^pythondir=//p' "$layout")
# The Python package's files, as the build made them.
python_files=$([ -z "$pythondir" ] || (cd "$build/python/zvtools" && find . -type f | sed 's|^\./||'))
# Every file an install holds below its prefix; the Debian package adds its own
# few and keeps the Python package in Debian's folder ($1).
installed_files() {
  local python_folder=$1
  for p in $programs; do echo "$bindir/$p$suffix"; done
  echo "$docdir/README.md"
  for guide in $guides; do echo "$docdir/docs/$guide.md"; done
  [ -z "$mandir" ] || for p in $programs; do echo "$mandir/$p.1.gz"; done
  [ -z "$completiondir" ] || for p in zvrom zvscript; do echo "$completiondir/$p"; done
  for f in $python_files; do echo "$python_folder/$f"; done
}
expected=$(installed_files "$pythondir")
expected=$(echo "$expected" | sed 's|^\./||' | sort)
found=$(cd "$app" && find . -type f | sed 's|^\./||' | sort)
[ "$found" = "$expected" ] || fail "the package holds
$found
instead of
$expected"
for p in $programs; do [ -x "$app/$bindir/$p$suffix" ] || fail "$bindir/$p$suffix cannot be run"; done
echo "in the package: $(echo $found)"

# Runs every program of the folder $1 in the new folder $2 on samples and
# checks what they write against the Linux build.
check_programs() {
bin=$1
work=$2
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
cd "$root"
}

check_programs "$app/$bindir" "$clean/work"
echo "package check passed: ${archive[0]}"
[ "$preset" = windows ] && exit 0

# The Debian package: its name, its files, its control fields, lintian, and the
# programs, the manual pages, the completion and the Python module run from an
# unpacked copy.
deb=(build/default/packages/*.deb)
[ "${#deb[@]}" -eq 1 ] || fail "expected one Debian package, found: ${deb[*]}"
echo "== checking ${deb[0]}"
version=$(dpkg-deb -f "${deb[0]}" Version)
arch=$(dpkg --print-architecture)
[ "$(basename "${deb[0]}")" = "zvtools_${version}_${arch}.deb" ] ||
  fail "the package is called $(basename "${deb[0]}"), not zvtools_${version}_${arch}.deb"
project_version=$("$reference/zvunpack" --version | awk '{print $NF}')
[ "$version" = "$project_version" ] || fail "the package's version $version is not the programs' $project_version"

deb_pythondir=$(sed -n 's/^deb_pythondir=//p' "$layout")
expected_deb=$( (installed_files "$deb_pythondir" | sed 's|^|usr/|'
                 for f in copyright changelog.gz; do echo "usr/$docdir/$f"; done
                 echo usr/share/lintian/overrides/zvtools) | sort)
found_deb=$(dpkg-deb -c "${deb[0]}" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./||' | sort)
[ "$found_deb" = "$expected_deb" ] || fail "the Debian package holds
$found_deb
instead of
$expected_deb"
echo "in the Debian package: $(echo "$found_deb" | wc -l) files, as expected"

for field in Package Version Architecture Maintainer Installed-Size Section Priority Description; do
  [ -n "$(dpkg-deb -f "${deb[0]}" "$field")" ] || fail "the control field $field is missing or empty"
done
[ "$(dpkg-deb -f "${deb[0]}" Package)" = zvtools ] || fail "the package is not called zvtools"
[ "$(dpkg-deb -f "${deb[0]}" Architecture)" = "$arch" ] || fail "the package is not for $arch"
[ "$(dpkg-deb -f "${deb[0]}" Description | wc -l)" -gt 1 ] || fail "the description has no long text"
if [ -n "$pythondir" ]; then
  python=$(sed -n 's/^python=//p' "$layout")
  python_version=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
  dpkg-deb -f "${deb[0]}" Depends | grep -q "python3 (>= $python_version~)" ||
    fail "the package does not depend on the Python $python_version its module is built for"
fi
echo "control fields: $(dpkg-deb -f "${deb[0]}" Package Version Architecture Depends | tr '\n' ' ')"

lintian_log=$clean/lintian.log
if ! lintian --fail-on error "${deb[0]}" >"$lintian_log" 2>&1; then
  cat "$lintian_log"
  fail "lintian reports errors"
fi
grep -E '^[EW]:' "$lintian_log" || true
echo "lintian: no error"

unpacked_deb=$clean/deb
dpkg-deb -x "${deb[0]}" "$unpacked_deb"
check_programs "$unpacked_deb/usr/bin" "$clean/deb-work"
for p in $programs; do
  man -l "$unpacked_deb/usr/$mandir/$p.1.gz" 2>/dev/null | grep -q "^NAME" || fail "man cannot read $p.1.gz"
done
echo "man reads the six manual pages"
completed=$(bash --norc -c "source '$unpacked_deb/usr/$completiondir/zvrom'
  COMP_WORDS=('$unpacked_deb/usr/bin/zvrom' ins); COMP_CWORD=1; _zvtools_complete; echo \"\${COMPREPLY[*]}\"")
[ "$completed" = insert ] || fail "the packaged completion completes 'zvrom ins' to '$completed'"
echo "the packaged completion completes zvrom ins to insert"
if [ -n "$pythondir" ]; then
  (cd "$clean/deb-work" && PYTHONPATH="$unpacked_deb/usr/$deb_pythondir/.." "$python" -c '
import sys, zvtools
assert zvtools.__file__.startswith(sys.argv[1]), zvtools.__file__
assert zvtools.expand(open("sample.bin", "rb").read()) == b"A" * 10
assert zvtools.pack(open("data.txt", "rb").read()) == open("data compress.bin", "rb").read()
' "$unpacked_deb") || fail "the packaged Python module does not give the programs' bytes"
  echo "the packaged Python module expands and packs as the programs do"
fi
echo "package check passed: ${deb[0]}"
