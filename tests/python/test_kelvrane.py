"""kelvrane.read from Python: the samples, every array layout, wrong input,
and reads on several threads."""
import os
import sys
import threading
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import kelvrane

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "common"))
from zint_images import zint_frame, zint_sheet  # noqa: E402

SAMPLES = Path(os.environ.get("KELVRANE_SAMPLES_DIR", Path(__file__).resolve().parents[2] / "samples"))


def expected_texts():
    """samples/samples.txt: FILE<TAB>TEXT per symbol, as kelvrane-read prints it."""
    texts = {}
    for line in (SAMPLES / "samples.txt").read_text(encoding="utf-8").splitlines():
        if line and not line.startswith("#"):
            name, text = line.split("\t", 1)
            texts.setdefault(name, []).append(text)
    return texts


def printable(text):
    """The line kelvrane-read prints for a text that is not escaped (as samples.txt holds it)."""
    named = {"\\": "\\\\", "\n": "\\n", "\r": "\\r", "\t": "\\t"}
    return "".join(named.get(c) or (f"\\x{ord(c):02X}" if ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F else c)
                   for c in text)


def gray_sample(name):
    return np.asarray(Image.open(SAMPLES / name).convert("L"))


def fields(symbols):
    return [(s.bytes, s.text, s.escaped, s.corners, s.size, s.pass_) for s in symbols]


@pytest.mark.parametrize("name", sorted(expected_texts()))
def test_reads_every_sample(name):
    symbols = kelvrane.read(gray_sample(name))
    assert sorted(printable(s.text) for s in symbols) == sorted(expected_texts()[name])
    for s in symbols:
        try:
            shown = (s.bytes.decode("utf-8"), ["UTF-8"])
        except UnicodeDecodeError:
            shown = (s.bytes.decode("latin-1"), ["ISO-8859-1"])  # sample 04 holds a Latin-1 byte, no ECI
        assert (s.text, s.character_sets, s.escaped, s.character_set_error) == shown + (False, None)
        assert isinstance(s.corners, tuple) and len(s.corners) == 4
        assert all(len(p) == 2 and all(isinstance(v, int) for v in p) for p in s.corners)
        rows, cols = s.size
        assert (rows, cols) == (s.rows, s.cols) and 8 <= rows <= 144 and 10 <= cols <= 144
        assert s.pass_ in (1, 2)
        assert s.inverted is False and s.mirrored is False  # dark print on paper, seen from the front
        assert repr(s).startswith(f"<kelvrane.Symbol {rows}x{cols} ")


def test_colour_and_every_stride_read_alike():
    gray = gray_sample("06-three-sizes.png")
    expected = fields(kelvrane.read(gray))
    assert len(expected) == 3
    bgr = np.repeat(gray[:, :, None], 3, axis=2)
    padded = np.zeros((gray.shape[0] + 5, gray.shape[1] + 9), np.uint8)
    padded[2:-3, 4:-5] = gray
    spread = np.zeros((gray.shape[0], gray.shape[1] * 2), np.uint8)
    spread[:, ::2] = gray
    layouts = {
        "BGR": bgr,
        "RGB view, channels reversed": np.ascontiguousarray(bgr)[:, :, ::-1],
        "row step wider than the row": padded[2:-3, 4:-5],
        "every second column": spread[:, ::2],
        "Fortran order": np.asfortranarray(gray),
        "read-only": np.frombuffer(gray.tobytes(), np.uint8).reshape(gray.shape),
        "colour planes apart": np.moveaxis(np.stack([gray] * 3), 0, 2),
        "uint8 with metadata": gray.astype(np.dtype(np.uint8, metadata={"unit": "gray level"})),
    }
    for name, image in layouts.items():
        assert fields(kelvrane.read(image)) == expected, name
    # Views with negative strides turn the picture: they read as a packed copy of themselves.
    for name, view in {"rows reversed": bgr[::-1], "columns reversed": gray[:, ::-1],
                       "both": bgr[::-1, ::-1], "transposed": bgr.transpose(1, 0, 2)}.items():
        got = fields(kelvrane.read(view))
        assert len(got) == 3 and got == fields(kelvrane.read(np.ascontiguousarray(view))), name


