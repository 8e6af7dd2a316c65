"""The manual pages made at build time: one per program, naming every option
that the program's help (and each of its commands' help) names."""
import gzip
import os
import re
import subprocess
from pathlib import Path

import pytest

BIN = Path(os.environ["ZV_BIN_DIR"])
MAN = Path(os.environ["ZV_MAN_DIR"])
PROGRAMS = os.environ["ZV_PROGRAMS"].split(",")
OPTION = re.compile(r"(?<![\w-])--?[A-Za-z][\w-]*")


def help_text(*words):
    return subprocess.run([str(BIN / words[0]), *words[1:], "--help"], capture_output=True, text=True,
                          check=True).stdout


def commands(help):
    """The commands a help lists under "commands:", as the page's maker reads them."""
    listed = re.search(r"^[Cc]ommands:\n((?:  .*\n)+)", help, re.MULTILINE)
    return [line.split()[0] for line in listed.group(1).splitlines()] if listed else []


def plain(roff):
    """The text of a page's roff source, without its escapes."""
    text = re.sub(r"\\f[BIRP]|\\f\(..|\\[/,&]", "", roff)
    return text.replace("\\-", "-").replace("\\e", "\\")


@pytest.mark.parametrize("program", PROGRAMS)
def test_each_page_names_every_option_of_the_help(program):
    page = plain(gzip.decompress((MAN / f"{program}.1.gz").read_bytes()).decode())
    helps = [help_text(program)]
    helps += [help_text(program, command) for command in commands(helps[0]) if command != "help"]
    options = {option for help in helps for option in OPTION.findall(help)}
    assert "--help" in options
    missing = [option for option in sorted(options)
               if not re.search(rf"(?<![\w-]){re.escape(option)}(?![\w-])", page)]
    assert missing == [], f"{program}.1 lacks {missing}"


@pytest.mark.parametrize("program", PROGRAMS)
def test_each_page_has_its_name_version_and_usage(program):
    page = plain(gzip.decompress((MAN / f"{program}.1.gz").read_bytes()).decode())
    version = subprocess.run([str(BIN / program), "--version"], capture_output=True, text=True,
                             check=True).stdout.split()[-1]
    assert re.search(rf'^\.TH {program.upper()} "1" ".*" ".*{re.escape(version)}"', page, re.MULTILINE)
    name = re.search(r"^\.SH NAME\n(.*)$", page, re.MULTILINE).group(1)
    assert re.fullmatch(rf"{program} - [a-z].{{10,}}", name), name
    assert re.search(r"^\.SH (SYNOPSIS|DESCRIPTION)", page, re.MULTILINE)
    assert "xample" in page  # the help's example is on the page


def test_zvroms_page_holds_every_command():
    page = plain(gzip.decompress((MAN / "zvrom.1.gz").read_bytes()).decode())
    for command in commands(help_text("zvrom")):
        assert f'.SS "zvrom {command}"' in page
        assert f"usage: zvrom {command} " in page
