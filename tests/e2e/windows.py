"""Several viewer windows in one program: a window opened from the menu beside its opener on a
channel no window shows, each window a viewer of its own, closing one or all, the set remembered
for the next start, a second start that opens its window in the running program, and a hostile
camera that leaves the window beside it streaming."""

import configparser
import http.server
import os
import signal
import subprocess
import threading
import unittest

from harness import FRAME, TOOLBAR, Viewer, ViewerTest, make_jpeg, patience, wait_until
from rtsp import RtspServer, gst_rtsp_server_missing

FIRST = (197, 112)
# The windows' sizes at level 4 for the three cameras: 320 x 240, 640 x 480 and 480 x 360.
SIZE_1, SIZE_2, SIZE_3 = (166, 137), (326, 257), (246, 197)


def remembered_windows(path):
    """The settings file's remembered windows as (x, y, width, height, level, on top, url)."""
    settings = configparser.ConfigParser(interpolation=None)
    settings.optionxform = str
    with open(path, encoding="utf-8") as file:
        settings.read_file(file)
    if "Windows" not in settings:
        return []
    found = []
    for value in settings["Windows"].values():
        fields = value.split(" ", 6)
        # Lines that are no window (written by hand) are passed over, as the viewer does.
        if len(fields) == 7 and all(field.lstrip("-").isdigit() for field in fields[:6]):
            found.append(tuple(int(field) for field in fields[:6]) + (fields[6],))
    return found


