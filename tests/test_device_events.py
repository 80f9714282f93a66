"""Event handlers and their directors: construction and disowning, forwarding
with argument and result conversion, failures, the upcall, log records, and
events arriving on the SDK's threads while Python threads run."""
import gc
import sys
import threading
import time

import numpy as np
import pytest


HANDLERS = ["ImageEventHandler", "LoggingEventHandler", "DeviceEventHandler", "DeviceArrivalEventHandler",
            "DeviceRemovalEventHandler", "InterfaceEventHandler"]


def subclass(dev, name, **methods):
    return type("My" + name, (getattr(dev, name),), methods)


@pytest.mark.parametrize("name", HANDLERS)
def test_construction_and_disown(pq, dev, name):
    with pytest.raises(RuntimeError, match="^accessing abstract class or protected constructor$"):
        getattr(dev, name)()                                   # the class itself is abstract
    with pytest.raises(TypeError):
        getattr(pq, "new_" + name)()
    h = subclass(dev, name)()
    assert h.this.own() and type(h.this).__name__ == "SwigPyObject"
    base = sys.getrefcount(h)
    disown = getattr(pq, "disown_" + name)
    assert disown(h) is None and disown(h) is None
    assert sys.getrefcount(h) == base + 1                      # one reference, however often
    assert disown(None) is None
    with pytest.raises(TypeError) as e:
        disown(5)
    assert str(e.value) == f"in method 'disown_{name}', argument 1 of type 'Quorvane::{name} *'"
    getattr(pq, "delete_" + name)(h)
    assert sys.getrefcount(h) == base                          # given back by the dying director
    assert getattr(pq, "new_" + name).__doc__ == (f"\nnew_{name}(arg2) -> {name}\n\nParameters\n----------\n"
                                                  "self: PyObject *\n\n")
    assert disown.__doc__ is None


def test_event_type_and_payload_outside_a_delivery(pq, dev):
    h = subclass(dev, "ImageEventHandler")()
    assert pq.EventHandler_GetEventType(h) == pq.QUORVANE_EVENT_NEW_BUFFER
    pq.EventHandler_SetEventType(h, pq.QUORVANE_EVENT_DEVICE)
    assert pq.EventHandler_GetEventType(h) == pq.QUORVANE_EVENT_DEVICE
    for bad, exc in ((2**31, OverflowError), ("x", TypeError)):
        with pytest.raises(exc) as e:
            pq.EventHandler_SetEventType(h, bad)
        assert str(e.value) == "in method 'EventHandler_SetEventType', argument 2 of type 'Quorvane::EventType'"
    assert pq.EventHandler_GetEventPayloadDataSize(h) == 0
    a = pq.EventHandler_GetEventPayloadData(h)
    assert isinstance(a, np.ndarray) and a.dtype == np.uint8 and a.shape == (0,)
    with pytest.raises(TypeError, match=r"'EventHandler_GetEventPayloadData', argument 1 of type "
                                        r"'Quorvane::EventHandler \*'"):
        pq.EventHandler_GetEventPayloadData(5)
    assert pq.EventHandler_GetEventPayloadData.__doc__.startswith(
        "\nEventHandler_GetEventPayloadData(self) -> PyObject *\n")


# (class, method, its interface's wrapper, argument factory or None when it needs an image)
EVENT_CALLS = [
    ("DeviceArrivalEventHandler", "OnDeviceArrival", "IDeviceArrivalEventHandler", lambda pq: 2**64 - 1),
    ("DeviceRemovalEventHandler", "OnDeviceRemoval", "IDeviceRemovalEventHandler", lambda pq: 7),
    ("InterfaceEventHandler", "OnDeviceArrival", "IInterfaceEventHandler", lambda pq: 0),
    ("InterfaceEventHandler", "OnDeviceRemoval", "IInterfaceEventHandler", lambda pq: 2**63),
    ("LoggingEventHandler", "OnLogEvent", "ILoggingEventHandler", lambda pq: pq.new_LoggingEventDataPtr()),
]


