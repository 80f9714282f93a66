"""A machine-vision workflow on two cameras at once, through _PyQuor alone.

Enumerates the cameras, configures two of them (through typed node pointers
and the camera's own feature members), keeps their settings in feature bags,
acquires a fixed number of frames from both at the same time while image
event handlers count them on the SDK's threads, converts the images, computes
statistics, reads their chunk data, saves image files and a video per
camera, reads every file back with independent readers, and finally updates
one camera's firmware. Every result is checked; any mismatch ends the
program with exit status 1.

    /usr/bin/python3 examples/workflow.py [--build DIR] [--out DIR] [--frames N]

Without --build the installed module is used; --build DIR takes the module
and the SDK libraries of a build tree instead.
"""
import argparse
import ctypes
import gc
import os
import struct
import sys
import tempfile
import threading
import time
import zlib

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))


def parse_args():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", help="use the module of this build tree instead of the installed one")
    ap.add_argument("--out", help="folder for the files written (default: a new temporary folder)")
    ap.add_argument("--frames", type=int, default=12, help="frames to acquire from each camera")
    return ap.parse_args()


ARGS = parse_args()
if ARGS.build:
    ARGS.build = os.path.abspath(ARGS.build)
    if not any(name.startswith("_PyQuor.") and name.endswith(".so") for name in os.listdir(ARGS.build)):
        sys.exit(f"no _PyQuor module in {ARGS.build}")
    sys.path.insert(0, ARGS.build)
sys.path.insert(0, HERE)
import _PyQuor as pq  # noqa: E402

import filecheck  # noqa: E402
import quor  # noqa: E402


class Checks:
    """Collects the mismatches; the program fails if there is any."""

    def __init__(self):
        self.failures = []
        self.count = 0

    def equal(self, what, got, want):
        self.count += 1
        if got != want:
            self.failures.append(f"{what}: got {got!r}, expected {want!r}")

    def true(self, what, condition):
        self.equal(what, bool(condition), True)

    def close(self, what, got, want, tolerance):
        self.count += 1
        if not abs(got - want) <= tolerance:
            self.failures.append(f"{what}: got {got!r}, expected {want!r} within {tolerance}")


check = Checks()


def loaded_library(name):
    """The file of a shared library this process has loaded."""
    with open("/proc/self/maps") as maps:
        for line in maps:
            path = line.split()[-1]
            if os.path.basename(path).startswith(name):
                return path
    return None


# ---------------------------------------------------------------------------
# Configuration

# Per camera model: the settings the workflow applies. The colour model is
# read out raw (Bayer) and demosaiced on the host.
SETTINGS = {
    False: {"PixelFormat": "Mono8", "Width": 320, "Height": 240, "OffsetX": 16, "OffsetY": 8,
            "ExposureTime": 5000.0, "Gain": 3.5},
    True: {"PixelFormat": "BayerRG8", "Width": 256, "Height": 192, "OffsetX": 32, "OffsetY": 24,
           "ExposureTime": 8000.0, "Gain": 1.25},
}
KINDS = {"PixelFormat": "enum", "Width": "int", "Height": "int", "OffsetX": "int", "OffsetY": "int",
         "ExposureTime": "float", "Gain": "float"}
CHUNKS = ["FrameID", "Width", "Height", "OffsetX", "OffsetY", "ExposureTime", "Gain", "CRC", "Timestamp"]


