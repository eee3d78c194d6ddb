"""Screenshots of the real window on the demo camera, at scale 1 (the README's picture) and at
scale 2, where the toolbar and its captions must grow with the window."""

import os
import unittest

from harness import CAP_BTN, FRAME, ViewerTest, wait_until


class Screenshot(ViewerTest):
    def shoot(self, scale, name):
        viewer = self.new_viewer(f"viewer-{scale}")
        viewer.default_url = self.start_democam()
        viewer.extra_env["QT_SCALE_FACTOR"] = str(scale)
        self.viewer = viewer
        viewer.start()
        viewer.wait_size((166 * scale, 137 * scale))

        wait_until(viewer.demo_picture_shown, "the demo picture")
        left, top, width, height = viewer.window.geometry()
        self.assertEqual((left, top), (197 * scale, 112 * scale))
        out = os.environ.get("NANOMIRU_E2E_OUT", self.tmp)
        os.makedirs(out, exist_ok=True)
        viewer.desktop.save_png(os.path.join(out, name), (left, top, width, height))
        return viewer

    def test_window_at_scale_1(self):
        viewer = self.shoot(1, "screenshot.png")
        viewer.menu("q")
        viewer.wait_exit()

    def test_window_at_scale_2(self):
        viewer = self.shoot(2, "screenshot-scale2.png")
        shot = self.desktop.screenshot()
        left, top, _, _ = viewer.window.geometry()
        # The "Cap" caption is drawn at twice the size: dark strokes reach its lower half.
        x, width = CAP_BTN
        lower_half = (left + 2 * (FRAME + x) + 4, top + 2 * FRAME + 12, 2 * width - 8, 8)
        self.assertLess(min(sum(pixel) // 3 for pixel in shot.pixels(lower_half)), 90)
        self.desktop.run("wmctrl", "-i", "-c", viewer.window.id)
        viewer.wait_exit()


if __name__ == "__main__":
    unittest.main()
