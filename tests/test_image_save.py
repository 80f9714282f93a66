"""Saving images to files through the image interface, the image class and the
image pointer, by format or with an option record, every format read back by
an independent reader: Python's own code for PGM, PPM, BMP and raw files, the
Debian libraries (libpng, libjpeg, libtiff, OpenJPEG) through a small check
program for the others. File names that name nothing (None) or something else
(an embedded NUL) are refused before the SDK."""
import os
import struct
import subprocess

import numpy as np
import pytest

from helpers import BUILD, as_image, proxy_class

CHECK = os.path.join(BUILD, "image_check")
RECORDS = ["PNGOption", "PPMOption", "PGMOption", "TIFFOption", "JPEGOption", "JPG2Option", "BMPOption"]
PROTOS = ("    Quorvane::{c}::Save(char const *,Quorvane::ImageFileFormat)\n"
          "    Quorvane::{c}::Save(char const *)\n" +
          "".join(f"    Quorvane::{{c}}::Save(char const *,Quorvane::{r} &)\n" for r in RECORDS))
W, H = 24, 16
RGB = np.random.default_rng(4).integers(0, 256, (H, W, 3), dtype=np.uint8)
GREY = np.random.default_rng(5).integers(0, 256, (H, W), dtype=np.uint8)
GREY16 = np.random.default_rng(6).integers(0, 65536, (H, W), dtype=np.uint16)


@pytest.fixture(autouse=True, scope="module")
def records(pq):
    for name in RECORDS + ["AVIOption"]:                                 # their owned holders free them
        proxy_class(pq, name)


def image(pq, values, name):
    return pq.Image_Create(values.shape[1], values.shape[0], 0, 0, getattr(pq, "PixelFormat_" + name),
                           np.ascontiguousarray(values))


def record(pq, cls, **fields):
    r = getattr(pq, "new_" + cls)()
    for name, value in fields.items():
        getattr(pq, f"{cls}_{name}_set")(r, value)
    return r


# ---------------------------------------------------------------------------
# Independent readers

def read_checked(path):
    """(header fields, samples) from the check program (libpng, libjpeg, libtiff, OpenJPEG)."""
    out = subprocess.run([CHECK, path], capture_output=True, timeout=60)
    assert out.returncode == 0, out.stderr.decode()
    head, _, data = out.stdout.partition(b"\n")
    info = dict(kv.split("=") for kv in head.decode().split())
    w, h, c, bits = (int(info[k]) for k in ("width", "height", "channels", "bits"))
    samples = np.frombuffer(data, np.uint16 if bits == 16 else np.uint8)
    return info, samples.reshape((h, w, c) if c > 1 else (h, w))


def read_netpbm(path):
    """PGM and PPM, binary (P5, P6; 16-bit samples big-endian) or text (P2, P3)."""
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    magic, w, h, maxval = fields[0].decode(), int(fields[1]), int(fields[2]), int(fields[3])
    channels = 3 if magic in ("P3", "P6") else 1
    shape = (h, w, channels) if channels == 3 else (h, w)
    if magic in ("P2", "P3"):
        return magic, maxval, np.array(data[pos:].split(), dtype=np.int64).reshape(shape)
    raw = data[pos + 1:]
    return magic, maxval, np.frombuffer(raw, ">u2" if maxval > 255 else np.uint8).reshape(shape).astype(np.int64)


