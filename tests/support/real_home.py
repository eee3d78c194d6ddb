"""The HOME the suite was started with stays as it was: every test runs in a home of its own.

  real_home.py snapshot SNAPSHOT [LEFT_OUT...]  records what is under HOME in the file SNAPSHOT
  real_home.py compare SNAPSHOT [LEFT_OUT...]   fails, naming them, when files or folders were
                                                added under HOME since, or files changed

What is looked at: the names at HOME's top, and everything in the folders where programs keep
their files (caches, configuration, data, the desktop). LEFT_OUT are folders never looked into
(the source and build trees, which may lie under HOME). Whatever else writes there while the
suite runs is named too: on a machine where other programs do, start the suite with a HOME of
its own (HOME=$(mktemp -d) ctest).
"""

import json
import os
import sys

WATCHED = (".cache", ".config", ".local", "Desktop")
# Deep enough for every cache, log and registry a program keeps there; a bound on a home that
# holds large trees.
MAX_DEPTH = 6


def entries(home, left_out):
    """Path (relative to home) -> [size, mtime in ns] of each file, None for each folder or for
    a name at the top."""
    found = {name: None for name in os.listdir(home)}
    left_out = {os.path.realpath(folder) for folder in left_out}
    for watched in WATCHED:
        if os.path.isdir(os.path.join(home, watched)):
            walk(home, watched, left_out, found)
    return found


def walk(home, watched, left_out, found):
    """Adds what is under home/watched to found."""
    for folder, folders, files in os.walk(os.path.join(home, watched)):
        depth = os.path.relpath(folder, home).count(os.sep) + 1
        folders[:] = [name for name in folders
                      if depth < MAX_DEPTH
                      and os.path.realpath(os.path.join(folder, name)) not in left_out]
        for name in folders:
            found[os.path.relpath(os.path.join(folder, name), home)] = None
        for name in files:
            path = os.path.join(folder, name)
            try:
                status = os.lstat(path)
            except OSError:
                continue  # gone while it was looked at
            found[os.path.relpath(path, home)] = [status.st_size, status.st_mtime_ns]


def main(mode, snapshot, *left_out):
    home = os.path.expanduser("~")
    now = entries(home, left_out)
    if mode == "snapshot":
        with open(snapshot, "w", encoding="utf-8") as out:
            json.dump({"home": home, "entries": now}, out)
        return 0
    with open(snapshot, encoding="utf-8") as recorded:
        before = json.load(recorded)
    if before["home"] != home:
        print(f"the snapshot is of {before['home']}, not of {home}", file=sys.stderr)
        return 1
    written = sorted(path for path, status in now.items()
                     if path not in before["entries"]
                     or (status is not None and status != before["entries"][path]))
    for path in written:
        print(f"written into the HOME the suite was started with: {os.path.join(home, path)}",
              file=sys.stderr)
    return 1 if written else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