@pytest.mark.parametrize("cls,method,iface,arg", EVENT_CALLS)
def test_forwarding_and_upcall(pq, dev, cls, method, iface, arg):
    seen = []
    h = subclass(dev, cls, **{method: lambda self, value: seen.append(value)})()
    value = arg(pq)
    assert getattr(pq, f"{iface}_{method}")(h, value) is None     # virtual: reaches Python
    assert len(seen) == 1
    if isinstance(value, int):
        assert seen[0] == value and type(seen[0]) is int
    else:
        assert type(seen[0]).__name__ == "LoggingEventDataPtr" and seen[0].this.own()   # an owned copy
    with pytest.raises(RuntimeError) as e:
        getattr(pq, f"{cls}_{method}")(h, value)                  # the class's method on itself: pure
    assert str(e.value) == f"SWIG director pure virtual method called Quorvane::{cls}::{method}"

    def boom(self, value):
        raise ValueError("bad frame")

    bad = subclass(dev, cls, **{method: boom})()
    with pytest.raises(RuntimeError) as e:
        getattr(pq, f"{iface}_{method}")(bad, value)
    assert str(e.value) == f"SWIG director method error. In method '{method}': ValueError: bad frame"
    plain = subclass(dev, cls)()                                   # no override: the proxy's own method
    with pytest.raises(RuntimeError) as e:
        getattr(pq, f"{iface}_{method}")(plain, value)
    assert str(e.value) == (f"SWIG director method error. In method '{method}': RuntimeError: SWIG director pure "
                            f"virtual method called Quorvane::{cls}::{method}")


def test_serial_and_reference_arguments(pq, dev):
    h = subclass(dev, "DeviceArrivalEventHandler", OnDeviceArrival=lambda self, s: None)()
    with pytest.raises(OverflowError) as e:
        pq.IDeviceArrivalEventHandler_OnDeviceArrival(h, -1)
    assert str(e.value) == "in method 'IDeviceArrivalEventHandler_OnDeviceArrival', argument 2 of type 'uint64_t'"
    d = subclass(dev, "DeviceEventHandler", OnDeviceEvent=lambda self, n: None)()
    with pytest.raises(TypeError) as e:
        pq.IDeviceEventHandler_OnDeviceEvent(d, "EventFrameStart")
    assert str(e.value) == ("in method 'IDeviceEventHandler_OnDeviceEvent', argument 2 of type "
                            "'Quorvane::GenICam::gcstring'")
    with pytest.raises(ValueError) as e:
        pq.IImageEventHandler_OnImageEvent(subclass(dev, "ImageEventHandler")(), None)
    assert str(e.value) == ("invalid null reference in method 'IImageEventHandler_OnImageEvent', argument 2 of type "
                            "'Quorvane::ImagePtr'")
    with pytest.raises(ValueError, match="'ILoggingEventHandler_OnLogEvent', argument 2 of type "
                                         "'Quorvane::LoggingEventDataPtr'"):
        pq.ILoggingEventHandler_OnLogEvent(subclass(dev, "LoggingEventHandler")(), None)


@pytest.mark.parametrize("result,exc,expected", [
    (-1, OverflowError, None), ("5", TypeError, None), (2**64, OverflowError, None),
    (True, None, 1), (2**64 - 1, None, 2**64 - 1),
])
def test_device_event_id_results(pq, dev, result, exc, expected):
    h = subclass(dev, "DeviceEventHandler", GetDeviceEventId=lambda self: result)()
    if exc is None:
        assert pq.IDeviceEventHandler_GetDeviceEventId(h) == expected
    else:
        with pytest.raises(exc) as e:
            pq.IDeviceEventHandler_GetDeviceEventId(h)
        assert str(e.value) == "SWIG director type mismatch in output value of type 'uint64_t'"


def test_device_event_defaults_and_name_results(pq, dev):
    plain = subclass(dev, "DeviceEventHandler")()
    assert pq.IDeviceEventHandler_GetDeviceEventId(plain) == 0     # the SDK's own, through the upcall
    assert pq.DeviceEventHandler_GetDeviceEventId(plain) == 0
    assert pq.DeviceEventHandler_GetDeviceEventName(plain) == ""
    text = "SWIG director type mismatch in output value of type 'Quorvane::GenICam::gcstring'"
    for h in (plain, subclass(dev, "DeviceEventHandler", GetDeviceEventName=lambda self: "name")(),
              subclass(dev, "DeviceEventHandler", GetDeviceEventName=lambda self: None)()):
        with pytest.raises(TypeError) as e:
            pq.IDeviceEventHandler_GetDeviceEventName(h)            # a str is no SDK string
        assert str(e.value) == text
    if hasattr(pq, "new_gcstring"):
        named = subclass(dev, "DeviceEventHandler", GetDeviceEventName=lambda self: pq.new_gcstring("Ev"))()
        assert pq.IDeviceEventHandler_GetDeviceEventName(named) == "Ev"
    assert pq.IDeviceEventHandler_GetDeviceEventName.__doc__.startswith(
        "\nIDeviceEventHandler_GetDeviceEventName(self) -> gcstring\n\nParameters\n----------\n"
        "self: Quorvane::IDeviceEventHandler const *\n")


