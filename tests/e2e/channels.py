"""Channels typed into the input boxes: sizing, stepping, deleting, dropping."""

import os
import unittest

from harness import ViewerTest, make_jpeg, wait_until


class Channels(ViewerTest):
    def test_add_step_and_delete(self):
        self.camera.serve("/big/cam.jpg", make_jpeg(640, 480, self.tmp))
        viewer = self.start_viewer()

        self.add_channel(self.camera.url("/big/cam.jpg"))
        viewer.wait_size((326, 257))
        wait_until(viewer.picture_shown, "the new channel's picture")

        viewer.key("k")
        viewer.wait_size((166, 137))
        viewer.key("i")
        viewer.wait_size((326, 257))

        viewer.menu("e")
        question = viewer.wait_dialog("警告")
        self.desktop.xdotool("key", "Return")
        viewer.wait_dialog_gone(question)
        viewer.wait_size((166, 137))
        wait_until(viewer.picture_shown, "the built-in picture again")

        viewer.menu("q")
        viewer.wait_exit()
        self.assertFalse(os.path.exists(viewer.settings))

    def test_channel_without_a_picture_is_dropped(self):
        # A JPEG without a file extension or picture type gives no picture to take the size of.
        self.camera.serve("/nameless", self.blocks, content_type="application/octet-stream")
        viewer = self.start_viewer()

        self.add_channel(self.camera.url("/nameless"))
        message = viewer.wait_dialog("ナノみる")
        self.desktop.xdotool("key", "Return")
        viewer.wait_dialog_gone(message)
        self.assertEqual(viewer.window.size(), (166, 137))
        wait_until(viewer.picture_shown, "the built-in picture")

        viewer.menu("q")
        viewer.wait_exit()
        self.assertFalse(os.path.exists(viewer.settings))


if __name__ == "__main__":
    unittest.main()
