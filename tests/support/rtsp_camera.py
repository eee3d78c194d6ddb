#!/usr/bin/python3
"""RTSP cameras on 127.0.0.1 for the tests: GStreamer's RTSP server over short clips that
ffmpeg encodes at start (into --clips, reused when already there).

Three servers: one serves the open mounts below (on --port if given); the other two serve only
/secret (H.264, user "cam", password --password), one behind Basic authentication, the other
behind Digest. Each client gets its own media, paced live at the clip's frame rate and looping,
so a picture always moves. When all listen, one line goes to stdout:
"ready OPEN_PORT BASIC_PORT DIGEST_PORT"; then "teardown" for each TEARDOWN request.

Mounts: /h264-baseline /h264-main /h264-high /h265 /mjpeg (moving test pattern, 320x240);
/audio (H.264 and a PCMU audio track);
/bframes (H.264, two B-frames between references) and /bframes-h265 (H.265, three B-frames in
a pyramid): each picture stamped with its presentation time and showing its number in the clip,
0..29, as eight bits: blocks 40 pixels wide across the top half, white for 1, most significant
first; bursty cameras of the same numbered pictures: /lumps (H.264, sent in lumps of half a
second, as a live Matroska source behind the server sends them) and /bframes-bursts (the H.265
clip, each reference picture sent together with the B-frames that follow it);
/slices (a still picture, four slices a frame, parameter sets repeated before every key-frame
slice); /still (the same still picture in one slice a frame); /ends (ten frames, then the end);
/stall (ten frames, then nothing while the session lives on); /unknown (RTP of a codec nobody
knows); /garbage (H.264 RTP whose payload is noise); /huge (an H.264 stream claiming
16384x16384); /resize (H.264 that switches between 320x240 and 640x480 every two seconds, each
size from a key frame with its own parameter sets).
"""

import argparse
import collections
import os
import random
import struct
import subprocess
import sys
import threading
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

FPS = 15
SIZE = "320x240"
MOVING = f"testsrc2=size={SIZE}:rate={FPS}"
MOVING_VGA = f"testsrc2=size=640x480:rate={FPS}"
STILL = f"smptehdbars=size={SIZE}:rate={FPS}"
COUNTER = (f"color=c=gray:size={SIZE}:rate={FPS},"
           "geq=lum='if(lt(Y,H/2),16+219*bitand(floor(N/pow(2,7-floor(X/40))),1),128)'"
           ":cb=128:cr=128")

# Clip name: (lavfi source, ffmpeg encoder arguments, raw format).
CLIPS = {
    "h264-baseline": (MOVING, ["-c:v", "libx264", "-profile:v", "baseline"], "h264"),
    "h264-main": (MOVING, ["-c:v", "libx264", "-profile:v", "main", "-bf", "0"], "h264"),
    "h264-high": (MOVING, ["-c:v", "libx264", "-profile:v", "high", "-bf", "0"], "h264"),
    "h264-vga": (MOVING_VGA, ["-c:v", "libx264", "-profile:v", "main", "-bf", "0"], "h264"),
    "h265": (MOVING, ["-c:v", "libx265", "-x265-params", "bframes=0:log-level=error"], "hevc"),
    "mjpeg": (MOVING, ["-c:v", "mjpeg", "-q:v", "5", "-huffman", "default"], "mjpeg"),
    "still": (STILL, ["-c:v", "libx264", "-bf", "0"], "h264"),
    "slices": (STILL, ["-c:v", "libx264", "-bf", "0", "-x264-params", "slices=4"], "h264"),
    "numbered": (COUNTER, ["-c:v", "libx264", "-bf", "0"], "h264"),
    "bframes": (COUNTER, ["-c:v", "libx264", "-profile:v", "high", "-bf", "2",
                          "-x264-params", "b-adapt=0"], "h264"),
    "bframes-h265": (COUNTER, ["-c:v", "libx265", "-x265-params",
                               "bframes=3:b-adapt=0:log-level=error"], "hevc"),
}
CAPS = {
    "h264": "video/x-h264,stream-format=byte-stream,alignment=au",
    "hevc": "video/x-h265,stream-format=byte-stream,alignment=au",
    "mjpeg": "image/jpeg,framerate=15/1",
}
PAYLOADER = {"h264": "rtph264pay", "hevc": "rtph265pay", "mjpeg": "jpegparse ! rtpjpegpay"}