# ---------------------------------------------------------------------------
# Events from the SDK's threads

def wait_for(cond, timeout=5.0):
    end = time.monotonic() + timeout
    while not cond() and time.monotonic() < end:
        time.sleep(0.005)
    return cond()


def test_arrival_and_removal(pq, dev, system, sim):
    got = []
    arrival = subclass(dev, "DeviceArrivalEventHandler", OnDeviceArrival=lambda self, s: got.append(("+", s)))()
    removal = subclass(dev, "DeviceRemovalEventHandler", OnDeviceRemoval=lambda self, s: got.append(("-", s)))()
    iface = subclass(dev, "InterfaceEventHandler", OnDeviceArrival=lambda self, s: got.append(("i+", s)),
                     OnDeviceRemoval=lambda self, s: got.append(("i-", s)))()
    pq._SWIG_SysPtr_RegisterEventHandler(system, arrival)
    pq._SWIG_SysPtr_RegisterEventHandler(system, removal)
    pq._SWIG_SysPtr_RegisterInterfaceEventHandler(system, iface, False)
    try:
        serial = sim.add_camera(None, 0)
        assert serial > 0
        sim.flush()
        assert sim.remove_camera(serial) == 0
        sim.flush()
        assert wait_for(lambda: len(got) >= 4)
        assert sorted(got) == sorted([("+", serial), ("i+", serial), ("-", serial), ("i-", serial)])
    finally:
        pq._SWIG_SysPtr_UnregisterEventHandler(system, arrival)
        pq._SWIG_SysPtr_UnregisterEventHandler(system, removal)
        pq._SWIG_SysPtr_UnregisterInterfaceEventHandler(system, iface)


def test_log_records(pq, dev, system, sim):
    records = []

    class Log(dev.LoggingEventHandler):
        def OnLogEvent(self, ptr):
            rec = pq._SWIG_LogPtr___deref__(ptr)
            records.append({
                "ptr": type(ptr).__name__ == "LoggingEventDataPtr" and ptr.this.own(),
                "message": pq._SWIG_LogPtr_GetLogMessage(ptr),
                "same": pq.LoggingEventData_GetLogMessage(rec),
                "category": pq._SWIG_LogPtr_GetCategoryName(ptr), "ndc": pq._SWIG_LogPtr_GetNDC(ptr),
                "priority": pq._SWIG_LogPtr_GetPriority(ptr), "name": pq.LoggingEventData_GetPriorityName(rec),
                "thread": pq._SWIG_LogPtr_GetThreadName(ptr), "time": pq._SWIG_LogPtr_GetTimestamp(ptr),
            })
            with pytest.raises(TypeError, match=r"^in method 'LoggingEventData_GetLogMessage', argument 1 of type "
                                                r"'Quorvane::LoggingEventData \*'$"):
                pq.LoggingEventData_GetLogMessage(ptr)

    h = Log()
    before = pq._SWIG_SysPtr_GetLoggingEventPriorityLevel(system)
    pq._SWIG_SysPtr_SetLoggingEventPriorityLevel(system, pq.LOG_LEVEL_INFO)
    pq._SWIG_SysPtr_RegisterLoggingEventHandler(system, h)
    try:
        cam = pq.ICameraList___getitem__(pq._SWIG_SysPtr_GetCameras(system), 0)
        serial = pq._SWIG_CamPtr_GetUniqueID(cam)
        pq._SWIG_CamPtr_Init(cam)
        pq._SWIG_CamPtr_DeInit(cam)
        sim.flush()
        assert wait_for(lambda: any(r["message"] == "Camera initialised." for r in records))
    finally:
        pq._SWIG_SysPtr_UnregisterLoggingEventHandler(system, h)
        pq._SWIG_SysPtr_SetLoggingEventPriorityLevel(system, before)
    rec = next(r for r in records if r["message"] == "Camera initialised.")
    assert rec["ptr"] and rec["same"] == rec["message"]
    assert rec["priority"] == pq.LOG_LEVEL_INFO and rec["name"] == "INFO"
    assert rec["category"] == "Quorvane.Camera" and rec["ndc"] and rec["ndc"] in serial
    assert isinstance(rec["thread"], str) and isinstance(rec["time"], str) and rec["time"][:2] == "20"
    assert pq._SWIG_LogPtr_GetPriority.__doc__.startswith("\n_SWIG_LogPtr_GetPriority(self) -> int const\n")
    assert pq.delete_LoggingEventData(None) is None


