"""The image pointer's own functions: making, copying, deleting, testing,
comparing and dereferencing `_SWIG_ImgPtr` and `ImagePtr` objects, and how
their registration decides the class of image results."""
import gc
import os
import subprocess
import sys

import pytest

from helpers import BUILD, check_docstring, doc_id, holder, overload_text

INST_T = "Quorvane::BasePtr< IImage >"
OTHER_T = "Quorvane::BasePtr< Quorvane::IImage > const &"


def in_use(pq, cam):
    gc.collect()
    return pq._SWIG_CamPtr_GetNumImagesInUse(cam)


def test_copies_share_the_image(pq, dev, acquiring):
    image = pq._SWIG_CamPtr_GetNextImage(acquiring, 2000)
    assert type(image).__name__ == "ImagePtr" and image.this.own()
    first = int(holder(pq._SWIG_ImgPtr_get(image)))
    copy = pq.new__SWIG_ImgPtr(image)                          # an ImagePtr is accepted as the source
    assert type(copy).__name__ == "SwigPyObject" and copy.own()
    assert "'Quorvane::BasePtr< Quorvane::IImage > *'" in repr(copy)
    assert in_use(pq, acquiring) == 1
    pq.delete_ImagePtr(image)                                  # the copy keeps the image
    assert not image.this.own()
    assert pq._SWIG_ImgPtr_IsValid(copy) and pq._SWIG_ImgPtr___nonzero__(copy)
    image_obj = holder(pq._SWIG_ImgPtr___deref__(copy))
    assert "'Quorvane::IImage *'" in repr(image_obj) and not image_obj.own()   # the interface, borrowed
    assert int(image_obj) == int(holder(pq._SWIG_ImgPtr_get(copy))) == first
    assert in_use(pq, acquiring) == 1
    pq.delete__SWIG_ImgPtr(copy)                               # the last share goes: the SDK takes it back
    assert in_use(pq, acquiring) == 0
    with pytest.raises(ValueError, match=r"^invalid null reference in method '_SWIG_ImgPtr_IsValid', argument 1"):
        pq._SWIG_ImgPtr_IsValid(copy)                          # the deleted holder no longer points anywhere


def test_deleting_through_the_instance_runs_the_derived_destructor(pq, dev, acquiring):
    images = [pq._SWIG_CamPtr_GetNextImage(acquiring, 2000) for _ in range(2)]
    assert in_use(pq, acquiring) == 2
    assert pq.delete__SWIG_ImgPtr(images[0]) is None
    assert in_use(pq, acquiring) == 1
    assert pq.delete__SWIG_ImgPtr(None) is None and pq.delete_ImagePtr(None) is None
    inst = pq.new__SWIG_ImgPtr(images[1])
    with pytest.raises(TypeError, match=r"^in method 'delete_ImagePtr', argument 1 of type 'Quorvane::ImagePtr \*'$"):
        pq.delete_ImagePtr(inst)                               # an instance is no ImagePtr
    pq.delete__SWIG_ImgPtr(inst)
    del images
    assert in_use(pq, acquiring) == 0


def test_comparisons(pq, dev, acquiring):
    image = pq._SWIG_CamPtr_GetNextImage(acquiring, 2000)
    copy, empty = pq.new__SWIG_ImgPtr(image), pq.new_ImagePtr()
    eq = pq._SWIG_ImgPtr___eq__
    assert eq(image, copy) is True and eq(copy, image) is True and eq(image, empty) is False
    assert eq(image, 0) is False and eq(empty, 0) is True     # the int form with 0
    for value in (True, 2**40):                                # int form with 1, long form: the SDK refuses non-null
        with pytest.raises(pq.QuorvaneException):
            eq(image, value)
    assert pq.QuorvaneException.errorcode == pq.QUORVANE_ERR_INVALID_PARAMETER
    with pytest.raises(ValueError) as e:
        eq(image, None)
    assert str(e.value) == f"invalid null reference in method '_SWIG_ImgPtr___eq__', argument 2 of type '{OTHER_T}'"
    camera_ptr = pq.new_CameraPtr()
    for args in ((image, 0.0), (image, "x"), (image, 2**63), (image, camera_ptr), ("x", image), (0, 0), (image,),
                 (image, 0, 0), ()):
        assert eq(*args) is NotImplemented
    pq.delete_CameraPtr(camera_ptr)
    pq.delete__SWIG_ImgPtr(copy)
    pq.delete_ImagePtr(empty)


