"""Zoom through the keys L and J and the two buttons: the sizes of the table, the end buttons."""

import unittest

from harness import L_BTN, S_BTN, ViewerTest, wait_until

# Outer window sizes of a 320 x 240 picture at the levels 1 to 10.
SIZES = {1: (86, 77), 2: (112, 97), 3: (136, 117), 4: (166, 137), 5: (188, 157),
         6: (214, 177), 7: (266, 217), 8: (326, 257), 9: (430, 337), 10: (646, 497)}

# A black caption is far darker than the greyed caption of a disabled button.
DARK_CAPTION = 90


class Zoom(ViewerTest):
    def assert_enabled(self, control, enabled, name):
        viewer = self.viewer
        wait_until(lambda: (viewer.caption_darkness(control) < DARK_CAPTION) == enabled,
                   f"{name} to be {'enabled' if enabled else 'disabled'} "
                   f"(darkest level {viewer.caption_darkness(control)})")

    def test_keys_and_buttons_step_through_the_table(self):
        viewer = self.start_viewer()
        self.assert_enabled(L_BTN, True, "the zoom-in button")
        self.assert_enabled(S_BTN, True, "the zoom-out button")

        for level in range(5, 11):
            viewer.key("l")
            viewer.wait_size(SIZES[level])
        self.assert_enabled(L_BTN, False, "the zoom-in button at level 10")
        # One step past the end is undone: the next step down is level 9.
        viewer.key("l")
        viewer.key("j")
        viewer.wait_size(SIZES[9])
        self.assert_enabled(L_BTN, True, "the zoom-in button at level 9")

        for level in range(8, 0, -1):
            viewer.window.click(*viewer.window.toolbar_point(S_BTN))
            viewer.wait_size(SIZES[level])
        self.assert_enabled(S_BTN, False, "the zoom-out button at level 1")
        # A click on the disabled button and a key past the end change nothing.
        viewer.window.click(*viewer.window.toolbar_point(S_BTN))
        viewer.key("j")
        viewer.window.click(*viewer.window.toolbar_point(L_BTN))
        viewer.wait_size(SIZES[2])
        self.assert_enabled(S_BTN, True, "the zoom-out button at level 2")
        wait_until(viewer.picture_shown, "the picture at level 2")


if __name__ == "__main__":
    unittest.main()
