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
sys.path.insert(0, str(ROOT / "tests" / "common"))
from zint_images import zint_frame  # noqa: E402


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
    # Function codewords, whose fields the example writes as the tool does.
    zint_frame(folder / "more" / "gs1.png", "[01]09506000134352[17]201225[10]ABC123", "--gs1",
               "--structapp=2,3,100100")
    zint_frame(folder / "more" / "eci.png", "AB", "--eci=899", "--binary")
    zint_frame(folder / "more" / "programming.png", "SET SCANNER MODE 42 AND BEEP", "--init")

    output = tmp_path / "codes.jsonl"
    subprocess.run([sys.executable, str(ROOT / "examples" / "dask_read_folder.py"), str(folder), str(output),
                    "--workers", "2"], check=True, timeout=240)
    tool = subprocess.run([os.environ["KELVRANE_READ"], "--json", "-r", str(folder)],
                          check=True, capture_output=True, text=True, timeout=60)

    expected = [json.loads(line) for line in tool.stdout.splitlines()]
    got = [json.loads(line) for line in output.read_text(encoding="utf-8").splitlines()]
    assert len(expected) >= len(samples)
    assert got == expected