def read_bmp(path):
    data = open(path, "rb").read()
    assert data[:2] == b"BM" and struct.unpack_from("<I", data, 2)[0] == len(data)
    offset, = struct.unpack_from("<I", data, 10)
    w, h, planes, bpp = struct.unpack_from("<iiHH", data, 18)
    row = (w * bpp // 8 + 3) & ~3
    rows = [data[offset + y * row:offset + y * row + w * bpp // 8] for y in range(h)][::-1]  # bottom-up
    pixels = np.frombuffer(b"".join(rows), np.uint8)
    if bpp == 24:
        return pixels.reshape(h, w, 3)[..., ::-1], None
    palette = np.frombuffer(data[54:54 + 1024], np.uint8).reshape(256, 4)[:, 2::-1]   # BGRx to RGB
    return pixels.reshape(h, w), palette


# ---------------------------------------------------------------------------
# Every format, read back

FORMS = ["IImage_", "Image_", "_SWIG_ImgPtr_"]


def saver(pq, prefix, p):
    obj = {"IImage_": pq._SWIG_ImgPtr___deref__(p), "Image_": as_image(pq._SWIG_ImgPtr___deref__(p)),
           "_SWIG_ImgPtr_": p}[prefix]
    # The interface and class proxies borrow the image: the pointer stays with them.
    return lambda *args, keep=p: getattr(pq, prefix + "Save")(obj, *args)


@pytest.mark.parametrize("prefix", FORMS)
def test_lossless_formats_read_back_exactly(pq, dev, tmp_path, prefix):
    rgb, grey, grey16 = image(pq, RGB, "RGB8"), image(pq, GREY, "Mono8"), image(pq, GREY16, "Mono16")
    f = lambda name: str(tmp_path / name)  # noqa: E731
    assert saver(pq, prefix, rgb)(f("a.png"), pq.PNG) is None
    info, px = read_checked(f("a.png"))
    assert (info["format"], info["interlace"], info["bits"]) == ("png", "0", "8") and np.array_equal(px, RGB)
    saver(pq, prefix, grey16)(f("b.png"), record(pq, "PNGOption", interlaced=True, compressionLevel=9))
    info, px = read_checked(f("b.png"))
    assert (info["interlace"], info["bits"]) == ("1", "16") and np.array_equal(px, GREY16)
    for method, tag in ((pq.TIFFOption_NONE, "1"), (pq.TIFFOption_PACKBITS, "32773"), (pq.TIFFOption_DEFLATE, "32946"),
                        (pq.TIFFOption_ADOBE_DEFLATE, "8"), (pq.TIFFOption_LZW, "5")):
        saver(pq, prefix, rgb)(f("c.tif"), record(pq, "TIFFOption", compression=method))
        info, px = read_checked(f("c.tif"))
        assert info["compression"] == tag and np.array_equal(px, RGB), method
    saver(pq, prefix, grey16)(f("d.tif"), pq.TIFF)                          # LZW by default
    info, px = read_checked(f("d.tif"))
    assert (info["compression"], info["bits"]) == ("5", "16") and np.array_equal(px, GREY16)
    saver(pq, prefix, rgb)(f("e.jp2"), record(pq, "JPG2Option", quality=1))  # quality 0 or 1: lossless
    info, px = read_checked(f("e.jp2"))
    assert info["format"] == "jp2" and np.array_equal(px, RGB)
    saver(pq, prefix, grey)(f("f.raw"), pq.RAW)
    assert open(f("f.raw"), "rb").read() == GREY.tobytes()
    for ext, fmt, rec, magic, data, maxval in (
            ("pgm", pq.PGM, None, "P5", GREY, 255), ("pgm", None, record(pq, "PGMOption", binaryFile=False), "P2",
                                                     GREY, 255),
            ("ppm", pq.PPM, None, "P6", RGB, 255), ("ppm", None, record(pq, "PPMOption", binaryFile=False), "P3", RGB,
                                                    255),
            ("pgm", pq.PGM, None, "P5", GREY16, 65535)):
        source = {GREY.tobytes(): grey, RGB.tobytes(): rgb, GREY16.tobytes(): grey16}[data.tobytes()]
        saver(pq, prefix, source)(f("g." + ext), fmt if rec is None else rec)
        got_magic, got_maxval, px = read_netpbm(f("g." + ext))
        assert (got_magic, got_maxval) == (magic, maxval) and np.array_equal(px, data)
    saver(pq, prefix, rgb)(f("h.bmp"), pq.BMP)
    px, palette = read_bmp(f("h.bmp"))
    assert palette is None and np.array_equal(px, RGB)
    saver(pq, prefix, grey)(f("i.bmp"), record(pq, "BMPOption"))
    px, palette = read_bmp(f("i.bmp"))
    assert np.array_equal(palette[px], np.repeat(GREY[..., None], 3, 2))   # a grey palette


def test_lossy_formats_read_back_closely(pq, dev, tmp_path):
    # A smooth image, as photographs are: lossy coders keep it within a few levels.
    y, x = np.mgrid[0:64, 0:96]
    smooth = np.stack([x * 2, y * 3, (x + y)], axis=2).astype(np.uint8)
    p = image(pq, smooth, "RGB8")
    path = str(tmp_path / "a")
    for rec, fmt, want, tolerance in (
            (record(pq, "JPEGOption", quality=95, progressive=True), "jpeg", {"progressive": "1"}, 2.0),
            (record(pq, "JPEGOption"), "jpeg", {"progressive": "0"}, 4.0),          # quality 75
            (record(pq, "JPG2Option"), "jp2", {}, 4.0),                             # rate 16
            (record(pq, "TIFFOption", compression=pq.TIFFOption_JPEG), "tiff", {"compression": "7"}, 4.0)):
        pq._SWIG_ImgPtr_Save(p, path, rec)
        info, px = read_checked(path)
        assert info["format"] == fmt and all(info[k] == v for k, v in want.items())
        assert px.shape == smooth.shape
        assert np.abs(px.astype(int) - smooth).mean() < tolerance, (fmt, want)
        os.remove(path)


def test_indexed_colour_bmp(pq, dev, tmp_path):
    path = str(tmp_path / "a.bmp")
    pq._SWIG_ImgPtr_Save(image(pq, RGB, "RGB8"), path, record(pq, "BMPOption", indexedColor_8bit=True))
    index, palette = read_bmp(path)
    r, g, b = (RGB[..., k].astype(int) for k in range(3))
    assert np.array_equal(index, ((r * 7 + 127) // 255) << 5 | ((g * 7 + 127) // 255) << 2 | ((b * 3 + 127) // 255))
    assert palette[0b11111111].tolist() == [255, 255, 255] and palette[0].tolist() == [0, 0, 0]


@pytest.mark.parametrize("name, fmt", [("a.PNG", "png"), ("b.tif", "tiff"), ("c.tiff", "tiff"), ("d.jpg", "jpeg"),
                                       ("e.jpeg", "jpeg"), ("f.jp2", "jp2")])
def test_format_from_the_extension(pq, dev, tmp_path, name, fmt):
    path = str(tmp_path / name)
    assert pq._SWIG_ImgPtr_Save(image(pq, RGB, "RGB8"), path) is None
    assert read_checked(path)[0]["format"] == fmt


def test_camera_image(pq, dev, tmp_path, acquiring):
    p = pq._SWIG_CamPtr_GetNextImage(acquiring, 5000)
    path = str(tmp_path / "frame.png")
    pq._SWIG_ImgPtr_Save(p, path)
    assert np.array_equal(read_checked(path)[1], pq._SWIG_ImgPtr_GetNDArray(p))


def test_non_ascii_names_reach_the_sdk_as_utf8(pq, dev, tmp_path):
    path = str(tmp_path / "bild-\u00e4\u00f6\u00fc-\u65e5.pgm")
    pq._SWIG_ImgPtr_Save(image(pq, GREY, "Mono8"), path)
    assert os.listdir(tmp_path) == [os.path.basename(path)]
    assert read_netpbm(path)[2].tolist() == GREY.tolist()


# ---------------------------------------------------------------------------
# Refusals and argument errors

@pytest.mark.parametrize("args, code", [
    (("x.png", 99), "QUORVANE_ERR_INVALID_PARAMETER"),               # no such format: the SDK's answer
    (("x.jpg", 8), "QUORVANE_ERR_IM_NOT_SUPPORTED"),                  # JPEG12_C: not in this SDK
    (("x.unknown",), "QUORVANE_ERR_INVALID_PARAMETER"),               # no format from the extension
    (("noextension",), "QUORVANE_ERR_INVALID_PARAMETER"),
    (("",), "QUORVANE_ERR_INVALID_PARAMETER"),
    (("x.jpg", "JPEGOption", {"quality": 101}), "QUORVANE_ERR_INVALID_PARAMETER"),  # the record is the one read
    (("x.png", "PNGOption", {"compressionLevel": 10}), "QUORVANE_ERR_INVALID_PARAMETER"),
    (("x.tif", "TIFFOption", {"compression": 5}), "QUORVANE_ERR_IM_NOT_SUPPORTED"),  # CCITT: bilevel only
    (("x.tif", "TIFFOption", {"compression": 99}), "QUORVANE_ERR_INVALID_PARAMETER"),
    (("missing-folder/x.png",), "QUORVANE_ERR_IO"),
])
def test_sdk_refusals(pq, dev, tmp_path, args, code):
    name, *rest = args
    if rest and isinstance(rest[0], str):
        rest = [record(pq, rest[0], **rest[1])]
    with pytest.raises(pq.QuorvaneException):
        pq._SWIG_ImgPtr_Save(image(pq, RGB, "RGB8"), str(tmp_path / name) if name else "", *rest)
    assert pq.QuorvaneException.errorcode == getattr(pq, code)
    with pytest.raises(pq.QuorvaneException):
        pq._SWIG_ImgPtr_Save(pq.Image_Create(), str(tmp_path / "empty.png"))  # an image without data
    assert pq.QuorvaneException.errorcode == pq.QUORVANE_ERR_NO_DATA


@pytest.mark.parametrize("prefix, cls", [("IImage_", "IImage"), ("Image_", "Image"), ("_SWIG_ImgPtr_", "IImage")])
def test_file_names_that_name_nothing_or_something_else(pq, dev, tmp_path, prefix, cls):
    save = saver(pq, prefix, image(pq, GREY, "Mono8"))
    name = prefix + "Save"
    for args in ((None,), (None, pq.PGM), (None, record(pq, "PGMOption"))):
        with pytest.raises(ValueError) as err:
            save(*args)
        assert str(err.value) == f"invalid null reference in method '{name}', argument 2 of type 'char const *'"
    short = tmp_path / "a.pgm"
    for args in ((str(short) + "\0.png",), (str(short) + "\0", pq.PGM)):
        with pytest.raises(ValueError) as err:
            save(*args)
        assert str(err.value) == f"embedded null character in method '{name}', argument 2 of type 'char const *'"
    assert os.listdir(tmp_path) == []                                   # nothing was written, not even a.pgm


@pytest.mark.parametrize("prefix, cls", [("IImage_", "IImage"), ("Image_", "Image"), ("_SWIG_ImgPtr_", "IImage")])
def test_overload_errors(pq, dev, prefix, cls):
    p = image(pq, GREY, "Mono8")
    save = saver(pq, prefix, p)
    name = prefix + "Save"
    text = (f"Wrong number or type of arguments for overloaded function '{name}'.\n  Possible C/C++ prototypes are:\n"
            + PROTOS.format(c=cls))
    for args in ((), ("a.png", pq.PNG, pq.PNG), (b"a.png",), (b"a.png", pq.PNG), ("a.png", 2**31), ("a.png", 6.0),
                 ("a.png", "png"), ("a.png", pq.new_AVIOption()), (5,)):
        with pytest.raises(NotImplementedError) as err:
            save(*args)
        assert str(err.value) == text
    # None as the third argument takes the PNG form (tried first) and is refused there.
    with pytest.raises(ValueError) as err:
        save("a.png", None)
    assert str(err.value) == f"invalid null reference in method '{name}', argument 3 of type 'Quorvane::PNGOption &'"


def test_self_conversions(pq, dev):
    p = image(pq, GREY, "Mono8")
    with pytest.raises(NotImplementedError):
        pq.Image_Save(pq._SWIG_ImgPtr___deref__(p), "a.png")                # the interface is not the class
    with pytest.raises(NotImplementedError):
        pq._SWIG_ImgPtr_Save(pq._SWIG_ImgPtr___deref__(p), "a.png")          # an image is not a pointer
    with pytest.raises(ValueError, match="^invalid null reference in method 'IImage_Save', argument 1"):
        pq.IImage_Save(None, "a.png")
    with pytest.raises(pq.QuorvaneException):
        pq._SWIG_ImgPtr_Save(pq.new__SWIG_ImgPtr(), "a.png")                 # an empty pointer


def test_docstrings(pq):
    head = "".join(f"Save(pFilename, pOption)\n\nParameters\n----------\npFilename: char const *\n"
                   f"pOption: Quorvane::{r} &\n\n" for r in RECORDS[:-1])
    head = ("\nSave(pFilename, format)\n\nParameters\n----------\npFilename: char const *\n"
            "format: enum Quorvane::ImageFileFormat\n\nSave(pFilename)\n\nParameters\n----------\n"
            "pFilename: char const *\n\n" + head)
    for name, self_t in (("IImage_Save", "Quorvane::IImage *"), ("_SWIG_ImgPtr_Save", "Quorvane::BasePtr< IImage > *")):
        assert getattr(pq, name).__doc__ == head + (
            f"{name}(self, pFilename, pOption)\n\nParameters\n----------\nself: {self_t}\n"
            "pFilename: char const *\npOption: Quorvane::BMPOption &\n\n")
    assert pq.Image_Save.__doc__.startswith(head + "Image_Save(self, pFilename, pOption)\n\nParameters\n"
                                                   "----------\nself: Quorvane::Image *\n")
    assert "Quorvane::Image::Save" in pq.Image_Save.__doc__
