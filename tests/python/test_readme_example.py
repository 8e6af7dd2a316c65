"""The README's example script, run as it stands on a sample image."""
import os
import re
import subprocess
import sys
from pathlib import Path

import zvtools
from conftest import run

README = Path(os.environ["ZV_SOURCE_DIR"]) / "README.md"


def example():
    section = README.read_text().split("### The Python module `zvtools`", 1)[1]
    return re.search(r"```python\n(.*?)```", section, re.DOTALL).group(1)


def test_the_readme_example_runs_and_makes_what_it_says(tmp_path):
    run("zvsample", "zv", tmp_path / "Zorvan.z64", "4")
    # The sample's texts are random bytes with no colour for the example to
    # change (and data left as it was is kept unchanged): its first file
    # becomes a short text with one.
    sample = (tmp_path / "Zorvan.z64").read_bytes()
    text = (12).to_bytes(4, "big") * 3 + zvtools.script.build("Hello [red]Zorvan[blue]!\n")
    with_colour, _ = zvtools.Image(sample).insert({zvtools.Image(sample).files[0]["expanded_name"]: text})
    (tmp_path / "Zorvan.z64").write_bytes(with_colour)
    done = subprocess.run([sys.executable, "-c", example()], cwd=tmp_path, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    original = (tmp_path / "Zorvan.z64").read_bytes()
    new_image = (tmp_path / "Zorvan-en.z64").read_bytes()
    assert new_image != original
    assert zvtools.bps.apply(original, (tmp_path / "Zorvan-en.bps").read_bytes()) == new_image
    first = zvtools.Image(original).files[0]
    lines = done.stdout.splitlines()
    assert lines[0] == "Zorvan z64 None"
    assert re.fullmatch(rf"{first['header_offset']:#x}: {first['packed_size']} -> \d+ bytes, exact", lines[1])
