"""The packed files, images, patches and texts of Zorvan and Zorvan V2."""
from typing import Any, Mapping, Optional, Tuple, TypedDict, Union

from . import bps as bps, script as script, text as text

Buffer = Union[bytes, bytearray, memoryview]

__version__: str  # the toolkit's version, as the programs' --version gives it

class Error(Exception):
    """A failure of zvtools: the message says what and where."""

class DamagedInputError(Error):
    """The input is damaged or not what was asked for."""
    partial: Optional[bytes]  # what could be decoded before the end, or None

class DoesNotFitError(Error):
    """A file does not fit its room; the figures of the first one, and every one in files."""
    files: list[dict[str, Any]]  # file, header_offset, size, room, excess, packing
    file: Union[str, int]
    header_offset: int
    size: int
    room: int
    excess: int

class ScriptError(Error):
    """A script that cannot be built, with where (from 1)."""
    line: int
    column: int

def expand(data: Buffer) -> bytes:
    """The expanded bytes of a packed file, as zvunpack writes them."""

def pack(data: Buffer, *, smallest: bool = False, threads: Optional[int] = None) -> bytes:
    """zvpack's packed file of data, or the smallest one with smallest=True."""

class PackedFileInfo(TypedDict):
    search_start: int
    header_offset: int
    packed_size: int
    tail_size: int
    expanded_size: int
    room: int
    ends_at_skip: bool
    runs_past_end: bool
    raw_name: str
    expanded_name: str

class ChecksumWord(TypedDict):
    stored: int
    computed: Optional[int]
    good: Optional[bool]

class InsertedFile(TypedDict):
    file: Union[str, int]
    header_offset: int
    old: int
    new: int
    room: int
    packing: str  # "unchanged" (kept byte for byte), "exact", "smallest" or "as given"
    packed_size: int
    ends_at_skip: bool

class Renamed(TypedDict):
    header_offset: int
    old_name: str  # zvextract's name in the image given, which still finds the file
    new_name: str  # zvextract's name in the new image

class InsertChecksums(TypedDict):
    boot_chip: Optional[str]
    chip_given: bool  # the boot code is unknown and chip= named the chip
    boot_code_crc: int
    crc1: int
    crc2: int
    fixed: bool

class InsertReport(TypedDict):
    files: list[InsertedFile]
    renamed: list[Renamed]
    checksums: InsertChecksums

class Image:
    """A cartridge image of Zorvan or Zorvan V2 in any byte order, held in memory."""
    def __init__(self, data: Buffer) -> None: ...
    @property
    def byte_order(self) -> str: ...  # "z64", "v64" or "n64"
    @property
    def game(self) -> Optional[str]: ...  # "Zorvan", "Zorvan V2" or None
    @property
    def boot_chip(self) -> Optional[str]: ...  # "6101" ... "6106" or None
    @property
    def boot_code_crc(self) -> int: ...
    @property
    def checksums(self) -> dict[str, ChecksumWord]: ...  # "crc1", "crc2"
    @property
    def files(self) -> list[PackedFileInfo]: ...
    def to_bytes(self, *, order: Optional[str] = None) -> bytes: ...
    def __bytes__(self) -> bytes: ...
    def fix_checksums(self, chip: Optional[str] = None) -> bytes: ...
    def insert(self, files: Mapping[Union[str, int], Buffer], *, to: Optional[str] = None,
               threads: Optional[int] = None, chip: Optional[str] = None) -> Tuple[bytes, InsertReport]: ...