def test_empty_pointers(pq, dev):
    for p in (pq.new__SWIG_ImgPtr(), pq.new_ImagePtr(), pq.new_ImagePtr(0), pq.new_ImagePtr(-2**31),
              pq.new_ImagePtr(2**31), pq.new_ImagePtr(-2**63)):
        assert type(p).__name__ == "SwigPyObject" and p.own()
        assert pq._SWIG_ImgPtr_IsValid(p) is False and pq._SWIG_ImgPtr___nonzero__(p) is False
        assert pq._SWIG_ImgPtr_get(p) is None
        with pytest.raises(pq.QuorvaneException):
            pq._SWIG_ImgPtr___deref__(p)
        assert pq.QuorvaneException.errorcode == pq.QUORVANE_ERR_INVALID_HANDLE
        pq.delete__SWIG_ImgPtr(p)


def test_constructor_errors(pq, dev):
    image_ptr = pq.new_ImagePtr()
    with pytest.raises(ValueError) as e:
        pq.new__SWIG_ImgPtr(None)
    assert str(e.value) == f"invalid null reference in method 'new__SWIG_ImgPtr', argument 1 of type '{OTHER_T}'"
    text = overload_text("new__SWIG_ImgPtr", f"{INST_T}::BasePtr()", f"{INST_T}::BasePtr({OTHER_T})")
    system_ptr = pq.new_SystemPtr()
    for args in ((1,), (image_ptr, image_ptr), ("x",), (system_ptr,)):
        with pytest.raises(NotImplementedError) as e:
            pq.new__SWIG_ImgPtr(*args)
        assert str(e.value) == text
    pq.delete_SystemPtr(system_ptr)
    with pytest.raises(ValueError) as e:
        pq.new_ImagePtr(None)
    assert str(e.value) == "invalid null reference in method 'new_ImagePtr', argument 1 of type 'std::nullptr_t const'"
    text = overload_text("new_ImagePtr", *(f"Quorvane::ImagePtr::ImagePtr({t})"
                                           for t in ("", "int const", "long const", "std::nullptr_t const")))
    for args in ((2**63,), (0.0,), (0, 0), ("0",), (image_ptr,)):
        with pytest.raises(NotImplementedError) as e:
            pq.new_ImagePtr(*args)
        assert str(e.value) == text
    pq.delete_ImagePtr(image_ptr)


@pytest.mark.parametrize("name", ["_SWIG_ImgPtr___deref__", "_SWIG_ImgPtr_get", "_SWIG_ImgPtr_IsValid",
                                  "_SWIG_ImgPtr___nonzero__"])
def test_self_must_be_an_image_pointer(pq, dev, name):
    f = getattr(pq, name)
    camera_ptr, record = pq.new_CameraPtr(), pq.new_PNGOption()
    for bad in (camera_ptr, record, 5, "x"):
        with pytest.raises(TypeError) as e:
            f(bad)
        assert str(e.value) == f"in method '{name}', argument 1 of type '{INST_T} const *'"
    pq.delete_CameraPtr(camera_ptr)
    pq.delete_PNGOption(record)
    with pytest.raises(ValueError, match=rf"^invalid null reference in method '{name}', argument 1 of type"):
        f(None)
    with pytest.raises(TypeError):
        f()