def nal_units(data):
    """The NAL units of an Annex B byte stream, each without its start code."""
    starts = []
    i = 0
    while True:
        i = data.find(b"\x00\x00\x01", i)
        if i < 0:
            break
        starts.append(i + 3)
        i += 3
    units = []
    for n, start in enumerate(starts):
        end = starts[n + 1] - 3 if n + 1 < len(starts) else len(data)
        while end > start and data[end - 1] == 0:
            end -= 1
        units.append(data[start:end])
    return units


def first_slice(unit, hevc):
    """Whether a VCL NAL unit starts a picture (first_mb_in_slice 0 / first_slice_segment)."""
    if hevc:
        return (unit[0] >> 1) & 0x3F < 32 and unit[2] & 0x80
    return unit[0] & 0x1F in (1, 5) and unit[1] & 0x80


def is_vcl(unit, hevc):
    return (unit[0] >> 1) & 0x3F < 32 if hevc else unit[0] & 0x1F in (1, 5)


def access_units(data, hevc):
    """The stream split into pictures, each an Annex B byte string."""
    pictures, current, seen_vcl = [], [], False
    for unit in nal_units(data):
        starts = (is_vcl(unit, hevc) and first_slice(unit, hevc)) or (
            not is_vcl(unit, hevc) and seen_vcl)
        if starts and current and seen_vcl:
            pictures.append(b"".join(b"\x00\x00\x00\x01" + u for u in current))
            current, seen_vcl = [], False
        current.append(unit)
        seen_vcl = seen_vcl or is_vcl(unit, hevc)
    if current:
        pictures.append(b"".join(b"\x00\x00\x00\x01" + u for u in current))
    return pictures


def repeat_parameter_sets(picture):
    """Puts SPS and PPS again before every IDR slice of a picture that lacks them."""
    units = nal_units(picture)
    sps = [u for u in units if u[0] & 0x1F == 7]
    pps = [u for u in units if u[0] & 0x1F == 8]
    out = []
    for unit in units:
        if unit[0] & 0x1F == 5 and not (out and out[-1][0] & 0x1F == 8):
            out += sps + pps
        out.append(unit)
    return b"".join(b"\x00\x00\x00\x01" + u for u in out)


def jpeg_frames(data):
    frames, i = [], 0
    while True:
        start = data.find(b"\xff\xd8", i)
        end = data.find(b"\xff\xd9", start + 2)
        if start < 0 or end < 0:
            return frames
        frames.append(data[start:end + 2])
        i = end + 2


def presentation_order(path):
    """Each picture's place in presentation order, in the order the file stores them (decoding
    order), from the timestamps of the container at path."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "packet=pts_time", "-of", "csv=p=0", path],
                         check=True, capture_output=True, text=True).stdout
    places = [round(float(line) * FPS) for line in out.split()]
    return [place - min(places) for place in places]


def make_clip(folder, name):
    """The clip's pictures in decoding order, its raw format, and when pictures are reordered,
    each picture's place in presentation order (else None)."""
    source, encoder, raw = CLIPS[name]
    path = os.path.join(folder, name + "." + raw)
    # A clip with B-frames keeps its timestamps in a container besides.
    kept = path + ".mkv" if name.startswith("bframes") else None
    if not os.path.exists(path):
        part = f"{path}.{os.getpid()}.part"
        made = kept + f".{os.getpid()}.part" if kept else part
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-t", "2",
                        "-pix_fmt", "yuvj420p" if raw == "mjpeg" else "yuv420p", "-g", "15",
                        *encoder, "-f", "matroska" if kept else raw, made], check=True)
        if kept:
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", made, "-c", "copy", "-bsf:v",
                            raw + "_mp4toannexb", "-f", raw, part], check=True)
            os.replace(made, kept)
        os.replace(part, path)
    with open(path, "rb") as f:
        data = f.read()
    if raw == "mjpeg":
        return jpeg_frames(data), raw, None
    pictures = access_units(data, raw == "hevc")
    if name == "slices":
        pictures = [repeat_parameter_sets(p) for p in pictures]
    order = presentation_order(kept) if kept else None
    if order is not None and len(order) != len(pictures):
        sys.exit(f"{name}: {len(pictures)} pictures but {len(order)} timestamps")
    return pictures, raw, order


