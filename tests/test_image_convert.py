"""Converting and deep-copying images through the image interface, the image
class and the image pointer: the forms and their defaults, each colour
processing algorithm on a Bayer image, results checked against NumPy's own
arithmetic, limited-range YCbCr at 10 and 12 bits, refusals and argument
errors, and the source pointer's share count."""
import ctypes
import gc
import os

import numpy as np
import pytest

from helpers import BUILD, as_image, check_docstring, doc_id, image_status_hook

ALGORITHMS = ["DEFAULT", "NO_COLOR_PROCESSING", "NEAREST_NEIGHBOR", "NEAREST_NEIGHBOR_AVG", "BILINEAR",
              "EDGE_SENSING", "HQ_LINEAR", "DIRECTIONAL_FILTER", "RIGOROUS", "WEIGHTED_DIRECTIONAL_FILTER"]
CONVERT_PROTOS = ["Convert(Quorvane::PixelFormatEnums,Quorvane::ColorProcessingAlgorithm) const",
                  "Convert(Quorvane::PixelFormatEnums) const",
                  "Convert(Quorvane::ImagePtr,Quorvane::PixelFormatEnums,Quorvane::ColorProcessingAlgorithm) const",
                  "Convert(Quorvane::ImagePtr,Quorvane::PixelFormatEnums) const"]


def make(pq, values, pf):
    values = np.ascontiguousarray(values)
    h, w = values.shape[:2]
    return pq.Image_Create(w, h, 0, 0, pf, values)


def pixels(pq, p):
    return pq._SWIG_ImgPtr_GetNDArray(p)


def live_pointers():
    # Garbage of earlier tests (a cycle holding an image pointer's proxy) is
    # collected first: a collection inside the measured call would otherwise
    # give its pointers back there.
    gc.collect()
    lib = ctypes.CDLL(os.path.join(BUILD, "lib", "libQuorvane.so.2"))
    lib.quorvane_sim_live_objects.restype = ctypes.c_int64
    lib.quorvane_sim_live_objects.argtypes = [ctypes.c_char_p]
    return lib.quorvane_sim_live_objects(b"ImagePtr")


@pytest.fixture
def default_cp(pq):
    before = pq.Image_GetDefaultColorProcessing()
    yield
    pq.Image_SetDefaultColorProcessing(before)


def mosaic_rg(rgb):
    """The BayerRG8 samples of an RGB image: R G / G B cells."""
    raw = rgb[:, :, 1].copy()
    raw[0::2, 0::2] = rgb[0::2, 0::2, 0]
    raw[1::2, 1::2] = rgb[1::2, 1::2, 2]
    return raw


def bilinear_rg(raw):
    """Bilinear demosaicing of BayerRG8, computed here: each missing colour is
    the mean (rounded half up) of its nearest samples; the image is mirrored
    about its edge pixels."""
    p = np.pad(raw.astype(np.int32), 1, mode="reflect")
    c, n, s, w, e = p[1:-1, 1:-1], p[:-2, 1:-1], p[2:, 1:-1], p[1:-1, :-2], p[1:-1, 2:]
    n4 = (n + s + w + e + 2) >> 2
    d4 = (p[:-2, :-2] + p[:-2, 2:] + p[2:, :-2] + p[2:, 2:] + 2) >> 2
    h2, v2 = (w + e + 1) >> 1, (n + s + 1) >> 1
    y, x = np.indices(raw.shape)
    red, blue = (y % 2 == 0) & (x % 2 == 0), (y % 2 == 1) & (x % 2 == 1)
    green_in_red_row = (y % 2 == 0) & (x % 2 == 1)
    r = np.where(red, c, np.where(blue, d4, np.where(green_in_red_row, h2, v2)))
    g = np.where(red | blue, n4, c)
    b = np.where(blue, c, np.where(red, d4, np.where(green_in_red_row, v2, h2)))
    return np.stack([r, g, b], axis=2).astype(np.uint8)


# ---------------------------------------------------------------------------
# The forms

