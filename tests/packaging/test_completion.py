"""The bash completion, run as bash runs it: the script sourced, COMP_WORDS and
COMP_CWORD set, the function called, COMPREPLY read."""
import os
import shlex
import subprocess
from pathlib import Path

import pytest

BIN = Path(os.environ["ZV_BIN_DIR"])
SCRIPT = Path(os.environ["ZV_SOURCE_DIR"]) / "completion" / "zvtools.bash"


def complete(words, cwd, program_dir=BIN, repeat=1):
    """COMPREPLY for the words (the last one being completed), the program named by its path."""
    words = [str(program_dir / words[0])] + list(words[1:])
    call = (f"COMP_WORDS=({' '.join(shlex.quote(w) for w in words)}); COMP_CWORD={len(words) - 1}; "
            "_zvtools_complete; ")
    shell = (f"source {shlex.quote(str(SCRIPT))}; " + call * repeat +
             'printf "%s\\n" "${COMPREPLY[@]}"')
    result = subprocess.run(["bash", "--norc", "--noprofile", "-c", shell], cwd=cwd, capture_output=True,
                            text=True, check=True)
    assert result.stderr == ""
    return [line for line in result.stdout.splitlines() if line]


@pytest.fixture
def folder(tmp_path):
    (tmp_path / "2e2540 ZV expanded.bin").write_bytes(b"")
    (tmp_path / "rom.z64").write_bytes(b"")
    (tmp_path / "out").mkdir()
    return tmp_path


@pytest.mark.parametrize("words, expected", [
    (["zvrom", "ins"], ["insert"]),
    (["zvrom", "p"], ["pack", "patch"]),
    (["zvrom", "--v"], ["--version"]),
    (["zvrom", "swap", "rom.z64", "--to", ""], ["z64", "v64", "n64"]),
    (["zvrom", "crc", "--fix", "--to", "n"], ["n64"]),
    (["zvrom", "insert", "rom.z64", "2e"], ["2e2540 ZV expanded.bin"]),
    (["zvrom", "insert", "rom.z64", "-o", "r"], ["rom.z64"]),
    (["zvrom", "pack", "x", "-d", ""], ["out"]),
    (["zvrom", "pack", "x", "-j", ""], []),
    (["zvrom", "list", "--j"], ["--json"]),
    (["zvscript", "b"], ["build"]),
    (["zvscript", "help", "d"], ["dump"]),
    (["zvscript", "build", "--p"], ["--packed"]),
    (["zvscript", "dump", "rom.z64", "--output", "2"], ["2e2540 ZV expanded.bin"]),
])
def test_completes(folder, words, expected):
    assert complete(words, folder) == expected


@pytest.mark.parametrize("words, included", [
    (["zvrom", ""], {"info", "list", "crc", "swap", "unpack", "pack", "insert", "diff", "patch", "apply"}),
    (["zvrom", "insert", "rom.z64", "--"], {"--at", "--packed", "--expanded", "--output", "--to", "--jobs"}),
    (["zvrom", "insert", "rom.z64", "-"], {"-o", "-j", "--at"}),
    (["zvscript", ""], {"dump", "build", "help"}),
    (["zvscript", "dump", "x", "--"], {"--jump", "--packed", "--output"}),
])
def test_offers_the_programs_commands_and_options(folder, words, included):
    offered = set(complete(words, folder))
    assert included <= offered, included - offered


def test_asks_each_program_once_per_shell(folder, tmp_path_factory):
    # A program that counts how often it is asked, and answers as zvrom does.
    fake = tmp_path_factory.mktemp("fake")
    calls = fake / "calls"
    (fake / "zvrom").write_text(f'#!/bin/sh\necho "$*" >> {shlex.quote(str(calls))}\nexec {BIN / "zvrom"} "$@"\n')
    (fake / "zvrom").chmod(0o755)
    assert complete(["zvrom", "swap", "x", "--to", "v"], folder, program_dir=fake, repeat=3) == ["v64"]
    assert sorted(calls.read_text().splitlines()) == ["--help", "swap --help"]
