"""Real-window test harness: an X server with a window manager, a camera server, and the viewer.

Everything is driven and observed from outside the viewer: xdotool sends real input events,
xprop/xwininfo/wmctrl read the window manager's view, ImageMagick's import reads the screen.
Every wait is bounded; every process started here is stopped by its id.
"""

import http.server
import os
import re
import shutil
import signal
import ssl
import subprocess
import tempfile
import threading
import time
import unittest

SCREEN = (1280, 800)
TOOLS = ("Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "wmctrl", "import", "openssl")

# The window's fixed layout: sizing frame, toolbar height, and toolbar controls (x, width).
FRAME = 3
TOOLBAR = 11
ERR_LBL = (0, 4)
CAP_BTN = (4, 22)
L_BTN = (30, 25)
S_BTN = (55, 25)
CH_UP_BTN = (88, 14)
MIN_BTN = (120, 20)
BUTTON_HEIGHT = 12

RED, GREEN, BLUE, WHITE = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)


def missing_tools():
    return [tool for tool in TOOLS if shutil.which(tool) is None]


def patience(seconds=None):
    """How long to wait for an event before giving up, in seconds. A wait ends as soon as its
    event comes, so the bound only has to outlast a slow machine: seconds (by default
    NANOMIRU_E2E_TIMEOUT, or 20) on a quick idle machine, stretched for this one: three times
    under the sanitizers, by the CPU load per core this process may run on (up to eight
    times), and by NANOMIRU_TEST_PATIENCE when set."""
    if seconds is None:
        seconds = float(os.environ.get("NANOMIRU_E2E_TIMEOUT", "20"))
    factor = min(max(os.getloadavg()[0] / len(os.sched_getaffinity(0)), 1.0), 8.0)
    if "NANOMIRU_SANITIZED" in os.environ:
        factor *= 3
    try:
        asked = float(os.environ.get("NANOMIRU_TEST_PATIENCE", ""))
    except ValueError:
        asked = 0
    if asked > 0:
        factor *= asked
    return seconds * factor


def wait_until(condition, what, timeout=None):
    """Polls condition until it returns a true value, which is returned; fails after timeout
    seconds, by default the patience for this machine."""
    if timeout is None:
        timeout = patience()
    deadline = time.monotonic() + timeout
    delay = 0.02
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(delay)
        delay = min(delay * 2, 0.2)


def stop_process(process, timeout=None):
    """Ends a process started here, politely first."""
    if process is None or process.poll() is not None:
        return
    timeout = patience(10) if timeout is None else timeout
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        # Nothing outlives this, so the wait needs no bound, and a slow machine cannot make the
        # clean-up give up and leave the X server behind.
        process.kill()
        process.wait()


