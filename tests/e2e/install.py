"""An install into a temporary prefix: the files in place, and the settings in the user's
configuration folder because the program cannot write beside itself."""

import configparser
import glob
import os
import pwd
import shutil
import subprocess
import unittest

from harness import Viewer, ViewerTest, make_jpeg, patience


class Install(ViewerTest):
    def install(self):
        prefix = os.path.join(self.tmp, "prefix")
        # Naming the (default) component keeps the user's own install_manifest.txt, which says
        # what to uninstall, untouched.
        subprocess.run(["cmake", "--install", os.environ["NANOMIRU_BUILD_DIR"], "--prefix",
                        prefix, "--component", "Unspecified"], check=True, capture_output=True,
                       timeout=patience())
        return prefix

    def test_installed_files(self):
        prefix = self.install()
        self.assertTrue(os.access(os.path.join(prefix, "bin", "nanomiru"), os.X_OK))
        # The video module, in the program's own folder, a library rather than a program.
        modules = glob.glob(os.path.join(prefix, "lib", "*", "nanomiru", "nanomiru-video.so"))
        self.assertEqual(len(modules), 1, modules)
        self.assertEqual(os.stat(modules[0]).st_mode & 0o777, 0o644)
        self.assertTrue(os.path.isfile(
            os.path.join(prefix, "share", "icons", "hicolor", "scalable", "apps", "nanomiru.svg")))
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        with open(os.path.join(prefix, "share", "applications", "nanomiru.desktop"),
                  encoding="utf-8") as file:
            entry.read_file(file)
        desktop_entry = entry["Desktop Entry"]
        self.assertEqual(desktop_entry["Name"], "NanoMiru")
        self.assertEqual(desktop_entry["Name[ja]"], "ナノみる")
        self.assertEqual(desktop_entry["Exec"], "nanomiru")
        self.assertEqual(desktop_entry["Icon"], "nanomiru")
        self.assertIn("Viewer", desktop_entry["Categories"].split(";"))

    def test_settings_go_to_the_configuration_folder(self):
        prefix = self.install()
        exe = os.path.join(prefix, "bin", "nanomiru")
        viewer = Viewer(self.desktop, os.path.join(self.tmp, "user"),
                        self.camera.url("/live/cam.jpg"), exe=exe)
        self.addCleanup(viewer.stop)
        self.viewer = viewer
        if os.geteuid() == 0:
            # Root may write anywhere: run as an ordinary user, for whom the prefix is
            # read-only.
            nobody = pwd.getpwnam("nobody")
            os.chmod(self.tmp, 0o755)
            self.hand_over_sanitizer_settings(viewer)
            for folder, _, files in os.walk(viewer.root):
                for name in [folder] + [os.path.join(folder, f) for f in files]:
                    os.chown(name, nobody.pw_uid, nobody.pw_gid)
            viewer.run_as = ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}",
                             "--clear-groups", "--"]
        else:
            os.chmod(os.path.dirname(exe), 0o555)
            self.addCleanup(os.chmod, os.path.dirname(exe), 0o755)

        self.camera.serve("/big/cam.jpg", make_jpeg(640, 480, self.tmp))
        self.start_viewer()
        self.add_channel(self.camera.url("/big/cam.jpg"))
        viewer.wait_size((326, 257))
        viewer.menu("q")
        viewer.wait_exit()

        self.assertFalse(os.path.exists(viewer.settings))
        settings = configparser.ConfigParser(interpolation=None)
        settings.optionxform = str
        with open(os.path.join(viewer.config, "nanomiru", "nanomiru.ini"),
                  encoding="utf-8") as file:
            settings.read_file(file)
        self.assertEqual(settings["Channel"]["URL2"], self.camera.url("/big/cam.jpg"))

    @staticmethod
    def hand_over_sanitizer_settings(viewer):
        """Copies the leak checker's suppressions file, which the sanitizer build names, into
        the viewer's folder: another user may not read the source tree, and a sanitizer that
        cannot read its settings aborts the program."""
        options = os.environ.get("LSAN_OPTIONS", "").split(":")
        for i, option in enumerate(options):
            if option.startswith("suppressions="):
                copy = os.path.join(viewer.root, "lsan-suppressions.txt")
                shutil.copyfile(option.split("=", 1)[1], copy)
                options[i] = "suppressions=" + copy
                viewer.extra_env["LSAN_OPTIONS"] = ":".join(options)


if __name__ == "__main__":
    unittest.main()