@pytest.mark.parametrize("algorithm", ALGORITHMS)
def test_each_algorithm_demosaics_a_flat_bayer_image(pq, dev, default_cp, algorithm):
    colour = np.array([200, 90, 30], np.uint8)
    bayer = make(pq, mosaic_rg(np.broadcast_to(colour, (8, 12, 3))), pq.PixelFormat_BayerRG8)
    alg = getattr(pq, algorithm)
    out = pq._SWIG_ImgPtr_Convert(bayer, pq.PixelFormat_RGB8, alg)
    assert type(out).__name__ == "ImagePtr" and out.this.own()
    rgb = pixels(pq, out)
    if algorithm == "NO_COLOR_PROCESSING":               # the raw samples, as grey
        assert np.array_equal(rgb, np.repeat(mosaic_rg(np.broadcast_to(colour, (8, 12, 3)))[:, :, None], 3, 2))
    else:
        assert np.array_equal(rgb, np.broadcast_to(colour, (8, 12, 3)))
    used = pq.Image_GetDefaultColorProcessing() if algorithm == "DEFAULT" else alg
    assert pq._SWIG_ImgPtr_GetColorProcessing(out) == used


def test_bilinear_matches_numpy(pq, dev):
    raw = np.random.default_rng(3).integers(0, 256, (16, 22), dtype=np.uint8)
    out = pq._SWIG_ImgPtr_Convert(make(pq, raw, pq.PixelFormat_BayerRG8), pq.PixelFormat_RGB8, pq.BILINEAR)
    assert np.array_equal(pixels(pq, out), bilinear_rg(raw))


def test_grey_and_colour_conversions_match_numpy(pq, dev):
    rgb = np.random.default_rng(5).integers(0, 256, (6, 10, 3), dtype=np.uint8)
    image = make(pq, rgb, pq.PixelFormat_RGB8)
    r, g, b = (rgb[..., k].astype(np.int64) for k in range(3))
    luma = (299 * r + 587 * g + 114 * b + 500) // 1000
    assert np.array_equal(pixels(pq, pq._SWIG_ImgPtr_Convert(image, pq.PixelFormat_Mono8)), luma)
    assert np.array_equal(pixels(pq, pq._SWIG_ImgPtr_Convert(image, pq.PixelFormat_BGR8)), rgb[..., ::-1])
    bgra = pixels(pq, pq._SWIG_ImgPtr_Convert(image, pq.PixelFormat_BGRa8))
    assert np.array_equal(bgra[..., :3], rgb[..., ::-1]) and (bgra[..., 3] == 255).all()
    # 8 to 16 bits: the sample in the high byte.
    assert np.array_equal(pixels(pq, pq._SWIG_ImgPtr_Convert(image, pq.PixelFormat_RGB16)), rgb.astype(np.uint16) << 8)
    mono = make(pq, luma.astype(np.uint8), pq.PixelFormat_Mono8)
    assert np.array_equal(pixels(pq, pq._SWIG_ImgPtr_Convert(mono, pq.PixelFormat_RGB8)), np.repeat(luma[..., None], 3, 2))


# RGB white and black, and the primaries, as limited-range YCbCr codes (Y, Cb, Cr).
YCBCR_CASES = [
    ("RGB10", "YCbCr709_10_CbYCr", 1023, [(940, 512, 512), (64, 512, 512), (250, 409, 960), (127, 960, 471)]),
    ("RGB10", "YCbCr601_10_CbYCr", 1023, [(940, 512, 512), (64, 512, 512), (326, 361, 960), (164, 960, 439)]),
    ("RGB12", "YCbCr709_12_CbYCr", 4095, [(3760, 2048, 2048), (256, 2048, 2048), (1001, 1637, 3840),
                                          (509, 3840, 1884)]),
    ("RGB12", "YCbCr601_12_CbYCr", 4095, [(3760, 2048, 2048), (256, 2048, 2048), (1304, 1443, 3840),
                                          (655, 3840, 1757)]),
]