def test_device_events_with_payload_and_id(pq, dev, camera, sim):
    seen = []

    class Events(dev.DeviceEventHandler):
        def OnDeviceEvent(self, name):
            payload = pq.EventHandler_GetEventPayloadData(self)
            seen.append((pq.DeviceEventHandler_GetDeviceEventId(self), payload.copy(),
                         pq.EventHandler_GetEventPayloadDataSize(self), getattr(name, "this", name).own()))

    h = Events()
    pq._SWIG_CamPtr_RegisterEventHandler(camera, h, "EventExposureEnd")
    pq._SWIG_CamPtr_BeginAcquisition(camera)
    try:
        assert wait_for(lambda: len(seen) >= 3)
    finally:
        pq._SWIG_CamPtr_EndAcquisition(camera)
        pq._SWIG_CamPtr_UnregisterEventHandler(camera, h)
    event_id, payload, size, owned = seen[0]
    assert event_id == 0x9001 and owned
    assert payload.dtype == np.uint8 and payload.shape == (16,) and size == 16
    frames = [int.from_bytes(bytes(p[:8]), "little") for _, p, _, _ in seen[:3]]
    assert frames == sorted(frames) and len(set(frames)) == 3
    assert pq.EventHandler_GetEventPayloadDataSize(h) == 0       # outside a delivery: nothing


def test_acquisition_start_and_end_arrive_once_per_acquisition(pq, dev, camera, sim):
    class Log(dev.DeviceEventHandler):
        def __init__(self):
            super().__init__()
            self.events = []

        def OnDeviceEvent(self, name):
            self.events.append((pq.DeviceEventHandler_GetDeviceEventName(self),
                                pq.DeviceEventHandler_GetDeviceEventId(self), threading.get_ident()))

    def starts_and_ends(h):
        return [e[:2] for e in h.events if e[0] in ("EventAcquisitionStart", "EventAcquisitionEnd")]

    every, starts, ends = Log(), Log(), Log()
    sim.flush()                             # events of earlier acquisitions still queued would reach new handlers
    pq._SWIG_CamPtr_RegisterEventHandler(camera, every)
    pq._SWIG_CamPtr_RegisterEventHandler(camera, starts, "EventAcquisitionStart")
    pq._SWIG_CamPtr_RegisterEventHandler(camera, ends, "EventAcquisitionEnd")
    expected = []
    try:
        for _ in range(3):
            pq._SWIG_CamPtr_BeginAcquisition(camera)
            pq._SWIG_CamPtr_GetNextImage(camera, 5000)
            pq._SWIG_CamPtr_EndAcquisition(camera)
            sim.flush()
            expected += [("EventAcquisitionStart", 0x9003), ("EventAcquisitionEnd", 0x9004)]
            assert starts_and_ends(every) == expected
            assert starts_and_ends(starts) == expected[::2] and starts_and_ends(ends) == expected[1::2]
    finally:
        for h in (every, starts, ends):
            pq._SWIG_CamPtr_UnregisterEventHandler(camera, h)
    assert len(starts.events) == len(ends.events) == 3          # nothing else reaches a named registration
    assert threading.get_ident() not in {e[2] for e in starts.events + ends.events}


def test_failing_and_dying_handlers_do_not_stop_the_camera(pq, dev, camera, sim):
    calls = []

    class Failing(dev.DeviceEventHandler):
        def OnDeviceEvent(self, name):
            calls.append(1)
            raise RuntimeError("handler bug")

    class Counting(dev.DeviceEventHandler):
        def OnDeviceEvent(self, name):
            calls.append(2)

    bad, dying = Failing(), Counting()
    pq._SWIG_CamPtr_RegisterEventHandler(camera, bad)
    pq._SWIG_CamPtr_RegisterEventHandler(camera, dying)
    pq._SWIG_CamPtr_BeginAcquisition(camera)
    try:
        assert wait_for(lambda: calls.count(2) >= 2 and calls.count(1) >= 2)
        del dying                                  # dropped while registered: it leaves the SDK first
        gc.collect()
        n = len(calls)
        assert wait_for(lambda: len(calls) >= n + 3)  # the failing handler still gets its events
    finally:
        pq._SWIG_CamPtr_EndAcquisition(camera)
        pq._SWIG_CamPtr_UnregisterEventHandler(camera, bad)
    sim.flush()