class Rig:
    """One camera with its settings, its event handler and what it acquired."""

    def __init__(self, camera, index):
        self.camera = camera
        self.index = index
        self.events = []          # (frame id, thread) of every image event
        self.frames = []          # frame ids of the images fetched
        self.lock = threading.Lock()

    def open(self):
        self.camera.Init()
        self.features = quor.Features(self.camera.GetNodeMap())
        self.model = self.features.get("str", "DeviceModelName")
        self.serial = self.features.get("str", "DeviceSerialNumber")
        self.firmware = self.features.get("str", "DeviceFirmwareVersion")
        check.equal(f"camera {self.index} unique id", self.camera.GetUniqueID(), f"{self.model}_{self.serial}")
        self.colour = self.model.endswith("C")          # QV-500C: a colour model; QV-1300M: mono
        self.settings = SETTINGS[self.colour]
        self.name = f"{self.model} #{self.serial}"

    def configure(self, frames):
        """The image format, exposure and gain through typed node pointers;
        a fixed number of frames; chunk data with every image."""
        f = self.features
        for name, value in self.settings.items():
            f.set(KINDS[name], name, value)
        for name, value in self.settings.items():
            check.equal(f"{self.name} {name}", f.get(KINDS[name], name), value)
        self.configure_members(frames)
        # Room for every frame of the acquisition: none is dropped.
        stream = quor.Features(self.camera.GetTLStreamNodeMap())
        stream.set("enum", "StreamBufferHandlingMode", "OldestFirst")
        stream.set("enum", "StreamBufferCountMode", "Manual")
        stream.set("int", "StreamBufferCountManual", frames + 2)

    def configure_members(self, frames):
        """A fixed number of frames and chunk data with every image, through
        the camera's typed feature members: through the camera pointer and on
        the camera itself; the settings made through node pointers read back
        through the members the same."""
        cam = self.camera
        direct = pq._SWIG_CamPtr___deref__(cam)
        direct.AcquisitionMode.SetValue(pq.AcquisitionMode_MultiFrame)
        cam.AcquisitionFrameCount.SetValue(frames)
        cam.AcquisitionFrameRateEnable.SetValue(True)
        direct.AcquisitionFrameRate.SetValue(60.0)
        cam.ChunkModeActive.SetValue(True)
        for chunk in CHUNKS:
            cam.ChunkSelector.SetValue(getattr(pq, "ChunkSelector_" + chunk))
            direct.ChunkEnable.SetValue(True)
        s, f = self.settings, self.features
        check.equal(f"{self.name} members", (
            cam.PixelFormat.GetValue(), direct.Width.GetValue(), cam.Height.GetValue(), direct.OffsetX.GetValue(),
            cam.OffsetY.GetValue(), direct.ExposureTime.GetValue(), cam.Gain.GetValue()), (
            getattr(pq, "PixelFormat_" + s["PixelFormat"]), s["Width"], s["Height"], s["OffsetX"], s["OffsetY"],
            s["ExposureTime"], s["Gain"]))
        check.equal(f"{self.name} settings made through members", (
            f.get("enum", "AcquisitionMode"), f.get("int", "AcquisitionFrameCount"),
            f.get("float", "AcquisitionFrameRate"), f.get("bool", "ChunkModeActive"), f.get("bool", "ChunkEnable")),
            ("MultiFrame", frames, 60.0, True, True))


def persist_settings(rig):
    """A feature bag keeps the camera's settings: a changed camera differs
    from it, and loading it back restores every setting."""
    saved = quor.CFeatureBag()
    stored = saved.StoreToBag(rig.camera.GetNodeMap())
    check.true(f"{rig.name} features stored in the bag", stored > 0)
    changed = {"Width": rig.settings["Width"] // 2, "ExposureTime": rig.settings["ExposureTime"] * 2,
               "Gain": rig.settings["Gain"] + 1.0}
    for name, value in changed.items():
        rig.features.set(KINDS[name], name, value)
    other = quor.CFeatureBag()
    other.StoreToBag(rig.camera.GetNodeMap())
    check.true(f"{rig.name} changed settings differ from the bag", not (saved == other))
    check.equal(f"{rig.name} bag loaded back", saved.LoadFromBag(rig.camera.GetNodeMap()), True)
    for name, value in rig.settings.items():
        check.equal(f"{rig.name} {name} after loading the bag", rig.features.get(KINDS[name], name), value)
    again = quor.CFeatureBag()
    check.equal(f"{rig.name} features stored again", again.StoreToBag(rig.camera.GetNodeMap()), stored)
    check.true(f"{rig.name} restored settings equal the bag", saved == again)


# ---------------------------------------------------------------------------
# Acquisition

class ImageCounter(quor.ImageEventHandler):
    """Counts each image event of one camera on the SDK's thread."""

    def __init__(self, rig):
        super().__init__()
        self.rig = rig

    def OnImageEvent(self, image):
        with self.rig.lock:
            self.rig.events.append((image.GetFrameID(), threading.get_ident()))


