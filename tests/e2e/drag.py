"""Which toolbar presses move the window: only the bare toolbar is the drag handle."""

import ctypes
import ctypes.util
import unittest

from harness import FRAME, ViewerTest, wait_until

_CLIENT_MESSAGE = 33
_PROPERTY_NOTIFY = 28
_SUBSTRUCTURE_NOTIFY = 1 << 19
_SUBSTRUCTURE_REDIRECT = 1 << 20
_PROPERTY_CHANGE = 1 << 22
_MOVE = 8  # the direction of a _NET_WM_MOVERESIZE that moves the window

# An XEvent is a union of 24 longs; the fields used here sit at fixed long offsets.
_Event = ctypes.c_long * 24
_TYPE, _WINDOW, _ATOM, _FORMAT, _DATA = 0, 4, 5, 6, 7


def _xlib():
    lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    display, window, atom = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong
    signatures = {
        "XOpenDisplay": (display, [ctypes.c_char_p]),
        "XCloseDisplay": (ctypes.c_int, [display]),
        "XDefaultRootWindow": (window, [display]),
        "XInternAtom": (atom, [display, ctypes.c_char_p, ctypes.c_int]),
        "XSelectInput": (ctypes.c_int, [display, window, ctypes.c_long]),
        "XCreateSimpleWindow": (window, [display, window, ctypes.c_int, ctypes.c_int,
                                         ctypes.c_uint, ctypes.c_uint, ctypes.c_uint,
                                         ctypes.c_ulong, ctypes.c_ulong]),
        "XSendEvent": (ctypes.c_int, [display, window, ctypes.c_int, ctypes.c_long,
                                      ctypes.c_void_p]),
        "XFlush": (ctypes.c_int, [display]),
        "XPending": (ctypes.c_int, [display]),
        "XNextEvent": (ctypes.c_int, [display, ctypes.c_void_p]),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments
    return lib


class WindowManagerWatch:
    """A connection of the test's own to the X server. It sees the move requests clients send
    to the window manager, and can wait until the window manager has handled everything that
    reached it before (it asks for a window's frame extents and waits for the answer)."""

    def __init__(self, display_name):
        self.x = _xlib()
        self.display = self.x.XOpenDisplay(display_name.encode())
        if not self.display:
            raise AssertionError(f"cannot open display {display_name}")
        self.root = self.x.XDefaultRootWindow(self.display)
        self.moveresize = self.x.XInternAtom(self.display, b"_NET_WM_MOVERESIZE", 0)
        self.request_extents = self.x.XInternAtom(self.display, b"_NET_REQUEST_FRAME_EXTENTS", 0)
        self.frame_extents = self.x.XInternAtom(self.display, b"_NET_FRAME_EXTENTS", 0)
        self.probe = self.x.XCreateSimpleWindow(self.display, self.root, 0, 0, 1, 1, 0, 0, 0)
        self.x.XSelectInput(self.display, self.probe, _PROPERTY_CHANGE)
        self.x.XSelectInput(self.display, self.root, _SUBSTRUCTURE_NOTIFY)
        self.x.XFlush(self.display)
        self.moves = []  # root positions of the move requests, in order
        self.answers = 0

    def close(self):
        self.x.XCloseDisplay(self.display)

    def read(self):
        event = _Event()
        while self.x.XPending(self.display):
            self.x.XNextEvent(self.display, ctypes.byref(event))
            kind = event[_TYPE] & 0xFFFFFFFF
            if (kind == _CLIENT_MESSAGE and event[_ATOM] == self.moveresize
                    and event[_DATA + 2] == _MOVE):
                self.moves.append((event[_DATA], event[_DATA + 1]))
            elif (kind == _PROPERTY_NOTIFY and event[_WINDOW] == self.probe
                  and event[_ATOM] == self.frame_extents):
                self.answers += 1

    def wait_move_request(self, since, point):
        """Waits for a move request from point among those after the first since."""

        def requested():
            self.read()
            return point in self.moves[since:]

        wait_until(requested, f"a move request from {point}")

    def settle(self):
        """Waits until the window manager has handled what reached it before this call."""
        self.read()
        answers = self.answers
        event = _Event()
        event[_TYPE] = _CLIENT_MESSAGE
        event[2] = 1  # sent by a client
        event[_WINDOW] = self.probe
        event[_ATOM] = self.request_extents
        event[_FORMAT] = 32
        self.x.XSendEvent(self.display, self.root, 0,
                          _SUBSTRUCTURE_NOTIFY | _SUBSTRUCTURE_REDIRECT, ctypes.byref(event))
        self.x.XFlush(self.display)

        def answered():
            self.read()
            return self.answers > answers

        wait_until(answered, "the window manager to catch up")


# Points on the toolbar (x from its left edge) and whether a drag from there moves the window.
PRESSES = [
    ("ErrLbl", 2, False),
    ("CapBtn", 15, False),
    ("SepLbl1", 28, False),
    ("LBtn", 42, False),
    ("SBtn", 67, False),
    ("gap between SBtn and CHUpBtn", 84, False),
    ("CHUpBtn", 95, False),
    ("CHDownBtn", 109, False),
    ("SepLbl2", 118, False),
    ("MinBtn", 130, False),
    ("bare toolbar right of MinBtn", 150, True),
    ("bare toolbar at its right end", 159, True),
]
BARE = 150
PRESS_Y = FRAME + 5
DRAG = (30, 20)


class Drag(ViewerTest):
    def setUp(self):
        super().setUp()
        self.viewer = self.start_viewer()
        self.watch = WindowManagerWatch(self.desktop.display)
        self.addCleanup(self.watch.close)

    def press(self, point):
        self.desktop.xdotool("mousemove", str(point[0]), str(point[1]), "mousedown", "1")

    def check_drag(self, x, moves):
        """Drags from toolbar x; checks that the window moved with the pointer, or stayed."""
        window, watch = self.viewer.window, self.watch
        start = window.geometry()
        since = len(watch.moves)
        point = window.point(FRAME + x, PRESS_Y)
        self.press(point)
        if moves:
            # The window manager must hold the pointer before it moves.
            watch.wait_move_request(since, point)
            watch.settle()
            self.desktop.xdotool("mousemove", str(point[0] + DRAG[0]), str(point[1] + DRAG[1]),
                                 "mouseup", "1")
            expected = (start[0] + DRAG[0], start[1] + DRAG[1]) + start[2:]
            wait_until(lambda: window.geometry() == expected, f"the window at {expected}")
            watch.settle()
            self.assertEqual(watch.moves[since:], [point])
            return
        # Off the control before the release, so a button is not clicked.
        self.desktop.xdotool("mousemove", str(point[0]), str(point[1] + 40), "mouseup", "1")
        # The viewer handles presses in order: once it has asked to move for a press on the
        # bare toolbar, any request of its own for the press above came before.
        handle = window.point(FRAME + BARE, PRESS_Y)
        self.press(handle)
        watch.wait_move_request(since, handle)
        watch.settle()
        self.desktop.xdotool("mouseup", "1")
        watch.settle()
        self.assertEqual(watch.moves[since:], [handle])
        self.assertEqual(window.geometry(), start)

    def test_only_the_bare_toolbar_moves_the_window(self):
        for name, x, moves in PRESSES:
            with self.subTest(name):
                self.check_drag(x, moves)


if __name__ == "__main__":
    unittest.main()