def test_python_threads_and_sdk_threads_share_handlers(pq, dev, camera, sim):
    """Python threads call a handler through the interface wrapper (which
    releases the lock) while the SDK's threads deliver events to it."""
    counts = {"py": 0, "sdk": 0}

    class Both(dev.DeviceEventHandler):
        def OnDeviceEvent(self, name):
            counts["sdk"] += 1

        def GetDeviceEventId(self):
            counts["py"] += 1
            return 5

    h = Both()
    base = sys.getrefcount(h)
    pq._SWIG_CamPtr_RegisterEventHandler(camera, h)
    pq._SWIG_CamPtr_BeginAcquisition(camera)
    errors = []

    def worker():
        try:
            for _ in range(2000):
                assert pq.IDeviceEventHandler_GetDeviceEventId(h) == 5
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=worker) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    try:
        assert not any(t.is_alive() for t in threads) and not errors
        assert counts["py"] == 8000
        assert wait_for(lambda: counts["sdk"] >= 2)
    finally:
        pq._SWIG_CamPtr_EndAcquisition(camera)
        pq._SWIG_CamPtr_UnregisterEventHandler(camera, h)
    assert sys.getrefcount(h) == base                       # no reference kept or lost


# ---------------------------------------------------------------------------
# Images: need the image pointer's own wrappers to give images back

def test_image_events_while_the_main_thread_waits(pq, dev, camera):
    got, ids, fetched_ids = [], [], []
    lock = threading.Lock()
    frame_id = getattr(pq, "_SWIG_ImgPtr_GetFrameID", None)

    class Images(dev.ImageEventHandler):
        def OnImageEvent(self, image):
            assert type(image).__name__ == "ImagePtr" and image.this.own()
            with lock:
                got.append(threading.get_ident())
                if frame_id:
                    ids.append(frame_id(image))

    h = Images()
    base = sys.getrefcount(h)
    pq._SWIG_CamPtr_RegisterEventHandler(camera, h)
    pq._SWIG_CamPtr_BeginAcquisition(camera)
    try:
        fetched = 0
        for _ in range(8):
            image = pq._SWIG_CamPtr_GetNextImage(camera)          # waits with the lock released
            fetched += 1
            if frame_id:
                fetched_ids.append(frame_id(image))
            del image
        assert wait_for(lambda: len(got) >= fetched)
    finally:
        pq._SWIG_CamPtr_EndAcquisition(camera)
        pq._SWIG_CamPtr_UnregisterEventHandler(camera, h)
    assert threading.get_ident() not in got                     # delivered on an SDK thread
    assert set(fetched_ids) <= set(ids)                          # no image missed its event
    assert sys.getrefcount(h) == base
    gc.collect()
    assert pq._SWIG_CamPtr_GetNumImagesInUse(camera) == 0      # every image given back


def test_raising_image_handler_does_not_stop_acquisition(pq, dev, camera):
    raised = []

    class Bad(dev.ImageEventHandler):
        def OnImageEvent(self, image):
            raised.append(1)
            raise ValueError("bad frame")

    h = Bad()
    pq._SWIG_CamPtr_RegisterEventHandler(camera, h)
    pq._SWIG_CamPtr_BeginAcquisition(camera)
    try:
        for _ in range(4):
            pq._SWIG_CamPtr_GetNextImage(camera, 5000)
        assert len(raised) >= 4
    finally:
        pq._SWIG_CamPtr_EndAcquisition(camera)
        pq._SWIG_CamPtr_UnregisterEventHandler(camera, h)
    assert pq.ImageEventHandler_OnImageEvent.__doc__.startswith("\nImageEventHandler_OnImageEvent(self, image)\n")


def test_interface_handler_and_arrival_payload(pq, dev, system, sim):
    got = []

    class OnInterface(dev.InterfaceEventHandler):
        def OnDeviceArrival(self, serial):
            got.append(("+", serial, bytes(pq.EventHandler_GetEventPayloadData(self))))

        def OnDeviceRemoval(self, serial):
            got.append(("-", serial, b""))

    iface = pq.IInterfaceList___getitem__(pq._SWIG_SysPtr_GetInterfaces(system), 0)
    h = OnInterface()
    pq._SWIG_IFacePtr_RegisterEventHandler(iface, h)
    try:
        serial = sim.add_camera(None, 0)
        sim.remove_camera(serial)
        sim.flush()
        assert wait_for(lambda: len(got) >= 2)
    finally:
        pq.IInterface_UnregisterEventHandler(pq._SWIG_IFacePtr___deref__(iface), h)
    assert got == [("+", serial, serial.to_bytes(8, "little")), ("-", serial, b"")]
    with pytest.raises(pq.QuorvaneException):
        pq._SWIG_IFacePtr_RegisterEventHandler(iface, subclass(dev, "ImageEventHandler")())   # the SDK's refusal
    assert pq.QuorvaneException.errorcode == pq.QUORVANE_ERR_INVALID_PARAMETER