def expected_statistics(values, top):
    v = values.reshape(-1).astype(np.int64)
    return int(v.min()), int(v.max()), float(np.float32(v.mean())), np.bincount(v, minlength=top + 1)


def check_statistics(what, record, values, channel):
    lo, hi, mean, hist = expected_statistics(values, 255)
    check.equal(f"{what} statistics channel", record.channel, channel)
    check.equal(f"{what} statistics range", (record.range_min, record.range_max, record.num_pixel_values),
                (0, 255, 256))
    check.equal(f"{what} smallest and largest pixel value", (record.pixel_value_min, record.pixel_value_max),
                (lo, hi))
    check.close(f"{what} mean pixel value", record.pixel_value_mean, mean, 1e-3)
    check.true(f"{what} histogram", np.array_equal(record.histogram, hist))


def check_image(rig, image, position):
    """One fetched image: complete, in its place in the sequence, its chunk
    data agreeing with the image and the settings, its statistics agreeing
    with NumPy's."""
    s = rig.settings
    what = f"{rig.name} frame {position}"
    check.equal(f"{what} complete", (image.IsIncomplete(), image.GetImageStatus()), (False, pq.IMAGE_NO_ERROR))
    check.equal(f"{what} frame id", image.GetFrameID(), position)
    check.equal(f"{what} size and format", (image.GetWidth(), image.GetHeight(), image.GetPixelFormatName()),
                (s["Width"], s["Height"], s["PixelFormat"]))
    pixels = image.GetNDArray()
    check.equal(f"{what} array", (pixels.shape, str(pixels.dtype)), ((s["Height"], s["Width"]), "uint8"))
    chunk = image.GetChunkData()
    check.equal(f"{what} chunk frame id and geometry",
                (chunk.GetFrameID(), chunk.GetWidth(), chunk.GetHeight(), chunk.GetOffsetX(), chunk.GetOffsetY()),
                (position, s["Width"], s["Height"], s["OffsetX"], s["OffsetY"]))
    check.equal(f"{what} chunk exposure and gain", (chunk.GetExposureTime(), chunk.GetGain()),
                (s["ExposureTime"], s["Gain"]))
    check.equal(f"{what} chunk CRC", chunk.GetCRC(), zlib.crc32(image.GetData().tobytes()))
    check.equal(f"{what} chunk time stamp", chunk.GetTimestamp(), image.GetTimeStamp())
    check.true(f"{what} CRC check", image.CheckCRC())
    if not rig.colour:
        check_statistics(what, image.CalculateChannelStatistics(pq.GREY), pixels, pq.GREY)
    return pixels


def acquire(rigs, frames, out):
    """Both cameras acquire at once; their images are checked, the first of
    each converted and kept, and all of them appended to a video per camera."""
    videos = {}
    for rig in rigs:
        rig.handler = ImageCounter(rig)
        rig.camera.RegisterEventHandler(rig.handler)
        writer = quor.QuorVideo()
        option = quor.MJPGOption()
        option.frameRate = 15.0
        option.quality = 90
        path = os.path.join(out, f"camera{rig.index}")
        writer.Open(path, option)
        videos[rig.index] = (writer, path + ".avi")
    for rig in rigs:
        rig.camera.BeginAcquisition()
    main_thread = threading.get_ident()
    kept = {}
    try:
        for position in range(frames):
            for rig in rigs:               # one image of each camera in turn
                image = rig.camera.GetNextImage(5000)
                rig.frames.append(image.GetFrameID())
                pixels = check_image(rig, image, position)
                videos[rig.index][0].Append(image)
                if position == 0:
                    kept[rig.index] = (image.Convert(pq.PixelFormat_RGB8, pq.HQ_LINEAR), pixels.copy())
                image.Release()
        for rig in rigs:                   # the acquisition of a fixed number of frames has ended
            try:
                rig.camera.GetNextImage(300)
                check.true(f"{rig.name}: no image after the last frame", False)
            except pq.QuorvaneException:
                check.equal(f"{rig.name} error code after the last frame", pq.QuorvaneException.errorcode,
                            pq.QUORVANE_ERR_TIMEOUT)
    finally:
        for rig in rigs:
            rig.camera.EndAcquisition()
        for writer, _ in videos.values():
            writer.Close()
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and any(len(r.events) < frames for r in rigs):
        time.sleep(0.01)
    for rig in rigs:
        rig.camera.UnregisterEventHandler(rig.handler)
        ids = [frame for frame, _ in rig.events]
        check.equal(f"{rig.name} frames fetched", rig.frames, list(range(frames)))
        check.equal(f"{rig.name} image events", sorted(ids), list(range(frames)))
        check.true(f"{rig.name} image events on the SDK's threads",
                   all(thread != main_thread for _, thread in rig.events))
    return kept, {index: path for index, (_, path) in videos.items()}