class Desktop:
    """Xvfb on a display it picks itself, with openbox managing the windows; what they keep
    under HOME (openbox's log) goes into home."""

    def __init__(self, home):
        self.home = home
        self.xvfb = None
        self.wm = None
        self.display = None
        self.env = None

    def start(self):
        read_end, write_end = os.pipe()
        width, height = SCREEN
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as displayfd:
            number = displayfd.readline().strip()
        if not number:
            raise AssertionError("Xvfb did not start")
        self.display = f":{number}"
        self.env = dict(os.environ, DISPLAY=self.display, HOME=self.home,
                        XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                        XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                        XDG_STATE_HOME=os.path.join(self.home, ".local", "state"))
        self.env.pop("WAYLAND_DISPLAY", None)
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run(
            "xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False), "openbox to manage")

    def stop(self):
        stop_process(self.wm)
        stop_process(self.xvfb)

    def run(self, *args, check=True, binary=False):
        result = subprocess.run(args, env=self.env, capture_output=True,
                                timeout=patience())
        if check and result.returncode != 0:
            raise AssertionError(f"{args[0]} failed: {result.stderr.decode(errors='replace')}")
        return result.stdout if binary else result.stdout.decode(errors="replace")

    def xdotool(self, *args):
        return self.run("xdotool", *args)

    def screenshot(self):
        """The whole screen as a Screenshot."""
        return Screenshot(self.run("import", "-window", "root", "-depth", "8", "rgb:-",
                                   binary=True), SCREEN[0])

    def save_png(self, path, rect):
        x, y, width, height = rect
        self.run("import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                 path)


class Screenshot:
    def __init__(self, rgb, width):
        self.rgb = rgb
        self.width = width

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.rgb[at:at + 3])

    def pixels(self, rect):
        x0, y0, width, height = rect
        return [self.pixel(x, y) for y in range(y0, y0 + height) for x in range(x0, x0 + width)]


def near(colour, expected, tolerance=48):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


class CameraServer:
    """HTTP on 127.0.0.1 serving pictures from memory; a path can be made to fail. With a
    certificate (files as make_certificate gives them), HTTPS instead, as most cameras speak it."""

    def __init__(self, certificate=None):
        self.files = {}  # path -> (content type, bytes)
        self.failing = set()
        self.lock = threading.Lock()
        self.requests = 0
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                with server.lock:
                    server.requests += 1
                    entry = server.files.get(self.path)
                    failing = self.path in server.failing
                if entry is None or failing:
                    self.send_error(404 if entry is None else 500)
                    return
                content_type, body = entry
                self.send_response(200)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.scheme = "https" if certificate else "http"
        if certificate:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*certificate)
            self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return f"{self.scheme}://127.0.0.1:{self.httpd.server_address[1]}{path}"

    def serve(self, path, body, content_type="image/jpeg"):
        with self.lock:
            self.files[path] = (content_type, body)

    def fail(self, path, failing=True):
        with self.lock:
            (self.failing.add if failing else self.failing.discard)(path)

    def request_count(self):
        with self.lock:
            return self.requests

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def make_certificate(folder):
    """A certificate for 127.0.0.1 that its own key signed, as a camera makes one: (certificate
    file, key file) in folder."""
    certificate = os.path.join(folder, "camera.pem")
    key = os.path.join(folder, "camera.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", certificate,
                    "-days", "2", "-subj", "/CN=127.0.0.1"], check=True, capture_output=True)
    return certificate, key


def make_jpeg(width, height, folder):
    path = os.path.join(folder, f"blocks-{width}x{height}.jpg")
    subprocess.run([os.environ["NANOMIRU_E2E_JPEG"], str(width), str(height), path], check=True,
                   timeout=patience())
    with open(path, "rb") as file:
        return file.read()


class Window:
    """One X window of the viewer, as the X server and the window manager see it."""

    def __init__(self, desktop, wid):
        self.desktop = desktop
        self.id = wid

    def info(self):
        return self.desktop.run("xwininfo", "-id", self.id, check=False)

    def geometry(self):
        """(x, y, width, height) of the window on the screen."""
        text = self.info()
        fields = {}
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            match = re.search(rf"{key}:\s+(-?\d+)", text)
            if not match:
                return None
            fields[key] = int(match.group(1))
        return (fields["Absolute upper-left X"], fields["Absolute upper-left Y"],
                fields["Width"], fields["Height"])

    def size(self):
        geometry = self.geometry()
        return geometry[2:] if geometry else None

    def viewable(self):
        return "Map State: IsViewable" in self.info()

    def net_wm_state(self):
        text = self.desktop.run("xprop", "-id", self.id, "_NET_WM_STATE", check=False)
        return set(re.findall(r"_NET_WM_STATE_\w+", text))

    def wm_state_iconic(self):
        text = self.desktop.run("xprop", "-id", self.id, "WM_STATE", check=False)
        return "Iconic" in text

    def point(self, x, y):
        """Screen coordinates of a point given in window coordinates."""
        left, top, _, _ = self.geometry()
        return left + x, top + y

    def click(self, x, y, button=1, repeat=1):
        screen_x, screen_y = self.point(x, y)
        # XTest delivers the motion before the clicks; "--sync" would hang when the pointer is
        # already there.
        self.desktop.xdotool("mousemove", str(screen_x), str(screen_y), "click", "--repeat",
                             str(repeat), "--delay", "80", str(button))

    def toolbar_point(self, control):
        """Window coordinates of the middle of a toolbar control given as (x, width)."""
        x, width = control
        return FRAME + x + width // 2, FRAME + BUTTON_HEIGHT // 2 - 1

    def rect_of(self, control):
        left, top, _, _ = self.geometry()
        x, width = control
        return (left + FRAME + x, top + FRAME, width, TOOLBAR)

    def image_area(self):
        left, top, width, height = self.geometry()
        return (left + FRAME, top + FRAME + TOOLBAR, width - 2 * FRAME,
                height - 2 * FRAME - TOOLBAR)


