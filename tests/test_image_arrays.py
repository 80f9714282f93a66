"""Image bytes as NumPy arrays (GetNDArray, GetData) and images made from
NumPy arrays (Image_Create, ResetImage): shapes, element types, strides and
flags per pixel format, round trips, the checks that keep a copy inside the
image and an image's pixels inside the array, and memory that stays flat."""
import gc
import sys

import numpy as np
import pytest

from helpers import ADDRESS_SANITIZER, as_image, live, rss_kib


# The 68 pixel formats whose pixels the shaped copy lays out.
SHAPED = """Mono8 Mono16 RGB8Packed BayerGR8 BayerRG8 BayerGB8 BayerBG8 BayerGR16 BayerRG16 BayerGB16 BayerBG16
    YUV444Packed YCbCr8 BGR8 BGRa8 Mono8s Mono10 Mono12 Mono14 BayerBG10 BayerBG12 BayerGB10 BayerGB12 BayerGR10
    BayerGR12 BayerRG10 BayerRG12 RGBa8 RGBa10 RGBa12 RGBa14 RGBa16 RGB8 RGB10 RGB12 RGB14 RGB16 BGRa10 BGRa12
    BGRa14 BGRa16 BGR10 BGR12 BGR14 BGR16 R8 R10 R12 R16 G8 G10 G12 G16 B8 B10 B12 B16 YCbCr8_CbYCr YCbCr10_CbYCr
    YCbCr12_CbYCr YCbCr601_8_CbYCr YCbCr601_10_CbYCr YCbCr709_8_CbYCr YCbCr709_10_CbYCr YCbCr709_12_CbYCr YUV8_UYV
    Raw16 Raw8""".split()
NOT_SUPPORTED = "The current pixel format is not supported. Please convert the image to a supported format."

# Element type of a pixel component by the image's integer type: the shaped copy's
# and the flat copy's (the flat copy reads packed and signed 16-bit formats as bytes).
SHAPED_DTYPE = {0: np.uint8, 1: np.int8, 2: np.uint16, 5: np.uint16, 8: np.uint16, 9: np.uint16}
FLAT_DTYPE = {**SHAPED_DTYPE, 11: np.float32}

W, H = 8, 6


def fmt(pq, name):
    return getattr(pq, "PixelFormat_" + name)


def sdk_error(pq):
    cls = pq.QuorvaneException
    return cls.errorcode, cls.message


def image_size(pq, width, height, pf):
    probe = pq.Image_Create()
    pq._SWIG_ImgPtr_ResetImage(probe, width, height, 0, 0, pf)
    return pq._SWIG_ImgPtr_GetImageSize(probe)


def raw_image(pq, pf, width=W, height=H, seed=7):
    """An image of random bytes, and those bytes."""
    raw = np.random.default_rng(seed + pf).integers(0, 256, image_size(pq, width, height, pf), dtype=np.uint8)
    return pq.Image_Create(width, height, 0, 0, pf, raw), raw


def all_formats(pq):
    return [v for k, v in vars(pq).items() if k.startswith("PixelFormat_") and v != pq.UNKNOWN_PIXELFORMAT]


# ---------------------------------------------------------------------------
# The shaped copy

@pytest.mark.parametrize("name", SHAPED)
def test_shaped_copy_of_each_format(pq, dev, name):
    image, raw = raw_image(pq, fmt(pq, name))
    channels = pq._SWIG_ImgPtr_GetNumChannels(image)
    stride = pq._SWIG_ImgPtr_GetStride(image)
    dtype = SHAPED_DTYPE[pq._SWIG_ImgPtr_GetPixelFormatIntType(image)]
    item = np.dtype(dtype).itemsize
    for arr in (pq._SWIG_ImgPtr_GetNDArray(image), pq.IImage_GetNDArray(pq._SWIG_ImgPtr___deref__(image))):
        assert type(arr) is np.ndarray and arr.dtype == dtype and arr.base is None
        if channels > 1:
            assert arr.shape == (H, W, channels) and arr.strides == (stride, channels * item, item)
        else:
            assert arr.shape == (H, W) and arr.strides == (stride, item)
        assert arr.flags.owndata and not arr.flags.writeable and arr.flags.c_contiguous
        assert np.array_equal(arr, np.frombuffer(raw.tobytes(), dtype).reshape(arr.shape))