@pytest.mark.parametrize("rgb_name, ycbcr_name, top, codes", YCBCR_CASES)
def test_limited_range_ycbcr_at_10_and_12_bits(pq, dev, rgb_name, ycbcr_name, top, codes):
    rgb_pf, ycbcr_pf = getattr(pq, "PixelFormat_" + rgb_name), getattr(pq, "PixelFormat_" + ycbcr_name)
    colours = np.array([[[top] * 3, [0, 0, 0], [top, 0, 0], [0, 0, top]]], np.uint16)
    # Read as 16-bit samples (not every one of these formats has a shaped copy).
    got = pq._SWIG_ImgPtr_GetData(pq._SWIG_ImgPtr_Convert(make(pq, colours, rgb_pf), ycbcr_pf)).reshape(1, 4, 3)
    assert got[0].tolist() == [[cb, y, cr] for y, cb, cr in codes]         # stored Cb, Y, Cr
    back = pixels(pq, pq._SWIG_ImgPtr_Convert(make(pq, got, ycbcr_pf), rgb_pf))
    assert back[0, :2].tolist() == [[top] * 3, [0, 0, 0]]                 # white and black exactly
    assert np.abs(back.astype(int) - colours).max() <= 1


@pytest.mark.parametrize("prefix", ["IImage_", "Image_", "_SWIG_ImgPtr_"])
def test_forms_and_defaults(pq, dev, default_cp, prefix):
    pq.Image_SetDefaultColorProcessing(pq.BILINEAR)
    raw = np.random.default_rng(9).integers(0, 256, (8, 10), dtype=np.uint8)
    bayer = make(pq, raw, pq.PixelFormat_BayerRG8)
    selves = {"IImage_": pq._SWIG_ImgPtr___deref__(bayer), "Image_": as_image(pq._SWIG_ImgPtr___deref__(bayer)),
              "_SWIG_ImgPtr_": bayer}
    f = getattr(pq, prefix + "Convert")
    me = selves[prefix]
    want = bilinear_rg(raw)
    assert np.array_equal(pixels(pq, f(me, pq.PixelFormat_RGB8)), want)              # algorithm DEFAULT
    assert np.array_equal(pixels(pq, f(me, pq.PixelFormat_RGB8, pq.BILINEAR)), want)
    dest = pq.Image_Create()
    assert f(me, dest, pq.PixelFormat_RGB8) is None                                    # destination, DEFAULT
    assert np.array_equal(pixels(pq, dest), want)
    assert pq._SWIG_ImgPtr_GetColorProcessing(dest) == pq.BILINEAR
    assert f(me, dest, pq.PixelFormat_Mono8, pq.NEAREST_NEIGHBOR) is None
    assert pixels(pq, dest).shape == (8, 10)
    # The source's share count is what it was: every copy made for a call is gone.
    before = live_pointers()
    f(me, dest, pq.PixelFormat_RGB8)
    pq._SWIG_ImgPtr_DeepCopy(dest, bayer)
    assert live_pointers() == before


def test_convert_argument_errors(pq, dev):
    image = make(pq, np.zeros((2, 2), np.uint8), pq.PixelFormat_Mono8)
    iface = pq._SWIG_ImgPtr___deref__(image)
    for name, obj in (("IImage_Convert", iface), ("_SWIG_ImgPtr_Convert", image)):
        cls = "Quorvane::IImage::"
        for args in ((obj,), (obj, 1.5), (obj, 2**31, 0), (obj, 0, 2**31), (obj, "x", 0), (obj, 0, 0, 0, 0),
                     (obj, pq.new__SWIG_ImgPtr(image), 0), (5, 0)):
            with pytest.raises(NotImplementedError) as err:
                getattr(pq, name)(*args)
            assert str(err.value) == (f"Wrong number or type of arguments for overloaded function '{name}'.\n"
                                      "  Possible C/C++ prototypes are:\n" +
                                      "".join(f"    {cls}{p}\n" for p in CONVERT_PROTOS))
        for args in ((obj, None, 0), (obj, None, 0, 0)):
            with pytest.raises(ValueError, match=rf"^invalid null reference in method '{name}', argument 2 of type "
                                                 r"'Quorvane::ImagePtr'$"):
                getattr(pq, name)(*args)
    with pytest.raises(NotImplementedError, match=r"Quorvane::Image::Convert\(Quorvane::PixelFormatEnums\) const"):
        pq.Image_Convert(iface, 0)                       # the interface is not the class
    assert pq.IImage_Convert(as_image(iface), pq.PixelFormat_Mono16) is not None


