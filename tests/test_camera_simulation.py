"""The simulated camera driven through its feature members, as a program for a
real camera would drive it: software and line triggers with a delay, a counter
of exposure ends that fires its own event, event data features that carry the
frame id and timestamp, exposure auto, the look-up table and user sets."""
import ctypes
import os
import time

import numpy as np
import pytest

from helpers import BUILD


@pytest.fixture
def hooks():
    lib = ctypes.CDLL(os.path.join(BUILD, "lib", "libQuorvane.so.2"))
    lib.quorvane_sim_set_line.argtypes = [ctypes.c_uint64, ctypes.c_uint, ctypes.c_int]
    lib.quorvane_sim_set_line.restype = ctypes.c_int
    return lib


def feature(pq, camera, name):
    return getattr(pq, f"_SWIG_CamPtr_{name}_get")(camera)


def set_enum(pq, camera, name, value):
    getattr(pq, f"IEnumerationT_{name}Enums_SetValue")(feature(pq, camera, name), value)


def serial_of(pq, camera):
    return int(pq._SWIG_CamPtr_GetUniqueID(camera).rsplit("_", 1)[1])


def pixels(pq, image):
    width, height = pq._SWIG_ImgPtr_GetWidth(image), pq._SWIG_ImgPtr_GetHeight(image)
    return np.array(pq._SWIG_ImgPtr_GetNDArray(image), copy=True).reshape(height, width)


def no_image_within(pq, camera, ms):
    with pytest.raises(pq.QuorvaneException):
        pq._SWIG_CamPtr_GetNextImage(camera, ms)
    return pq.QuorvaneException.errorcode == pq.QUORVANE_ERR_TIMEOUT


@pytest.fixture
def small(pq, dev, system, sim):
    """A camera plugged in for the test, initialised at 256 x 16 Mono8, and unplugged afterwards."""
    serial = sim.add_camera(b"QV-1300M", 0)
    assert serial > 0
    sim.flush()
    camera = pq.ICameraList_GetBySerial(pq._SWIG_SysPtr_GetCameras(system), str(serial))
    pq._SWIG_CamPtr_Init(camera)
    pq.IInteger_SetValue(feature(pq, camera, "Width"), 256)
    pq.IInteger_SetValue(feature(pq, camera, "Height"), 16)
    try:
        yield camera
    finally:
        if pq._SWIG_CamPtr_IsStreaming(camera):
            pq._SWIG_CamPtr_EndAcquisition(camera)
        pq._SWIG_CamPtr_DeInit(camera)
        assert sim.remove_camera(serial) == 0
        sim.flush()


def test_triggers_counters_and_event_data(pq, dev, small, hooks):
    camera = small
    set_enum(pq, camera, "TriggerSelector", pq.TriggerSelector_FrameStart)
    set_enum(pq, camera, "TriggerMode", pq.TriggerMode_On)
    set_enum(pq, camera, "TriggerSource", pq.TriggerSource_Software)
    pq.IFloat_SetValue(feature(pq, camera, "TriggerDelay"), 100000.0)     # 100 ms
    set_enum(pq, camera, "CounterSelector", pq.CounterSelector_Counter0)
    set_enum(pq, camera, "CounterEventSource", pq.CounterEventSource_ExposureEnd)
    pq.IInteger_SetValue(feature(pq, camera, "CounterDuration"), 2)
    seen = []

    class Events(dev.DeviceEventHandler):
        def OnDeviceEvent(self, name):
            seen.append(pq.DeviceEventHandler_GetDeviceEventName(self))

    handler = Events()
    pq._SWIG_CamPtr_RegisterEventHandler(camera, handler)
    pq._SWIG_CamPtr_BeginAcquisition(camera)
    try:
        pq.ICommand_Execute(feature(pq, camera, "TimestampLatch"))
        triggered = pq.IInteger_GetValue(feature(pq, camera, "TimestampLatchValue"))
        pq.ICommand_Execute(feature(pq, camera, "TriggerSoftware"))
        first = pq._SWIG_CamPtr_GetNextImage(camera, 2000)
        assert pq._SWIG_ImgPtr_GetTimeStamp(first) - triggered >= 100_000_000     # the delay holds the frame back
        # A line trigger on the rising edge of line 0, without delay.
        pq.IFloat_SetValue(feature(pq, camera, "TriggerDelay"), 0.0)
        set_enum(pq, camera, "TriggerSource", pq.TriggerSource_Line0)
        set_enum(pq, camera, "TriggerActivation", pq.TriggerActivation_RisingEdge)
        serial = serial_of(pq, camera)
        assert hooks.quorvane_sim_set_line(serial, 0, 1) == 0
        second = pq._SWIG_CamPtr_GetNextImage(camera, 2000)
        assert hooks.quorvane_sim_set_line(serial, 0, 0) == 0
        assert no_image_within(pq, camera, 50)                           # the falling edge does not trigger
        assert [pq._SWIG_ImgPtr_GetFrameID(i) for i in (first, second)] == [0, 1]
        assert pq.IInteger_GetValue(feature(pq, camera, "CounterValue")) == 2
        assert pq.IValue_ToString(feature(pq, camera, "CounterStatus")) == "CounterCompleted"
        deadline = time.monotonic() + 5
        while "EventCounter0End" not in seen and time.monotonic() < deadline:
            time.sleep(0.01)
        assert "EventCounter0End" in seen and seen.count("EventExposureEnd") == 2
        assert pq.IInteger_GetValue(feature(pq, camera, "EventExposureEndFrameID")) == 1
        assert (pq.IInteger_GetValue(feature(pq, camera, "EventCounter0EndTimestamp"))
                >= pq.IInteger_GetValue(feature(pq, camera, "EventExposureEndTimestamp")))
        assert pq.IInteger_GetValue(feature(pq, camera, "EventCounter0EndFrameID")) == 1
    finally:
        pq._SWIG_CamPtr_EndAcquisition(camera)
        pq._SWIG_CamPtr_UnregisterEventHandler(camera, handler)


