"""An RTSP camera as a channel: the picture moves, a stall is marked "!", the camera is shown
again after it restarts, and "Cap" saves a JPEG of the video's natural size."""

import glob
import os
import socket
import struct
import subprocess
import unittest

from harness import CAP_BTN, ViewerTest, patience, stop_process, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "support", "rtsp_camera.py")
PYTHON = "/usr/bin/python3"


def gst_rtsp_server_missing():
    probe = subprocess.run([PYTHON, "-c", "import gi; gi.require_version('GstRtspServer', '1.0'); "
                            "from gi.repository import GstRtspServer"], capture_output=True)
    return probe.returncode != 0


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def jpeg_size(data):
    """(width, height) from a JPEG's frame header."""
    at = 2
    while at + 9 < len(data):
        marker, length = data[at + 1], struct.unpack(">H", data[at + 2:at + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width = struct.unpack(">HH", data[at + 5:at + 9])
            return width, height
        at += 2 + length
    return None


class RtspServer:
    """GStreamer's RTSP server with the test mounts, on one port across restarts."""

    def __init__(self, folder):
        self.folder = folder
        self.port = free_port()
        self.process = None

    def start(self):
        clips = os.path.join(os.environ.get("NANOMIRU_BUILD_DIR", self.folder), "rtsp-clips")
        self.process = subprocess.Popen([PYTHON, SERVER, "--clips", clips, "--port",
                                         str(self.port)], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        line = self.process.stdout.readline().decode()
        if not line.startswith("ready"):
            raise AssertionError("the RTSP server did not start")

    def stop(self):
        stop_process(self.process)
        if self.process:
            self.process.stdout.close()

    def url(self, mount):
        return f"rtsp://127.0.0.1:{self.port}{mount}"


class Rtsp(ViewerTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if gst_rtsp_server_missing():
            raise unittest.SkipTest("missing tools: GStreamer's RTSP server for Python")

    def setUp(self):
        super().setUp()
        self.rtsp = RtspServer(self.tmp)
        self.addCleanup(lambda: self.rtsp.stop())
        self.rtsp.start()

    def image(self, viewer):
        return self.desktop.screenshot().pixels(viewer.window.image_area())

    def picture_moves(self, viewer):
        # Twice: the first change may be the picture from before being marked, or unmarked by
        # the video's first picture.
        for _ in range(2):
            first = self.image(viewer)
            wait_until(lambda: self.image(viewer) != first, "the picture to move")

    def test_live_picture_stall_restart_and_cap(self):
        viewer = self.start_viewer()
        self.add_channel(self.rtsp.url("/h264-high"), "5")
        self.picture_moves(viewer)
        self.assertFalse(viewer.error_mark_shown())

        viewer.window.click(*viewer.window.toolbar_point(CAP_BTN))
        snapshot = wait_until(lambda: glob.glob(os.path.join(viewer.desktop_dir, "NanoMi_*.jpg")),
                              "a snapshot on the desktop")[0]
        wait_until(lambda: jpeg_size(open(snapshot, "rb").read()) == (320, 240),
                   "a 320x240 JPEG in the snapshot")

        # The camera goes away and comes back: "!", then the next refresh shows it again.
        self.rtsp.stop()
        wait_until(viewer.error_mark_shown, 'the red "!" once the camera is gone')
        self.rtsp.start()
        wait_until(lambda: not viewer.error_mark_shown(), 'the "!" to go after a refresh',
                   timeout=patience() + 5)
        self.picture_moves(viewer)

        # A camera that keeps its session but sends nothing: the watchdog marks it.
        self.add_channel(self.rtsp.url("/stall"), "5")
        wait_until(viewer.error_mark_shown, 'the red "!" for a stalled camera',
                   timeout=patience() + 5)
        viewer.check_running()


if __name__ == "__main__":
    unittest.main()
