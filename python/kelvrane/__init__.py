"""Reads DataMatrix (ECC 200) symbols from images.

    import kelvrane
    for symbol in kelvrane.read("label.png"):
        print(symbol.text, symbol.size, symbol.corners)

kelvrane.read takes a numpy uint8 array (gray, or BGR as OpenCV gives it), a
path, or the bytes of an encoded image, and returns a list of Symbol.
"""
from ._kelvrane import Symbol, __version__, escape_text, read

__all__ = ["Symbol", "escape_text", "read", "__version__"]