@pytest.mark.parametrize("args, code", [
    ((999,), "QUORVANE_ERR_INVALID_PARAMETER"),                      # no such pixel format
    ((0, 99), "QUORVANE_ERR_INVALID_PARAMETER"),                     # no such algorithm
    ((0, 7), "QUORVANE_ERR_IM_NOT_SUPPORTED"),                       # IPP: not in this SDK
    ((42,), "QUORVANE_ERR_IM_NOT_SUPPORTED"),                        # to Mono8s: not supported
])
def test_sdk_refusals(pq, dev, args, code):
    bayer = make(pq, np.zeros((4, 4), np.uint8), pq.PixelFormat_BayerRG8)
    with pytest.raises(pq.QuorvaneException):
        pq._SWIG_ImgPtr_Convert(bayer, *args)
    assert pq.QuorvaneException.errorcode == getattr(pq, code)
    empty = pq.Image_Create()
    with pytest.raises(pq.QuorvaneException):
        pq._SWIG_ImgPtr_Convert(empty, pq.PixelFormat_Mono8)         # nothing to convert
    with pytest.raises(pq.QuorvaneException):
        pq._SWIG_ImgPtr_Convert(bayer, pq.new_ImagePtr(), pq.PixelFormat_Mono8)  # an empty destination


# ---------------------------------------------------------------------------
# Deep copies

@pytest.mark.parametrize("prefix", ["IImage_", "Image_", "_SWIG_ImgPtr_"])
def test_deep_copy(pq, dev, prefix):
    values = np.random.default_rng(11).integers(0, 65536, (5, 7, 3), dtype=np.uint16)
    source = make(pq, values, pq.PixelFormat_RGB16)
    dest = pq.Image_Create()
    me = {"IImage_": pq._SWIG_ImgPtr___deref__(dest), "Image_": as_image(pq._SWIG_ImgPtr___deref__(dest)),
          "_SWIG_ImgPtr_": dest}[prefix]
    before = live_pointers()
    assert getattr(pq, prefix + "DeepCopy")(me, source) is None
    assert live_pointers() == before
    assert np.array_equal(pixels(pq, dest), values)
    assert pq._SWIG_ImgPtr_GetPixelFormat(dest) == pq.PixelFormat_RGB16
    pq._SWIG_ImgPtr_ResetImage(source, 7, 5, 0, 0, pq.PixelFormat_RGB16, np.zeros_like(values))
    assert np.array_equal(pixels(pq, dest), values)                   # no shared buffer


def test_deep_copy_argument_errors(pq, dev):
    image = make(pq, np.zeros((2, 2), np.uint8), pq.PixelFormat_Mono8)
    for name, obj in (("IImage_DeepCopy", pq._SWIG_ImgPtr___deref__(image)), ("_SWIG_ImgPtr_DeepCopy", image)):
        text = f"in method '{name}', argument 2 of type 'Quorvane::ImagePtr const'"
        with pytest.raises(ValueError) as err:
            getattr(pq, name)(obj, None)
        assert str(err.value) == "invalid null reference " + text
        for bad in (5, pq.new__SWIG_ImgPtr(image), pq._SWIG_ImgPtr___deref__(image)):
            with pytest.raises(TypeError) as err:
                getattr(pq, name)(obj, bad)
            assert str(err.value) == text
        with pytest.raises(TypeError, match=f"^{name} expected 2 arguments, got 1$"):
            getattr(pq, name)(obj)
    with pytest.raises(pq.QuorvaneException):
        pq._SWIG_ImgPtr_DeepCopy(image, pq.new_ImagePtr())            # an empty source


# ---------------------------------------------------------------------------
# What copies and conversions of a camera frame keep

