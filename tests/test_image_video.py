"""The video writer from Python: AVI, MJPG and H.264 files of images from
NumPy arrays and from a camera, read back with FFmpeg's own tools (ffprobe
for the streams, ffmpeg to decode frames); the option records' effects, the
maximum file size, and the writer's argument errors and refusals."""
import json
import os
import subprocess

import numpy as np
import pytest

from helpers import check_docstring, doc_id, method_rows, proxy_class

OPEN_PROTOS = ("    Quorvane::Video::QuorVideo::Open(char const *,Quorvane::Video::AVIOption &)\n"
               "    Quorvane::Video::QuorVideo::Open(char const *,Quorvane::Video::MJPGOption &)\n"
               "    Quorvane::Video::QuorVideo::Open(char const *,Quorvane::Video::H264Option &)\n")


@pytest.fixture(scope="module")
def QuorVideo(pq):
    for record in ("AVIOption", "MJPGOption", "H264Option", "PNGOption"):  # their owned holders free them
        proxy_class(pq, record)
    return proxy_class(pq, "QuorVideo")


def probe(path):
    """The first video stream as ffprobe sees it, frames counted."""
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=codec_name,width,height,r_frame_rate,nb_read_frames,pix_fmt", "-of", "json", path],
                         capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)["streams"][0]


def decode(path, width, height):
    """Every frame as RGB, decoded by ffmpeg."""
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True, timeout=120)
    assert out.returncode == 0, out.stderr.decode()
    return np.frombuffer(out.stdout, np.uint8).reshape(-1, height, width, 3)


def frames(pq, n, w=64, h=48):
    """n colour images, each a moving gradient, and their pixels."""
    y, x = np.mgrid[0:h, 0:w]
    out = []
    for k in range(n):
        rgb = np.stack([(x * 4 + k * 8) % 256, (y * 5) % 256, np.full_like(x, (k * 20) % 256)], axis=2).astype(np.uint8)
        out.append((pq.Image_Create(w, h, 0, 0, pq.PixelFormat_RGB8, rgb), rgb))
    return out


def record(pq, cls, **fields):
    r = getattr(pq, "new_" + cls)()
    for name, value in fields.items():
        getattr(pq, f"{cls}_{name}_set")(r, value)
    return r


def write(pq, writer, path, rec, images):
    assert pq.QuorVideo_Open(writer, path, rec) is None
    for p, _ in images:
        assert pq.QuorVideo_Append(writer, p) is None
    assert pq.QuorVideo_Close(writer) is None


@pytest.mark.parametrize("kind, fields, codec, ext", [
    ("AVIOption", {}, "rawvideo", ".avi"),
    ("MJPGOption", {"quality": 90}, "mjpeg", ".avi"),
    ("H264Option", {"bitrate": 4000000}, "h264", ".mp4"),
])
def test_two_seconds_of_video(pq, dev, QuorVideo, tmp_path, kind, fields, codec, ext):
    images = frames(pq, 30)
    writer = QuorVideo()
    path = str(tmp_path / "clip")                                        # the writer adds the extension
    write(pq, writer, path, record(pq, kind, frameRate=15.0, **fields), images)
    s = probe(path + ext)
    assert (s["codec_name"], s["width"], s["height"], s["r_frame_rate"], int(s["nb_read_frames"])) == (
        codec, 64, 48, "15/1", 30)
    got = decode(path + ext, 64, 48)
    assert got.shape == (30, 48, 64, 3)
    for (p, want), frame in zip(images, got):
        err = np.abs(frame.astype(int) - want).mean()
        if codec == "rawvideo":
            assert err == 0                                              # uncompressed: exact
        else:
            assert err < 12, err                                         # lossy: close
    # Each image pointer still holds its image afterwards.
    assert all(pq._SWIG_ImgPtr_IsValid(p) and pq._SWIG_ImgPtr_GetWidth(p) == 64 for p, _ in images)


def test_camera_images_at_the_option_records_settings(pq, dev, QuorVideo, tmp_path, acquiring):
    writer = QuorVideo()
    path = str(tmp_path / "camera.mp4")
    images = []
    for _ in range(5):
        p = pq._SWIG_CamPtr_GetNextImage(acquiring, 5000)
        images.append((p, None))
    # H.264 scaled to the record's size, at its frame rate.
    write(pq, writer, path, record(pq, "H264Option", frameRate=10.0, width=320, height=256), images)
    s = probe(path)
    assert (s["codec_name"], s["width"], s["height"], s["r_frame_rate"], int(s["nb_read_frames"])) == (
        "h264", 320, 256, "10/1", 5)


