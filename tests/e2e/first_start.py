"""First start with no settings file: place, size, kept above, picture, nothing saved."""

import os
import unittest

from harness import ViewerTest, wait_until


class FirstStart(ViewerTest):
    def test_first_start_and_quit_by_menu(self):
        viewer = self.start_viewer()
        self.assertEqual(viewer.window.geometry(), (197, 112, 166, 137))
        self.assertIn("_NET_WM_STATE_ABOVE", viewer.window.net_wm_state())
        self.assertFalse(viewer.error_mark_shown())
        # The window icon is the program's own, drawn from its SVG at the sizes asked for.
        icons = self.desktop.run("xprop", "-id", viewer.window.id, "_NET_WM_ICON")
        self.assertIn("Icon (64 x 64)", icons)

        viewer.menu("q")
        viewer.wait_exit()
        self.assertFalse(os.path.exists(viewer.settings))
        self.assertFalse(os.path.exists(os.path.join(viewer.config, "nanomiru")))


if __name__ == "__main__":
    unittest.main()
