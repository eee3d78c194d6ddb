"""Each dialog's caption, whole, as the window manager shows it, and the viewer not kept above
other windows while one is open."""

import os
import unittest

from harness import CameraServer, ViewerTest, Window, make_certificate, make_jpeg, wait_until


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
            # A URL the viewer cannot fetch at all: the add's navigation is refused, and the error
            # box says why.
            ("URL that cannot be fetched", lambda: viewer.menu("p"), "チャンネルを追加",
             [("type", "--delay", "20", "ftp://127.0.0.1/cam.jpg"), ("key", "Return")]),
            ("its seconds", None, "更新秒数", [("type", "--delay", "20", "30"), ("key", "Return")]),
            ("error box about the refused URL", None, "ナノみる", [("key", "Return")]),
        ]
        shown = set()
        for index, (name, open_dialog, caption, answer) in enumerate(rows):
            with self.subTest(name):
                if open_dialog:
                    open_dialog()
                wid, title = self.wait_new_dialog(shown)
                shown.add(wid)
                # Whatever the user turns to while answering may come above the viewer.
                wait_until(lambda: "_NET_WM_STATE_ABOVE" not in viewer.window.net_wm_state(),
                           "the viewer not to be kept above other windows")
                # Answered before the caption is compared, so a wrong caption fails this row only.
                self.desktop.xdotool("windowactivate", "--sync", wid)
                for command in answer:
                    self.desktop.xdotool(*command)
                viewer.wait_dialog_gone(Window(self.desktop, wid))
                self.assertEqual(title, caption)
                # Unless the answer brings up the next dialog, the viewer is on top again.
                if index + 1 == len(rows) or rows[index + 1][1] is not None:
                    wait_until(lambda: "_NET_WM_STATE_ABOVE" in viewer.window.net_wm_state(),
                               "the viewer to be kept on top again")

        # The refused channel ended nothing but its own fetch.
        viewer.check_running()
        self.assertTrue(viewer.window.viewable())

    def test_certificate_question_answers_no_by_default(self):
        """A camera with a certificate of its own making is asked about, and Enter answers No:
        nothing is trusted, fetched or kept."""
        secure = CameraServer(make_certificate(self.tmp))
        self.addCleanup(secure.stop)
        secure.serve("/cam.jpg", self.blocks)
        viewer = self.new_viewer()
        viewer.default_url = secure.url("/cam.jpg")
        self.viewer = viewer
        viewer.start()

        question = viewer.wait_dialog("警告")
        self.desktop.xdotool("key", "Return")
        viewer.wait_dialog_gone(question)
        # The About box opens once the answer has been handled whole.
        viewer.menu("v")
        about = viewer.wait_dialog("ナノみる")
        self.desktop.xdotool("key", "Return")
        viewer.wait_dialog_gone(about)

        self.assertEqual(secure.request_count(), 0)
        settings = ""
        if os.path.exists(viewer.settings):
            with open(viewer.settings, encoding="utf-8", errors="replace") as file:
                settings = file.read()
        self.assertNotIn("PinnedKeys", settings)


if __name__ == "__main__":
    unittest.main()