SELF_BLOCK = f"\n\nParameters\n----------\nself: {INST_T} const *\n\n"
DOCSTRINGS = [
    ("_SWIG_ImgPtr___deref__", "==", "\n_SWIG_ImgPtr___deref__(self) -> IImage" + SELF_BLOCK),
    ("_SWIG_ImgPtr_get", "==", "\n_SWIG_ImgPtr_get(self) -> IImage" + SELF_BLOCK),
    ("_SWIG_ImgPtr___nonzero__", "==", "\n_SWIG_ImgPtr___nonzero__(self) -> bool" + SELF_BLOCK),
    ("_SWIG_ImgPtr_IsValid", "startswith", "\n_SWIG_ImgPtr_IsValid(self) -> bool" + SELF_BLOCK),
    ("_SWIG_ImgPtr___eq__", "==", f"\n__eq__(rT) -> bool\n\nParameters\n----------\nrT: {OTHER_T}\n\n"
     "__eq__(arg2) -> bool\n\nParameters\n----------\narg2: std::nullptr_t\n\n"
     "__eq__(nMustBeNull) -> bool\n\nParameters\n----------\nnMustBeNull: int\n\n"
     f"_SWIG_ImgPtr___eq__(self, nMustBeNull) -> bool\n\nParameters\n----------\nself: {INST_T} const *\n"
     "nMustBeNull: long\n\n"),
    ("new__SWIG_ImgPtr", "startswith",
     f"\n_SWIG_ImgPtr()\nnew__SWIG_ImgPtr(other) -> _SWIG_ImgPtr\n\nParameters\n----------\nother: {OTHER_T}\n\n"),
    ("new_ImagePtr", "startswith", "\nImagePtr()\nImagePtr(arg2)\n\nParameters\n----------\narg2: int const\n\n"
     "ImagePtr(arg2)\n\nParameters\n----------\narg2: long const\n\n"
     "new_ImagePtr(arg2) -> ImagePtr\n\nParameters\n----------\narg1: std::nullptr_t const\n\n"),
    ("delete_ImagePtr", "startswith",
     "\ndelete_ImagePtr(self)\n\nParameters\n----------\nself: Quorvane::ImagePtr *\n\n"),
    ("delete__SWIG_ImgPtr", "startswith",
     f"\ndelete__SWIG_ImgPtr(self)\n\nParameters\n----------\nself: {INST_T} *\n\n"),
    ("_SWIG_ImgPtr_swigregister", "none", None),
    ("ImagePtr_swigregister", "none", None),
]


@pytest.mark.parametrize("case", DOCSTRINGS, ids=doc_id)
def test_docstrings(pq, case):
    check_docstring(pq, *case)


def test_docstrings_end_with_the_sdk_description(pq):
    for name in ("new__SWIG_ImgPtr", "delete__SWIG_ImgPtr", "_SWIG_ImgPtr_IsValid", "new_ImagePtr", "delete_ImagePtr"):
        assert not getattr(pq, name).__doc__.endswith("\n\n")  # each ends with the SDK's description


# Registration is for the life of the process, so the order of registrations
# is tried in a fresh interpreter.
REGISTRATION = r"""
import sys
sys.path.insert(0, sys.argv[1])
import _PyQuor as pq

def cls(name):
    return type(name, (), {"__swig_destroy__": getattr(pq, "delete_" + name)})

cams = pq._SWIG_SysPtr_GetCameras(pq.System_GetInstance())
cam = pq.ICameraList___getitem__(cams, 0)
pq._SWIG_CamPtr_Init(cam)
pq._SWIG_CamPtr_BeginAcquisition(cam)
seen = []
for name in ("_SWIG_ImgPtr", "ImagePtr"):
    assert getattr(pq, name + "_swigregister")(cls(name)) is None
    image = pq._SWIG_CamPtr_GetNextImage(cam, 2000)
    seen.append(type(image).__name__ + " " + repr(getattr(image, "this", image)).split("'")[1])
    pq.delete_ImagePtr(image)
pq._SWIG_CamPtr_EndAcquisition(cam)
pq._SWIG_CamPtr_DeInit(cam)
print("seen: " + "|".join(seen))
"""


def test_registration_decides_the_result_class():
    out = subprocess.run([sys.executable, "-c", REGISTRATION, BUILD], capture_output=True, text=True, timeout=60,
                         env=dict(os.environ, PYQUOR_BUILD=BUILD))
    assert out.returncode == 0, out.stderr
    # Registering the instance's class hands nothing to ImagePtr: its results stay bare holders.
    seen = [line for line in out.stdout.splitlines() if line.startswith("seen: ")]
    assert seen == ["seen: SwigPyObject Quorvane::ImagePtr *|ImagePtr Quorvane::ImagePtr *"]
