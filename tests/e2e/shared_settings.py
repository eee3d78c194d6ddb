"""The settings file when more than one viewer uses it, and when the viewer is told by a signal
to end: no channel is lost, and no file is deleted without a question."""

import configparser
import os
import signal
import unittest

from harness import Viewer, ViewerTest, wait_until


def stored_channels(path):
    """The URLs of the file's channels, slot by slot, with their times in seconds."""
    settings = configparser.ConfigParser(interpolation=None)
    settings.optionxform = str
    with open(path, encoding="utf-8") as file:
        settings.read_file(file)
    channel = settings["Channel"]
    return [(channel[f"URL{slot}"], channel[f"Time{slot}"]) for slot in range(2, 13)
            if channel.get(f"URL{slot}")]


class SharedSettings(ViewerTest):
    def setUp(self):
        super().setUp()
        for name in ("first", "second"):
            self.camera.serve(f"/{name}/cam.jpg", self.blocks)

    def start_second_viewer(self, first):
        """A second viewer of the same program, with its own home but the same settings file,
        its window moved off the first."""
        second = Viewer(self.desktop, os.path.join(self.tmp, "second"),
                        self.camera.url("/live/cam.jpg"), exe=first.exe)
        self.addCleanup(second.stop)
        second.start()
        wait_until(second.picture_shown, "the second viewer's picture")
        self.desktop.xdotool("windowmove", "--sync", second.window.id, "600", "400")
        return second

    def add_channel_in(self, viewer, url, seconds):
        self.viewer = viewer
        self.add_channel(url, seconds)

    def test_two_viewers_keep_each_others_channels(self):
        first = self.start_viewer()
        second = self.start_second_viewer(first)
        self.assertEqual(second.settings, first.settings)
        first_channel = self.camera.url("/first/cam.jpg")
        second_channel = self.camera.url("/second/cam.jpg")

        self.add_channel_in(first, first_channel, "45")
        self.add_channel_in(second, second_channel, "60")
        first.menu("q")
        first.wait_exit()
        second.menu("q")
        second.wait_exit()

        self.assertEqual(stored_channels(first.settings),
                         [(first_channel, "45"), (second_channel, "60")])

    def test_signal_closes_and_saves(self):
        channel = self.camera.url("/first/cam.jpg")
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=number.name):
                if hasattr(self, "viewer") and os.path.exists(self.viewer.settings):
                    os.remove(self.viewer.settings)
                viewer = self.start_viewer()
                self.add_channel(channel, "45")

                viewer.process.send_signal(number)
                viewer.wait_exit()

                self.assertEqual(stored_channels(viewer.settings), [(channel, "45")])

    def test_signal_while_a_dialog_is_open(self):
        viewer = self.start_viewer()
        channel = self.camera.url("/first/cam.jpg")
        self.add_channel(channel, "45")
        viewer.menu("p")
        viewer.wait_dialog("チャンネルを追加")

        viewer.process.send_signal(signal.SIGTERM)
        viewer.wait_exit()

        self.assertEqual(stored_channels(viewer.settings), [(channel, "45")])

    def test_signal_never_deletes_the_file(self):
        viewer = self.new_viewer()
        self.viewer = viewer
        content = b"[Channel]\n; cameras to come\n"
        with open(viewer.settings, "wb") as file:
            file.write(content)
        self.start_viewer()

        viewer.process.send_signal(signal.SIGTERM)
        viewer.wait_exit()

        with open(viewer.settings, "rb") as file:
            self.assertEqual(file.read(), content)


if __name__ == "__main__":
    unittest.main()