SAME, OWN, NEW = "the frame's", "the destination's own", "a new image's"
# One row per getter: its value after Image_Create(frame), after DeepCopy of the
# frame into another frame, after Convert(frame, Mono16) and after Convert of
# the frame into another frame. The frame: 640 x 480 Mono8 at (32, 16) with
# chunk data, half of whose payload arrived. SAME: the frame's value; OWN: the
# destination's, as it was; NEW: a new image's id, not pinned; a str names a
# constant.
KEPT = [
    ("GetWidth", 640, 640, 640, 640),
    ("GetHeight", 480, 480, 480, 480),
    ("GetXOffset", 32, 32, 32, 32),
    ("GetYOffset", 16, 16, 16, 16),
    ("GetXPadding", 0, 0, 0, 0),
    ("GetYPadding", 0, 0, 0, 0),
    ("GetPixelFormat", "PixelFormat_Mono8", "PixelFormat_Mono8", "PixelFormat_Mono16", "PixelFormat_Mono16"),
    ("GetTLPixelFormat", 0x01080001, 0x01080001, 0x01100007, 0x01100007),
    ("GetTLPixelFormatNamespace", *["QUORVANE_PIXELFORMAT_NAMESPACE_PFNC_32BIT"] * 4),
    ("GetImageSize", 307200, 307200, 614400, 614400),
    ("GetFrameID", SAME, SAME, SAME, SAME),
    ("GetTimeStamp", SAME, SAME, SAME, SAME),
    ("GetChunkLayoutId", SAME, SAME, SAME, SAME),         # with the chunk data it describes
    ("GetTLPayloadType", *["PAYLOAD_TYPE_IMAGE"] * 4),
    ("GetPayloadType", 0, 0, 0, 0),
    ("GetValidPayloadSize", 153600, 153600, 0, 0),         # a conversion's bytes were not received
    ("IsIncomplete", True, True, True, True),
    ("GetImageStatus", *["IMAGE_MISSING_PACKETS"] * 4),
    ("GetColorProcessing", *["NO_COLOR_PROCESSING"] * 4),
    ("HasCRC", True, True, True, True),
    ("CheckCRC", True, True, False, False),                # the CRC is the received bytes'
    ("GetID", NEW, OWN, NEW, OWN),
    ("IsInUse", False, True, False, True),
]
CHUNKS_KEPT = ["GetFrameID", "GetTimestamp", "GetWidth", "GetHeight", "GetCRC", "GetInferenceResult"]


@pytest.mark.timeout(120)
def test_what_copies_and_conversions_of_a_frame_keep(pq, chunky):
    serial = int(pq._SWIG_CamPtr_GetUniqueID(chunky).split("_")[1])
    assert image_status_hook()(serial, pq.IMAGE_MISSING_PACKETS, 1) == 0
    frame = None
    for _ in range(30):                                 # frames queued before the hook arrive whole
        p = pq._SWIG_CamPtr_GetNextImage(chunky, 5000)
        if pq._SWIG_ImgPtr_GetImageStatus(p) == pq.IMAGE_MISSING_PACKETS:
            frame = p
            break
        pq._SWIG_ImgPtr_Release(p)
    assert frame is not None, "no frame with missing packets within 30 frames"
    copied_into, converted_into = (pq._SWIG_CamPtr_GetNextImage(chunky, 5000) for _ in range(2))
    get = lambda p, name: getattr(pq, "_SWIG_ImgPtr_" + name)(p)  # noqa: E731
    chunk = lambda p, name: getattr(pq, "IChunkData_" + name)(pq._SWIG_ImgPtr_GetChunkData(p))  # noqa: E731
    # The destinations are frames that arrived whole: each differs from the frame.
    for dest in (copied_into, converted_into):
        assert [get(dest, n) for n in ("GetImageStatus", "GetValidPayloadSize", "IsInUse")] == [
            pq.IMAGE_NO_ERROR, 307200, True]
        assert get(dest, "GetFrameID") != get(frame, "GetFrameID") and get(frame, "GetChunkLayoutId") != 0
    before = {id(dest): {row[0]: get(dest, row[0]) for row in KEPT} for dest in (copied_into, converted_into)}
    frame_values = {row[0]: get(frame, row[0]) for row in KEPT}
    frame_chunks = {name: chunk(frame, name) for name in CHUNKS_KEPT}

    pq._SWIG_ImgPtr_DeepCopy(copied_into, frame)
    pq._SWIG_ImgPtr_Convert(frame, converted_into, pq.PixelFormat_Mono16)
    results = [(pq.Image_Create(frame), None), (copied_into, copied_into),
               (pq._SWIG_ImgPtr_Convert(frame, pq.PixelFormat_Mono16), None), (converted_into, converted_into)]
    for column, (image, dest) in enumerate(results, 1):
        for row in KEPT:
            name, want = row[0], row[column]
            if want == NEW:
                continue
            want = (frame_values[name] if want == SAME else before[id(dest)][name] if want == OWN
                    else getattr(pq, want) if isinstance(want, str) else want)
            assert (name, get(image, name)) == (name, want), f"column {column}"
        assert {name: chunk(image, name) for name in CHUNKS_KEPT} == frame_chunks, f"column {column}"
    for p in (frame, copied_into, converted_into):
        pq._SWIG_ImgPtr_Release(p)


