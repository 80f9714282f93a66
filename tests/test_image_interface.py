"""The image interface and the image class: their accessors on real images
from a simulated camera, read on the interface (IImage_), on the class
(Image_) and through the image pointer (_SWIG_ImgPtr_); release, the
process-wide default colour processing, status texts and argument errors."""
import os
import subprocess
import sys

import pytest

from helpers import BUILD, as_image, check_docstring, doc_id, holder

IFACE_T = "Quorvane::IImage"
CLASS_T = "Quorvane::Image"
PTR_T = "Quorvane::BasePtr< IImage >"

# Default geometry of the simulated models (the camera's unique ID starts with the model).
MODELS = {"QV-1300M": (1280, 1024), "QV-500C": (2448, 2048), "QV-250M": (640, 480), "QV-890C": (4096, 2160)}

# The accessors every form has: (operation, Python type of the result, self declared const).
ACCESSORS = [
    ("GetColorProcessing", int, True), ("GetID", int, True), ("GetDataAbsoluteMax", float, True),
    ("GetDataAbsoluteMin", float, True), ("GetBufferSize", int, True), ("GetWidth", int, True),
    ("GetHeight", int, True), ("GetStride", int, True), ("GetBitsPerPixel", int, True),
    ("GetNumChannels", int, True), ("GetXOffset", int, True), ("GetYOffset", int, True),
    ("GetXPadding", int, True), ("GetYPadding", int, True), ("GetFrameID", int, True),
    ("GetPayloadType", int, True), ("GetTLPayloadType", int, True), ("GetTLPixelFormat", int, True),
    ("GetTLPixelFormatNamespace", int, True), ("GetPixelFormatName", str, True), ("GetPixelFormat", int, True),
    ("GetPixelFormatIntType", int, True), ("IsIncomplete", bool, True), ("GetValidPayloadSize", int, True),
    ("GetChunkLayoutId", int, True), ("GetTimeStamp", int, True), ("HasCRC", bool, True), ("CheckCRC", bool, True),
    ("GetImageSize", int, True), ("IsInUse", bool, False), ("GetImageStatus", int, True),
]
# Self-only operations whose result is an object or nothing.
OTHERS = [("GetPrivateData", True), ("GetChunkData", True), ("Release", False)]
FORMS = [("IImage_", IFACE_T), ("Image_", CLASS_T), ("_SWIG_ImgPtr_", PTR_T)]


@pytest.fixture
def image(pq, dev, acquiring):
    """(pointer, interface proxy, class proxy) of one image from the camera."""
    p = pq._SWIG_CamPtr_GetNextImage(acquiring, 5000)
    return p, pq._SWIG_ImgPtr___deref__(p), as_image(pq._SWIG_ImgPtr___deref__(p))


def selves(image):
    p, i, c = image
    return {"IImage_": i, "Image_": c, "_SWIG_ImgPtr_": p}


def read(pq, prefix, op, obj):
    return getattr(pq, prefix + op)(obj)


def outcome(pq, prefix, op, obj):
    """The result, or the SDK's error as (code, message)."""
    try:
        return read(pq, prefix, op, obj)
    except pq.QuorvaneException as e:
        return (type(e).errorcode, type(e).message)


# ---------------------------------------------------------------------------
# What the images say

def test_geometry_and_format_follow_the_camera(pq, acquiring, image):
    model = pq._SWIG_CamPtr_GetUniqueID(acquiring).split("_")[0]
    width, height = MODELS[model]
    for prefix, obj in selves(image).items():
        r = lambda op: read(pq, prefix, op, obj)  # noqa: E731
        assert (r("GetWidth"), r("GetHeight"), r("GetXOffset"), r("GetYOffset")) == (width, height, 0, 0)
        assert r("GetPixelFormat") == pq.PixelFormat_Mono8 and r("GetPixelFormatName") == "Mono8"
        assert (r("GetBitsPerPixel"), r("GetNumChannels")) == (8, 1)
        assert r("GetStride") == width + r("GetXPadding")
        assert r("GetImageSize") == width * height
        assert r("GetBufferSize") >= r("GetImageSize")
        assert r("GetValidPayloadSize") > 0                     # it came from a stream
        assert r("GetImageStatus") == pq.IMAGE_NO_ERROR and r("IsIncomplete") is False
        assert r("IsInUse") is True
        assert r("GetPrivateData") is None                      # a null private data pointer
        assert r("GetDataAbsoluteMin") <= r("GetDataAbsoluteMax")


