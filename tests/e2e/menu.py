"""The toolbar's menu opens on every right click, also on one straight after the last."""

import unittest

from harness import ViewerTest, wait_until


class Menu(ViewerTest):
    def test_right_click_straight_after_a_menu_choice(self):
        viewer = self.start_viewer()
        # No pause between the rounds, so that a quick machine makes a double click of the two
        # right clicks, as a quick user does. Choosing "refresh" shows that the menu opened and
        # stayed open to take the key.
        for _ in range(5):
            requests = self.camera.request_count()
            viewer.menu("r")
            wait_until(lambda: not viewer.popups(), "the menu to close")
            wait_until(lambda: self.camera.request_count() > requests,
                       "the fetch chosen in the menu")


if __name__ == "__main__":
    unittest.main()