class Bits:
    def __init__(self):
        self.bits = []

    def u(self, n, value):
        self.bits += [(value >> (n - 1 - i)) & 1 for i in range(n)]

    def ue(self, value):
        value += 1
        self.u(2 * value.bit_length() - 1, value)

    def rbsp(self):
        self.bits.append(1)
        while len(self.bits) % 8:
            self.bits.append(0)
        raw = bytes(int("".join(map(str, self.bits[i:i + 8])), 2)
                    for i in range(0, len(self.bits), 8))
        return raw.replace(b"\x00\x00", b"\x00\x00\x03")


def huge_pictures():
    """A baseline SPS claiming 16384x16384, a PPS, and slices of noise."""
    sps = Bits()
    sps.u(8, 66), sps.u(8, 0), sps.u(8, 52), sps.ue(0), sps.ue(0), sps.ue(2), sps.ue(1)
    sps.u(1, 0), sps.ue(1023), sps.ue(1023), sps.u(1, 1), sps.u(1, 1), sps.u(1, 0), sps.u(1, 0)
    pps = Bits()
    pps.ue(0), pps.ue(0), pps.u(1, 0), pps.u(1, 0), pps.ue(0), pps.ue(0), pps.ue(0), pps.u(1, 0)
    pps.u(2, 0), pps.ue(0), pps.ue(0), pps.ue(0), pps.u(1, 1), pps.u(1, 0), pps.u(1, 0)
    rng = random.Random(7)
    head = b"\x00\x00\x00\x01\x67" + sps.rbsp() + b"\x00\x00\x00\x01\x68" + pps.rbsp()
    return [head + b"\x00\x00\x00\x01\x65\x88" + bytes(rng.randrange(1, 256) for _ in range(900))
            for _ in range(FPS)], "h264"


SENT = {}


def report_sent():
    for mount, count in SENT.items():
        print("sent", mount, count, flush=True)
    return True


LUMP_MS = 500


def lumps_of_half_a_second(sent, order):
    """Whether the picture numbered sent is the last one made in its half second."""
    frame = 1000 // FPS
    return (sent + 1) * frame // LUMP_MS != sent * frame // LUMP_MS


def with_following_b_frames(sent, order):
    """Whether the next picture sent is a reference one (presented after all before it): a
    picture is sent with the B-frames that follow it in decoding order."""
    count = len(order)
    following = (sent + 1) % count
    return following == 0 or order[following] > max(order[:following])


