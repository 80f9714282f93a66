"""The device smart pointers: making, copying, deleting, testing, comparing and
dereferencing system, interface, camera and log-record pointers."""
import pytest

from helpers import check_docstring, doc_id, overload_text


# kind: (instance, derived class, short type string, long type string, pointed-to class)
KINDS = [
    ("_SWIG_SysPtr", "SystemPtr", "Quorvane::BasePtr< ISystem >", "Quorvane::BasePtr< Quorvane::ISystem >",
     "ISystem"),
    ("_SWIG_IFacePtr", "InterfacePtr", "Quorvane::BasePtr< IInterface >", "Quorvane::BasePtr< Quorvane::IInterface >",
     "IInterface"),
    ("_SWIG_CamPtr", "CameraPtr", "Quorvane::BasePtr< Camera,ICameraBase >",
     "Quorvane::BasePtr< Quorvane::Camera,Quorvane::ICameraBase >", "Camera"),
    ("_SWIG_LogPtr", "LoggingEventDataPtr", "Quorvane::BasePtr< LoggingEventData >",
     "Quorvane::BasePtr< Quorvane::LoggingEventData >", "LoggingEventData"),
]


@pytest.mark.parametrize("inst,derived,short,long_,pointee", KINDS)
def test_empty_pointers_of_every_kind(pq, dev, inst, derived, short, long_, pointee):
    for args in ((), (5,), (-2**31,), (2**40,)):
        p = getattr(pq, "new_" + derived)(*args)
        assert type(p).__name__ == "SwigPyObject" and p.own()      # flag 3: a bare owning holder
        assert getattr(pq, inst + "_IsValid")(p) is False
        assert getattr(pq, inst + "___nonzero__")(p) is False
        assert getattr(pq, inst + "_get")(p) is None
        with pytest.raises(pq.QuorvaneException):
            getattr(pq, inst + "___deref__")(p)                     # the SDK refuses an empty pointer
        assert pq.QuorvaneException.errorcode == pq.QUORVANE_ERR_INVALID_HANDLE
        getattr(pq, "delete_" + derived)(p)
        assert not p.own()
    text = overload_text("new_" + derived, f"Quorvane::{derived}::{derived}()",
                         f"Quorvane::{derived}::{derived}(int const)", f"Quorvane::{derived}::{derived}(long const)",
                         f"Quorvane::{derived}::{derived}(std::nullptr_t const)")
    for args in ((2**70,), (1.5,), ("x",), (1, 2), (getattr(pq, "new_" + derived)(),)):
        with pytest.raises(NotImplementedError) as e:
            getattr(pq, "new_" + derived)(*args)
        assert str(e.value) == text
    with pytest.raises(ValueError, match="^invalid null reference in method 'new_" + derived +
                       "', argument 1 of type 'std::nullptr_t const'$"):
        getattr(pq, "new_" + derived)(None)
    e = getattr(pq, "new_" + inst)()
    assert getattr(pq, inst + "_IsValid")(e) is False
    with pytest.raises(ValueError) as err:
        getattr(pq, "new_" + inst)(None)
    assert str(err.value) == (f"invalid null reference in method 'new_{inst}', argument 1 of type "
                              f"'{long_} const &'")
    with pytest.raises(NotImplementedError) as err:
        getattr(pq, "new_" + inst)(1, 2)
    assert str(err.value) == overload_text("new_" + inst, f"{short}::BasePtr()", f"{short}::BasePtr({long_} const &)")
    with pytest.raises(TypeError) as err:
        getattr(pq, inst + "___deref__")("x")
    assert str(err.value) == f"in method '{inst}___deref__', argument 1 of type '{short} const *'"
    with pytest.raises(TypeError) as err:
        getattr(pq, "delete_" + derived)(e)                          # the instance is no derived object
    assert str(err.value) == f"in method 'delete_{derived}', argument 1 of type 'Quorvane::{derived} *'"
    assert getattr(pq, "delete_" + inst)(None) is None
    getattr(pq, "delete_" + inst)(e)


def test_system_pointer_copies_and_dereference(pq, dev, system):
    s2 = pq.System_GetInstance()
    assert type(system).__name__ == "SystemPtr" and system is not s2 and system.this.own()
    assert pq._SWIG_SysPtr___eq__(system, s2) is True
    copy = pq.new__SWIG_SysPtr(system)                     # a derived pointer copies into an instance
    assert pq._SWIG_SysPtr_IsValid(copy) and pq._SWIG_SysPtr___eq__(copy, system)
    a, b = pq._SWIG_SysPtr___deref__(system), pq._SWIG_SysPtr_get(system)
    assert type(a).__name__ == "ISystem" and type(b).__name__ == "ISystem"
    assert int(a.this) == int(b.this) and not a.this.own()  # borrowed
    pq.delete_SystemPtr(s2)                                  # one owner less; the others stay usable
    assert pq._SWIG_SysPtr_IsInUse(system) in (True, False)
    assert pq.ISystem_IsInUse(a) in (True, False)
    pq.delete__SWIG_SysPtr(copy)
    with pytest.raises(ValueError, match="invalid null reference in method '_SWIG_SysPtr_IsValid'"):
        pq._SWIG_SysPtr_IsValid(copy)                        # the holder gave its pointer up
    pq.delete__SWIG_SysPtr(copy)                             # a second delete finds nothing to free


