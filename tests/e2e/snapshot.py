""""Cap" puts the served picture on the desktop."""

import glob
import os
import unittest

from harness import CAP_BTN, ViewerTest, make_jpeg, wait_until


class Snapshot(ViewerTest):
    def snapshots(self, prefix):
        return glob.glob(os.path.join(self.viewer.desktop_dir, prefix + "*.jpg"))

    def wait_snapshot(self, prefix, expected):
        def written():
            for path in self.snapshots(prefix):
                with open(path, "rb") as file:
                    if file.read() == expected:
                        return path
            return None

        return wait_until(written, f"a {prefix} snapshot holding the served picture")

    def test_cap_saves_the_served_bytes(self):
        viewer = self.start_viewer()
        viewer.window.click(*viewer.window.toolbar_point(CAP_BTN))
        path = self.wait_snapshot("Mok_", self.blocks)
        self.assertRegex(os.path.basename(path), r"^Mok_\d{6}-\d{6}\.jpg$")

        big = make_jpeg(640, 480, self.tmp)
        self.camera.serve("/big/cam.jpg", big)
        self.add_channel(self.camera.url("/big/cam.jpg"))
        viewer.wait_size((326, 257))
        viewer.window.click(*viewer.window.toolbar_point(CAP_BTN))
        path = self.wait_snapshot("NanoMi_", big)
        self.assertRegex(os.path.basename(path), r"^NanoMi_\d{6}-\d{6}\.jpg$")


if __name__ == "__main__":
    unittest.main()
