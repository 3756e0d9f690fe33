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


def printable(data):
    named = {0x5C: "\\\\", 0x0A: "\\n", 0x0D: "\\r", 0x09: "\\t"}
    return "".join(named.get(b) or (chr(b) if 0x20 <= b <= 0x7E else f"\\x{b:02X}") for b in data)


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
    for line in (SAMPLES / "samples.txt").read_text().splitlines():
        if line and not line.startswith("#"):
            name, text = line.split("\t", 1)
            expected.setdefault(name, []).append(text)
    got = {}
    with open(output, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    for r in rows:
        data = bytes.fromhex(r["hex"])
        # samples.txt holds the printable form kelvrane-read prints.
        got.setdefault(Path(r["file"]).name, []).append(printable(data))
        assert len(r["corners"].split()) == 4
        rows_, cols = map(int, r["size"].split("x"))
        assert 8 <= rows_ <= 144 and 10 <= cols <= 144
        assert r["text"] == (printable(data) if r["escaped"] == "1" else data.decode("utf-8"))
    assert {k: sorted(v) for k, v in got.items()} == {k: sorted(v) for k, v in expected.items()}
