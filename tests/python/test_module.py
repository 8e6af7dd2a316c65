"""The Python module against the programs: every result the same bytes."""
import json
import random
import re
import threading
import time

import pytest

import zvtools
import zvtools.bps
import zvtools.script
import zvtools.text
from conftest import run


def packed_files(image_bytes):
    """(entry, stored bytes) of every packed file of a z64 image."""
    for entry in zvtools.Image(image_bytes).files:
        start = entry["header_offset"]
        yield entry, image_bytes[start:start + entry["packed_size"]]


def game_text(seed=3, size=6000):
    """Text with the games' codes: ASCII, EUC pairs, colours, glyphs, prompts, zero runs."""
    rng = random.Random(seed)
    pieces = [b"Hello ", b"\xa4\xb3\xa4\xf3", b"\x00\x49", b"#0", b"$W", b"$R", b"\x00\x00\x00",
              b"\n", b"[x]", b"\xa7\xb6", b"\xff", b"$A\x01\x02", b"\x00\x5a"]
    out = bytearray(b"\x00\x00\x00\x10\x00\x00\x00\x08\x00\x00\x00\x10head")
    while len(out) < size:
        out += rng.choice(pieces)
    return bytes(out)


# ---------------------------------------------------------------------------
# expand and pack

def test_expand_gives_zvunpacks_bytes(samples, tmp_path):
    image = (samples / "zv.z64").read_bytes()
    for number, (entry, stored) in enumerate(packed_files(image)):
        if number % 40:
            continue
        (tmp_path / "f.bin").write_bytes(stored)
        run("zvunpack", "f.bin", cwd=tmp_path)
        assert zvtools.expand(stored) == (tmp_path / "f expanded.bin").read_bytes(), entry["raw_name"]