def test_the_three_forms_agree(pq, image):
    objs = selves(image)
    for op, kind, _ in ACCESSORS:
        values = [outcome(pq, prefix, op, objs[prefix]) for prefix, _ in FORMS]
        if op == "CheckCRC":                                    # without chunk data the SDK refuses
            assert values[0][0] == pq.QUORVANE_ERR_NOT_AVAILABLE
        else:
            assert all(type(v) is kind for v in values), op
        assert values[0] == values[1] == values[2], op
    chunks = [holder(read(pq, prefix, "GetChunkData", objs[prefix])) for prefix, _ in FORMS]
    assert len({int(c) for c in chunks}) == 1                   # the same chunk data, borrowed
    assert all("'Quorvane::ChunkData *'" in repr(c) and not c.own() for c in chunks)


def test_frame_ids_and_time_stamps_rise(pq, dev, acquiring):
    images = [pq._SWIG_CamPtr_GetNextImage(acquiring, 5000) for _ in range(4)]
    frames = [pq._SWIG_ImgPtr_GetFrameID(p) for p in images]
    assert frames == sorted(frames) and len(set(frames)) == 4
    ids = [pq._SWIG_ImgPtr_GetID(p) for p in images]
    assert len(set(ids)) == 4
    stamps = [pq.IImage_GetTimeStamp(pq._SWIG_ImgPtr_get(p)) for p in images]
    assert stamps == sorted(stamps)


@pytest.mark.parametrize("prefix", [f for f, _ in FORMS])
def test_release_hands_the_image_back(pq, dev, acquiring, prefix):
    p = pq._SWIG_CamPtr_GetNextImage(acquiring, 5000)
    obj = selves((p, pq._SWIG_ImgPtr___deref__(p), as_image(pq._SWIG_ImgPtr___deref__(p))))[prefix]
    assert pq._SWIG_CamPtr_GetNumImagesInUse(acquiring) == 1
    assert getattr(pq, prefix + "Release")(obj) is None
    assert read(pq, prefix, "IsInUse", obj) is False
    assert pq._SWIG_CamPtr_GetNumImagesInUse(acquiring) == 0   # the pointer still exists
    assert getattr(pq, prefix + "Release")(obj) is None         # twice is harmless
    assert read(pq, prefix, "GetWidth", obj) > 0                # the image itself lives on


def test_is_compressed_only_on_the_class(pq, image):
    p, i, c = image
    assert pq.Image_IsCompressed(c) is False                     # Mono8
    assert not hasattr(pq, "IImage_IsCompressed") and not hasattr(pq, "_SWIG_ImgPtr_IsCompressed")
    with pytest.raises(TypeError, match=r"^in method 'Image_IsCompressed', argument 1 of type "
                                        r"'Quorvane::Image const \*'$"):
        pq.Image_IsCompressed(i)


# ---------------------------------------------------------------------------
# Class-wide operations

@pytest.fixture
def default_cp(pq):
    before = pq.Image_GetDefaultColorProcessing()
    yield
    pq.Image_SetDefaultColorProcessing(before)


def test_default_color_processing_is_one_process_wide_value(pq, dev, default_cp):
    empty = pq.new__SWIG_ImgPtr()
    getters = [lambda: pq.IImage_GetDefaultColorProcessing(), lambda: pq.Image_GetDefaultColorProcessing(),
               lambda: pq._SWIG_ImgPtr_GetDefaultColorProcessing(empty),   # an empty pointer will do
               lambda: pq._SWIG_ImgPtr_GetDefaultColorProcessing(None)]    # and so will None
    setters = [pq.IImage_SetDefaultColorProcessing, pq.Image_SetDefaultColorProcessing,
               lambda v: pq._SWIG_ImgPtr_SetDefaultColorProcessing(None, v),
               lambda v: pq._SWIG_ImgPtr_SetDefaultColorProcessing(empty, v)]
    for value, setter in zip((pq.HQ_LINEAR, pq.NEAREST_NEIGHBOR, pq.HQ_LINEAR, pq.NEAREST_NEIGHBOR), setters):
        assert setter(value) is None
        assert [g() for g in getters] == [value] * 4