class EndlessBoundaryServer:
    """A hostile camera on 127.0.0.1: a multipart stream whose boundary never comes, its body
    filler sent until the client hangs up."""

    def __init__(self):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "multipart/x-mixed-replace; boundary=frame")
                self.end_headers()
                filler = b"\xff" * 65536
                try:
                    while True:
                        self.wfile.write(filler)
                except OSError:
                    pass

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def url(self):
        return f"http://127.0.0.1:{self.httpd.server_address[1]}/stream"

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Windows(ViewerTest):
    def setUp(self):
        super().setUp()
        self.camera.serve("/two/cam.jpg", make_jpeg(640, 480, self.tmp))
        self.camera.serve("/three/cam.jpg", make_jpeg(480, 360, self.tmp))
        self.two = self.camera.url("/two/cam.jpg")
        self.three = self.camera.url("/three/cam.jpg")

    def start_with_channels(self, extra=""):
        """Starts the viewer on a settings file holding the two cameras in slots 2 and 3."""
        viewer = self.new_viewer()
        self.viewer = viewer
        with open(viewer.settings, "w", encoding="utf-8") as file:
            file.write(f"[Channel]\nURL2={self.two}\nTime2=30\nURL3={self.three}\nTime3=30\n"
                       + extra)
        return self.start_viewer()

    def window_at(self, viewer, place, size):
        """The viewer window whose frame is at place with size, once there is one."""

        def found():
            for window in viewer.viewer_windows():
                geometry = window.geometry()
                if geometry and geometry == (*place, *size):
                    return window
            return None

        return wait_until(found, f"a window at {place} of size {size}")

    def shows_picture(self, viewer, window):
        viewer.window = window
        wait_until(viewer.picture_shown, f"the picture in window {window.id}")

    def test_new_window_beside_on_the_next_channel_and_stepped(self):
        viewer = self.start_with_channels()
        first = viewer.window
        viewer.menu("w")
        viewer.wait_viewer_windows(2)
        # Right of its opener, on slot 2, at the opener's level.
        second = self.window_at(viewer, (FIRST[0] + SIZE_1[0], FIRST[1]), SIZE_2)
        self.shows_picture(viewer, second)
        self.assertIn("_NET_WM_STATE_ABOVE", second.net_wm_state())

        # Stepping the second window moves it alone.
        viewer.window = second
        viewer.key("i")
        self.window_at(viewer, (FIRST[0] + SIZE_1[0], FIRST[1]), SIZE_3)
        self.assertEqual(first.geometry(), (*FIRST, *SIZE_1))

        # From the first again: slot 2 is the next no window shows; its right is taken.
        viewer.window = first
        viewer.menu("w")
        viewer.wait_viewer_windows(3)
        third = self.window_at(viewer, (FIRST[0], FIRST[1] + SIZE_1[1]), SIZE_2)
        self.shows_picture(viewer, third)

    def test_close_one_the_others_run_then_quit_ends_all(self):
        viewer = self.start_with_channels()
        first = viewer.window
        viewer.menu("w")
        viewer.wait_viewer_windows(2)
        second = self.window_at(viewer, (FIRST[0] + SIZE_1[0], FIRST[1]), SIZE_2)
        viewer.window = first
        viewer.menu("w")
        viewer.wait_viewer_windows(3)

        # A double-click closes that window alone; the window manager's close likewise.
        _, _, width, height = second.geometry()
        second.click(width // 2, FRAME + TOOLBAR + (height - TOOLBAR) // 2, repeat=2)
        viewer.wait_viewer_windows(2)
        others = [window for window in viewer.viewer_windows() if window.id != first.id]
        self.desktop.run("wmctrl", "-i", "-c", others[0].id)
        viewer.wait_viewer_windows(1)
        viewer.check_running()
        requests = self.camera.request_count()
        viewer.window = first
        viewer.menu("r")
        wait_until(lambda: self.camera.request_count() > requests, "the first window's refresh")

        # 終了 ends the program; one window was left, so none is remembered beyond it.
        viewer.menu("w")
        viewer.wait_viewer_windows(2)
        viewer.window = first
        viewer.menu("q")
        viewer.wait_exit()
        self.assertEqual(len(remembered_windows(viewer.settings)), 1)

    def test_quit_and_start_again_brings_the_windows_back(self):
        viewer = self.start_with_channels()
        first = viewer.window
        viewer.menu("w")
        viewer.wait_viewer_windows(2)
        second = self.window_at(viewer, (FIRST[0] + SIZE_1[0], FIRST[1]), SIZE_2)
        viewer.window = second
        viewer.key("l")
        self.window_at(viewer, (FIRST[0] + SIZE_1[0], FIRST[1]), (377, 297))
        self.desktop.xdotool("windowmove", "--sync", second.id, "700", "300")
        self.window_at(viewer, (700, 300), (377, 297))

        viewer.window = first
        viewer.menu("w")
        viewer.wait_viewer_windows(3)
        third = self.window_at(viewer, (FIRST[0] + SIZE_1[0], FIRST[1]), SIZE_3)
        viewer.window = third
        viewer.menu("f")
        wait_until(lambda: any("_NET_WM_STATE_ABOVE" not in window.net_wm_state()
                               for window in viewer.viewer_windows()), "a window not on top")

        viewer.window = first
        viewer.menu("q")
        viewer.wait_exit()
        self.assertEqual(sorted(remembered_windows(viewer.settings)),
                         sorted([(700, 300, 377, 297, 5, 1, self.two),
                                 (363, 112, 246, 197, 4, 0, self.three)]))

        viewer.start()
        viewer.wait_viewer_windows(3)
        first = self.window_at(viewer, FIRST, SIZE_1)
        self.shows_picture(viewer, first)
        self.assertIn("_NET_WM_STATE_ABOVE", first.net_wm_state())
        second = self.window_at(viewer, (700, 300), (377, 297))
        self.shows_picture(viewer, second)
        third = self.window_at(viewer, (363, 112), SIZE_3)
        self.shows_picture(viewer, third)
        self.assertNotIn("_NET_WM_STATE_ABOVE", third.net_wm_state())
        self.assertIn("_NET_WM_STATE_ABOVE", second.net_wm_state())

    def test_window_on_a_deleted_channel_is_not_restored(self):
        # The camera in slot 3 was deleted elsewhere since its window was remembered.
        viewer = self.new_viewer()
        self.viewer = viewer
        with open(viewer.settings, "w", encoding="utf-8") as file:
            file.write(f"[Channel]\nURL2={self.two}\nTime2=30\n[Windows]\n"
                       f"Window1=600 400 246 197 4 1 {self.three}\n"
                       f"Window2=800 100 326 257 4 1 {self.two}\n"
                       f"Window3=this line was written by hand\n")
        self.start_viewer()
        viewer.wait_viewer_windows(2)
        self.shows_picture(viewer, self.window_at(viewer, (800, 100), SIZE_2))
        viewer.window = self.window_at(viewer, FIRST, SIZE_1)
        viewer.menu("q")
        viewer.wait_exit()
        with open(viewer.settings, encoding="utf-8") as file:
            self.assertIn("Window3=this line was written by hand", file.read())
        self.assertEqual(remembered_windows(viewer.settings),
                         [(800, 100, 326, 257, 4, 1, self.two)])

    def test_second_start_opens_a_window_in_the_running_program(self):
        viewer = self.start_with_channels()
        started = subprocess.run([viewer.exe], env=viewer.env(), cwd=viewer.root,
                                 capture_output=True, timeout=patience())
        self.assertEqual(started.returncode, 0, started.stderr)
        viewer.wait_viewer_windows(2)
        # As a start opens it, beside the first window, whose place it finds taken.
        added = self.window_at(viewer, (FIRST[0] + SIZE_1[0], FIRST[1]), SIZE_1)
        self.shows_picture(viewer, added)

        # A program on another settings file is a program of its own.
        other = Viewer(self.desktop, os.path.join(self.tmp, "other"),
                       self.camera.url("/live/cam.jpg"))
        other.runtime = viewer.runtime
        self.addCleanup(other.stop)
        other.start()
        self.assertEqual(len(other.viewer_windows()), 1)
        self.assertEqual(len(viewer.viewer_windows()), 2)

    def test_signal_ends_all_and_remembers(self):
        viewer = self.start_with_channels()
        viewer.menu("w")
        viewer.wait_viewer_windows(2)
        self.window_at(viewer, (FIRST[0] + SIZE_1[0], FIRST[1]), SIZE_2)
        viewer.process.send_signal(signal.SIGTERM)
        viewer.wait_exit()
        self.assertEqual(remembered_windows(viewer.settings),
                         [(363, 112, 326, 257, 4, 1, self.two)])

    def test_a_window_on_a_channel_deleted_in_another_moves_down_as_it_does(self):
        viewer = self.start_with_channels()
        first = viewer.window
        viewer.menu("w")
        viewer.wait_viewer_windows(2)
        self.window_at(viewer, (FIRST[0] + SIZE_1[0], FIRST[1]), SIZE_2)
        viewer.window = first
        viewer.menu("w")
        viewer.wait_viewer_windows(3)
        below = (FIRST[0], FIRST[1] + SIZE_1[1])
        third = self.window_at(viewer, below, SIZE_3)
        # Every channel is on show: the fourth window takes its opener's, slot 3.
        viewer.window = third
        viewer.menu("w")
        viewer.wait_viewer_windows(4)
        fourth = self.window_at(viewer, (below[0], below[1] + SIZE_3[1]), SIZE_3)

        viewer.window = fourth
        viewer.menu("e")
        question = viewer.wait_dialog("警告")
        self.desktop.xdotool("key", "Return")
        viewer.wait_dialog_gone(question)
        # Both windows of the deleted channel show the one below it now.
        self.window_at(viewer, (below[0], below[1] + SIZE_3[1]), SIZE_2)
        self.shows_picture(viewer, self.window_at(viewer, below, SIZE_2))
        self.assertEqual(first.geometry(), (*FIRST, *SIZE_1))

    def test_hostile_camera_beside_a_streaming_window(self):
        if gst_rtsp_server_missing():
            self.skipTest("missing tools: GStreamer's RTSP server for Python")
        rtsp = RtspServer(self.tmp)
        self.addCleanup(rtsp.stop)
        rtsp.start()
        hostile = EndlessBoundaryServer()
        self.addCleanup(hostile.stop)
        viewer = self.new_viewer()
        self.viewer = viewer
        with open(viewer.settings, "w", encoding="utf-8") as file:
            file.write(f"[Channel]\nURL2={rtsp.url('/h264-high')}\nTime2=5\n"
                       f"URL3={hostile.url()}\nTime3=5\n")
        self.start_viewer()
        streaming = viewer.window
        viewer.key("i")
        self.window_at(viewer, FIRST, SIZE_1)
        viewer.menu("w")
        viewer.wait_viewer_windows(2)
        beside = [window for window in viewer.viewer_windows() if window.id != streaming.id][0]
        viewer.window = beside
        wait_until(viewer.error_mark_shown, 'the red "!" in the hostile camera\'s window',
                   timeout=patience() + 10)

        # The streaming window's picture goes on moving, and it answers a key at once.
        viewer.window = streaming
        for _ in range(3):
            first = self.desktop.screenshot().pixels(streaming.image_area())
            wait_until(lambda: self.desktop.screenshot().pixels(streaming.image_area()) != first,
                       "the streaming window's picture to move")
        self.assertFalse(viewer.error_mark_shown())
        viewer.key("l")
        self.window_at(viewer, FIRST, (188, 157))
        viewer.check_running()


if __name__ == "__main__":
    unittest.main()
