"""examples/dask_read_folder.py on a local cluster of two worker processes
gives what kelvrane-read --json -r gives for the same folder."""
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

from PIL import Image

ROOT = Path(__file__).resolve().parents[2]
SAMPLES = ROOT / "samples"


def test_dask_example_matches_kelvrane_read(tmp_path):
    folder = tmp_path / "scans"
    (folder / "more").mkdir(parents=True)
    samples = sorted(SAMPLES.glob("*.png"))
    for sample in samples[:3]:
        shutil.copy(sample, folder / sample.name)
    for sample in samples[3:]:
        shutil.copy(sample, folder / "more" / sample.name)
    # Colour JPEG, and a file that is not an image.
    Image.open(samples[0]).convert("RGB").save(folder / "more" / "colour.jpg", quality=92)
    (folder / "notes.txt").write_text("not an image\n")

    output = tmp_path / "codes.jsonl"
    subprocess.run([sys.executable, str(ROOT / "examples" / "dask_read_folder.py"), str(folder), str(output),
                    "--workers", "2"], check=True, timeout=240)
    tool = subprocess.run([os.environ["KELVRANE_READ"], "--json", "-r", str(folder)],
                          check=True, capture_output=True, text=True, timeout=60)

    expected = [json.loads(line) for line in tool.stdout.splitlines()]
    got = [json.loads(line) for line in output.read_text(encoding="utf-8").splitlines()]
    assert len(expected) >= len(samples)
    assert got == expected
