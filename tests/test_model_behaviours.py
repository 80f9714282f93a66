"""Behaviours of the node model and the simulation that other tests pass over,
through the module: polling for exactly a node's polling time, and the
interface and device selectors of a world of several interfaces across
updates of their lists."""
import os
import subprocess
import sys
import textwrap

import numpy as np

from helpers import BUILD

HERE = os.path.dirname(os.path.abspath(__file__))

POLLED = """<?xml version="1.0"?>
<RegisterDescription ModelName="PollModel" VendorName="PollVendor">
<Port Name="Device"/>
<IntReg Name="Status"><Address>0x10</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
  <PollingTime>100</PollingTime></IntReg>
<IntReg Name="Slow"><Address>0x20</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
  <PollingTime>200</PollingTime></IntReg>
<IntReg Name="Still"><Address>0x30</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort></IntReg>
</RegisterDescription>
"""


def test_polling_for_exactly_the_polling_time_invalidates(pq, tm, classes, hooks, loaded):
    m = loaded(POLLED)
    port = classes.TestPort(0x100)
    assert tm.connect_port(pq.NodeMap__Ptr_get(m), port, "Device") is True
    regs = {name: hooks.node_as(pq.NodeMap_GetNode(m, name), "IInteger") for name in ("Status", "Slow", "Still")}

    def device(value):  # the device changes every register
        for address in (0x10, 0x20, 0x30):
            tm.TestPort_put(port, address, np.array([value, 0, 0, 0], np.uint8))

    def seen():
        return tuple(pq.IInteger_GetValue(regs[name]) for name in ("Status", "Slow", "Still"))

    assert seen() == (0, 0, 0)
    steps = [  # (device value, time polled, what the reads give after it)
        (1, 99, (0, 0, 0)),     # short of both polling times: all cached
        (2, 1, (2, 0, 0)),      # 99 + 1: Status's 100 is reached
        (3, 100, (3, 3, 0)),    # exactly Status's time in one call; Slow's 200 reached too
        (4, 99, (3, 3, 0)),     # each counts afresh after it was invalidated
        (5, 1, (5, 3, 0)),
        (6, 100, (6, 6, 0)),
    ]
    for value, elapsed, expected in steps:
        device(value)
        assert pq.NodeMap_Poll(m, elapsed) is None
        assert seen() == expected, (value, elapsed)


# The selectors of a world of three interfaces with two cameras each, through
# the module in a process of its own (the world's size is read once, at start).
SELECTORS = """
import _PyQuor as pq
from helpers import Sim
sim = Sim()

system = pq.System_GetInstance()
tl = pq._SWIG_SysPtr_TLSystem_get(system)
selector = pq.TransportLayerSystem_InterfaceSelector_get(tl)
update = lambda: pq.ICommand_Execute(pq.TransportLayerSystem_InterfaceUpdateList_get(tl))
update()
assert pq.IInteger_GetMax(selector) == 2
pq.IInteger_SetValue(selector, 1)
ids = pq.IString_GetValue(pq.TransportLayerSystem_InterfaceID_get(tl))
assert ids == "QVIF1", ids
update()
assert pq.IInteger_GetValue(selector) == 1, "the update command"
pq._SWIG_SysPtr_UpdateInterfaceList(system)
assert pq.IInteger_GetValue(selector) == 1, "UpdateInterfaceList"
assert pq.IString_GetValue(pq.TransportLayerSystem_InterfaceID_get(tl)) == "QVIF1"

iface = pq.IInterfaceList___getitem__(pq._SWIG_SysPtr_GetInterfaces(system), 1)
itl = pq._SWIG_IFacePtr_TLInterface_get(iface)
device = pq.TransportLayerInterface_DeviceSelector_get(itl)
refresh = lambda: pq.ICommand_Execute(pq.TransportLayerInterface_DeviceUpdateList_get(itl))
extra = sim.add_camera(b"QV-250M", 1)
assert extra > 0
refresh()
assert pq.IInteger_GetValue(pq.TransportLayerInterface_DeviceCount_get(itl)) == 3
pq.IInteger_SetValue(device, 1)
chosen = pq.IString_GetValue(pq.TransportLayerInterface_DeviceID_get(itl))
refresh()
assert pq.IInteger_GetValue(device) == 1, "the update command"
pq._SWIG_IFacePtr_UpdateCameras(iface)
assert pq.IInteger_GetValue(device) == 1, "UpdateCameras"
assert pq.IString_GetValue(pq.TransportLayerInterface_DeviceID_get(itl)) == chosen
pq.IInteger_SetValue(device, 2)
assert sim.remove_camera(extra) == 0
refresh()
assert pq.IInteger_GetValue(device) == 1, "the last entry of the shorter list"
print("selectors kept")
"""


def test_selectors_keep_the_users_choice_when_their_lists_are_published_again():
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([BUILD, HERE]), PYQUOR_BUILD=BUILD, QUORVANE_SIM_INTERFACES="3",
               QUORVANE_SIM_CAMERAS="6")
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(SELECTORS)], capture_output=True, text=True,
                          env=env, timeout=120)
    assert proc.returncode == 0, proc.stderr[-3000:]
    # (Holders of classes without a proxy class are reported at exit: not of interest here.)
    assert "selectors kept" in proc.stdout.splitlines()
