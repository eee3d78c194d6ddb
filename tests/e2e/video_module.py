"""FFmpeg only for live video: the program shows HTTP cameras without its video module or any of
FFmpeg's libraries in memory, loads them for its first RTSP channel, and without the module marks
that channel with the red "!" and goes on running."""

import os
import socket
import unittest

from harness import Viewer, ViewerTest, wait_until


def closed_rtsp_url():
    """An RTSP URL on a loopback port that nobody listens on."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    return f"rtsp://127.0.0.1:{port}/live"


class VideoModule(ViewerTest):
    def mapped(self, viewer, text):
        with open(f"/proc/{viewer.process.pid}/maps", encoding="utf-8") as maps:
            return text in maps.read()

    def test_loaded_for_the_first_rtsp_channel_only(self):
        viewer = self.start_viewer()
        viewer.menu("r")
        wait_until(lambda: self.camera.request_count() >= 2, "a second picture")
        self.assertFalse(self.mapped(viewer, "nanomiru-video"))
        self.assertFalse(self.mapped(viewer, "libavcodec"))

        self.add_channel(closed_rtsp_url())
        wait_until(viewer.error_mark_shown, 'the red "!" for a camera that is not there')
        self.assertTrue(self.mapped(viewer, "nanomiru-video"))
        self.assertTrue(self.mapped(viewer, "libavcodec"))

    def test_without_the_module_an_rtsp_channel_is_marked(self):
        self.viewer = Viewer(self.desktop, os.path.join(self.tmp, "viewer"),
                             self.camera.url("/live/cam.jpg"), video_module=False)
        self.addCleanup(self.viewer.stop)
        viewer = self.start_viewer()
        self.add_channel(closed_rtsp_url())
        wait_until(viewer.error_mark_shown, 'the red "!" for a channel without its module')
        viewer.check_running()
        self.assertFalse(self.mapped(viewer, "libavcodec"))
        viewer.menu("q")
        viewer.wait_exit()


if __name__ == "__main__":
    unittest.main()
