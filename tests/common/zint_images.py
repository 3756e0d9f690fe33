"""Camera-like test pictures of real symbols made by zint: the symbol with a
light margin, pasted into a 640 x 480 gray frame. For the Python tests."""
import subprocess
from pathlib import Path

from PIL import Image

BACKGROUND = 210


def zint_frame(path, data, *options, scale=4):
    """Writes a PNG frame at path holding zint's DataMatrix of data (str or
    bytes; options as zint takes them, e.g. "--gs1") and returns path."""
    path = Path(path)
    symbol = path.with_suffix(".zint.png")
    subprocess.run(["zint", "-b", "DATAMATRIX", f"--scale={scale}", "--whitesp=4", "--vwhitesp=4",
                    *options, "-d", data, "-o", str(symbol)], check=True, capture_output=True)
    with Image.open(symbol) as drawn:
        frame = Image.new("L", (640, 480), BACKGROUND)
        frame.paste(drawn.convert("L"), (200, 120))
    symbol.unlink()
    frame.save(path)
    return path
