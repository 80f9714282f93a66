"""Channel statistics: the module's ChannelStatistics record made from an image
and a channel, checked against NumPy's own figures on the same pixels; its
fields, its histogram array and the references it holds; the plain
CalculateStatistics operation; argument errors and docstrings."""
import gc
import sys

import numpy as np
import pytest

from helpers import ADDRESS_SANITIZER, as_image, check_docstring, doc_id, proxy_class, rss_kib

FIELDS = ["channel", "range_min", "range_max", "pixel_value_min", "pixel_value_max", "num_pixel_values",
          "pixel_value_mean"]


@pytest.fixture(scope="module")
def Stats(pq):
    return proxy_class(pq, "ChannelStatistics")


def record(pq, r):
    return {f: getattr(pq, f"ChannelStatistics_{f}_get")(r) for f in FIELDS}


def make(pq, values, pf):
    values = np.ascontiguousarray(values)
    return pq.Image_Create(values.shape[1], values.shape[0], 0, 0, pf, values)


def expected(values, channel, top):
    """What the statistics of these channel values are, by NumPy."""
    v = np.asarray(values).reshape(-1).astype(np.int64)
    hist = np.bincount(v, minlength=top + 1)
    return dict(channel=channel, range_min=0, range_max=top, pixel_value_min=int(v.min()),
                pixel_value_max=int(v.max()), num_pixel_values=top + 1,
                pixel_value_mean=float(np.float32(v.mean()))), hist


def hsl(rgb, top):
    """Hue in degrees, saturation and lightness in percent, each rounded to
    the nearest whole number (halves away from zero)."""
    x = rgb.reshape(-1, 3).astype(np.float64) / top
    r, g, b = x[:, 0], x[:, 1], x[:, 2]
    mx, mn = x.max(axis=1), x.min(axis=1)
    d = mx - mn
    light = (mx + mn) / 2
    with np.errstate(divide="ignore", invalid="ignore"):
        sat = np.where(d > 0, d / (1 - np.abs(2 * light - 1)), 0.0)
        hue = np.where(mx == r, 60 * np.fmod((g - b) / d, 6),
                       np.where(mx == g, 60 * ((b - r) / d + 2), 60 * ((r - g) / d + 4)))
    hue = np.where(d > 0, hue, 0.0)
    hue = np.where(hue < 0, hue + 360, hue)
    rnd = lambda a: np.floor(a + 0.5).astype(np.int64)  # noqa: E731
    return np.minimum(359, rnd(hue) % 360), np.minimum(100, rnd(sat * 100)), np.minimum(100, rnd(light * 100))


def check(pq, r, want, hist):
    assert record(pq, r) == want
    h = pq.ChannelStatistics_histogram_get(r)
    assert type(h) is np.ndarray and h.dtype == np.intc and h.shape == (want["num_pixel_values"],)
    assert h.flags.c_contiguous and h.flags.aligned and h.flags.writeable and h.flags.owndata and h.base is None
    assert np.array_equal(h, hist)


RNG = np.random.default_rng(21)
GREY_CASES = [
    ("Mono8", RNG.integers(0, 256, (9, 13), dtype=np.uint8), 255),
    ("Mono16", RNG.integers(0, 65536, (5, 7), dtype=np.uint16), 65535),
    ("Mono10", RNG.integers(0, 1024, (6, 6), dtype=np.uint16), 1023),
    ("Mono12", np.full((3, 4), 4095, np.uint16), 4095),
]


@pytest.mark.parametrize("name, values, top", GREY_CASES, ids=[c[0] for c in GREY_CASES])
def test_grey_statistics_match_numpy(pq, dev, Stats, name, values, top):
    image = make(pq, values, getattr(pq, "PixelFormat_" + name))
    want, hist = expected(values, pq.GREY, top)
    check(pq, pq._SWIG_ImgPtr_CalculateChannelStatistics(image, pq.GREY), want, hist)
    check(pq, pq.IImage_CalculateChannelStatistics(pq._SWIG_ImgPtr___deref__(image), pq.GREY), want, hist)
    made = pq.new_ChannelStatistics(pq._SWIG_ImgPtr___deref__(image), pq.GREY)
    assert type(made).__name__ == "SwigPyObject" and made.own()       # a constructor's bare holder
    check(pq, made, want, hist)