@pytest.mark.parametrize("name, position, args", [
    ("Image_SetDefaultColorProcessing", 1, ()),
    ("IImage_SetDefaultColorProcessing", 1, ()),
    ("_SWIG_ImgPtr_SetDefaultColorProcessing", 2, (None,)),
])
def test_default_color_processing_argument(pq, default_cp, name, position, args):
    f = getattr(pq, name)
    text = f"^in method '{name}', argument {position} of type 'Quorvane::ColorProcessingAlgorithm'$"
    for bad, error in ((2 ** 31, OverflowError), (-2 ** 31 - 1, OverflowError), ("4", TypeError),
                       (4.0, TypeError), (None, TypeError)):
        with pytest.raises(error, match=text):
            f(*args, bad)
    with pytest.raises(pq.QuorvaneException):                   # no check here: the SDK sees 99 and refuses it
        f(*args, 99)


def test_class_wide_argument_counts(pq):
    for name, given in (("IImage_GetDefaultColorProcessing", 1), ("Image_GetDefaultColorProcessing", 1)):
        with pytest.raises(TypeError, match=f"^{name} expected 0 arguments, got {given}$"):
            getattr(pq, name)(0)
    with pytest.raises(TypeError, match="^_SWIG_ImgPtr_GetDefaultColorProcessing expected 1 argument, got 0$"):
        pq._SWIG_ImgPtr_GetDefaultColorProcessing()
    with pytest.raises(TypeError, match="^Image_SetDefaultColorProcessing expected 1 argument, got 0$"):
        pq.Image_SetDefaultColorProcessing()


def test_image_status_description(pq):
    assert pq.Image_GetImageStatusDescription(pq.IMAGE_NO_ERROR).startswith("Image is returned")
    assert pq.Image_GetImageStatusDescription(pq.IMAGE_UNKNOWN_ERROR) == "Image has an unknown error."
    texts = {pq.Image_GetImageStatusDescription(s) for s in range(-1, 13)}
    assert len(texts) == 14 and all(type(t) is str for t in texts)
    text = "^in method 'Image_GetImageStatusDescription', argument 1 of type 'Quorvane::ImageStatus'$"
    with pytest.raises(OverflowError, match=text):
        pq.Image_GetImageStatusDescription(2 ** 31)
    with pytest.raises(TypeError, match=text):
        pq.Image_GetImageStatusDescription("0")
    assert not hasattr(pq, "IImage_GetImageStatusDescription")


# ---------------------------------------------------------------------------
# Argument errors of self

@pytest.mark.parametrize("prefix, cls", FORMS)
def test_none_self_is_a_null_reference(pq, prefix, cls):
    for op, _, const in ACCESSORS + [(o, None, c) for o, c in OTHERS]:
        declared = f"{cls} const *" if const else f"{cls} *"
        with pytest.raises(ValueError, match=rf"^invalid null reference in method '{prefix}{op}', argument 1 of "
                                             rf"type '{declared.replace('*', '[*]')}'$"):
            getattr(pq, prefix + op)(None)


def test_wrong_self_types(pq, image):
    p, i, c = image
    cases = [
        ("IImage_GetWidth", c, None),                             # the class converts to the interface
        ("Image_GetWidth", i, f"'{CLASS_T} const *'"),           # the interface does not convert to the class
        ("_SWIG_ImgPtr_GetWidth", i, f"'{PTR_T} const *'"),      # an image is not a pointer
        ("_SWIG_ImgPtr_GetWidth", c, f"'{PTR_T} const *'"),
        ("IImage_GetWidth", p, f"'{IFACE_T} const *'"),          # nor a pointer an image
        ("IImage_IsInUse", p, f"'{IFACE_T} *'"),
        ("Image_Release", 5, f"'{CLASS_T} *'"),
        ("_SWIG_ImgPtr_GetFrameID", b"x", f"'{PTR_T} const *'"),
    ]
    for name, obj, declared in cases:
        if declared is None:
            assert getattr(pq, name)(obj) > 0
            continue
        with pytest.raises(TypeError) as err:
            getattr(pq, name)(obj)
        assert str(err.value) == f"in method '{name}', argument 1 of type {declared}"


def test_self_only_argument_counts(pq, image):
    p, i, c = image
    for name, obj in (("IImage_GetWidth", i), ("Image_GetFrameID", c), ("_SWIG_ImgPtr_Release", p)):
        with pytest.raises(TypeError, match=f"^{name} expected 1 argument, got 2$"):
            getattr(pq, name)(obj, 0)


def test_empty_pointer_refuses_forwarded_operations(pq, dev):
    empty = pq.new__SWIG_ImgPtr()
    for op, _, _ in ACCESSORS:
        with pytest.raises(pq.QuorvaneException):
            getattr(pq, "_SWIG_ImgPtr_" + op)(empty)
    with pytest.raises(pq.QuorvaneException):
        pq._SWIG_ImgPtr_Release(empty)


