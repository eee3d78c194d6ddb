"""Closing by the menu, by a double-click and by the window manager saves the channels, and a
restart shows them."""

import configparser
import unittest

from harness import FRAME, TOOLBAR, ViewerTest, make_jpeg, wait_until


class Closing(ViewerTest):
    def setUp(self):
        super().setUp()
        self.camera.serve("/big/cam.jpg", make_jpeg(640, 480, self.tmp))
        self.channel = self.camera.url("/big/cam.jpg")

    def run_with_channel_and_close(self, close):
        viewer = self.start_viewer()
        self.add_channel(self.channel, seconds="45")
        viewer.wait_size((326, 257))
        close(viewer)
        viewer.wait_exit()

        settings = configparser.ConfigParser(interpolation=None)
        settings.optionxform = str
        with open(viewer.settings, encoding="utf-8") as file:
            settings.read_file(file)
        self.assertEqual(settings["Channel"]["URL2"], self.channel)
        self.assertEqual(settings["Channel"]["Time2"], "45")
        for slot in range(3, 13):
            self.assertEqual(settings["Channel"][f"URL{slot}"], "")

        # Every start is on the built-in channel; the saved one is the next.
        self.start_viewer()
        viewer.key("i")
        viewer.wait_size((326, 257))
        wait_until(viewer.picture_shown, "the saved channel's picture")

    def test_close_by_menu(self):
        self.run_with_channel_and_close(lambda viewer: viewer.menu("q"))

    def test_close_by_double_click(self):
        def double_click(viewer):
            _, _, width, height = viewer.window.geometry()
            viewer.window.click(width // 2, FRAME + TOOLBAR + (height - TOOLBAR) // 2, repeat=2)

        self.run_with_channel_and_close(double_click)

    def test_close_by_window_manager(self):
        self.run_with_channel_and_close(
            lambda viewer: self.desktop.run("wmctrl", "-i", "-c", viewer.window.id))


if __name__ == "__main__":
    unittest.main()
