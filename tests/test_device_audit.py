"""Device layer details found in a review: where the smart pointers' rows stand
in the method table, and how enumeration parameters read in docstrings."""
import pytest

from helpers import method_rows

# kind: (instance, derived class, first and last operation forwarded through it)
POINTER_ROWS = [
    ("_SWIG_SysPtr", "SystemPtr", "ReleaseInstance", "TLSystem_get"),
    ("_SWIG_IFacePtr", "InterfacePtr", "GetCameras", "TLInterface_get"),
    ("_SWIG_CamPtr", "CameraPtr", "Init", "WritePort"),
    ("_SWIG_LogPtr", "LoggingEventDataPtr", "GetCategoryName", "GetPriorityName"),
]


@pytest.mark.parametrize("inst,derived,first,last", POINTER_ROWS)
def test_pointer_rows_in_method_table_order(pq, inst, derived, first, last):
    names = method_rows(pq)
    start = names.index("delete_" + inst)
    # The pointer's own rows: the destructor before the constructor.
    assert names[start:start + 7] == ["delete_" + inst, "new_" + inst, inst + "___deref__", inst + "_IsValid",
                                      inst + "___nonzero__", inst + "___eq__", inst + "_get"]
    # The forwarded operations follow; the registration closes the class, and
    # the derived class's rows come right after it.
    assert start < names.index(inst + "_" + first) < names.index(inst + "_" + last)
    end = names.index(inst + "_" + last)
    assert names[end + 1:end + 5] == [inst + "_swigregister", "new_" + derived, "delete_" + derived,
                                      derived + "_swigregister"]


# (function, parameter line): an enumeration parameter reads "enum " before
# its type, while the messages and results quote the plain type.
ENUM_PARAMETERS = [
    ("ISystem_SetLoggingEventPriorityLevel", "level: enum Quorvane::QuorvaneLogLevel"),
    ("System_SetLoggingEventPriorityLevel", "level: enum Quorvane::QuorvaneLogLevel"),
    ("_SWIG_SysPtr_SetLoggingEventPriorityLevel", "level: enum Quorvane::QuorvaneLogLevel"),
    ("ActionCommandResult_Status_set", "Status: enum Quorvane::ActionCommandStatus"),
    ("EventHandler_SetEventType", "eventType: enum Quorvane::EventType"),
    ("CameraBase_SetBufferOwnership", "mode: enum Quorvane::BufferOwnership const"),
]


@pytest.mark.parametrize("name,line", ENUM_PARAMETERS)
def test_enumeration_parameters_in_docstrings(pq, name, line):
    assert "\n" + line + "\n" in getattr(pq, name).__doc__


@pytest.mark.parametrize("name,decl", [
    ("ISystem_SetLoggingEventPriorityLevel", "Quorvane::QuorvaneLogLevel"),
    ("ActionCommandResult_Status_set", "Quorvane::ActionCommandStatus"),
])
def test_enumeration_messages_keep_the_plain_type(pq, dev, system, name, decl):
    self = dev.ActionCommandResult() if name.startswith("Action") else pq._SWIG_SysPtr_get(system)
    with pytest.raises(OverflowError) as e:
        getattr(pq, name)(self, 2**31)
    assert str(e.value) == f"in method '{name}', argument 2 of type '{decl}'"
    getter = pq.ActionCommandResult_Status_get if name.startswith("Action") else pq.ISystem_GetLoggingEventPriorityLevel
    assert f") -> {decl}\n" in getter.__doc__
