# Bash completion for zvrom and zvscript: commands, each command's options,
# the values of --to, and file names. Everything but file names is read from
# the program's own --help (once per shell and command), so the completion
# knows whatever options the installed program has.

declare -gA _zvtools_help_cache

# Runs `PROGRAM [COMMAND] --help` once per shell; called in the shell itself
# (not in a command substitution, whose assignments would be lost).
_zvtools_cache_help() {
  local key="$*"
  if [[ -z ${_zvtools_help_cache[$key]+set} ]]; then
    _zvtools_help_cache[$key]=$("$@" --help 2>/dev/null)
  fi
}

# The cached help text of `PROGRAM [COMMAND] --help`.
_zvtools_help() {
  printf '%s\n' "${_zvtools_help_cache[$*]}"
}

# The commands listed under "commands:" in a program's help, each once (a
# command with two forms has a line for each).
_zvtools_commands() {
  _zvtools_help "$1" | awk '
    /^[Cc]ommands:$/ { inside = 1; next }
    inside && NF == 0 { exit }
    inside && /^  [a-z]/ && !seen[$1]++ { print $1 }'
}

# Every option a command's help names, and --help.
_zvtools_options() {
  { _zvtools_help "$@" | grep -oE '(^|[][ ,(|])--?[a-zA-Z][a-zA-Z0-9-]*' | sed -E 's/^[][ ,(|]//'
    echo --help; } | sort -u
}

# What the value of OPTION is, as the help writes it after the option
# ("-o OUT", "--to ORDER", "--to z64|v64|n64", "-d DIR"); empty for an option
# that takes none.
_zvtools_value_of() {
  local option=$1
  shift
  _zvtools_help "$@" | grep -oE -- "(^|[][ ,(|])$option[ =]([A-Z][A-Z0-9._]*|[a-z0-9]+(\|[a-z0-9]+)+)" |
    head -n 1 | sed -E "s/^.*$option[ =]//"
}

# The values the help gives for --to: "--to z64|v64|n64".
_zvtools_to_values() {
  _zvtools_help "$@" | grep -oE -- '--to [a-z0-9]+(\|[a-z0-9]+)+' | head -n 1 | sed 's/^--to //' | tr '|' '\n'
}

_zvtools_files() {
  compopt -o filenames 2>/dev/null || true
  mapfile -t COMPREPLY < <(compgen -f -- "$1")
}

_zvtools_complete() {
  local program=${COMP_WORDS[0]/#\~/$HOME}
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  _zvtools_cache_help "$program"
  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "$(_zvtools_commands "$program") --help --version" -- "$cur")
    return 0
  fi
  local command=${COMP_WORDS[1]}
  if [[ $command == help ]]; then  # zvscript help COMMAND
    mapfile -t COMPREPLY < <(compgen -W "$(_zvtools_commands "$program")" -- "$cur")
    return 0
  fi
  local -a asked=("$program" "$command")
  _zvtools_cache_help "${asked[@]}"

  # A value for the option before it.
  if [[ $prev == -* ]]; then
    local value
    value=$(_zvtools_value_of "$prev" "${asked[@]}")
    if [[ -n $value ]]; then
      if [[ $value == *"|"* || $value == ORDER ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_zvtools_to_values "${asked[@]}")" -- "$cur")
      elif [[ $value == DIR ]]; then
        compopt -o filenames 2>/dev/null || true
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      elif [[ $value =~ ^(N|HEX)$ ]]; then
        :  # a number: nothing to offer
      else
        _zvtools_files "$cur"
      fi
      return 0
    fi
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_zvtools_options "${asked[@]}")" -- "$cur")
    return 0
  fi
  _zvtools_files "$cur"
  return 0
}

complete -F _zvtools_complete zvrom zvscript
