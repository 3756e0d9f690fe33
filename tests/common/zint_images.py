"""Camera-like test pictures of real symbols made by zint: the symbol with a
light margin, pasted into a 640 x 480 gray frame, or many such symbols in
lines on a larger one. For the Python tests."""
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


def zint_sheet(path, texts, columns, scale=2):
    """Writes a 1280 x 720 PNG frame at path holding zint's DataMatrix of
    each text, in lines of columns symbols in the order given, each line
    sloping down a little to the right, and returns path."""
    path = Path(path)
    frame = Image.new("L", (1280, 720), BACKGROUND)
    for i, text in enumerate(texts):
        symbol = path.with_suffix(".%d.zint.png" % i)
        subprocess.run(["zint", "-b", "DATAMATRIX", f"--scale={scale}", "--whitesp=2", "--vwhitesp=2",
                        "-d", text, "-o", str(symbol)], check=True, capture_output=True)
        with Image.open(symbol) as drawn:
            line, place = divmod(i, columns)
            frame.paste(drawn.convert("L"), (40 + place * (1200 // columns), 30 + line * 170 + 6 * place))
        symbol.unlink()
    frame.save(path)
    return path