class Feeder:
    """Pushes one client's pictures into its appsrc at the frame rate, looping; after `limit`
    pictures it ends the stream or, with stall, goes quiet while the session lives on. With
    `order` (each picture's place in presentation order) the pictures are stamped with their
    presentation time, as a camera sending B-frames does; else the appsrc stamps them. With
    `lumped` (whether a picture ends a lump), pictures are made at the frame rate but held and
    sent in lumps."""

    def __init__(self, appsrc, pictures, limit=None, stall=False, rtp=None, mount=None,
                 order=None, lumped=None):
        self.appsrc, self.pictures, self.limit, self.stall, self.rtp = (
            appsrc, pictures, limit, stall, rtp)
        self.mount = mount
        self.order = order
        self.lumped = lumped
        self.held = []
        self.start = None
        self.sent = 0
        self.seq = 0
        self.source = GLib.timeout_add(1000 // FPS, self.tick)
        appsrc.connect("enough-data", lambda *_: None)

    def tick(self):
        if self.limit is not None and self.sent >= self.limit:
            if self.stall:
                return True
            self.appsrc.emit("end-of-stream")
            self.source = None
            return False
        if self.rtp:
            buffers = self.rtp(self)
        else:
            buffers = [self.pictures[self.sent % len(self.pictures)]]
        for data in buffers:
            buffer = Gst.Buffer.new_wrapped(data)
            if self.order:
                self.stamp(buffer)
            self.held.append(buffer)
        if not self.lumped or self.lumped(self.sent, self.order):
            for buffer in self.held:
                if self.appsrc.emit("push-buffer", buffer) != Gst.FlowReturn.OK:
                    self.source = None
                    return False
            self.held = []
        self.sent += 1
        if self.mount:
            SENT[self.mount] = SENT.get(self.mount, 0) + 1
        return True

    def stamp(self, buffer):
        """Decoding time: when the picture is sent; presentation time: its place in the clip,
        late enough that no picture is presented before it is decoded. A frame lasts the
        feeder's tick, so that the stamps keep pace with the sending."""
        frame = (1000 // FPS) * Gst.MSECOND
        if self.start is None:
            self.start = self.appsrc.get_clock().get_time() - self.appsrc.get_base_time()
        count = len(self.order)
        depth = max(i - place for i, place in enumerate(self.order))
        place = self.sent // count * count + self.order[self.sent % count]
        buffer.dts = self.start + self.sent * frame
        buffer.pts = self.start + (place + depth) * frame
        buffer.duration = frame

    def stop(self):
        if self.source:
            GLib.source_remove(self.source)
            self.source = None


def rtp_noise(payload_type):
    """RTP packets whose payload is random bytes, one picture's worth per tick."""
    rng = random.Random(11)

    def make(feeder):
        packets = []
        for i in range(4):
            feeder.seq = (feeder.seq + 1) & 0xFFFF
            header = struct.pack("!BBHII", 0x80, (0x80 if i == 3 else 0) | payload_type,
                                 feeder.seq, feeder.sent * 6000, 0x1234)
            packets.append(header + bytes(rng.randrange(256) for _ in range(rng.randrange(1, 1400))))
        return packets
    return make


class Factory(GstRtspServer.RTSPMediaFactory):
    def __init__(self, kind, pictures=None, raw=None, limit=None, stall=False, audio=False,
                 rtp_caps=None, rtp=None, order=None, lumped=None):
        super().__init__()
        self.kind, self.pictures, self.raw, self.limit, self.stall = (
            kind, pictures, raw, limit, stall)
        self.order = order
        self.lumped = lumped
        self.audio, self.rtp_caps, self.rtp = audio, rtp_caps, rtp
        self.set_shared(False)
        self.set_stop_on_disconnect(True)
        self.connect("media-configure", self.configure)

    def do_create_element(self, url):
        if self.rtp_caps:
            launch = f'appsrc name=src is-live=true do-timestamp=true format=time ' \
                     f'caps="{self.rtp_caps}" ! queue ! identity name=pay0'
        else:
            stamped = "false" if self.order else "true"
            launch = f'appsrc name=src is-live=true do-timestamp={stamped} format=time ' \
                     f'caps="{CAPS[self.raw]}" ! {PAYLOADER[self.raw]} name=pay0 pt=96'
        if self.audio:
            launch += (" appsrc name=audio is-live=true do-timestamp=true format=time "
                       'caps="audio/x-mulaw,rate=8000,channels=1" ! rtppcmupay name=pay1 pt=0')
        return Gst.parse_launch(f"( {launch} )")

    def configure(self, factory, media):
        appsrc = media.get_element().get_by_name_recurse_up("src")
        feeder = Feeder(appsrc, self.pictures, self.limit, self.stall, self.rtp, self.kind,
                        self.order, self.lumped)
        feeders = [feeder]
        if self.audio:
            tone = bytes((i * 37) & 0xFF for i in range(8000 // FPS))
            feeders.append(Feeder(media.get_element().get_by_name_recurse_up("audio"), [tone]))
        media.connect("unprepared", lambda *_: [f.stop() for f in feeders])


# Benchmark streams: (mount, size, encoder arguments, raw format), ten seconds looped.
BENCH = [
    ("/bench-h264-640", "640x480", ["-c:v", "libx264", "-profile:v", "baseline"], "h264"),
    ("/bench-h264-1080", "1920x1080", ["-c:v", "libx264", "-profile:v", "high", "-bf", "0"],
     "h264"),
    ("/bench-h265-1080", "1920x1080",
     ["-c:v", "libx265", "-x265-params", "bframes=0:log-level=error"], "hevc"),
]
CLOCK_SIZE = (640, 480)
CLOCK_BITS = 24
CLOCK_BLOCK = (CLOCK_SIZE[0] // CLOCK_BITS, 40)


def make_bench_clip(folder, mount, size, encoder, raw):
    path = os.path.join(folder, mount.strip("/") + "." + raw)
    if not os.path.exists(path):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        f"testsrc2=size={size}:rate={FPS}", "-t", "10", "-pix_fmt", "yuv420p",
                        "-g", "30", *encoder, "-f", raw, f"{path}.{os.getpid()}.part"],
                       check=True)
        os.replace(f"{path}.{os.getpid()}.part", path)
    with open(path, "rb") as f:
        return access_units(f.read(), raw == "hevc"), raw


def clock_frame():
    """A grey I420 picture whose top band holds the monotonic clock in milliseconds (mod
    2**CLOCK_BITS), one black or white block a bit, most significant first."""
    width, height = CLOCK_SIZE
    now = int(time.monotonic() * 1000) % (1 << CLOCK_BITS)
    row = b"".join((b"\xeb" if now >> (CLOCK_BITS - 1 - bit) & 1 else b"\x10") * CLOCK_BLOCK[0]
                   for bit in range(CLOCK_BITS))
    row += b"\x80" * (width - len(row))
    luma = row * CLOCK_BLOCK[1] + b"\x80" * (width * (height - CLOCK_BLOCK[1]))
    return luma + b"\x80" * (width * height // 2)


class Lumps:
    """Holds what passes through a queue and lets it go in lumps: everything that came into it
    within one LUMP_MS of the clock leaves together at its end, as from a source that sends in
    lumps."""

    def __init__(self, queue):
        self.queue = queue
        self.entered = collections.deque()
        queue.get_static_pad("sink").add_probe(Gst.PadProbeType.BUFFER, self.enter)
        queue.get_static_pad("src").add_probe(Gst.PadProbeType.BUFFER, self.leave)

    def now(self):
        clock = self.queue.get_clock()
        return clock.get_time() - self.queue.get_base_time() if clock else None

    def enter(self, pad, info):
        self.entered.append(self.now())
        return Gst.PadProbeReturn.OK

    def leave(self, pad, info):
        entered = self.entered.popleft() if self.entered else None
        now = self.now()
        if entered is not None and now is not None:
            lump = LUMP_MS * Gst.MSECOND
            release = (entered // lump + 1) * lump
            # Sleeping here holds the queue's thread, so what follows waits in the queue.
            if release > now:
                time.sleep((release - now) / Gst.SECOND)
        return Gst.PadProbeReturn.OK


class WithItsBFrames:
    """Holds each picture leaving the encoder (through a queue after it) until every picture
    presented before it has left too, so that a P frame goes out together with the B-frames
    that precede it in presentation order, as from a camera whose encoder sends them so."""

    def __init__(self, encoder, queue):
        self.made = {}  # presentation time: the picture's number in making order
        self.first = None  # the first picture's presentation time as made
        self.shift = None  # what the encoder adds to presentation times
        self.encoded = set()
        self.whole = -1  # every picture up to this number has been encoded
        self.sent = -1  # the highest number sent
        self.ready = threading.Condition()
        encoder.get_static_pad("sink").add_probe(Gst.PadProbeType.BUFFER, self.make)
        queue.get_static_pad("sink").add_probe(Gst.PadProbeType.BUFFER, self.encode)
        queue.get_static_pad("src").add_probe(Gst.PadProbeType.BUFFER, self.send)

    def make(self, pad, info):
        with self.ready:
            if self.first is None:
                self.first = info.get_buffer().pts
            self.made[info.get_buffer().pts] = len(self.made)
        return Gst.PadProbeReturn.OK

    def number(self, buffer):
        """The picture's number in making order, from its time as encoded."""
        if self.shift is None:
            self.shift = buffer.pts - self.first  # the first picture leaves first
        return self.made.get(buffer.pts - self.shift, -1)

    def encode(self, pad, info):
        with self.ready:
            self.encoded.add(self.number(info.get_buffer()))
            while self.whole + 1 in self.encoded:
                self.whole += 1
            self.ready.notify_all()
        return Gst.PadProbeReturn.OK

    def send(self, pad, info):
        with self.ready:
            self.sent = max(self.sent, self.number(info.get_buffer()))
            # Waiting here holds the queue's thread, so what follows waits in the queue.
            self.ready.wait_for(lambda: self.whole >= self.sent, timeout=2)
        return Gst.PadProbeReturn.OK


# Benchmark clock cameras: (mount, encoding after the raw pictures, whether sent in lumps).
CLOCK_CAMERAS = [
    # Encoded for low latency, each picture sent as it is made.
    ("/clock", "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=30 "
     "! video/x-h264,profile=baseline", False),
    # A live Matroska source: the same pictures in Matroska, reaching the server in lumps of
    # half a second.
    ("/clock-lumps", "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=30 "
     "! video/x-h264,profile=baseline ! matroskamux streamable=true "
     "! queue name=lumps max-size-buffers=0 max-size-bytes=0 max-size-time=0 "
     "! matroskademux ! h264parse", True),
    # Three B-frames: each P frame leaves the encoder together with the B-frames before it.
    ("/clock-bframes", "x264enc name=encoder speed-preset=veryfast bframes=3 b-adapt=false "
     "b-pyramid=false rc-lookahead=0 sync-lookahead=0 threads=1 key-int-max=30 "
     "! video/x-h264,profile=main ! queue name=bframes", False),
]


class ClockFactory(GstRtspServer.RTSPMediaFactory):
    """A live camera whose pictures carry the time they were made."""

    def __init__(self, mount, encoding, lumps):
        super().__init__()
        self.mount, self.encoding, self.lumps = mount, encoding, lumps
        self.set_shared(False)
        self.set_stop_on_disconnect(True)
        self.connect("media-configure", self.configure)

    def do_create_element(self, url):
        width, height = CLOCK_SIZE
        return Gst.parse_launch(
            f"( appsrc name=src is-live=true do-timestamp=true format=time "
            f'caps="video/x-raw,format=I420,width={width},height={height},framerate={FPS}/1" '
            f"! {self.encoding} ! rtph264pay name=pay0 pt=96 )")

    def configure(self, factory, media):
        element = media.get_element()
        appsrc = element.get_by_name_recurse_up("src")
        if self.lumps:
            self.held = Lumps(element.get_by_name_recurse_up("lumps"))
        bframes = element.get_by_name_recurse_up("bframes")
        if bframes:
            self.held = WithItsBFrames(element.get_by_name_recurse_up("encoder"), bframes)
        feeder = Feeder(appsrc, None, rtp=lambda _: [clock_frame()], mount=self.mount)
        media.connect("unprepared", lambda *_: feeder.stop())


def add_bench_mounts(server, folder):
    mounts = server.get_mount_points()
    for mount, size, encoder, raw in BENCH:
        pictures, raw = make_bench_clip(folder, mount, size, encoder, raw)
        factory = Factory(mount, pictures, raw)
        mounts.add_factory(mount, factory)
    for mount, encoding, lumps in CLOCK_CAMERAS:
        mounts.add_factory(mount, ClockFactory(mount, encoding, lumps))


def add_public_mounts(server, clips):
    mounts = server.get_mount_points()
    for name in ["h264-baseline", "h264-main", "h264-high", "h265", "mjpeg", "slices", "still",
                 "bframes", "bframes-h265"]:
        pictures, raw, order = clips[name]
        mounts.add_factory("/" + name, Factory(name, pictures, raw, order=order))
    pictures, raw, _ = clips["numbered"]
    # Stamped with their times of making: no reordering, each in its place.
    mounts.add_factory("/lumps", Factory("lumps", pictures, raw, order=list(range(len(pictures))),
                                         lumped=lumps_of_half_a_second))
    pictures, raw, order = clips["bframes-h265"]
    mounts.add_factory("/bframes-bursts", Factory("bframes-bursts", pictures, raw, order=order,
                                                  lumped=with_following_b_frames))
    pictures, raw, _ = clips["h264-high"]
    mounts.add_factory("/audio", Factory("audio", pictures, raw, audio=True))
    mounts.add_factory("/ends", Factory("ends", pictures, raw, limit=10))
    mounts.add_factory("/stall", Factory("stall", pictures, raw, limit=10, stall=True))
    small, raw, _ = clips["h264-main"]
    large, _, _ = clips["h264-vga"]
    mounts.add_factory("/resize", Factory("resize", small + large, raw))
    huge, raw = huge_pictures()
    mounts.add_factory("/huge", Factory("huge", huge, raw))
    mounts.add_factory("/garbage", Factory(
        "garbage", rtp_caps="application/x-rtp,media=video,encoding-name=H264,"
        "clock-rate=90000,payload=96,packetization-mode=1", rtp=rtp_noise(96)))
    mounts.add_factory("/unknown", Factory(
        "unknown", rtp_caps="application/x-rtp,media=video,encoding-name=X-NANO-TEST,"
        "clock-rate=90000,payload=97", rtp=rtp_noise(97)))


def add_secret_mount(server, clips, method, password):
    """/secret behind method ("basic" or "digest") for user "cam"."""
    auth = GstRtspServer.RTSPAuth()
    token = GstRtspServer.RTSPToken()
    token.set_string("media.factory.role", "cam")
    if method == "basic":
        auth.set_supported_methods(GstRtsp.RTSPAuthMethod.BASIC)
        auth.add_basic(GstRtspServer.RTSPAuth.make_basic("cam", password), token)
    else:
        auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
        auth.add_digest("cam", password, token)
    server.set_auth(auth)
    pictures, raw, _ = clips["h264-high"]
    factory = Factory("secret", pictures, raw)
    permissions = GstRtspServer.RTSPPermissions()
    permissions.add_permission_for_role("cam", "media.factory.access", True)
    permissions.add_permission_for_role("cam", "media.factory.construct", True)
    factory.set_permissions(permissions)
    server.get_mount_points().add_factory("/secret", factory)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--clips", required=True)
    parser.add_argument("--password", default="se@cr!t^")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--bench", action="store_true",
                        help="also the benchmark mounts: " + " ".join(m[0] for m in BENCH) +
                        " and the clock cameras " + " ".join(c[0] for c in CLOCK_CAMERAS) +
                        "; every second, \"sent MOUNT N\" for the pictures sent")
    args = parser.parse_args()
    Gst.init(None)
    os.makedirs(args.clips, exist_ok=True)
    clips = {name: make_clip(args.clips, name) for name in CLIPS}

    servers = []
    for method in [None, "basic", "digest"]:
        server = GstRtspServer.RTSPServer()
        server.set_address("127.0.0.1")
        server.set_service(str(args.port) if method is None else "0")
        if method is None:
            add_public_mounts(server, clips)
            if args.bench:
                add_bench_mounts(server, args.clips)
        else:
            add_secret_mount(server, clips, method, args.password)
        server.connect("client-connected", lambda _, client: client.connect(
            "teardown-request", lambda *_: print("teardown", flush=True)))
        server.attach(None)
        servers.append(server)

    print("ready", *[s.get_bound_port() for s in servers], flush=True)
    if args.bench:
        GLib.timeout_add(1000, report_sent)
    GLib.MainLoop().run()


if __name__ == "__main__":
    sys.exit(main())