def test_maximum_file_size_splits_the_video(pq, dev, QuorVideo, tmp_path):
    images = frames(pq, 6, 640, 480)                                     # 900 KiB each, uncompressed
    writer = QuorVideo()
    assert pq.QuorVideo_SetMaximumFileSize(writer, 2) is None            # megabytes
    write(pq, writer, str(tmp_path / "split.avi"), record(pq, "AVIOption"), images)
    # A file ends once it has reached the limit: three frames of 900 KiB each.
    names = sorted(os.listdir(tmp_path))
    assert names == ["split-0001.avi", "split.avi"]
    assert [int(probe(str(tmp_path / n))["nb_read_frames"]) for n in names] == [3, 3]
    assert all(2 * 2**20 <= os.path.getsize(tmp_path / n) < 2 * 2**20 + 640 * 480 * 3 for n in names)
    assert pq.QuorVideo_SetMaximumFileSize(writer, 4294967295) is None


def test_refusals_of_the_library(pq, dev, QuorVideo, tmp_path):
    writer = QuorVideo()
    (p, _), = frames(pq, 1)
    with pytest.raises(pq.QuorvaneException):
        pq.QuorVideo_Append(writer, p)                                    # nothing open
    assert pq.QuorvaneException.errorcode == pq.QUORVANE_ERR_NOT_INITIALIZED
    for kind, fields in (("MJPGOption", {"quality": 0}), ("H264Option", {"bitrate": 0}), ("AVIOption",
                                                                                          {"frameRate": 0.0})):
        with pytest.raises(pq.QuorvaneException):
            pq.QuorVideo_Open(writer, str(tmp_path / "x"), record(pq, kind, **fields))
        assert pq.QuorvaneException.errorcode == pq.QUORVANE_ERR_INVALID_PARAMETER
    pq.QuorVideo_Open(writer, str(tmp_path / "y"), record(pq, "AVIOption"))
    with pytest.raises(pq.QuorvaneException):
        pq.QuorVideo_Open(writer, str(tmp_path / "z"), record(pq, "AVIOption"))  # already open
    assert pq.QuorvaneException.errorcode == pq.QUORVANE_ERR_RESOURCE_IN_USE
    pq.QuorVideo_Append(writer, p)
    (other, _), = frames(pq, 1, 32, 32)
    with pytest.raises(pq.QuorvaneException):
        pq.QuorVideo_Append(writer, other)                                # another size
    with pytest.raises(pq.QuorvaneException):
        pq.QuorVideo_Append(writer, pq.new_ImagePtr())                    # an empty pointer
    pq.QuorVideo_Close(writer)
    pq.QuorVideo_Close(writer)                                            # twice is harmless
    with pytest.raises(pq.QuorvaneException):
        pq.QuorVideo_Open(writer, str(tmp_path / "no-folder" / "v"), record(pq, "AVIOption"))
    assert pq.QuorvaneException.errorcode == pq.QUORVANE_ERR_IO