def test_function_codewords_reach_their_fields(tmp_path):
    def one(path):
        symbols = kelvrane.read(np.asarray(Image.open(path)))
        assert len(symbols) == 1, path
        return symbols[0]

    gs1 = one(zint_frame(tmp_path / "gs1.png", "[01]09506000134352[10]ABC", "--gs1", "--structapp=2,3,100100"))
    assert (gs1.symbology_identifier, gs1.gs1, gs1.aim) == ("]d2", True, False)
    assert gs1.gs1_human_readable == "(01)09506000134352(10)ABC" and gs1.gs1_error is None
    assert gs1.structured_append == (2, 3, (100, 100))
    eci = one(zint_frame(tmp_path / "eci.png", "AB", "--eci=899", "--binary"))
    assert (eci.symbology_identifier, eci.eci, eci.bytes) == ("]d4", [(899, 0)], b"AB")
    assert eci.gs1_human_readable is None and eci.structured_append is None
    programming = one(zint_frame(tmp_path / "programming.png", "SET SCANNER MODE 42 AND BEEP", "--init"))
    assert programming.reader_programming and programming.macro == 0
    assert kelvrane.escape_text(b"a\\b\n\x00\xe9") == "a\\\\b\\n\\x00\\xE9"


@pytest.mark.parametrize(
    "options, mirrored, size",
    [(("--square",), True, (16, 16)), (("--vers=40",), True, (20, 36)), (("--vers=40",), False, (20, 36))],
)
def test_mirrored_and_rectangular_extension_symbols(tmp_path, options, mirrored, size):
    """A symbol seen in a mirror reads and says so, a square and a
    rectangular extension (DMRE) one alike."""
    frame = np.asarray(Image.open(zint_frame(tmp_path / "frame.png", "LOT 4711-0815", *options)))
    if mirrored:
        frame = frame[:, ::-1]
    (symbol,) = kelvrane.read(frame)
    assert (symbol.bytes, symbol.mirrored, symbol.size) == (b"LOT 4711-0815", mirrored, size)


def test_text_is_converted_from_the_character_sets_the_symbol_names(tmp_path):
    def one(path):
        symbols = kelvrane.read(np.asarray(Image.open(path)))
        assert len(symbols) == 1, path
        return symbols[0]

    mixed = one(zint_frame(tmp_path / "mixed.png", "¶", "--eci=3", "--seg1=7,Ж"))
    assert (mixed.text, mixed.bytes, mixed.eci) == ("¶Ж", b"\xb6\xb6", [(3, 0), (7, 1)])
    assert (mixed.character_sets, mixed.escaped, mixed.character_set_error) == (["ISO-8859-1", "ISO-8859-5"],
                                                                               False, None)
    japanese = one(zint_frame(tmp_path / "sjis.png", "日本語", "--eci=20"))
    assert japanese.text == "日本語" and japanese.bytes == "日本語".encode("shift_jis")
    unknown = one(zint_frame(tmp_path / "unknown.png", b"\xb6A", "--eci=36", "--binary"))
    assert (unknown.text, unknown.bytes, unknown.escaped) == ("\\xB6A", b"\xb6A", True)
    assert unknown.character_sets == [] and unknown.character_set_error == "no character set known for ECI 36"


def test_every_symbol_in_reading_order(tmp_path):
    """Twenty symbols, more than the C entry's table of ten: all of them, line
    by line, each line left to right."""
    texts = ["TUBE %02d" % i for i in range(20)]
    frame = np.asarray(Image.open(zint_sheet(tmp_path / "sheet.png", texts, columns=5)))
    assert [s.text for s in kelvrane.read(frame)] == texts


def test_nothing_found_is_an_empty_list():
    assert kelvrane.read(np.full((48, 64), 200, np.uint8)) == []