# The blocks of the convert functions' overloads before their own.
HEAD = ("\nConvert(format, colorAlgorithm) -> ImagePtr\n\nParameters\n----------\n"
        "format: enum Quorvane::PixelFormatEnums\ncolorAlgorithm: enum Quorvane::ColorProcessingAlgorithm\n\n"
        "Convert(format) -> ImagePtr\n\nParameters\n----------\nformat: enum Quorvane::PixelFormatEnums\n\n"
        "Convert(destinationImage, format, colorAlgorithm)\n\nParameters\n----------\n"
        "destinationImage: Quorvane::ImagePtr\nformat: enum Quorvane::PixelFormatEnums\n"
        "colorAlgorithm: enum Quorvane::ColorProcessingAlgorithm\n\n")
DOCSTRINGS = [
    ("IImage_Convert", "==", HEAD + (
     "IImage_Convert(self, destinationImage, format)\n\nParameters\n----------\nself: Quorvane::IImage const *\n"
     "destinationImage: Quorvane::ImagePtr\nformat: enum Quorvane::PixelFormatEnums\n\n")),
    ("_SWIG_ImgPtr_Convert", "startswith", HEAD + "_SWIG_ImgPtr_Convert(self, destinationImage, format)"
     "\n\nParameters\n----------\n"
     "self: Quorvane::BasePtr< IImage > const *\n"),
    ("Image_Convert", "startswith", HEAD + "Image_Convert(self, destinationImage, format)"),
    ("Image_Convert", "in", "Quorvane::Image::Convert"),
    ("IImage_DeepCopy", "==", "\nIImage_DeepCopy(self, pSrcImage)\n\nParameters\n----------\n"
     "self: Quorvane::IImage *\npSrcImage: Quorvane::ImagePtr const\n\n"),
    ("Image_DeepCopy", "startswith", "\nImage_DeepCopy(self, pSrcImage)\n\nParameters\n----------\n"
     "self: Quorvane::Image *\npSrcImage: Quorvane::ImagePtr const\n\n"),
    ("Image_DeepCopy", "in", "Quorvane::Image::DeepCopy"),
    ("IImage_ResetImage", "==",
     "\nResetImage(width, height, offsetX, offsetY, pixelFormat)\n\nParameters\n----------\nwidth: size_t\n"
     "height: size_t\noffsetX: size_t\noffsetY: size_t\npixelFormat: enum Quorvane::PixelFormatEnums\n\n"
     "IImage_ResetImage(self, width, height, offsetX, offsetY, pixelFormat, pData)\n\nParameters\n----------\n"
     "self: Quorvane::IImage *\nwidth: size_t\nheight: size_t\noffsetX: size_t\noffsetY: size_t\n"
     "pixelFormat: enum Quorvane::PixelFormatEnums\npData: void *\n\n"),
    ("IImage_GetNDArray", "==", "\nIImage_GetNDArray(self) -> PyObject *\n\nParameters\n----------\n"
     "self: Quorvane::IImage *\n\n"),
    ("IImage_GetData", "==", "\nGetData()\nIImage_GetData(self) -> PyObject *\n\nParameters\n"
     "----------\nself: Quorvane::IImage *\n\n"),
    ("Image_Create", "endswith",
     "\n\nCreates a new Image object, either using a default constructor, copied from another ImagePtr, or using "
     "width, height,\noffset_x, offset_y, pixel format, and a NumPy array containing 8-bit unsigned ints "
     "representing the image data\n(replaces the void* pData argument).\n"),
    ("Image_Create", "startswith",
     "\nCreate() -> ImagePtr\nCreate(image) -> ImagePtr\n\nParameters\n----------\nimage: Quorvane::ImagePtr const"
     "\n\nImage_Create(width, height, offsetX, offsetY, pixelFormat, pData) -> ImagePtr\n"),
]


@pytest.mark.parametrize("case", DOCSTRINGS, ids=doc_id)
def test_docstrings(pq, case):
    check_docstring(pq, *case)


def test_the_class_has_no_array_or_statistics_functions(pq):
    for gone in ("Image_GetData", "Image_GetNDArray", "Image_CalculateStatistics"):
        assert not hasattr(pq, gone)