def test_argument_errors(pq, dev, QuorVideo, tmp_path):
    writer = QuorVideo()
    avi = record(pq, "AVIOption")
    text = ("Wrong number or type of arguments for overloaded function 'QuorVideo_Open'.\n"
            "  Possible C/C++ prototypes are:\n" + OPEN_PROTOS)
    for args in ((writer, "a"), (writer, "a", avi, avi), (writer, "a", record(pq, "PNGOption")), (writer, "a", 5),
                 (writer, b"a", avi), (5, "a", avi)):
        with pytest.raises(NotImplementedError) as err:
            pq.QuorVideo_Open(*args)
        assert str(err.value) == text
    with pytest.raises(ValueError) as err:
        pq.QuorVideo_Open(writer, "a", None)
    assert str(err.value) == ("invalid null reference in method 'QuorVideo_Open', argument 3 of type "
                              "'Quorvane::Video::AVIOption &'")
    # A file name that names nothing, or something else, is refused before the library.
    with pytest.raises(ValueError) as err:
        pq.QuorVideo_Open(writer, None, avi)
    assert str(err.value) == "invalid null reference in method 'QuorVideo_Open', argument 2 of type 'char const *'"
    with pytest.raises(ValueError) as err:
        pq.QuorVideo_Open(writer, str(tmp_path / "v.avi") + "\0.txt", avi)
    assert str(err.value) == "embedded null character in method 'QuorVideo_Open', argument 2 of type 'char const *'"
    assert os.listdir(tmp_path) == []
    (p, _), = frames(pq, 1)
    text = "in method 'QuorVideo_Append', argument 2 of type 'Quorvane::ImagePtr'"
    for bad in (pq._SWIG_ImgPtr___deref__(p), pq.new__SWIG_ImgPtr(p), 5):
        with pytest.raises(TypeError) as err:
            pq.QuorVideo_Append(writer, bad)
        assert str(err.value) == text
    with pytest.raises(ValueError) as err:
        pq.QuorVideo_Append(writer, None)
    assert str(err.value) == "invalid null reference " + text
    for bad, error in ((-1, OverflowError), (2**32, OverflowError), ("1", TypeError)):
        with pytest.raises(error) as err:
            pq.QuorVideo_SetMaximumFileSize(writer, bad)
        assert str(err.value) == "in method 'QuorVideo_SetMaximumFileSize', argument 2 of type 'unsigned int'"
    for name in ("QuorVideo_Close", "QuorVideo_SetMaximumFileSize", "QuorVideo_Append"):
        with pytest.raises(TypeError, match=rf"^in method '{name}', argument 1 of type "
                                            r"'Quorvane::Video::QuorVideo \*'$"):
            getattr(pq, name)(avi, *([1] if name != "QuorVideo_Close" else []))
    with pytest.raises(ValueError, match="^invalid null reference in method 'QuorVideo_Close', argument 1"):
        pq.QuorVideo_Close(None)
    with pytest.raises(TypeError, match="^new_QuorVideo expected 0 arguments, got 1$"):
        pq.new_QuorVideo(1)
    assert pq.delete_QuorVideo(None) is None
    made = pq.new_QuorVideo()
    assert type(made).__name__ == "SwigPyObject" and made.own()
    assert pq.delete_QuorVideo(made) is None and not made.own()


DOCSTRINGS = [
    ("QuorVideo_Open", "startswith", "\nOpen(pFileName, pOption)\n\nParameters\n----------\npFileName: char const *\n"
     "pOption: Quorvane::Video::AVIOption &\n\nOpen(pFileName, pOption)\n\nParameters\n----------\n"
     "pFileName: char const *\npOption: Quorvane::Video::MJPGOption &\n\n"
     "QuorVideo_Open(self, pFileName, pOption)\n\nParameters\n----------\nself: Quorvane::Video::QuorVideo *\n"
     "pFileName: char const *\npOption: Quorvane::Video::H264Option &\n\n"),
    ("new_QuorVideo", "startswith", "\nnew_QuorVideo() -> QuorVideo\n"),
    ("QuorVideo_Append", "startswith",
     "\nQuorVideo_Append(self, pImage)\n\nParameters\n----------\nself: Quorvane::Video::QuorVideo *\n"
     "pImage: Quorvane::ImagePtr\n\n"),
    ("QuorVideo_SetMaximumFileSize", "==",
     "\nQuorVideo_SetMaximumFileSize(self, size)\n\nParameters\n----------\nself: Quorvane::Video::QuorVideo *\n"
     "size: unsigned int\n\n"),
]


@pytest.mark.parametrize("case", DOCSTRINGS, ids=doc_id)
def test_docstrings(pq, case):
    check_docstring(pq, *case)


def test_rows_in_order(pq):
    rows = method_rows(pq)
    i = rows.index("new_QuorVideo")
    assert rows[i:i + 7] == ["new_QuorVideo", "delete_QuorVideo", "QuorVideo_Open", "QuorVideo_Append",
                             "QuorVideo_Close", "QuorVideo_SetMaximumFileSize", "QuorVideo_swigregister"]
    assert (rows[i - 1], rows[i + 7]) == ("ImagePtr_swigregister", "UpdateFirmwareConsole")
