"""Quitting while an RTSP camera's name lookup never answers: the process ends at once, whether
it is closed by SIGTERM, by the 終了 menu item or by the window manager."""

import os
import signal
import subprocess
import time
import unittest

from harness import ViewerTest, patience, wait_until

# The host name the preloaded resolver holds for ever (tests/support/DeadResolver.cpp).
DEAD_HOST = "camera.dead-resolver.invalid"

# How long the process may take to end. Quitting is to end it within a second; a viewer that
# waited on the lookup lived on 7-9 s after its window went (or for ever, on a lookup that never
# returns). The suite's patience alone could stretch 3 s past that on a busy or sanitized
# machine (up to 24 s) and let the fault through, so it stretches only up to 6 s, still short of
# the 7 s it must catch.
ENDING_PATIENCE = min(patience(3), 6.0)


class QuitDuringLookup(ViewerTest):
    def start_on_dead_camera(self):
        viewer = self.new_viewer()
        viewer.default_url = f"rtsp://{DEAD_HOST}/live"
        lookups = os.path.join(self.tmp, "dead-lookups")
        # Under ASan its runtime would insist on coming before the preloaded resolver.
        asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                      "verify_asan_link_order=0"]))
        viewer.extra_env = dict(LD_PRELOAD=os.environ["NANOMIRU_DEAD_RESOLVER"],
                                NANOMIRU_DEAD_LOOKUPS=lookups, ASAN_OPTIONS=asan)
        viewer.start()
        wait_until(lambda: os.path.exists(lookups), "the camera's name lookup to begin")
        return viewer

    def assert_ends(self, viewer, close, how):
        close(viewer)
        started = time.monotonic()
        try:
            viewer.process.wait(ENDING_PATIENCE)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the viewer was still running {ENDING_PATIENCE:.1f} s after "
                                 f"{how}") from None
        took = time.monotonic() - started
        print(f"\nthe viewer ended {took:.2f} s after {how} (patience {ENDING_PATIENCE:.1f} s)",
              flush=True)
        if viewer.process.returncode != 0:
            viewer.fail_with_log()

    def test_sigterm(self):
        viewer = self.start_on_dead_camera()
        self.assert_ends(viewer, lambda v: v.process.send_signal(signal.SIGTERM), "SIGTERM")

    def test_quit_menu(self):
        viewer = self.start_on_dead_camera()
        self.assert_ends(viewer, lambda v: v.menu("q"), "choosing 終了")

    def test_window_manager_close(self):
        viewer = self.start_on_dead_camera()
        self.assert_ends(viewer, lambda v: self.desktop.run("wmctrl", "-i", "-c", v.window.id),
                         "the window manager's close")


if __name__ == "__main__":
    unittest.main()
