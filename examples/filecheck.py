"""Independent readers of the files the workflow writes: PGM in Python,
PNG, JPEG and video through FFmpeg's command-line tools."""
import json
import os
import subprocess

import numpy as np

# The tools run as they are, without libraries preloaded into this program
# (a sanitizer's runtime, for example).
TOOL_ENV = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


def read_pgm(path):
    """A binary PGM (P5) as an array; 16-bit samples are big-endian."""
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P5":
        raise ValueError(f"{path}: not a binary PGM file")
    width, height, top = (int(v) for v in fields[1:])
    dtype = ">u2" if top > 255 else np.uint8
    return np.frombuffer(data[pos + 1:], dtype).reshape(height, width)


def decode_image(path, pix_fmt):
    """An image file decoded by FFmpeg: (width, height) and its pixels in
    pix_fmt ("gray" or "rgb24")."""
    info = probe(path)
    width, height = info["width"], info["height"]
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", pix_fmt, "-"],
                         capture_output=True, timeout=120, check=True, env=TOOL_ENV)
    channels = 3 if pix_fmt == "rgb24" else 1
    pixels = np.frombuffer(out.stdout, np.uint8)
    return pixels.reshape((-1, height, width, channels) if channels > 1 else (-1, height, width))


def probe(path):
    """The first video stream of a file as ffprobe sees it, frames counted."""
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of", "json", path],
                         capture_output=True, text=True, timeout=120, check=True, env=TOOL_ENV)
    return json.loads(out.stdout)["streams"][0]