class Viewer:
    """A copy of the viewer in its own folder (its settings file sits beside it), with its own
    home folder, desktop, configuration and cache."""

    def __init__(self, desktop, root, default_url, exe=None, video_module=True):
        """exe: an installed viewer to run as it is; by default a copy of the built one, with
        its video module beside it unless video_module is false."""
        self.desktop = desktop
        self.root = root
        self.default_url = default_url
        self.bin = os.path.join(root, "bin")
        self.home = os.path.join(root, "home")
        self.desktop_dir = os.path.join(self.home, "Desktop")
        self.config = os.path.join(self.home, ".config")
        self.runtime = os.path.join(root, "runtime")
        for folder in (self.bin, self.desktop_dir, self.config, self.runtime):
            os.makedirs(folder, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        self.exe = exe or os.path.join(self.bin, "nanomiru")
        if not exe:
            shutil.copy2(os.environ["NANOMIRU_EXE"], self.exe)
            if video_module:
                shutil.copy2(os.environ["NANOMIRU_VIDEO_MODULE"], self.bin)
        self.settings = os.path.splitext(self.exe)[0] + ".ini"
        self.process = None
        self.window = None
        self.extra_env = {}
        self.log = os.path.join(root, "viewer.log")
        self.run_as = []  # a command prefix that runs the viewer as another user

    def env(self):
        env = dict(self.desktop.env)
        for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                     "ALL_PROXY", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR"):
            env.pop(name, None)
        env.update(HOME=self.home, XDG_CONFIG_HOME=self.config,
                   XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                   XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                   XDG_RUNTIME_DIR=self.runtime, NANOMIRU_DEFAULT_URL=self.default_url,
                   QT_QPA_PLATFORM="xcb", NO_AT_BRIDGE="1", QT_ACCESSIBILITY="0",
                   no_proxy="127.0.0.1", LANG="C.UTF-8")
        env.update(self.extra_env)
        return env

    def start(self):
        # Its messages go to a file: a pipe nobody reads could fill up and stall it.
        with open(self.log, "ab") as log:
            self.process = subprocess.Popen(self.run_as + [self.exe], env=self.env(),
                                            cwd=self.root, stdout=log, stderr=log)
        self.window = self.find_main_window()
        wait_until(self.window.viewable, "the viewer's window to be shown")
        return self.window

    def stop(self):
        stop_process(self.process)

    def windows(self):
        """The viewer's visible windows as (id, title, set of window types)."""
        if self.process is None:
            return []
        text = self.desktop.run("xdotool", "search", "--onlyvisible", "--pid",
                                str(self.process.pid), check=False)
        found = []
        for wid in text.split():
            props = self.desktop.run("xprop", "-id", wid, "_NET_WM_WINDOW_TYPE", "_NET_WM_NAME",
                                     check=False)
            kinds = set(re.findall(r"_NET_WM_WINDOW_TYPE_(\w+)", props))
            name = re.search(r'_NET_WM_NAME\(UTF8_STRING\) = "(.*)"', props)
            found.append((wid, name.group(1) if name else "", kinds))
        return found

    def viewer_windows(self):
        """The viewer windows now shown (normal windows titled like the program), as Windows."""
        return [Window(self.desktop, wid) for wid, title, kind in self.windows()
                if title == "ナノみる" and "NORMAL" in kind and "DIALOG" not in kind]

    def wait_viewer_windows(self, count):
        """Waits until exactly count viewer windows are shown; returns them, by place on the
        screen (top to bottom, left to right)."""

        def shown():
            found = self.viewer_windows()
            if len(found) != count:
                self.check_running()
                return None
            places = [window.geometry() for window in found]
            if None in places:
                return None
            return [window for _, window in sorted(zip(places, found),
                                                   key=lambda pair: (pair[0][1], pair[0][0]))]

        return wait_until(shown, f"{count} viewer windows (now {len(self.viewer_windows())})")

    def find_main_window(self):
        """The main window: the viewer's normal window titled like the program. The window is
        made anew when always-on-top is switched, so look it up again after that."""

        def main():
            for wid, title, kind in self.windows():
                if title == "ナノみる" and "NORMAL" in kind and "DIALOG" not in kind:
                    return wid
            self.check_running()
            return None

        return Window(self.desktop, wait_until(main, "the viewer's main window"))

    def wait_dialog(self, title):
        """Waits for a dialog of the viewer titled exactly title; focuses it."""

        def dialog():
            for wid, name, kind in self.windows():
                if "DIALOG" in kind and name == title:
                    return wid
            self.check_running()
            return None

        wid = wait_until(dialog, f'a dialog titled "{title}"')
        self.desktop.xdotool("windowactivate", "--sync", wid)
        return Window(self.desktop, wid)

    def wait_dialog_gone(self, window):
        wait_until(lambda: not window.viewable(), "the dialog to close")

    def popups(self):
        """The viewer's menus and tooltips: windows the window manager does not manage."""
        return [wid for wid, _, _ in self.windows() if wid != self.window.id and
                "Override Redirect State: yes" in self.desktop.run("xwininfo", "-id", wid,
                                                                   check=False)]

    def wait_menu(self):
        wait_until(self.popups, "the menu to open")

    def hover(self, x, y):
        """Rests the mouse on a point of the main window; returns the tooltip that appears."""
        screen_x, screen_y = self.window.point(x, y)
        self.desktop.xdotool("mousemove", str(screen_x), str(screen_y))
        return wait_until(self.popups, "a tooltip")

    def open_menu(self):
        """Right-clicks the free strip of the toolbar right of the buttons."""
        _, _, width, _ = self.window.geometry()
        x = max(FRAME + MIN_BTN[0] + MIN_BTN[1] + 2, width - FRAME - 4)
        self.window.click(x, FRAME + 5, button=3)
        self.wait_menu()

    def menu(self, mnemonic):
        """Chooses a menu item by its underlined letter."""
        self.open_menu()
        self.desktop.xdotool("key", mnemonic)

    def focus(self):
        self.desktop.xdotool("windowactivate", "--sync", self.window.id)

    def key(self, name):
        self.focus()
        self.desktop.xdotool("key", name)

    def wait_size(self, size):
        size = tuple(size)
        wait_until(lambda: self.window.size() == size, f"the window size {size} "
                   f"(now {self.window.size()})")

    def wait_exit(self):
        """Waits for the viewer to end; fails with its log unless it ended cleanly."""
        wait_until(lambda: self.process.poll() is not None, "the viewer to exit")
        if self.process.returncode != 0:
            self.fail_with_log()

    def check_running(self):
        if self.process.poll() is not None:
            self.fail_with_log()

    def fail_with_log(self):
        with open(self.log, encoding="utf-8", errors="replace") as log:
            raise AssertionError(f"the viewer ended with {self.process.returncode}: "
                                 f"{log.read()}")

    def picture_shown(self, expected_blocks=True):
        """Whether the image area shows the colour-block picture (red, green / blue, white)."""
        x, y, width, height = self.window.image_area()
        shot = self.desktop.screenshot()
        probes = [(x + width // 4, y + height // 4, RED), (x + 3 * width // 4, y + height // 4,
                                                           GREEN),
                  (x + width // 4, y + 3 * height // 4, BLUE),
                  (x + 3 * width // 4, y + 3 * height // 4, WHITE)]
        return all(near(shot.pixel(px, py), colour) == expected_blocks
                   for px, py, colour in probes)

    def demo_picture_shown(self):
        """Whether the image area shows the demo camera's picture: it is colourful, where an
        undrawn area is one flat colour."""
        return len(set(self.desktop.screenshot().pixels(self.window.image_area()))) > 50

    def error_mark_shown(self):
        """Whether the red "!" is drawn at the toolbar's left."""
        shot = self.desktop.screenshot()
        # The mark is thin and smoothed: its strokes are clearly redder than they are green or blue.
        return any(r - max(g, b) > 80 for r, g, b in shot.pixels(self.window.rect_of(ERR_LBL)))

    def caption_darkness(self, control):
        """The darkest grey level in a toolbar button: low for a black caption."""
        shot = self.desktop.screenshot()
        x, y, width, height = self.window.rect_of(control)
        inner = (x + 2, y + 2, width - 4, height - 4)
        return min(sum(pixel) // 3 for pixel in shot.pixels(inner))


class ViewerTest(unittest.TestCase):
    """One desktop, camera server and viewer folder per test."""

    @classmethod
    def setUpClass(cls):
        missing = missing_tools()
        if missing:
            raise unittest.SkipTest("missing tools: " + ", ".join(missing))

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="nanomiru-e2e-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.desktop = Desktop(os.path.join(self.tmp, "desktop-home"))
        self.addCleanup(self.desktop.stop)
        self.desktop.start()
        self.camera = CameraServer()
        self.addCleanup(self.camera.stop)
        self.blocks = make_jpeg(320, 240, self.tmp)
        self.camera.serve("/live/cam.jpg", self.blocks)
        self.viewers = []

    def start_democam(self):
        """Starts the demo camera on a free port; returns its picture's URL."""
        camera = subprocess.Popen([os.environ["NANOMIRU_DEMOCAM"], "--port", "0"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(camera.stdout.close)
        self.addCleanup(stop_process, camera)
        url = camera.stdout.readline().strip()
        self.assertTrue(url.startswith("http://127.0.0.1:"), url)
        return url

    def new_viewer(self, root_name="viewer"):
        viewer = Viewer(self.desktop, os.path.join(self.tmp, root_name),
                        self.camera.url("/live/cam.jpg"))
        self.addCleanup(viewer.stop)
        return viewer

    def start_viewer(self):
        """Starts the viewer and waits for the built-in picture at its first size."""
        viewer = self.viewer if hasattr(self, "viewer") else self.new_viewer()
        self.viewer = viewer
        viewer.start()
        viewer.wait_size((166, 137))
        wait_until(viewer.picture_shown, "the picture to be drawn")
        return viewer

    def add_channel(self, url, seconds="30"):
        viewer = self.viewer
        viewer.menu("p")
        dialog = viewer.wait_dialog("チャンネルを追加")
        self.desktop.xdotool("type", "--delay", "20", url)
        self.desktop.xdotool("key", "Return")
        viewer.wait_dialog_gone(dialog)
        dialog = viewer.wait_dialog("更新秒数")
        self.desktop.xdotool("type", "--delay", "20", seconds)
        self.desktop.xdotool("key", "Return")
        viewer.wait_dialog_gone(dialog)