def test_pointer_kinds_do_not_mix(pq, dev, system):
    cam = pq.new_CameraPtr()
    with pytest.raises(NotImplementedError):
        pq.new__SWIG_SysPtr(cam)
    with pytest.raises(TypeError, match=r"^in method '_SWIG_SysPtr_get', argument 1 of type "
                                        r"'Quorvane::BasePtr< ISystem > const \*'$"):
        pq._SWIG_SysPtr_get(cam)
    with pytest.raises(TypeError, match=r"^in method 'ISystem_IsInUse', argument 1 of type 'Quorvane::ISystem \*'$"):
        pq.ISystem_IsInUse(system)                           # a pointer is not the object


@pytest.mark.parametrize("other,expected", [
    ("same", True), ("empty", False), (0, False), (2**40, "sdk"),
])
def test_comparison_overloads(pq, dev, system, other, expected):
    value = {"same": pq.System_GetInstance(), "empty": pq.new_SystemPtr()}.get(other, other)
    if expected == "sdk":
        # The long overload is taken; this SDK compares pointers only with null.
        with pytest.raises(pq.QuorvaneException):
            pq._SWIG_SysPtr___eq__(system, value)
    else:
        assert pq._SWIG_SysPtr___eq__(system, value) is expected
    empty = pq.new_SystemPtr()
    assert pq._SWIG_SysPtr___eq__(empty, 0) is True


def test_comparison_refusals(pq, dev, system):
    for args in ((system, "x"), (system, 1.5), (system, 2**70), (system, pq.new_CameraPtr()), (system,), (5, system),
                 (system, system, system)):
        assert pq._SWIG_SysPtr___eq__(*args) is NotImplemented
    with pytest.raises(ValueError) as e:
        pq._SWIG_SysPtr___eq__(system, None)
    assert str(e.value) == ("invalid null reference in method '_SWIG_SysPtr___eq__', argument 2 of type "
                            "'Quorvane::BasePtr< Quorvane::ISystem > const &'")
    cam = pq.new_CameraPtr()
    with pytest.raises(ValueError, match=r"'_SWIG_CamPtr___eq__', argument 2 of type "
                                         r"'Quorvane::BasePtr< Quorvane::Camera,Quorvane::ICameraBase > const &'"):
        pq._SWIG_CamPtr___eq__(cam, None)
    assert not hasattr(pq, "_SWIG_SysPtr___ne__")


POINTER_DOCSTRINGS = [
    ("new__SWIG_SysPtr", "startswith",
     "\n_SWIG_SysPtr()\nnew__SWIG_SysPtr(other) -> _SWIG_SysPtr\n\nParameters\n----------\n"
     "other: Quorvane::BasePtr< Quorvane::ISystem > const &\n\n"),
    ("_SWIG_SysPtr___deref__", "==", "\n_SWIG_SysPtr___deref__(self) -> ISystem\n\nParameters\n----------\n"
     "self: Quorvane::BasePtr< ISystem > const *\n\n"),
    ("_SWIG_CamPtr___nonzero__", "==", "\n_SWIG_CamPtr___nonzero__(self) -> bool\n\nParameters\n----------\n"
     "self: Quorvane::BasePtr< Camera,ICameraBase > const *\n\n"),
    ("new_SystemPtr", "startswith",
     "\nSystemPtr()\nSystemPtr(arg2)\n\nParameters\n----------\narg2: int const\n\n"
     "SystemPtr(arg2)\n\nParameters\n----------\narg2: long const\n\n"
     "new_SystemPtr(arg2) -> SystemPtr\n\nParameters\n----------\narg1: std::nullptr_t const\n\n"),
    ("_SWIG_LogPtr___eq__", "in", "__eq__(arg2) -> bool\n\nParameters\n----------\narg2: std::nullptr_t\n\n"),
    ("_SWIG_LogPtr___eq__", "endswith",
     "_SWIG_LogPtr___eq__(self, nMustBeNull) -> bool\n\nParameters\n----------\n"
     "self: Quorvane::BasePtr< LoggingEventData > const *\nnMustBeNull: long\n\n"),
]


@pytest.mark.parametrize("case", POINTER_DOCSTRINGS, ids=doc_id)
def test_pointer_docstrings(pq, case):
    check_docstring(pq, *case)
