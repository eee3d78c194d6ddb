"""A failing channel: the red "!" at the toolbar's left, the last picture kept."""

import unittest

from harness import ERR_LBL, ViewerTest, wait_until


class Failing(ViewerTest):
    def test_failed_load_marks_and_keeps_the_picture(self):
        viewer = self.start_viewer()
        self.assertFalse(viewer.error_mark_shown())

        self.camera.fail("/live/cam.jpg")
        viewer.menu("r")
        wait_until(viewer.error_mark_shown, 'the red "!"')
        self.assertTrue(viewer.picture_shown())
        # The reason is in the mark's tooltip (its text is not readable from outside).
        viewer.hover(*viewer.window.toolbar_point(ERR_LBL))
        self.desktop.xdotool("mousemove", "0", "0")
        wait_until(lambda: not viewer.popups(), "the tooltip to go")

        self.camera.fail("/live/cam.jpg", False)
        viewer.menu("r")
        wait_until(lambda: not viewer.error_mark_shown(), 'the "!" to go')
        self.assertTrue(viewer.picture_shown())


if __name__ == "__main__":
    unittest.main()