@pytest.mark.parametrize("pf_name, dtype, top", [("RGB8", np.uint8, 255), ("RGB16", np.uint16, 65535),
                                                 ("BGR8", np.uint8, 255)])
def test_colour_statistics_match_numpy(pq, dev, Stats, pf_name, dtype, top):
    rgb = np.random.default_rng(8).integers(0, top + 1, (7, 11, 3), dtype=dtype)
    stored = rgb[..., ::-1] if pf_name.startswith("BGR") else rgb
    image = make(pq, stored, getattr(pq, "PixelFormat_" + pf_name))
    r, g, b = (rgb[..., k].astype(np.int64) for k in range(3))
    luma = np.minimum(top, (299 * r + 587 * g + 114 * b + 500) // 1000)
    hue, sat, light = hsl(rgb, top)
    cases = [("GREY", luma, top), ("RED", r, top), ("GREEN", g, top), ("BLUE", b, top),
             ("HUE", hue, 359), ("SATURATION", sat, 100), ("LIGHTNESS", light, 100)]
    for name, values, vtop in cases:
        want, hist = expected(values, getattr(pq, name), vtop)
        check(pq, pq._SWIG_ImgPtr_CalculateChannelStatistics(image, getattr(pq, name)), want, hist)


def test_bayer_statistics_are_those_of_the_demosaiced_pixels(pq, dev, Stats):
    raw = np.random.default_rng(2).integers(0, 256, (8, 8), dtype=np.uint8)
    bayer = make(pq, raw, pq.PixelFormat_BayerRG8)
    rgb = pq._SWIG_ImgPtr_GetNDArray(pq._SWIG_ImgPtr_Convert(bayer, pq.PixelFormat_RGB8))
    want, hist = expected(rgb[..., 0], pq.RED, 255)
    check(pq, pq._SWIG_ImgPtr_CalculateChannelStatistics(bayer, pq.RED), want, hist)


def test_camera_image(pq, dev, Stats, acquiring):
    p = pq._SWIG_CamPtr_GetNextImage(acquiring, 5000)
    values = pq._SWIG_ImgPtr_GetNDArray(p)
    want, hist = expected(values, pq.GREY, 255)
    check(pq, pq._SWIG_ImgPtr_CalculateChannelStatistics(p, pq.GREY), want, hist)


def test_histogram_references(pq, dev, Stats):
    image = make(pq, np.arange(16, dtype=np.uint8).reshape(4, 4), pq.PixelFormat_Mono8)
    r = pq._SWIG_ImgPtr_CalculateChannelStatistics(image, pq.GREY)
    assert type(r).__name__ == "ChannelStatistics" and r.this.own()
    h = pq.ChannelStatistics_histogram_get(r)
    assert pq.ChannelStatistics_histogram_get(r) is h
    assert sys.getrefcount(h) == 3                      # the record, h and the call's argument
    h[3] = 99                                            # the same array, writeable
    assert pq.ChannelStatistics_histogram_get(r)[3] == 99
    for value in ([1, 2], None, "text"):
        assert pq.ChannelStatistics_histogram_set(r, value) is None
        assert pq.ChannelStatistics_histogram_get(r) is value
    assert sys.getrefcount(h) == 2                       # the record gave its reference back
    pq.ChannelStatistics_histogram_set(r, h)
    del h
    gc.collect()
    assert pq.ChannelStatistics_histogram_get(r)[3] == 99  # kept alive by the record
    h = pq.ChannelStatistics_histogram_get(r)
    del r
    gc.collect()
    assert sys.getrefcount(h) == 2 and h[3] == 99        # outlives the record


def test_fields_can_be_set(pq, dev, Stats):
    r = pq._SWIG_ImgPtr_CalculateChannelStatistics(make(pq, np.zeros((2, 2), np.uint8), pq.PixelFormat_Mono8),
                                                   pq.GREY)
    for f, value in (("channel", -2**31), ("range_min", 4294967295), ("range_max", 0), ("pixel_value_min", 7),
                     ("pixel_value_max", 8), ("num_pixel_values", 1)):
        assert getattr(pq, f"ChannelStatistics_{f}_set")(r, value) is None
        assert getattr(pq, f"ChannelStatistics_{f}_get")(r) == value
    pq.ChannelStatistics_pixel_value_mean_set(r, 3)
    assert pq.ChannelStatistics_pixel_value_mean_get(r) == 3.0
    pq.ChannelStatistics_pixel_value_mean_set(r, 0.1)
    assert pq.ChannelStatistics_pixel_value_mean_get(r) == 0.10000000149011612
    pq.ChannelStatistics_pixel_value_mean_set(r, float("inf"))
    assert pq.ChannelStatistics_pixel_value_mean_get(r) == float("inf")
    for f in FIELDS + ["histogram"]:
        assert getattr(pq, f"ChannelStatistics_{f}_set")(None, 1) is None     # None self: nothing is written
        with pytest.raises(ValueError, match=f"^invalid null reference in method 'ChannelStatistics_{f}_get', "
                                             r"argument 1 of type 'ChannelStatistics \*'$"):
            getattr(pq, f"ChannelStatistics_{f}_get")(None)
    assert pq.delete_ChannelStatistics(None) is None


@pytest.mark.parametrize("field, value, error, decl", [
    ("range_min", -1, OverflowError, "unsigned int"), ("range_min", 2**32, OverflowError, "unsigned int"),
    ("num_pixel_values", "1", TypeError, "unsigned int"), ("channel", 2**31, OverflowError, "int"),
    ("channel", 1.0, TypeError, "int"), ("pixel_value_mean", 1e39, OverflowError, "float"),
    ("pixel_value_mean", "1", TypeError, "float"),
])
def test_field_setter_errors(pq, dev, Stats, field, value, error, decl):
    r = pq._SWIG_ImgPtr_CalculateChannelStatistics(make(pq, np.zeros((2, 2), np.uint8), pq.PixelFormat_Mono8),
                                                   pq.GREY)
    before = record(pq, r)
    with pytest.raises(error) as err:
        getattr(pq, f"ChannelStatistics_{field}_set")(r, value)
    assert str(err.value) == f"in method 'ChannelStatistics_{field}_set', argument 2 of type '{decl}'"
    assert record(pq, r) == before


def test_channel_argument(pq, dev, Stats):
    image = make(pq, np.zeros((2, 2), np.uint8), pq.PixelFormat_Mono8)
    iface = pq._SWIG_ImgPtr___deref__(image)
    for name, obj, decl in (("IImage_CalculateChannelStatistics", iface, "Quorvane::StatisticsChannel"),
                            ("_SWIG_ImgPtr_CalculateChannelStatistics", image, "Quorvane::StatisticsChannel"),
                            ("new_ChannelStatistics", iface, "StatisticsChannel")):
        f = getattr(pq, name)
        for bad, error in ((2**31, OverflowError), ("0", TypeError), (None, TypeError)):
            with pytest.raises(error) as err:
                f(obj, bad)
            assert str(err.value) == f"in method '{name}', argument 2 of type '{decl}'"
        with pytest.raises(pq.QuorvaneException):
            f(obj, -1)                                   # reaches the SDK as 4294967295
        assert pq.QuorvaneException.errorcode == pq.QUORVANE_ERR_INVALID_PARAMETER
    with pytest.raises(pq.QuorvaneException):            # an empty image
        pq._SWIG_ImgPtr_CalculateChannelStatistics(pq.Image_Create(), pq.GREY)
    assert pq.QuorvaneException.errorcode == pq.QUORVANE_ERR_NO_DATA


def test_image_argument(pq, dev):
    image = make(pq, np.zeros((2, 2), np.uint8), pq.PixelFormat_Mono8)
    cases = [("IImage_CalculateChannelStatistics", image, "Quorvane::IImage *"),
             ("_SWIG_ImgPtr_CalculateChannelStatistics", pq._SWIG_ImgPtr___deref__(image),
              "Quorvane::BasePtr< IImage > *"),
             ("new_ChannelStatistics", image, "IImage *")]
    for name, bad, decl in cases:
        with pytest.raises(TypeError) as err:
            getattr(pq, name)(bad, "not even a channel")  # the image is converted first
        assert str(err.value) == f"in method '{name}', argument 1 of type '{decl}'"
        with pytest.raises(ValueError) as err:
            getattr(pq, name)(None, 0)
        assert str(err.value) == f"invalid null reference in method '{name}', argument 1 of type '{decl}'"
    # The image class converts to the interface.
    assert pq.new_ChannelStatistics(as_image(pq._SWIG_ImgPtr___deref__(image)), pq.GREY).own()


def test_plain_calculate_statistics(pq, dev):
    image = make(pq, np.zeros((2, 2), np.uint8), pq.PixelFormat_Mono8)
    for name, obj in (("IImage_CalculateStatistics", pq._SWIG_ImgPtr___deref__(image)),
                      ("_SWIG_ImgPtr_CalculateStatistics", image)):
        text = f"in method '{name}', argument 2 of type 'Quorvane::ImageStatistics &'"
        with pytest.raises(ValueError) as err:
            getattr(pq, name)(obj, None)
        assert str(err.value) == "invalid null reference " + text
        for bad in (0, "x", image):                      # the module makes no calculator object
            with pytest.raises(TypeError) as err:
                getattr(pq, name)(obj, bad)
            assert str(err.value) == text


def test_memory_stays_flat(pq, dev, Stats):
    image = make(pq, np.arange(64 * 64, dtype=np.uint16).reshape(64, 64), pq.PixelFormat_Mono16)

    def rounds(n):
        for _ in range(n):
            r = pq._SWIG_ImgPtr_CalculateChannelStatistics(image, pq.GREY)
            pq.ChannelStatistics_histogram_get(r)
    rounds(200)
    gc.collect()
    objects, before = len(gc.get_objects()), rss_kib()
    rounds(2000)
    gc.collect()
    assert len(gc.get_objects()) <= objects + 10
    # Each record's histogram is 256 KiB: a leak of one per round would be 500 MiB.
    # The AddressSanitizer build holds up to 256 MiB of freed memory in its quarantine.
    assert rss_kib() - before < (300 if ADDRESS_SANITIZER else 16) * 1024


DOCSTRINGS = [
    ("IImage_CalculateChannelStatistics", "==",
     "\nIImage_CalculateChannelStatistics(self, channel) -> ChannelStatistics\n\nParameters\n----------\n"
     "self: Quorvane::IImage *\nchannel: enum Quorvane::StatisticsChannel\n\n"),
    ("_SWIG_ImgPtr_CalculateChannelStatistics", "==",
     "\n_SWIG_ImgPtr_CalculateChannelStatistics(self, channel) -> ChannelStatistics\n\nParameters\n----------\n"
     "self: Quorvane::BasePtr< IImage > *\nchannel: enum Quorvane::StatisticsChannel\n\n"),
    ("new_ChannelStatistics", "==",
     "\nnew_ChannelStatistics(image, channel) -> ChannelStatistics\n\nParameters\n----------\n"
     "image: IImage *\nchannel: StatisticsChannel\n\n\nConstructor for the ChannelStatistics class.\n\n"
     "Parameters:\n-----------\nimage: ImagePtr to generate statistics for.\n"
     "channel: Channel to generate statistics on.\n"),
    ("IImage_CalculateStatistics", "==",
     "\nIImage_CalculateStatistics(self, pStatistics)\n\nParameters\n----------\nself: Quorvane::IImage *\n"
     "pStatistics: Quorvane::ImageStatistics &\n\n"),
    ("ChannelStatistics_range_min_get", "==",
     "\nChannelStatistics_range_min_get(self) -> unsigned int\n\nParameters\n----------\n"
     "self: ChannelStatistics *\n\n"),
    ("ChannelStatistics_range_min_set", "==",
     "\nChannelStatistics_range_min_set(self, range_min)\n\nParameters\n----------\n"
     "self: ChannelStatistics *\nrange_min: unsigned int\n\n"),
    ("ChannelStatistics_histogram_get", "startswith", "\nChannelStatistics_histogram_get(self) -> PyObject *\n"),
    ("delete_ChannelStatistics", "==",
     "\ndelete_ChannelStatistics(self)\n\nParameters\n----------\nself: ChannelStatistics *\n\n"),
]


@pytest.mark.parametrize("case", DOCSTRINGS, ids=doc_id)
def test_docstrings(pq, case):
    check_docstring(pq, *case)


def test_channel_constants(pq):
    assert (pq.GREY, pq.RED, pq.GREEN, pq.BLUE, pq.HUE, pq.SATURATION, pq.LIGHTNESS,
            pq.NUM_STATISTICS_CHANNELS) == tuple(range(8))