def test_all_other_formats_are_refused_by_the_shaped_copy_and_read_by_the_flat_one(pq, dev):
    others = [pf for pf in all_formats(pq) if pf not in {fmt(pq, n) for n in SHAPED}]
    assert len(others) == 251 - 68
    for pf in others:
        image, raw = raw_image(pq, pf)
        with pytest.raises(pq.QuorvaneException, match=f"^Quorvane: {NOT_SUPPORTED}"):
            pq._SWIG_ImgPtr_GetNDArray(image)
        assert sdk_error(pq) == (pq.QUORVANE_ERR_NOT_IMPLEMENTED, NOT_SUPPORTED)
        assert "Quorvane_IImage_GetNDArray" in pq.QuorvaneException.fullmessage
        flat = pq._SWIG_ImgPtr_GetData(image)
        dtype = FLAT_DTYPE.get(pq._SWIG_ImgPtr_GetPixelFormatIntType(image), np.uint8)
        assert flat.dtype == dtype and flat.shape == (raw.size // np.dtype(dtype).itemsize,), pf
        assert flat.tobytes() == raw.tobytes()[:flat.nbytes]


@pytest.mark.parametrize("name, dtype, length", [
    ("Mono12Packed", np.uint8, W * H * 3 // 2),          # packed: bytes
    ("Mono10p", np.uint8, W * H * 10 // 8),
    ("Mono16s", np.uint8, W * H * 2),                    # signed 16-bit: bytes
    ("Mono32f", np.float32, W * H),
    ("Mono8s", np.int8, W * H),
    ("Mono12", np.uint16, W * H),
    ("RGB8", np.uint8, W * H * 3),
])
def test_flat_copy_element_types(pq, dev, name, dtype, length):
    image, raw = raw_image(pq, fmt(pq, name))
    for arr in (pq._SWIG_ImgPtr_GetData(image), pq.IImage_GetData(pq._SWIG_ImgPtr___deref__(image))):
        assert type(arr) is np.ndarray and arr.dtype == dtype and arr.shape == (length,)
        assert arr.strides == (np.dtype(dtype).itemsize,) and arr.base is None
        assert arr.flags.owndata and not arr.flags.writeable
        assert arr.tobytes() == raw.tobytes()


def test_camera_image(pq, dev, acquiring):
    p = pq._SWIG_CamPtr_GetNextImage(acquiring, 5000)
    w, h = pq._SWIG_ImgPtr_GetWidth(p), pq._SWIG_ImgPtr_GetHeight(p)
    arr = pq._SWIG_ImgPtr_GetNDArray(p)
    flat = pq._SWIG_ImgPtr_GetData(p)
    assert arr.shape == (h, w) and arr.dtype == np.uint8 and flat.shape == (w * h,)
    assert np.array_equal(arr.reshape(-1), flat)
    assert len(np.unique(arr)) > 16                      # the test pattern, not an empty buffer
    pq._SWIG_ImgPtr_Release(p)
    del p
    gc.collect()
    assert np.array_equal(arr.reshape(-1), flat)         # a private copy outlives the image


def test_copies_are_private(pq, dev):
    image, raw = raw_image(pq, pq.PixelFormat_Mono8)
    arr = pq._SWIG_ImgPtr_GetNDArray(image)
    with pytest.raises(ValueError):
        arr[0, 0] = 1                                    # read-only
    pq._SWIG_ImgPtr_ResetImage(image, W, H, 0, 0, pq.PixelFormat_Mono8, np.zeros((H, W), np.uint8))
    assert np.array_equal(arr.reshape(-1), raw)          # the image changed, the copy did not
    del image
    gc.collect()
    assert np.array_equal(arr.reshape(-1), raw)


def test_empty_image(pq, dev):
    empty = pq.Image_Create()
    with pytest.raises(pq.QuorvaneException):            # no pixel format yet
        pq._SWIG_ImgPtr_GetNDArray(empty)
    flat = pq._SWIG_ImgPtr_GetData(empty)
    assert flat.shape == (0,) and flat.dtype == np.uint8


@pytest.mark.parametrize("name, args", [
    ("IImage_GetData", (1, 2)), ("_SWIG_ImgPtr_GetData", (1, 2)), ("IImage_GetData", ()),
    ("IImage_GetData", (5,)), ("_SWIG_ImgPtr_GetData", ("x",)),
])
def test_flat_copy_overload_errors(pq, name, args):
    with pytest.raises(NotImplementedError) as err:
        getattr(pq, name)(*args)
    assert str(err.value) == (f"Wrong number or type of arguments for overloaded function '{name}'.\n"
                              "  Possible C/C++ prototypes are:\n"
                              "    Quorvane::IImage::GetData() const\n    Quorvane::IImage::GetData()\n")


def test_flat_copy_of_none(pq):
    # None passes the overload check as a null pointer, then is refused.
    with pytest.raises(ValueError, match=r"^invalid null reference in method '_SWIG_ImgPtr_GetData', argument 1 "
                                         r"of type 'Quorvane::BasePtr< IImage > \*'$"):
        pq._SWIG_ImgPtr_GetData(None)


def test_shaped_copy_argument_errors(pq, dev):
    image, _ = raw_image(pq, pq.PixelFormat_Mono8)
    with pytest.raises(TypeError, match=r"^in method 'IImage_GetNDArray', argument 1 of type 'Quorvane::IImage \*'$"):
        pq.IImage_GetNDArray(image)                      # a pointer is not an image
    with pytest.raises(TypeError, match=r"^in method '_SWIG_ImgPtr_GetNDArray', argument 1 of type "
                                        r"'Quorvane::BasePtr< IImage > \*'$"):
        pq._SWIG_ImgPtr_GetNDArray(pq._SWIG_ImgPtr___deref__(image))
    with pytest.raises(TypeError, match="^IImage_GetNDArray expected 1 argument, got 0$"):
        pq.IImage_GetNDArray()
    with pytest.raises(pq.QuorvaneException):
        pq._SWIG_ImgPtr_GetNDArray(pq.new__SWIG_ImgPtr())  # an empty pointer


# ---------------------------------------------------------------------------
# Copies never read past the image, whatever its SDK answers say (an image
# of the test module answers as told; its bytes past `size` read 0xEE).

FAKE_SHAPED, FAKE_FLAT, FAKE_16BIT = 1, 0, 2


@pytest.mark.parametrize("kind, h, w, ch, stride, size, buffer, data", [
    (FAKE_SHAPED, 4, 5, 1, 4, 20, 0, True),              # rows overlap: stride below a row
    (FAKE_SHAPED, 4, 5, 1, 8, 28, 0, True),              # the last row ends past the image
    (FAKE_SHAPED, 2, 4, 3, 12, 23, 0, True),             # three channels, one byte short
    (FAKE_SHAPED | FAKE_16BIT, 2, 4, 1, 8, 15, 0, True),  # 16-bit, one byte short
    (FAKE_SHAPED, 2, 2**62, 1, 2**62, 64, 0, True),      # sizes whose products wrap around
    (FAKE_SHAPED, 2**63, 1, 1, 1, 64, 0, True),          # beyond the signed 64-bit range
    (FAKE_SHAPED, 2, 2, 2**61, 2**63, 64, 0, True),
    (FAKE_SHAPED, 2, 4, 1, 4, 8, 0, False),              # no buffer
    (FAKE_FLAT, 0, 0, 1, 0, 8, 0, False),
    (FAKE_SHAPED, 2, 4, 1, 4, 8, 6, True),               # an image larger than its buffer
    (FAKE_FLAT, 2, 4, 1, 4, 8, 6, True),
    (FAKE_FLAT, 1, 1, 1, 1, 2**63, 0, True),
])
def test_inconsistent_geometry_is_refused(pq, tm, kind, h, w, ch, stride, size, buffer, data):
    with pytest.raises(pq.QuorvaneException):
        tm.fake_copy(kind, h, w, ch, stride, size, buffer, data)
    assert pq.QuorvaneException.errorcode == pq.QUORVANE_ERR_INVALID_BUFFER


def test_padded_rows_keep_their_stride(pq, tm):
    # 3 rows of 5 pixels, 8 bytes apart: the padding is in the copy, outside the elements.
    arr = tm.fake_copy(FAKE_SHAPED, 3, 5, 1, 8, 21, 0, True)
    assert arr.shape == (3, 5) and arr.strides == (8, 1)
    assert arr.tolist() == [[0, 1, 2, 3, 4], [8, 9, 10, 11, 12], [16, 17, 18, 19, 20]]
    arr = tm.fake_copy(FAKE_SHAPED | FAKE_16BIT, 2, 3, 1, 8, 14, 0, True)
    assert arr.strides == (8, 2) and arr.tolist() == [[0x100, 0x302, 0x504], [0x908, 0xB0A, 0xD0C]]
    assert tm.fake_copy(FAKE_FLAT, 0, 0, 1, 0, 5, 0, True).tolist() == [0, 1, 2, 3, 4]
    assert tm.fake_copy(FAKE_FLAT | FAKE_16BIT, 0, 0, 1, 0, 5, 0, True).tolist() == [0x100, 0x302]  # the odd byte dropped
    assert tm.fake_copy(FAKE_SHAPED, 0, 7, 1, 7, 0, 0, False).shape == (0, 7)  # nothing to read, nothing refused


def test_small_copies_repeatedly(pq, tm):
    for _ in range(2000):
        assert tm.fake_copy(FAKE_SHAPED, 3, 5, 1, 8, 21, 0, True).sum() == 150


# ---------------------------------------------------------------------------
# Images made from arrays

def own_dtype(pq, pf):
    probe = pq.Image_Create()
    pq._SWIG_ImgPtr_ResetImage(probe, 1, 1, 0, 0, pf)
    return SHAPED_DTYPE[pq._SWIG_ImgPtr_GetPixelFormatIntType(probe)]


@pytest.mark.parametrize("name", SHAPED)
def test_round_trip_array_image_array(pq, dev, name):
    pf = fmt(pq, name)
    dtype = own_dtype(pq, pf)
    probe, _ = raw_image(pq, pf)
    shape = pq._SWIG_ImgPtr_GetNDArray(probe).shape
    info = np.iinfo(dtype)
    values = np.random.default_rng(pf).integers(info.min, info.max, shape, dtype=dtype, endpoint=True)
    image = pq.Image_Create(W, H, 2, 4, pf, values)
    assert (pq._SWIG_ImgPtr_GetWidth(image), pq._SWIG_ImgPtr_GetHeight(image)) == (W, H)
    assert (pq._SWIG_ImgPtr_GetXOffset(image), pq._SWIG_ImgPtr_GetYOffset(image)) == (2, 4)
    assert pq._SWIG_ImgPtr_GetPixelFormat(image) == pf
    assert np.array_equal(pq._SWIG_ImgPtr_GetNDArray(image), values)
    # The same pixels as bytes make the same image.
    again = pq.Image_Create(W, H, 0, 0, pf, values.view(np.uint8).reshape(-1))
    assert np.array_equal(pq._SWIG_ImgPtr_GetNDArray(again), values)


def test_reset_image_takes_the_arrays_pixels(pq, dev):
    image = pq.Image_Create()
    values = np.arange(24, dtype=np.uint16).reshape(2, 4, 3) * 1000
    for reset in (pq._SWIG_ImgPtr_ResetImage,
                  lambda p, *a: pq.IImage_ResetImage(pq._SWIG_ImgPtr___deref__(p), *a)):
        assert reset(image, 4, 2, 1, 1, pq.PixelFormat_RGB16, values) is None
        assert np.array_equal(pq._SWIG_ImgPtr_GetNDArray(image), values)
        assert reset(image, 3, 5, 0, 0, pq.PixelFormat_Mono8) is None   # the five-value form
        assert pq._SWIG_ImgPtr_GetNDArray(image).shape == (5, 3)


def test_no_reference_to_the_array_is_kept(pq, dev):
    a = np.arange(W * H, dtype=np.uint8).reshape(H, W)
    before = sys.getrefcount(a)
    image = pq.Image_Create(W, H, 0, 0, pq.PixelFormat_Mono8, a)
    pq._SWIG_ImgPtr_ResetImage(image, W, H, 0, 0, pq.PixelFormat_Mono8, a)
    assert sys.getrefcount(a) == before
    a[:] = 0                                             # the image has its own copy
    assert pq._SWIG_ImgPtr_GetNDArray(image).reshape(-1).tolist() == list(range(W * H))


def test_array_subclasses_are_accepted(pq, dev):
    class Frame(np.ndarray):
        pass
    a = np.full((H, W), 9, np.uint8).view(Frame)
    assert pq._SWIG_ImgPtr_GetNDArray(pq.Image_Create(W, H, 0, 0, pq.PixelFormat_Mono8, a)).sum() == 9 * W * H


def check_refused(pq, call, message, wrapper, code=None):
    with pytest.raises(pq.QuorvaneException) as err:
        call()
    assert sdk_error(pq) == (code or pq.QUORVANE_ERR_INVALID_PARAMETER, message)
    assert str(err.value).startswith(f"Quorvane: {message}")
    assert wrapper in pq.QuorvaneException.fullmessage and "SWIG/Image" in pq.QuorvaneException.fullmessage


# (array, pixel format, message): arrays that do not fit an 8 x 6 image.
MONO8, MONO16 = "Mono8", "Mono16"
BAD_ARRAYS = [
    (b"\0" * 48, MONO8, "Last argument is not a NumPy array."),
    ([0] * 48, MONO8, "Last argument is not a NumPy array."),
    (None, MONO8, "Last argument is not a NumPy array."),
    (np.zeros((H, 2 * W), np.uint8)[:, ::2], MONO8, "The NumPy array is not C-contiguous."),
    (np.zeros((W, H), np.uint8).T, MONO8, "The NumPy array is not C-contiguous."),
    (np.zeros((H, W), np.float64), MONO8, "The NumPy array's element type does not fit the pixel format."),
    (np.zeros((H, W), np.uint16), MONO8, "The NumPy array's element type does not fit the pixel format."),
    (np.zeros((H, W), np.int8), MONO16, "The NumPy array's element type does not fit the pixel format."),
    (np.zeros((H, W), ">u2"), MONO16, "The NumPy array's element type does not fit the pixel format."),
    (np.zeros((H, W), object), MONO8, "The NumPy array's element type does not fit the pixel format."),
    (np.zeros(47, np.uint8), MONO8, "The NumPy array holds 47 bytes; the image needs 48."),
    (np.zeros((H, W), np.uint8), MONO16, "The NumPy array holds 48 bytes; the image needs 96."),
    (np.zeros((H - 1, W), np.uint16), MONO16, "The NumPy array holds 80 bytes; the image needs 96."),
    (np.zeros(0, np.uint8), MONO8, "The NumPy array holds 0 bytes; the image needs 48."),
]


@pytest.mark.parametrize("array, name, message", BAD_ARRAYS)
def test_arrays_that_do_not_fit_are_refused(pq, dev, array, name, message):
    pf = fmt(pq, name)
    check_refused(pq, lambda: pq.Image_Create(W, H, 0, 0, pf, array), message, "_wrap_Image_Create__SWIG_2")
    image, raw = raw_image(pq, pq.PixelFormat_RGB8, 3, 2)
    for fname, obj in (("IImage_ResetImage", pq._SWIG_ImgPtr___deref__(image)),
                       ("Image_ResetImage", None), ("_SWIG_ImgPtr_ResetImage", image)):
        if obj is None:
            continue                                     # the class's twin: see the test below
        check_refused(pq, lambda: getattr(pq, fname)(obj, W, H, 0, 0, pf, array), message,
                      f"_wrap_{fname}__SWIG_1")
        # A refused array leaves the image as it was.
        assert pq._SWIG_ImgPtr_GetPixelFormat(image) == pq.PixelFormat_RGB8
        assert pq._SWIG_ImgPtr_GetNDArray(image).tobytes() == raw.tobytes()


def test_image_class_reset_names_itself(pq, dev):
    image, _ = raw_image(pq, pq.PixelFormat_Mono8)
    cls = as_image(pq._SWIG_ImgPtr___deref__(image))
    check_refused(pq, lambda: pq.Image_ResetImage(cls, W, H, 0, 0, pq.PixelFormat_Mono8, "pixels"),
                  "Last argument is not a NumPy array.", "_wrap_Image_ResetImage__SWIG_1")
    pq.Image_ResetImage(cls, 2, 1, 0, 0, pq.PixelFormat_Mono8, np.array([3, 4], np.uint8))
    assert pq._SWIG_ImgPtr_GetNDArray(image).tolist() == [[3, 4]]


def test_larger_arrays_give_their_first_bytes(pq, dev):
    a = np.arange(100, dtype=np.uint8)
    assert pq._SWIG_ImgPtr_GetNDArray(pq.Image_Create(4, 2, 0, 0, pq.PixelFormat_Mono8, a)).tolist() == [
        [0, 1, 2, 3], [4, 5, 6, 7]]


def test_sdk_refusals_of_create(pq, dev):
    a = np.zeros(64, np.uint8)
    with pytest.raises(pq.QuorvaneException):
        pq.Image_Create(4, 2, 0, 0, 999, a)              # no such pixel format
    assert pq.QuorvaneException.errorcode == pq.QUORVANE_ERR_INVALID_PARAMETER


@pytest.mark.parametrize("args", [
    (-1, H, 0, 0, 0, np.zeros(1, np.uint8)), (W, H, 0, 0, 2**31, np.zeros(1, np.uint8)),
    (W, H, 0, 0, 1.0, np.zeros(1, np.uint8)), (1, 2), (1, 2, 3, 4, 5), ("x",), (W, H, 0, 0, 0, None, None),
])
def test_create_overload_errors(pq, args):
    with pytest.raises(NotImplementedError) as err:
        pq.Image_Create(*args)
    assert str(err.value) == (
        "Wrong number or type of arguments for overloaded function 'Image_Create'.\n"
        "  Possible C/C++ prototypes are:\n"
        "    Quorvane::Image::Create()\n    Quorvane::Image::Create(Quorvane::ImagePtr const)\n"
        "    Quorvane::Image::Create(size_t,size_t,size_t,size_t,Quorvane::PixelFormatEnums,void *)\n")


def test_create_empty_and_copied(pq, dev):
    empty = pq.Image_Create()
    assert type(empty).__name__ == "ImagePtr" and empty.this.own()
    assert pq._SWIG_ImgPtr_IsValid(empty) and pq._SWIG_ImgPtr_GetWidth(empty) == 0
    source, raw = raw_image(pq, pq.PixelFormat_BGR8)
    copy = pq.Image_Create(source)
    assert pq._SWIG_ImgPtr_GetID(copy) != pq._SWIG_ImgPtr_GetID(source)
    assert pq._SWIG_ImgPtr_GetNDArray(copy).tobytes() == raw.tobytes()
    with pytest.raises(ValueError, match=r"^invalid null reference in method 'Image_Create', argument 1 of type "
                                         r"'Quorvane::ImagePtr const'$"):
        pq.Image_Create(None)
    with pytest.raises(NotImplementedError):
        pq.Image_Create(pq.new__SWIG_ImgPtr(source))      # the template instance is no ImagePtr


def test_reset_image_overload_errors(pq, dev):
    image, _ = raw_image(pq, pq.PixelFormat_Mono8)
    for args in ((image, -1, 2, 0, 0, 0), (image, 1, 2, 0, 0), (image, 1, 2, 0, 0, 2**31), (5, 1, 2, 0, 0, 0)):
        with pytest.raises(NotImplementedError) as err:
            pq._SWIG_ImgPtr_ResetImage(*args)
        assert str(err.value).endswith(
            "    Quorvane::IImage::ResetImage(size_t,size_t,size_t,size_t,Quorvane::PixelFormatEnums)\n"
            "    Quorvane::IImage::ResetImage(size_t,size_t,size_t,size_t,Quorvane::PixelFormatEnums,void *)\n")
    with pytest.raises(NotImplementedError, match="Quorvane::Image::ResetImage"):
        pq.Image_ResetImage(None, 1, 2, 0, 0)
    with pytest.raises(ValueError, match="^invalid null reference in method 'IImage_ResetImage', argument 1"):
        pq.IImage_ResetImage(None, 1, 2, 0, 0, 0)


def test_memory_stays_flat_over_ten_thousand_creations_and_copies(pq, dev):
    a = np.random.default_rng(1).integers(0, 256, (64, 96, 3), dtype=np.uint8)
    refs = sys.getrefcount(a)

    def rounds(n):
        for _ in range(n):
            image = pq.Image_Create(96, 64, 0, 0, pq.PixelFormat_RGB8, a)
            pq._SWIG_ImgPtr_GetNDArray(image)
            pq._SWIG_ImgPtr_GetData(image)
            pq._SWIG_ImgPtr_ResetImage(image, 96, 64, 0, 0, pq.PixelFormat_RGB8, a)
    rounds(500)
    gc.collect()
    images, pointers, objects, before = live("Image"), live("ImagePtr"), len(gc.get_objects()), rss_kib()
    rounds(10000)
    gc.collect()
    assert (live("Image"), live("ImagePtr")) == (images, pointers)
    assert sys.getrefcount(a) == refs
    assert len(gc.get_objects()) <= objects + 10
    # 10,000 images of 18 KiB each: a leak of one of them per round would be
    # 180 MiB (the counts above check the same objects on every build).
    if not ADDRESS_SANITIZER:
        assert rss_kib() - before < 8 * 1024