# ---------------------------------------------------------------------------
# The method table

DOCSTRINGS = [
    ("IImage_GetWidth", "==",
     f"\nIImage_GetWidth(self) -> size_t\n\nParameters\n----------\nself: {IFACE_T} const *\n\n"),
    ("_SWIG_ImgPtr_GetImageStatus", "==",
     "\n_SWIG_ImgPtr_GetImageStatus(self) -> Quorvane::ImageStatus\n\nParameters\n----------\n"
     f"self: {PTR_T} const *\n\n"),
    ("Image_GetWidth", "startswith",
     f"\nImage_GetWidth(self) -> size_t\n\nParameters\n----------\nself: {CLASS_T} const *\n\n"),
    ("Image_GetWidth", "in", "Quorvane::Image::GetWidth() const"),
    ("IImage_IsInUse", "endswith", f"self: {IFACE_T} *\n\n"),
    ("IImage_SetDefaultColorProcessing", "==",
     "\nIImage_SetDefaultColorProcessing(defaultMethod)\n\nParameters\n----------\n"
     "defaultMethod: Quorvane::ColorProcessingAlgorithm\n\n"),
    ("Image_SetDefaultColorProcessing", "startswith",
     "\nImage_SetDefaultColorProcessing(colorAlgorithm)\n\nParameters\n----------\n"
     "colorAlgorithm: Quorvane::ColorProcessingAlgorithm\n\n"),
    ("Image_GetImageStatusDescription", "startswith", "\nImage_GetImageStatusDescription(status) -> char const *\n"),
    ("IImage_GetPrivateData", "startswith", "\nIImage_GetPrivateData(self) -> void *\n"),
    ("IImage_GetChunkData", "startswith", "\nIImage_GetChunkData(self) -> ChunkData\n"),
    ("IImage_GetPixelFormatName", "startswith", "\nIImage_GetPixelFormatName(self) -> gcstring\n"),
    ("delete_IImage", "startswith", f"\ndelete_IImage(self)\n\nParameters\n----------\nself: {IFACE_T} *\n"),
    *[(name, "==", f"{name}() -> Quorvane::ColorProcessingAlgorithm")
      for name in ("IImage_GetDefaultColorProcessing", "Image_GetDefaultColorProcessing")],
    ("IImage_swigregister", "none", None),
    ("Image_swigregister", "none", None),
]


@pytest.mark.parametrize("case", DOCSTRINGS, ids=doc_id)
def test_docstrings(pq, case):
    check_docstring(pq, *case)


# Registration changes the whole process: done in a child interpreter.
REGISTRATION = """
import gc, sys
sys.path.insert(0, sys.argv[1])
sys.path.insert(0, sys.argv[2])
import _PyQuor as pq
from helpers import DeviceClasses, proxy_class
DeviceClasses(pq)
IImage = proxy_class(pq, "IImage", register=False)
assert pq.IImage_swigregister(IImage) is None
assert IImage.__swig_destroy__ is pq.delete_IImage
cam = pq.ICameraList___getitem__(pq._SWIG_SysPtr_GetCameras(pq.System_GetInstance()), 0)
pq._SWIG_CamPtr_Init(cam)
pq._SWIG_CamPtr_BeginAcquisition(cam)
p = pq._SWIG_CamPtr_GetNextImage(cam, 5000)
image = pq._SWIG_ImgPtr___deref__(p)
print("deref:", type(image).__name__, image.this.own(), pq.IImage_GetWidth(image) == pq._SWIG_ImgPtr_GetWidth(p))
del image                                                # borrowed: its death frees nothing
gc.collect()
print("after:", pq._SWIG_ImgPtr_GetWidth(p) > 0, pq._SWIG_CamPtr_GetNumImagesInUse(cam))
del p
gc.collect()
pq._SWIG_CamPtr_EndAcquisition(cam)
pq._SWIG_CamPtr_DeInit(cam)
"""


def test_registration_makes_borrowed_interface_proxies():
    here = os.path.dirname(os.path.abspath(__file__))
    out = subprocess.run([sys.executable, "-c", REGISTRATION, BUILD, here], capture_output=True, text=True,
                         timeout=120, env=dict(os.environ, PYQUOR_BUILD=BUILD))
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == ["deref: IImage False True", "after: True 1"]


def test_delete_of_none_does_nothing(pq):
    assert pq.delete_IImage(None) is None and pq.delete_Image(None) is None