@pytest.mark.parametrize(
    "image, error, detail",
    [
        (None, TypeError, "got None"),
        ([[0, 1], [2, 3]], TypeError, "got list"),
        (np.zeros((8, 8), np.float64), TypeError, "got dtype float64"),
        (np.zeros((8, 8), np.uint16), TypeError, "got dtype uint16"),
        (np.zeros((8, 8), bool), TypeError, "got dtype bool"),
        (np.zeros((8, 8, 4), np.uint8), ValueError, "got shape (8, 8, 4)"),
        (np.zeros((8,), np.uint8), ValueError, "got shape (8,)"),
        (np.zeros((2, 8, 8, 3), np.uint8), ValueError, "got shape (2, 8, 8, 3)"),
        (np.zeros((0, 8), np.uint8), ValueError, "the image is empty"),
        (np.zeros((8, 0, 3), np.uint8), ValueError, "the image is empty"),
    ],
)
def test_wrong_input_names_what_was_expected(image, error, detail):
    with pytest.raises(error) as caught:
        kelvrane.read(image)
    message = str(caught.value)
    assert detail in message
    if "empty" not in detail:
        assert "numpy uint8 array of shape (H, W) or (H, W, 3)" in message


def test_threads_read_in_parallel_with_the_same_results():
    images = {name: gray_sample(name) for name in expected_texts()}
    alone = {name: fields(kelvrane.read(image)) for name, image in images.items()}
    work = list(images.items()) * 6
    with ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(lambda item: (item[0], fields(kelvrane.read(item[1]))), work))
    for name, got in results:
        assert got == alone[name], name


def test_reading_releases_the_gil():
    # With a switch interval far longer than the test, no other Python
    # thread runs while this one holds the GIL: the helper thread can record
    # its step only while a read has let go of the GIL. Reads are repeated
    # until it has, so a helper slow to wake does not fail the test.
    image = gray_sample("06-three-sizes.png")
    go = threading.Event()
    steps = []
    helper = threading.Thread(target=lambda: (go.wait(), steps.append("ran")))
    interval = sys.getswitchinterval()
    helper.start()
    try:
        sys.setswitchinterval(1000)
        go.set()
        for _ in range(500):
            kelvrane.read(image)
            if steps:
                break
        seen_during_reads = list(steps)
    finally:
        sys.setswitchinterval(interval)
    helper.join()
    assert seen_during_reads == ["ran"]


def test_readme_example_with_opencv():
    cv2 = pytest.importorskip("cv2")
    image = cv2.imread(str(SAMPLES / "01-ascii-upright.png"))
    for symbol in kelvrane.read(image):
        assert symbol.text == "Kelvrane sample 1: ASCII, upright"


def test_files_read_as_kelvrane_read_reads_them(tmp_path):
    # A path (str or PathLike) and the file's bytes (bytes, bytearray,
    # memoryview) give what the array OpenCV's IMREAD_COLOR decodes gives.
    cv2 = pytest.importorskip("cv2")
    path = SAMPLES / "06-three-sizes.png"
    from_array = fields(kelvrane.read(cv2.imread(str(path), cv2.IMREAD_COLOR)))
    data = path.read_bytes()
    # A name outside ASCII reaches the file system as its bytes.
    renamed = tmp_path / "größe.png"
    renamed.write_bytes(data)
    for image in (str(path), path, renamed, data, bytearray(data), memoryview(data)):
        assert fields(kelvrane.read(image)) == from_array, type(image)
    assert len(from_array) == 3


@pytest.mark.parametrize(
    "image, error, detail",
    [
        ("/nonexistent/label.png", FileNotFoundError, "/nonexistent/label.png"),
        (b"", ValueError, "no image data"),
        (b"\x89PNG\r\n\x1a\n truncated", ValueError, "cannot decode 18 bytes as an image"),
        (42, TypeError, "a path, or the bytes of an encoded image, got int"),
    ],
)
def test_files_that_cannot_be_read_say_why(tmp_path, image, error, detail):
    with pytest.raises(error) as caught:
        kelvrane.read(image)
    assert detail in str(caught.value)


def test_not_an_image_file_is_a_value_error(tmp_path):
    notes = tmp_path / "notes.png"
    notes.write_text("not an image\n")
    with pytest.raises(ValueError, match="cannot decode .*notes.png"):
        kelvrane.read(notes)
    with pytest.raises(ValueError, match="cannot decode"):
        kelvrane.read(str(tmp_path))  # a folder