def test_exposure_auto_and_the_look_up_table_shape_the_pixels(pq, dev, small):
    camera = small
    pq.IFloat_SetValue(feature(pq, camera, "ExposureTime"), 2000.0)
    pq.IFloat_SetValue(feature(pq, camera, "AutoExposureTargetGreyValue"), 30.0)
    set_enum(pq, camera, "ExposureAuto", pq.ExposureAuto_Continuous)
    pq.IBoolean_SetValue(feature(pq, camera, "AcquisitionFrameRateEnable"), True)
    pq.IFloat_SetValue(feature(pq, camera, "AcquisitionFrameRate"), 100.0)
    pq._SWIG_CamPtr_BeginAcquisition(camera)
    try:
        means = [pixels(pq, pq._SWIG_CamPtr_GetNextImage(camera, 2000)).mean() / 255 for _ in range(25)]
    finally:
        pq._SWIG_CamPtr_EndAcquisition(camera)
    assert means[0] == pytest.approx(0.10, abs=0.01)
    assert means[-1] == pytest.approx(0.30, abs=0.01)
    assert pq.IFloat_GetValue(feature(pq, camera, "ExposureTime")) == pytest.approx(6000.0, abs=150)

    set_enum(pq, camera, "ExposureAuto", pq.ExposureAuto_Off)
    set_enum(pq, camera, "TriggerMode", pq.TriggerMode_On)

    def grab():
        pq._SWIG_CamPtr_BeginAcquisition(camera)
        try:
            pq.ICommand_Execute(feature(pq, camera, "TriggerSoftware"))
            return pixels(pq, pq._SWIG_CamPtr_GetNextImage(camera, 2000)).astype(int)
        finally:
            pq._SWIG_CamPtr_EndAcquisition(camera)

    plain = grab()
    lut = feature(pq, camera, "LUTValue")
    index = feature(pq, camera, "LUTIndex")
    for i in range(256):                                                 # a threshold at 100
        pq.IInteger_SetValue(index, i)
        pq.IInteger_SetValue(lut, 255 if i >= 100 else 0)
    pq.IBoolean_SetValue(feature(pq, camera, "LUTEnable"), True)
    assert np.array_equal(grab(), np.where(plain >= 100, 255, 0))


def test_user_sets_and_the_default_set_at_a_restart(pq, dev, small):
    camera = small
    gain = feature(pq, camera, "Gain")
    pq.IFloat_SetValue(gain, 6.0)
    set_enum(pq, camera, "UserSetSelector", pq.UserSetSelector_UserSet0)
    pq.ICommand_Execute(feature(pq, camera, "UserSetSave"))
    set_enum(pq, camera, "UserSetDefault", pq.UserSetDefault_UserSet0)
    pq.IFloat_SetValue(gain, 12.0)
    pq.ICommand_Execute(feature(pq, camera, "UserSetLoad"))
    assert pq.IFloat_GetValue(gain) == 6.0
    pq.IFloat_SetValue(gain, 12.0)
    pq.ICommand_Execute(feature(pq, camera, "DeviceReset"))             # starts with UserSet0
    assert pq.IFloat_GetValue(gain) == 6.0
    pq.ICommand_Execute(feature(pq, camera, "FactoryReset"))
    assert pq.IFloat_GetValue(gain) == 0.0
    assert pq.IValue_ToString(feature(pq, camera, "UserSetDefault")) == "Default"
