#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_image_decoders (tests/fuzz/fuzz_image_decoders/):
tiny pictures in every kind the tool decodes itself: PNG (gray, colour, alpha,
palette, 16-bit, 1-bit, interlaced), JPEG (colour, gray, progressive, with an
EXIF orientation), BMP (8, 24 and 32 bits), binary PGM and PPM, WebP (lossy
and lossless). Needs Debian's python3-pil: /usr/bin/python3 make_image_decoder_seeds.py"""
import io
import os

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "fuzz_image_decoders")
W, H = 12, 9


def picture():
    image = Image.new("RGB", (W, H))
    image.putdata([(x * 20 % 256, y * 28 % 256, (x * y * 7) % 256) for y in range(H) for x in range(W)])
    return image


def save(name, image, fmt, **options):
    buffer = io.BytesIO()
    image.save(buffer, fmt, **options)
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(buffer.getvalue())


def main():
    os.makedirs(OUT, exist_ok=True)
    colour = picture()
    gray = colour.convert("L")
    save("gray.png", gray, "PNG")
    save("colour.png", colour, "PNG")
    save("alpha.png", colour.convert("RGBA"), "PNG")
    save("palette.png", colour.convert("P", palette=Image.ADAPTIVE, colors=8), "PNG", transparency=0)
    save("gray16.png", gray.convert("I;16"), "PNG")
    save("bilevel.png", gray.convert("1"), "PNG")
    save("interlaced.png", colour, "PNG", interlace=1)
    save("colour.jpg", colour, "JPEG", quality=80)
    save("gray.jpg", gray, "JPEG", quality=80)
    save("progressive.jpg", colour, "JPEG", quality=80, progressive=True)
    exif = Image.Exif()
    exif[0x0112] = 6
    save("turned.jpg", colour, "JPEG", quality=80, exif=exif.tobytes())
    save("palette.bmp", colour.convert("P", palette=Image.ADAPTIVE, colors=16), "BMP")
    save("colour.bmp", colour, "BMP")
    save("alpha.bmp", colour.convert("RGBA"), "BMP")
    save("gray.pgm", gray, "PPM")
    save("colour.ppm", colour, "PPM")
    save("lossy.webp", colour, "WEBP", quality=70)
    save("lossless.webp", colour.convert("RGBA"), "WEBP", lossless=True)


if __name__ == "__main__":
    main()
