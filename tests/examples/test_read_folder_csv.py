"""examples/read_folder_csv.py over a folder of the samples: one CSV row per
symbol with the texts samples.txt lists, a progress bar, and a file that is
not an image named without stopping the others."""
import csv
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SAMPLES = ROOT / "samples"


def printable(text):
    """The line kelvrane-read prints for a text that is not escaped (as samples.txt holds it)."""
    named = {"\\": "\\\\", "\n": "\\n", "\r": "\\r", "\t": "\\t"}
    return "".join(named.get(c) or (f"\\x{ord(c):02X}" if ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F else c)
                   for c in text)


def shown(data):
    """The text of bytes without ECI designators (all the samples have none): UTF-8 when they are, else
    ISO-8859-1."""
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("latin-1")


def test_csv_rows_match_the_samples(tmp_path):
    folder = tmp_path / "scans"
    (folder / "more").mkdir(parents=True)
    samples = sorted(SAMPLES.glob("*.png"))
    for sample in samples[:2]:
        shutil.copy(sample, folder / sample.name)
    for sample in samples[2:]:
        shutil.copy(sample, folder / "more" / sample.name)
    (folder / "broken.png").write_bytes(b"\x89PNG\r\n\x1a\n not really")

    output = tmp_path / "codes.csv"
    run = subprocess.run([sys.executable, str(ROOT / "examples" / "read_folder_csv.py"), str(folder), str(output)],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 1
    assert "broken.png: kelvrane.read: cannot decode" in run.stderr
    assert "7/7" in run.stderr  # the progress bar reached every file

    expected = {}
    for line in (SAMPLES / "samples.txt").read_text(encoding="utf-8").splitlines():
        if line and not line.startswith("#"):
            name, text = line.split("\t", 1)
            expected.setdefault(name, []).append(text)
    got = {}
    with open(output, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    for r in rows:
        data = bytes.fromhex(r["hex"])
        # samples.txt holds the printable form kelvrane-read prints.
        got.setdefault(Path(r["file"]).name, []).append(printable(shown(data)))
        assert len(r["corners"].split()) == 4
        rows_, cols = map(int, r["size"].split("x"))
        assert 8 <= rows_ <= 144 and 10 <= cols <= 144
        assert r["escaped"] == "0" and r["text"] == shown(data)
    assert {k: sorted(v) for k, v in got.items()} == {k: sorted(v) for k, v in expected.items()}