def test_expand_of_a_cut_file_keeps_what_zvunpack_keeps(samples, tmp_path):
    _, stored = next(packed_files((samples / "zv.z64").read_bytes()))
    cut = stored[:len(stored) // 3]
    (tmp_path / "cut.bin").write_bytes(cut)
    assert run("zvunpack", "cut.bin", cwd=tmp_path, check=False).returncode == 5
    with pytest.raises(zvtools.DamagedInputError) as raised:
        zvtools.expand(bytearray(cut))
    assert raised.value.partial == (tmp_path / "cut expanded.bin").read_bytes()
    assert f"the {len(raised.value.partial)} bytes decoded" in str(raised.value)
    assert isinstance(raised.value, zvtools.Error)


DATA = {
    "empty": b"",
    "game text": game_text(),
    "random": random.Random(5).randbytes(70000),
    "zeros": bytes(300000),
    "records": b"".join(i.to_bytes(4, "big") + b"\x00\x01REC" for i in range(20000)),
}


@pytest.mark.parametrize("kind", DATA)
def test_pack_gives_zvpacks_and_zvroms_bytes(kind, tmp_path):
    data = DATA[kind]
    (tmp_path / "data.bin").write_bytes(data)
    run("zvpack", "data.bin", cwd=tmp_path)
    exact = (tmp_path / "data compress.bin").read_bytes()
    run("zvrom", "pack", "data.bin", "--smallest", "-o", "small.bin", cwd=tmp_path)
    smallest = (tmp_path / "small.bin").read_bytes()
    assert zvtools.pack(data) == exact
    assert zvtools.pack(memoryview(data), threads=3) == exact
    assert zvtools.pack(data, smallest=True, threads=1) == smallest
    assert zvtools.pack(data, smallest=True, threads=4) == smallest
    assert zvtools.expand(smallest) == data


@pytest.mark.parametrize("call, error", [
    (lambda: zvtools.pack(b"x", threads=0), ValueError),
    (lambda: zvtools.pack("text"), TypeError),
    (lambda: zvtools.pack(b"x", True), TypeError),  # the options are keywords only
    (lambda: zvtools.expand(12), TypeError),
])
def test_wrong_arguments_are_python_errors(call, error):
    with pytest.raises(error):
        call()


def test_long_work_lets_other_threads_run():
    data = random.Random(1).randbytes(4 << 20)
    longest_pause = 0.0
    stop = threading.Event()

    def spin():
        nonlocal longest_pause
        last = time.perf_counter()
        while not stop.is_set():
            now = time.perf_counter()
            longest_pause = max(longest_pause, now - last)
            last = now

    spinner = threading.Thread(target=spin)
    spinner.start()
    try:
        began = time.perf_counter()
        zvtools.pack(data, smallest=True, threads=1)
        took = time.perf_counter() - began
    finally:
        stop.set()
        spinner.join()
    # With the GIL held the spinner would stand still for the whole packing;
    # without it, it pauses no longer than the interpreter's switch interval.
    assert took > 0.02, "too little work to tell"
    assert longest_pause < took / 2


# ---------------------------------------------------------------------------
# Images

@pytest.fixture(scope="session")
def orders(samples):
    """The 6102 sample in the three byte orders, as zvrom swap writes them."""
    for order in ("v64", "n64"):
        run("zvrom", "swap", "zv-6102.z64", "--to", order, "-o", f"zv-6102.{order}", cwd=samples)
    return {order: samples / f"zv-6102.{order}" for order in ("z64", "v64", "n64")}


@pytest.mark.parametrize("name", ["zv.z64", "zvv2.z64", "zv-6102.z64", "zv-6102.v64", "zv-6102.n64"])
def test_image_facts_are_zvrom_infos(samples, orders, name):
    info = json.loads(run("zvrom", "info", name, "--json", cwd=samples).stdout)
    image = zvtools.Image((samples / name).read_bytes())
    assert image.byte_order == info["byte_order"]
    assert image.game == info["game"]
    assert image.boot_chip == info["boot_chip"]
    assert image.boot_code_crc == info["boot_code_crc"]
    assert image.checksums == {"crc1": info["crc1"], "crc2": info["crc2"]}


@pytest.mark.parametrize("name", ["zv.z64", "zvv2.z64", "zv-6102.n64"])
def test_image_files_are_zvrom_lists(samples, orders, name):
    listing = json.loads(run("zvrom", "list", name, "--json", cwd=samples).stdout)
    assert zvtools.Image((samples / name).read_bytes()).files == listing["files"]


@pytest.mark.parametrize("order", ["z64", "v64", "n64"])
def test_fix_checksums_writes_what_crc_fix_writes(orders, order, tmp_path):
    run("zvrom", "crc", orders[order], "--fix", "-o", tmp_path / "fixed", cwd=tmp_path)
    image = zvtools.Image(orders[order].read_bytes())
    assert image.fix_checksums() == (tmp_path / "fixed").read_bytes()
    assert image.fix_checksums(chip="7101") == image.fix_checksums()
    assert bytes(image) == orders[order].read_bytes()
    assert image.to_bytes(order="z64") == orders["z64"].read_bytes()


def test_fix_checksums_needs_a_chip_it_cannot_tell(samples):
    unknown = zvtools.Image((samples / "zv.z64").read_bytes())
    with pytest.raises(zvtools.Error, match="boot chip is unknown"):
        unknown.fix_checksums()
    with pytest.raises(ValueError, match="6101, 6102"):
        unknown.fix_checksums(chip="6104")
    # The 6102 checksums cover only 0x1000 on, which both samples share.
    told = unknown.fix_checksums(chip="6102")
    forged = zvtools.Image((samples / "zv-6102.z64").read_bytes()).fix_checksums()
    assert told[0x10:0x18] == forged[0x10:0x18]


@pytest.mark.parametrize("data, message", [
    (b"\x12" * 100, "not a cartridge image"),
    (b"\x80" * 63, "not a cartridge image"),
    (b"\x80" + bytes((64 << 20)), "larger than a cartridge image"),
])
def test_what_is_no_image_is_refused(data, message):
    with pytest.raises(zvtools.DamagedInputError, match=message):
        zvtools.Image(data)


def test_another_game_has_no_files(samples):
    other = bytearray((samples / "zv.z64").read_bytes())
    other[0x3D] = 0x41
    image = zvtools.Image(other)
    assert image.game is None
    with pytest.raises(zvtools.Error, match="neither Zorvan nor Zorvan V2"):
        image.files


# ---------------------------------------------------------------------------
# insert

def edited_file(image_bytes, index, grow=0):
    """An entry of the image and its expanded data, edited (and grown by `grow` random bytes)."""
    entry, stored = list(packed_files(image_bytes))[index]
    data = bytearray(zvtools.expand(stored))
    data[16:22] = b"EDITED"
    return entry, bytes(data) + random.Random(index).randbytes(grow)


@pytest.mark.parametrize("image_name, how, to", [
    ("zv.z64", "expanded name", None),
    ("zv-6102.z64", "expanded name", None),
    ("zv-6102.v64", "packed name", None),
    ("zvv2.z64", "header offset", "n64"),
    ("zv-6102.z64", "search start", "v64"),
])
def test_insert_writes_what_zvrom_insert_writes(samples, orders, tmp_path, image_name, how, to):
    image_bytes = (samples / image_name).read_bytes()
    native = zvtools.Image(image_bytes).to_bytes(order="z64")
    entries = [edited_file(native, index) for index in (0, 5, 9)]
    args, files = [], {}
    for entry, data in entries:
        if how == "expanded name":
            (tmp_path / entry["expanded_name"]).write_bytes(data)
            args.append(entry["expanded_name"])
            files[entry["expanded_name"]] = data
        elif how == "packed name":
            packed = zvtools.pack(data)
            (tmp_path / entry["raw_name"]).write_bytes(packed)
            args.append(entry["raw_name"])
            files["some/folder/" + entry["raw_name"]] = packed
        else:
            offset = entry["header_offset" if how == "header offset" else "search_start"]
            name = f"{offset:x}.data"
            (tmp_path / name).write_bytes(data)
            args += ["--at", f"{offset:X}", "--expanded", name]
            files[offset] = data
    if to:
        args += ["--to", to]
    printed = run("zvrom", "insert", samples / image_name, *args, "-o", tmp_path / "new", cwd=tmp_path)
    new, report = zvtools.Image(image_bytes).insert(files, to=to, threads=2)
    assert new == (tmp_path / "new").read_bytes()
    assert [row["file"] for row in report["files"]] == list(files)
    for row in report["files"]:
        line = f'{row["header_offset"]:X}  '
        figures = f'{row["old"]:X} +{row["new"]:X} +{row["room"]:X} +{re.escape(row["packing"])}'
        assert re.search(line + ".*" + figures, printed.stdout.decode()), (row, printed.stdout)
    sums = report["checksums"]
    assert sums["fixed"] == (image_name != "zv.z64" and image_name != "zvv2.z64")
    if sums["boot_chip"]:
        assert f'CRC1 0x{sums["crc1"]:X}, CRC2 0x{sums["crc2"]:X}, fixed' in printed.stdout.decode()


def test_a_file_that_does_not_fit_carries_zvroms_figures(samples, tmp_path):
    image_bytes = (samples / "zv.z64").read_bytes()
    entry, data = edited_file(image_bytes, 2, grow=20000)
    (tmp_path / entry["expanded_name"]).write_bytes(data)
    refused = run("zvrom", "insert", samples / "zv.z64", entry["expanded_name"], "-o", "new", cwd=tmp_path,
                  check=False)
    assert refused.returncode == 1
    taken, packing, room, excess = re.search(
        rb"packed it takes 0x([0-9A-F]+) bytes \((\w+), .* its room is 0x([0-9A-F]+) bytes, 0x([0-9A-F]+) bytes too many",
        refused.stderr).groups()
    taken, room, excess = int(taken, 16), int(room, 16), int(excess, 16)
    with pytest.raises(zvtools.DoesNotFitError) as raised:
        zvtools.Image(image_bytes).insert({entry["expanded_name"]: data})
    error = raised.value
    assert (error.size, error.room, error.excess) == (taken, room, excess)
    assert error.header_offset == entry["header_offset"]
    assert error.files == [{"file": entry["expanded_name"], "header_offset": entry["header_offset"],
                            "size": taken, "room": room, "excess": excess, "packing": packing.decode()}]
    assert isinstance(error, zvtools.Error)
    with pytest.raises(zvtools.DoesNotFitError) as by_offset:
        zvtools.Image(image_bytes).insert({entry["search_start"]: data})
    assert by_offset.value.file == entry["search_start"]
    assert f'{entry["search_start"]:#X}'.replace("0X", "0x") + " does not fit" in str(by_offset.value)


@pytest.mark.parametrize("files, error, message", [
    ({"2e2540 ZVV2 expanded.bin": b"x"}, ValueError, "named for the other game"),
    ({"2e2500 ZV expanded.bin": b"x"}, ValueError,
     "no packed file of the image has its search start at 0x2E2500, nor its header after the file before it"),
    ({"notes.txt": b"x"}, ValueError, "cannot tell where notes.txt goes"),
    ({0x123: b"x"}, ValueError, "search start or header at 0x123"),
    ({"2e2540 ZV expanded.bin": b"x", 0x2E2540: b"y"}, ValueError, "both go to the packed file at 0x2E2540"),
    ({"2e2540 ZV.bin": b"\x00\x00\x00\x20" + bytes(8)}, zvtools.DamagedInputError, "not a whole packed file"),
    ({}, ValueError, "at least one file"),
    ({1.5: b"x"}, TypeError, "names"),
])
def test_insert_refuses_what_zvrom_refuses(samples, files, error, message):
    image = zvtools.Image((samples / "zv.z64").read_bytes())
    with pytest.raises(error, match=message):
        image.insert(files)


def extract(image_path, folder):
    """zvextract's expanded files of an image, in a fresh folder: {name: bytes}."""
    folder.mkdir()
    run("zvextract", image_path.resolve(), cwd=folder, input=b"\n")
    return {path.name: path.read_bytes() for path in sorted((folder / "decompressed").iterdir())}


def zvrom_insert(image_path, files, folder, *options):
    """zvrom insert of a folder holding `files`: (the new image, the --json report)."""
    folder.mkdir()
    for name, data in files.items():
        (folder / name).write_bytes(data)
    printed = run("zvrom", "insert", image_path, folder, "-o", folder.with_suffix(".z64"), "--json", *options)
    return folder.with_suffix(".z64").read_bytes(), json.loads(printed.stdout)


@pytest.mark.parametrize("image_name, checksums_wrong", [
    ("zv.z64", False), ("zvv2.z64", False), ("zv-6102.z64", True)])
def test_a_fresh_extraction_inserted_whole_gives_the_image_back(samples, tmp_path, image_name, checksums_wrong):
    original = (samples / image_name).read_bytes()
    files = extract(samples / image_name, tmp_path / "extracted")
    new, report = zvtools.Image(original).insert(files)
    # Only the checksums of an image whose checksums were wrong change.
    assert new == (zvtools.Image(original).fix_checksums() if checksums_wrong else original)
    assert new == zvrom_insert(samples / image_name, files, tmp_path / "zvrom")[0]
    assert len(report["files"]) == len(zvtools.Image(original).files)
    assert {row["packing"] for row in report["files"]} == {"unchanged"}
    assert report["renamed"] == [] and report["checksums"]["fixed"] == checksums_wrong


def shortened_file(files, image_bytes):
    """The name of a file of the image that neither ends at a skip stretch nor is
    the last, and its data cut to half: packed shorter, it moves the next
    file's search start back."""
    entry = next(entry for entry in zvtools.Image(image_bytes).files[3:-1] if not entry["ends_at_skip"])
    data = files[entry["expanded_name"]]
    return entry["expanded_name"], data[:len(data) // 2]


def same_as_zvroms(report, printed):
    """The module's report against zvrom's --json one: files, packings, renames, chip."""
    assert [(row["header_offset"], row["packing"], row["new"]) for row in report["files"]] == [
        (row["header_offset"], row["packing"], row["new_size"]) for row in printed["files"]]
    assert report["renamed"] == printed["renamed"]
    assert report["checksums"]["chip_given"] == printed["checksums"]["chip_given"]


@pytest.mark.parametrize("image_name, chip", [("zv.z64", None), ("zvv2.z64", "6102"), ("zv-6102.z64", None)])
def test_rounds_by_the_original_names_are_zvroms(samples, tmp_path, image_name, chip):
    original = (samples / image_name).read_bytes()
    files = extract(samples / image_name, tmp_path / "extracted")
    options = ["--chip", chip] if chip else []

    # Round one: a file shortened among the unchanged ones moves the next one's search start.
    first_name, first_data = shortened_file(files, original)
    files[first_name] = first_data
    expected, printed = zvrom_insert(samples / image_name, files, tmp_path / "round1", *options)
    first, report = zvtools.Image(original).insert(files, chip=chip)
    assert first == expected and first != original
    same_as_zvroms(report, printed)
    assert [row["packing"] != "unchanged" for row in report["files"]].count(True) == 1
    assert report["renamed"], "the grown file moved no search start"

    # Round two, into the first round's image by the original names: the file
    # renamed in round one is found by its old name and shortened in turn.
    renamed = next(entry for entry in zvtools.Image(original).files
                   if entry["header_offset"] == report["renamed"][0]["header_offset"])
    assert not renamed["ends_at_skip"] and renamed != zvtools.Image(original).files[-1]
    data = files[renamed["expanded_name"]]
    files[renamed["expanded_name"]] = data[:len(data) // 3]
    (tmp_path / "round1.z64").write_bytes(first)
    expected, printed = zvrom_insert(tmp_path / "round1.z64", files, tmp_path / "round2", *options)
    second, report = zvtools.Image(first).insert(files, chip=chip)
    assert second == expected
    same_as_zvroms(report, printed)
    assert report["checksums"]["chip_given"] == (chip is not None)


def test_a_chip_against_the_boot_code_is_refused_as_zvrom_refuses_it(samples, tmp_path):
    name, data = "2e2540 ZV expanded.bin", b"data"
    (tmp_path / name).write_bytes(data)
    refused = run("zvrom", "insert", samples / "zv-6102.z64", name, "--chip", "6105", "-o", "new", cwd=tmp_path,
                  check=False)
    assert refused.returncode == 2 and b"its boot code is that of the 6102" in refused.stderr
    with pytest.raises(ValueError, match="its boot code is that of the 6102"):
        zvtools.Image((samples / "zv-6102.z64").read_bytes()).insert({name: data}, chip="6105")


# ---------------------------------------------------------------------------
# bps

def test_patches_are_zvroms(samples, tmp_path):
    original = (samples / "zv.z64").read_bytes()
    entry, data = edited_file(original, 7)
    modified, _ = zvtools.Image(original).insert({entry["expanded_name"]: data})
    (tmp_path / "modified.z64").write_bytes(modified)
    run("zvrom", "patch", samples / "zv.z64", "modified.z64", "-o", "p.bps", cwd=tmp_path)
    patch = (tmp_path / "p.bps").read_bytes()
    assert zvtools.bps.create(original, modified) == patch
    run("zvrom", "apply", samples / "zv.z64", "p.bps", "-o", "applied", cwd=tmp_path)
    assert zvtools.bps.apply(original, patch) == (tmp_path / "applied").read_bytes() == modified


@pytest.mark.parametrize("damage, message", [
    (lambda patch, source: (patch[:40] + b"\x00" + patch[41:], source), "patch"),
    (lambda patch, source: (patch, source[:-4]), "not for this file"),
    (lambda patch, source: (b"BPS", source), "patch"),
])
def test_a_patch_that_cannot_apply_is_damaged_input(samples, tmp_path, damage, message):
    original = (samples / "zv.z64").read_bytes()
    patch, source = damage(zvtools.bps.create(original, original[:-8] + b"modified"), original)
    (tmp_path / "p.bps").write_bytes(patch)
    (tmp_path / "source").write_bytes(source)
    assert run("zvrom", "apply", "source", "p.bps", "-o", "out", cwd=tmp_path, check=False).returncode == 5
    with pytest.raises(zvtools.DamagedInputError, match=message):
        zvtools.bps.apply(source, patch)


# ---------------------------------------------------------------------------
# script and text

@pytest.mark.parametrize("jump", [False, True])
def test_script_dump_and_build_are_zvscripts(samples, tmp_path, jump):
    texts = [game_text(seed) for seed in range(3)]
    _, stored = list(packed_files((samples / "zv.z64").read_bytes()))[3]
    texts.append(zvtools.expand(stored))
    for number, data in enumerate(texts):
        (tmp_path / f"t{number}.bin").write_bytes(data)
        options = ["--jump"] if jump else []
        run("zvscript", "dump", f"t{number}.bin", "-o", f"t{number}.txt", *options, cwd=tmp_path)
        script = (tmp_path / f"t{number}.txt").read_bytes()
        assert zvtools.script.dump(data, jump=jump).encode("utf-8") == script
        run("zvscript", "build", f"t{number}.txt", "-o", f"b{number}.bin", cwd=tmp_path)
        assert zvtools.script.build(script.decode("utf-8")) == (tmp_path / f"b{number}.bin").read_bytes() == data
        assert zvtools.script.build(script) == data


@pytest.mark.parametrize("script", ["Hello\n[bleu]", "ok\n  [glyph 99]", "\u00e9t\u00e9", "[[x]\n[zeros 2]H"])
def test_a_refused_script_says_where_as_zvscript_does(tmp_path, script):
    (tmp_path / "s.txt").write_text(script, encoding="utf-8")
    refused = run("zvscript", "build", "s.txt", "-o", "out.bin", cwd=tmp_path, check=False)
    assert refused.returncode == 1
    # The first error that zvscript reports is the one the module raises.
    line, column, why = re.match(rb"zvscript: s\.txt:(\d+):(\d+): (.*?)(?:; out\.bin is not written)?\n",
                                 refused.stderr).groups()
    with pytest.raises(zvtools.ScriptError) as raised:
        zvtools.script.build(script)
    assert (raised.value.line, raised.value.column) == (int(line), int(column))
    assert why.decode() in str(raised.value)


def zvtext_page(folder, name, color, tags, jump):
    """The page zvtext writes for the file `name` in `folder`, with the menu's keys."""
    keys = ("" if color else "1") + ("2" if tags else "") + ("3" if jump else "")
    run("zvtext", input=f"{keys}\n{name}\n ".encode(), cwd=folder)
    suffix = " -tags" if tags else " -color" if not color else " new"
    return (folder / (name.split(".")[0] + suffix + ".htm")).read_bytes()


@pytest.mark.parametrize("color", [True, False])
@pytest.mark.parametrize("tags", [False, True])
@pytest.mark.parametrize("jump", [False, True])
def test_text_page_is_zvtexts(tmp_path, color, tags, jump):
    for number, data in enumerate([game_text(11), b"\x00\x00\x00\x04\xff\xff\xff\xff\x00\x00\x01\x00$R",
                                   b"short\xa4"]):
        name = f"msg{number}.bin"
        (tmp_path / name).write_bytes(data)
        expected = zvtext_page(tmp_path, name, color, tags, jump)
        assert zvtools.text.page(data, color=color, tags=tags, jump=jump, name=name) == expected


def test_the_version_is_the_programs():
    assert run("zvscript", "--version").stdout.decode() == f"zvscript (zvtools) {zvtools.__version__}\n"


def test_every_name_is_documented():
    for name in zvtools.__all__:
        assert getattr(zvtools, name).__doc__, name
    for function in (zvtools.bps.create, zvtools.bps.apply, zvtools.script.dump, zvtools.script.build,
                     zvtools.text.page, zvtools.Image.insert, zvtools.Image.fix_checksums):
        assert function.__doc__, function
