#!/usr/bin/env bash
# Writes the manual page of one built program, gzipped, from what the program
# itself says: help2man reads its --help and --version, the NAME line is the
# help's first line of description, and a program with commands (zvrom,
# zvscript) gets each command's own --help in a section of its own. So the page
# follows the help text whenever that changes.
# Usage: packaging/make-man.sh PROGRAM OUTPUT.1.gz
set -euo pipefail
program=$1 output=$2
name=$(basename "$program")
help=$("$program" --help)

# "zvrom: the ROM workbench ..." names itself on its first line; the others
# start with their usage, and their first sentence after it says what they do.
description() {
  local first
  first=$(printf '%s\n' "$help" | head -n 1)
  if [[ $first == "$name: "* ]]; then
    printf '%s\n' "${first#"$name: "}"
    return
  fi
  printf '%s\n' "$help" | awk '
    /^[Uu]sage:/ { usage = 1; next }
    usage && /^[ \t]/ { next }          # further usage lines
    usage && NF == 0 { next }
    usage { text = text (text ? " " : "") $0; if ($0 ~ /[.:]$/ || $0 ~ /\. /) exit }
    END { print text }' | sed -E -e "s/[.:]( .*)?$//" -e "s/ \\(.*//"
}

# The commands a program lists under "commands:" or "Commands:", one per line.
commands() {
  printf '%s\n' "$help" | awk '
    /^[Cc]ommands:$/ { inside = 1; next }
    inside && NF == 0 { exit }
    inside && /^  [a-z]/ { print $1 }' | grep -vx help || true
}

# Plain text for roff, line for line, without filling.
roff_literal() {
  printf '.nf\n'
  sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
  printf '.fi\n'
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
include=$work/include.h2m
: >"$include"
command_list=$(commands)
if [ -n "$command_list" ]; then
  printf '[COMMANDS IN DETAIL]\n' >>"$include"
  for command in $command_list; do
    printf '.SS "%s %s"\n' "$name" "$command" >>"$include"
    "$program" "$command" --help | roff_literal >>"$include"
  done
fi

extra=()
[ -s "$include" ] && extra=(--include="$include")
help2man --no-info --no-discard-stderr --section=1 --name="$(description | sed "s/^./\L&/")" "${extra[@]}" \
  --output="$work/$name.1" "$program"
gzip -9n -c "$work/$name.1" >"$output"
