"""The Debian package as a user gets it: named for its version and architecture, unpacked into a
root of its own with the files a desktop looks for, and its stripped program showing the demo
camera."""

import glob
import gzip
import os
import re
import socket
import subprocess
import unittest
import xml.etree.ElementTree as ElementTree

from harness import Viewer, ViewerTest, patience, wait_until

FOLDER = os.environ.get("NANOMIRU_PACKAGE_DIR", "")


def package_path():
    found = sorted(glob.glob(os.path.join(FOLDER, "nanomiru_*.deb")))
    return found[-1] if found else None


class Package(ViewerTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if package_path() is None:
            raise unittest.SkipTest(f"no package: scripts/package makes one in {FOLDER}")

    def setUp(self):
        super().setUp()
        self.deb = package_path()
        self.root = os.path.join(self.tmp, "root")
        subprocess.run(["dpkg-deb", "-x", self.deb, self.root], check=True, timeout=patience())

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.deb, name], check=True, capture_output=True,
                              text=True, timeout=patience()).stdout.strip()

    def video_module(self):
        """The video module, in the program's folder under the architecture's library folder."""
        found = glob.glob(os.path.join(self.root, "usr", "lib", "*", "nanomiru",
                                       "nanomiru-video.so"))
        self.assertEqual(len(found), 1, found)
        return found[0]

    def test_name_and_dependencies(self):
        version, arch = self.field("Version"), self.field("Architecture")
        self.assertEqual(os.path.basename(self.deb), f"nanomiru_{version}_{arch}.deb")
        depends = {re.sub(r"\s*\(.*\)", "", alternative).strip()
                   for item in self.field("Depends").split(",")
                   for alternative in item.split("|")}
        # The libraries the program and its video module link, as dpkg-shlibdeps found them
        # (FFmpeg's only through the module), and what it loads at run time: the SVG plugin for
        # its icon and a font for its Japanese captions.
        for needed in ("libqt6widgets6", "libcurl4", "libavcodec59", "libjpeg62-turbo",
                       "libqt6svg6", "fonts-noto-cjk"):
            self.assertIn(needed, depends)
        # The HTTP client is libcurl: Qt's network module is no longer linked.
        self.assertNotIn("libqt6network6", depends)

    def test_files_in_place(self):
        usr = os.path.join(self.root, "usr")
        for path in ("bin/nanomiru", "share/applications/nanomiru.desktop",
                     "share/icons/hicolor/scalable/apps/nanomiru.svg",
                     "share/metainfo/net.example.nanomiru.metainfo.xml",
                     "share/man/man1/nanomiru.1.gz", "share/doc/nanomiru/copyright",
                     "share/doc/nanomiru/changelog.gz"):
            self.assertTrue(os.path.isfile(os.path.join(usr, path)), path)
        module = self.video_module()
        for program in (os.path.join(usr, "bin", "nanomiru"), module):
            described = subprocess.run(["file", "-b", program], check=True,
                                       capture_output=True, text=True,
                                       timeout=patience()).stdout
            self.assertIn("ELF", described)
            self.assertIn(", stripped", described)
        self.assertEqual(os.stat(module).st_mode & 0o777, 0o644)

        metainfo = ElementTree.parse(
            os.path.join(usr, "share", "metainfo", "net.example.nanomiru.metainfo.xml"))
        self.assertIn(self.field("Version"),
                      [release.get("version") for release in metainfo.iter("release")])
        languages = {p.get("{http://www.w3.org/XML/1998/namespace}lang")
                     for p in metainfo.find("description").iter("p")}
        self.assertEqual(languages, {None, "ja"})
        self.assertIsNotNone(metainfo.find("screenshots/screenshot/image"))

    def test_texts_name_every_kind_of_camera(self):
        description = self.field("Description")
        with gzip.open(os.path.join(self.root, "usr", "share", "man", "man1", "nanomiru.1.gz"),
                       "rt", encoding="utf-8") as page:
            manual = page.read()
        for text in (description, manual):
            for named in ("MJPEG stream", "RTSP camera", "rtsp://", "http://", "file://"):
                self.assertIn(named, text)

    def test_video_module_is_bound_at_load(self):
        dynamic = subprocess.run(["readelf", "-d", self.video_module()], check=True,
                                 capture_output=True, text=True, timeout=patience()).stdout
        self.assertRegex(dynamic, r"\(FLAGS\)\s+BIND_NOW|\(FLAGS_1\)\s+Flags: NOW")

    def test_settings_go_to_the_config_folder(self):
        """However writable its own folder (root can write in /usr/bin), the package's program
        keeps the channels in the user's config folder and writes nothing beside itself."""
        usr = os.path.join(self.root, "usr")
        before = sorted(os.path.join(folder, name) for folder, folders, files in os.walk(usr)
                        for name in folders + files)
        viewer = Viewer(self.desktop, os.path.join(self.tmp, "user"), self.start_democam(),
                        exe=os.path.join(usr, "bin", "nanomiru"))
        self.addCleanup(viewer.stop)
        self.viewer = viewer
        viewer.start()
        wait_until(viewer.demo_picture_shown, "the demo picture")
        self.add_channel(viewer.default_url, "45")
        settings = os.path.join(viewer.config, "nanomiru", "nanomiru.ini")
        wait_until(lambda: os.path.isfile(settings), "the added channel to be saved")
        viewer.menu("q")
        viewer.wait_exit()
        after = sorted(os.path.join(folder, name) for folder, folders, files in os.walk(usr)
                       for name in folders + files)
        self.assertEqual(after, before)
        with open(settings, encoding="utf-8") as saved:
            self.assertIn("URL2=" + viewer.default_url + "\n", saved.read())
        self.assertEqual(os.stat(settings).st_mode & 0o777, 0o600)

    def test_program_shows_the_demo_camera(self):
        exe = os.path.join(self.root, "usr", "bin", "nanomiru")
        viewer = Viewer(self.desktop, os.path.join(self.tmp, "user"), self.start_democam(),
                        exe=exe)
        self.addCleanup(viewer.stop)
        self.viewer = viewer
        viewer.start()
        viewer.wait_size((166, 137))
        wait_until(viewer.demo_picture_shown, "the demo picture")
        self.assertFalse(viewer.error_mark_shown())
        viewer.menu("q")
        viewer.wait_exit()

    def test_program_loads_its_installed_video_module(self):
        usr = os.path.join(self.root, "usr")
        needed = subprocess.run(["readelf", "-d", os.path.join(usr, "bin", "nanomiru")],
                                check=True, capture_output=True, text=True,
                                timeout=patience()).stdout
        self.assertNotIn("libav", needed)
        viewer = Viewer(self.desktop, os.path.join(self.tmp, "user"), self.start_democam(),
                        exe=os.path.join(usr, "bin", "nanomiru"))
        self.addCleanup(viewer.stop)
        self.viewer = viewer
        viewer.start()
        wait_until(viewer.demo_picture_shown, "the demo picture")
        # A camera that is not there: the session fails, after loading the module.
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        self.add_channel(f"rtsp://127.0.0.1:{port}/live")
        wait_until(viewer.error_mark_shown, 'the red "!" for a camera that is not there')
        with open(f"/proc/{viewer.process.pid}/maps", encoding="utf-8") as maps:
            self.assertIn(self.video_module(), maps.read())
        viewer.menu("q")
        viewer.wait_exit()


if __name__ == "__main__":
    unittest.main()
