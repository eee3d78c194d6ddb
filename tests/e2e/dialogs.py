"""Each dialog's caption, whole, as the window manager shows it."""

import unittest

from harness import ViewerTest, Window, make_jpeg, wait_until


class Dialogs(ViewerTest):
    def wait_new_dialog(self, shown_before):
        """The viewer's dialog that was not there before: (id, title)."""

        def dialog():
            for wid, title, kind in self.viewer.windows():
                if "DIALOG" in kind and wid not in shown_before:
                    return wid, title
            self.viewer.check_running()
            return None

        return wait_until(dialog, "a dialog of the viewer")

    def test_captions(self):
        self.camera.serve("/big/cam.jpg", make_jpeg(640, 480, self.tmp))
        viewer = self.start_viewer()

        # Run in order on one viewer: (dialog, how it is opened, caption, the user's answer).
        # None opens nothing: the answer before it brings the dialog up.
        rows = [
            ("About box", lambda: viewer.menu("v"), "ナノみる", [("key", "Return")]),
            ("deleting the built-in channel", lambda: viewer.menu("e"), "ナノみる",
             [("key", "Return")]),
            ("URL of a new channel", lambda: viewer.menu("p"), "チャンネルを追加",
             [("type", "--delay", "20", self.camera.url("/big/cam.jpg")), ("key", "Return")]),
            ("its refresh seconds", None, "更新秒数",
             [("type", "--delay", "20", "30"), ("key", "Return")]),
            ("deleting the user's channel", lambda: viewer.menu("e"), "警告",
             [("key", "Escape")]),
            # A URL the viewer cannot fetch at all: the add's navigation fails into the error box.
            ("URL that cannot be fetched", lambda: viewer.menu("p"), "チャンネルを追加",
             [("type", "--delay", "20", "ftp://127.0.0.1/cam.jpg"), ("key", "Return")]),
            ("its seconds", None, "更新秒数", [("type", "--delay", "20", "30"), ("key", "Return")]),
            ("error box of the refused URL", None, "ナノみる", [("key", "Return")]),
        ]
        shown = set()
        for name, open_dialog, caption, answer in rows:
            with self.subTest(name):
                if open_dialog:
                    open_dialog()
                wid, title = self.wait_new_dialog(shown)
                shown.add(wid)
                # Answered before the caption is compared, so a wrong caption fails this row only.
                self.desktop.xdotool("windowactivate", "--sync", wid)
                for command in answer:
                    self.desktop.xdotool(*command)
                viewer.wait_dialog_gone(Window(self.desktop, wid))
                self.assertEqual(title, caption)

        # The error ended only the command.
        viewer.check_running()
        self.assertTrue(viewer.window.viewable())


if __name__ == "__main__":
    unittest.main()
