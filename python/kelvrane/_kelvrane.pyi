import os
from typing import List, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

Point = Tuple[int, int]

class Symbol:
    """One decoded DataMatrix symbol."""

    @property
    def bytes(self) -> bytes:
        """The decoded bytes, exactly."""
    @property
    def text(self) -> str:
        """The text, converted from the character sets the ECI designators name (without any: UTF-8
        when the bytes are, else ISO-8859-1); when the bytes cannot be, their escaped form, and
        escaped is True."""
    @property
    def escaped(self) -> bool: ...
    @property
    def character_sets(self) -> List[str]:
        """The character sets text was converted from, one per stretch of bytes; empty when escaped."""
    @property
    def character_set_error(self) -> Optional[str]:
        """Why text is the escaped form; None when the bytes were converted."""
    @property
    def corners(self) -> Tuple[Point, Point, Point, Point]:
        """Far end of the first finder side, the corner opposite the finder corner, far end of the
        second finder side, the finder corner."""
    @property
    def size(self) -> Tuple[int, int]:
        """(rows, cols) in modules, borders included."""
    @property
    def rows(self) -> int: ...
    @property
    def cols(self) -> int: ...
    @property
    def inverted(self) -> bool:
        """Light modules on a dark ground."""
    @property
    def mirrored(self) -> bool:
        """Read from its mirror image."""
    @property
    def pass_(self) -> int: ...
    @property
    def symbology_identifier(self) -> str:
        """]d1 plain, ]d2 GS1, ]d3 AIM, ]d4 to ]d6 the same with ECI designators."""
    @property
    def gs1(self) -> bool: ...
    @property
    def gs1_human_readable(self) -> Optional[str]: ...
    @property
    def gs1_error(self) -> Optional[str]: ...
    @property
    def aim(self) -> bool: ...
    @property
    def reader_programming(self) -> bool: ...
    @property
    def macro(self) -> int: ...
    @property
    def structured_append(self) -> Optional[Tuple[int, int, Tuple[int, int]]]:
        """(position, count, (file id 1, file id 2)), or None for a symbol that stands alone."""
    @property
    def eci(self) -> List[Tuple[int, int]]:
        """ECI designators as (number, byte position) in the order of the bytes."""

ImageInput = Union[npt.NDArray[np.uint8], str, os.PathLike, bytes, bytearray, memoryview]

def read(image: ImageInput) -> List[Symbol]:
    """Reads the DataMatrix symbols of a numpy uint8 array (gray (H, W) or BGR (H, W, 3)), of an
    image file given by its path, or of the bytes of an encoded image."""

def escape_text(data: bytes) -> str:
    """The printable form kelvrane-read prints."""
