"""Fixtures of the Python module's tests: the built programs, whose bytes the
module must give, and synthetic images made by zvsample."""
import os
import subprocess
import zlib
from pathlib import Path

import pytest

BIN = Path(os.environ["ZV_BIN_DIR"])

_TABLE = []
for _n in range(256):
    _c = _n
    for _ in range(8):
        _c = (_c >> 1) ^ 0xEDB88320 if _c & 1 else _c >> 1
    _TABLE.append(_c)
_BY_TOP_BYTE = {entry >> 24: index for index, entry in enumerate(_TABLE)}

BOOT_CRC = {"6102": 0x90BB6CB5, "6105": 0x98BC2C86}


def run(program, *args, cwd=None, input=b"", check=True):
    """Runs a built program; returns the CompletedProcess (stdout, stderr as bytes)."""
    result = subprocess.run([str(BIN / program), *map(str, args)], cwd=cwd, input=input,
                            capture_output=True)
    if check and result.returncode != 0:
        raise AssertionError(f"{program} {args} ended with {result.returncode}: {result.stderr!r}")
    return result


def forge_boot_code(image: bytearray, crc: int) -> None:
    """Sets bytes 0xFFC..0xFFF so that the CRC-32 of 0x40..0xFFF is crc: the
    boot chip the checksums are computed for."""
    want = crc ^ 0xFFFFFFFF
    indices = []
    for _ in range(4):
        index = _BY_TOP_BYTE[want >> 24]
        indices.append(index)
        want = ((want ^ _TABLE[index]) << 8) & 0xFFFFFFFF
    register = zlib.crc32(bytes(image[0x40:0xFFC])) ^ 0xFFFFFFFF
    for offset, index in zip(range(0xFFC, 0x1000), reversed(indices)):
        image[offset] = (register ^ index) & 0xFF
        register = (register >> 8) ^ _TABLE[index]
    assert zlib.crc32(bytes(image[0x40:0x1000])) == crc


@pytest.fixture(scope="session")
def samples(tmp_path_factory):
    """Zorvan and Zorvan V2 images (unknown boot chip) and a Zorvan image with
    a 6102 boot code and wrong checksums, as files and bytes."""
    folder = tmp_path_factory.mktemp("samples")
    run("zvsample", "zv", folder / "zv.z64")
    run("zvsample", "zvv2", folder / "zvv2.z64", "7")
    chip = bytearray((folder / "zv.z64").read_bytes())
    forge_boot_code(chip, BOOT_CRC["6102"])
    (folder / "zv-6102.z64").write_bytes(chip)
    return folder