# ---------------------------------------------------------------------------
# Conversion, files and video

def save_and_read_back(rig, converted, raw, out, frames):
    what = rig.name
    rgb = converted.GetNDArray()
    s = rig.settings
    check.equal(f"{what} converted", (converted.GetPixelFormatName(), rgb.shape), ("RGB8", (s["Height"], s["Width"], 3)))
    if rig.colour:
        for name, channel in (("RED", 0), ("GREEN", 1), ("BLUE", 2)):
            check_statistics(f"{what} converted {name}", converted.CalculateChannelStatistics(getattr(pq, name)),
                             rgb[:, :, channel], getattr(pq, name))
    else:
        check.true(f"{what} grey to RGB keeps the pixels", all(np.array_equal(rgb[:, :, k], raw) for k in range(3)))
    base = os.path.join(out, f"camera{rig.index}-first")
    png = quor.PNGOption()
    png.compressionLevel = 9
    converted.Save(base + ".png", png)
    decoded = filecheck.decode_image(base + ".png", "rgb24")
    check.true(f"{what} PNG read back", decoded.shape == (1,) + rgb.shape and np.array_equal(decoded[0], rgb))
    jpeg = quor.JPEGOption()
    jpeg.quality = 95
    converted.Save(base + ".jpg", jpeg)
    decoded = filecheck.decode_image(base + ".jpg", "rgb24")
    check.equal(f"{what} JPEG size", decoded.shape, (1,) + rgb.shape)
    if decoded.shape == (1,) + rgb.shape:
        check.close(f"{what} JPEG mean difference", float(np.abs(decoded[0].astype(int) - rgb).mean()), 0.0, 6.0)
    if not rig.colour:
        pq._SWIG_ImgPtr_Save(converted.Convert(pq.PixelFormat_Mono8), base + ".pgm", pq.PGM)
        check.true(f"{what} PGM read back", np.array_equal(filecheck.read_pgm(base + ".pgm"), raw))


def check_video(rig, path, frames):
    info = filecheck.probe(path)
    s = rig.settings
    check.equal(f"{rig.name} video", (info["codec_name"], info["width"], info["height"], info["r_frame_rate"],
                                      int(info["nb_read_frames"])), ("mjpeg", s["Width"], s["Height"], "15/1", frames))


# ---------------------------------------------------------------------------
# Firmware

def firmware_file(path, model, version, payload):
    """A firmware file: a 128-byte header (magic, format 1, model, version,
    payload size and CRC, header CRC) followed by the payload."""
    head = struct.pack("<8sHH32s32sII", b"QVFWIMG\0", 1, 128, model.encode(), version.encode(), len(payload),
                       zlib.crc32(payload))
    head += struct.pack("<I", zlib.crc32(head))
    with open(path, "wb") as f:
        f.write(head.ljust(128, b"\0") + payload)


Progress = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_char_p, ctypes.c_uint, ctypes.c_int, ctypes.c_int)
Message = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_char_p)


