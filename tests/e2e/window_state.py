"""Always on top off and on, minimise and restore, as the window manager sees them."""

import unittest

from harness import MIN_BTN, ViewerTest, wait_until


class WindowState(ViewerTest):
    def test_always_on_top_off_and_on(self):
        viewer = self.start_viewer()
        place = viewer.window.geometry()
        self.assertIn("_NET_WM_STATE_ABOVE", viewer.window.net_wm_state())

        for above in (False, True):
            requests = self.camera.request_count()
            viewer.menu("f")
            # The switch makes the window anew.
            wait_until(lambda: ("_NET_WM_STATE_ABOVE" in viewer.find_main_window().net_wm_state())
                       == above, f"_NET_WM_STATE_ABOVE to be {'set' if above else 'cleared'}")
            viewer.window = viewer.find_main_window()
            wait_until(viewer.window.viewable, "the window to be shown again")
            self.assertEqual(viewer.window.geometry(), place)
            wait_until(lambda: self.camera.request_count() > requests, "a new fetch")
            wait_until(viewer.picture_shown, "the picture")

    def test_minimise_and_restore(self):
        viewer = self.start_viewer()
        place = viewer.window.geometry()
        for minimise in (lambda: viewer.window.click(*viewer.window.toolbar_point(MIN_BTN)),
                         lambda: viewer.menu("m")):
            minimise()
            wait_until(viewer.window.wm_state_iconic, "the window to be minimised")
            self.assertFalse(viewer.window.viewable())
            self.desktop.run("wmctrl", "-i", "-a", viewer.window.id)
            wait_until(viewer.window.viewable, "the window to be restored")
            self.assertEqual(viewer.window.geometry(), place)
            self.assertIn("_NET_WM_STATE_ABOVE", viewer.window.net_wm_state())
            wait_until(viewer.picture_shown, "the picture")


if __name__ == "__main__":
    unittest.main()