def update_firmware(rigs, out):
    """Updates the first camera: a damaged file is refused, a dry run changes
    nothing, the update reports its progress and the camera then reports the
    new version; the other camera keeps its own."""
    rig, other = rigs
    for r in rigs:
        r.camera.DeInit()
    version = "9.8.7"
    payload = bytes(range(256)) * 1024
    path = os.path.join(out, f"{rig.model}-{version}.qvfw")
    firmware_file(path, rig.model, version, payload)
    damaged = os.path.join(out, "damaged.qvfw")
    with open(path, "rb") as f:
        data = bytearray(f.read())
    data[-1] ^= 0xFF
    with open(damaged, "wb") as f:
        f.write(data)
    check.equal("damaged firmware refused", (pq.UpdateFirmwareConsole(["--serial", rig.serial, damaged]),
                                             pq.GetErrorMessage()),
                (6, "The firmware payload does not match its checksum."))
    check.equal("dry run", pq.UpdateFirmwareGUI(f'--serial={rig.serial} --dry-run "{path}"'), 0)
    stages, messages = [], []

    def on_progress(stage, percent, done, total):
        stages.append((stage.decode(), percent, done, total))
        return 0                                   # go on

    def on_message(text):
        messages.append(text.decode())
        return 0

    progress, message = Progress(on_progress), Message(on_message)
    pq.QuorUpdate_SetProgCallback(ctypes.cast(progress, ctypes.c_void_p).value)
    pq.QuorUpdate_SetMsgCallback(ctypes.cast(message, ctypes.c_void_p).value)
    try:
        result = pq.UpdateFirmwareConsole(["--serial", rig.serial, path])
    finally:
        pq.QuorUpdate_SetProgCallback(0)
        pq.QuorUpdate_SetMsgCallback(0)
    check.equal("firmware update", (result, pq.GetErrorMessage()), (0, None))
    check.equal("update stages", (stages[0][:2], stages[-1]) if stages else None,
                (("Checking file", 0), ("Done", 100, len(payload), len(payload))))
    written = [done for stage, _, done, _ in stages if stage == "Writing"]
    check.true("update writes in steps", len(written) >= 10 and written == sorted(written))
    check.true("update messages", len(messages) > 0)
    for r in rigs:
        r.camera.Init()
        r.features = quor.Features(r.camera.GetNodeMap())
    check.equal(f"{rig.name} firmware after the update", rig.features.get("str", "DeviceFirmwareVersion"), version)
    check.equal(f"{other.name} firmware unchanged", other.features.get("str", "DeviceFirmwareVersion"), other.firmware)
    return version


# ---------------------------------------------------------------------------

def main():
    out = ARGS.out or tempfile.mkdtemp(prefix="quorvane-workflow-")
    os.makedirs(out, exist_ok=True)
    print(f"module: {pq.__file__}")
    print(f"SDK library: {loaded_library('libQuorvane.so')}")
    system = quor.system()
    v = system.GetLibraryVersion()
    print(f"library version: {v.major}.{v.minor}.{v.type}.{v.build}")
    cameras = system.GetCameras()
    print(f"cameras: {len(cameras)}")
    if len(cameras) < 2:
        print("two cameras are needed", file=sys.stderr)
        return 1
    rigs = [Rig(cameras[k], k) for k in range(2)]
    for rig in rigs:
        rig.open()
        rig.configure(ARGS.frames)
        persist_settings(rig)
        print(f"  {rig.name}: firmware {rig.firmware}, {rig.settings['Width']} x {rig.settings['Height']} "
              f"{rig.settings['PixelFormat']}")
    kept, videos = acquire(rigs, ARGS.frames, out)
    print(f"acquired {ARGS.frames} frames from each camera; "
          f"image events: {', '.join(str(len(r.events)) for r in rigs)}")
    for rig in rigs:
        converted, raw = kept.pop(rig.index)
        save_and_read_back(rig, converted, raw, out, ARGS.frames)
        check_video(rig, videos[rig.index], ARGS.frames)
        del converted
    gc.collect()
    for rig in rigs:
        check.equal(f"{rig.name} images still held", rig.camera.GetNumImagesInUse(), 0)
    version = update_firmware(rigs, out)
    print(f"firmware of {rigs[0].name} updated to {version}")
    for rig in rigs:
        rig.camera.DeInit()
    print(f"files in {out}: {', '.join(sorted(os.listdir(out)))}")
    if check.failures:
        print(f"{len(check.failures)} of {check.count} checks failed:", file=sys.stderr)
        for failure in check.failures:
            print("  " + failure, file=sys.stderr)
        return 1
    print(f"all {check.count} checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
