#!/usr/bin/env python3
"""Prints the walls of cameras (nanomiru-wallbench's JSON) as a Markdown table, with the goals.

Usage: wall_table.py WALL_JSON
"""

import json
import subprocess
import sys

# Wall key, its name, and the players set against it.
WALLS = [
    ("rtsp", "RTSP H.264 640×480 15 fps", ["mpv", "gst"]),
    ("mjpeg", "MJPEG 640×480 15 fps", ["mpv"]),
    ("stills", "1920×1080 stills every 5 s", ["feh"]),
]
PLAYER_NAMES = {"mpv": "mpv", "gst": "gst-launch", "feh": "feh"}


def version(command, word):
    try:
        out = subprocess.run(command, capture_output=True, text=True, timeout=10).stdout
        return out.split("\n")[0].split()[word]
    except (OSError, IndexError, subprocess.SubprocessError):
        return "?"


def verdict(met):
    return "met" if met else "MISSED"


def machine(data):
    model = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    cpus = ", ".join(str(c) for c in data.get("cpus", []))
    loads = [data[w][p]["load_average"] for w, _, players in WALLS if w in data
             for p in ["viewer", *players] if p in data[w]]
    load = f"; load average {min(loads):.1f}–{max(loads):.1f}" if loads else ""
    total = subprocess.run(["nproc", "--all"], capture_output=True, text=True).stdout.strip()
    return (f"Wall: CPUs {cpus} of {total} ({model}), Xvfb {data.get('screen', '?')} with openbox on the same CPUs; "
            f"mpv {version(['mpv', '--version'], 1)}; "
            f"gst-launch {version(['gst-launch-1.0', '--version'], 2)}; "
            f"feh {version(['feh', '--version'], 2)}{load}")


def floor_text(wall):
    floor = wall["floor"]
    text = f'{floor["ms"]:.2f} ms ({floor["threads"]} threads at once'
    alone = wall.get("floor_alone")
    if alone:
        text += f'; one alone {alone["ms"]:.2f} ms'
    return text + ")"


def rows(key, title, players, wall):
    n = wall["windows"]
    viewer = wall["viewer"]
    one = wall["viewer_one"]
    floor = wall["floor"]["ms"]
    cpu = {p: wall[p]["cpu_ms_per_frame"] for p in players}
    best = min(players, key=lambda p: cpu[p])
    players_cpu = " / ".join(f"{PLAYER_NAMES[p]} {cpu[p]:.2f} ms" for p in players)
    subject = f"{n} × {title}"
    out = []

    def row(measure, viewer_text, players_text, floor_text_, figure, goal, met):
        out.append(f"| {subject}: {measure} | {viewer_text} | {players_text} | {floor_text_} | "
                   f"{figure} | {goal} | {verdict(met)} |")

    v = viewer["cpu_ms_per_frame"]
    share = f'{v:.2f} ms ({viewer["cpu_share"]:.3f} CPU)'
    row("CPU per frame shown / floor",
        f'{share}; one window alone {one["cpu_ms_per_frame"]:.2f} ms', players_cpu,
        floor_text(wall),
        f"{v / floor:.2f}×", "≤ 1.10×", v / floor <= 1.10)
    row(f"CPU per frame shown / the better player ({PLAYER_NAMES[best]})", share,
        f'{PLAYER_NAMES[best]} {cpu[best]:.2f} ms ({wall[best]["cpu_share"]:.3f} CPU)', "",
        f"{v / cpu[best]:.2f}×", "≤ 0.60×", v / cpu[best] <= 0.60)
    least = viewer["shown_per_sent_least"]
    shown = " / ".join(f'{PLAYER_NAMES[p]} {wall[p]["shown_per_sent_least"]:.2f}'
                       for p in players)
    row("frames shown / sent, the least of its windows", f"{least:.2f}", shown, "",
        f"{least:.2f}", "≥ 0.98", least >= 0.98)
    latency = viewer.get("latency_ms")
    if latency:
        worst = max(latency)
        row(f"latency, median in each of {len(latency)} windows (`/clock`)",
            " / ".join(f"{x:.0f} ms" for x in latency), "", "", f"{worst:.0f} ms", "≤ 100 ms",
            0 <= worst <= 100)
    resizes = viewer.get("resize_ms", [])
    if resizes:
        worst = viewer["resize_ms_worst"]
        ok = all(x >= 0 for x in resizes)
        median = sorted(resizes)[len(resizes) // 2]
        row(f"key press to resize, worst of {len(resizes)} (zoom in, out, each window)",
            f"median {median:.1f} ms", "", "", f"{worst:.1f} ms" if ok else "no resize",
            "≤ 50 ms", ok and worst <= 50)
    pss = viewer["pss_mb"]
    memory = wall["floor"].get("memory_mb")
    floor_memory = ""
    if memory is not None:
        # What n windows need at the least: one window's, and a bare decoder for each other one.
        least_pss = one["pss_mb"] + memory * (n - 1) / wall["floor"]["threads"]
        floor_memory = (f'{memory:.1f} MB for {wall["floor"]["threads"]} bare decoders: one '
                        f"window + {n - 1} of them {least_pss / one['pss_mb']:.2f}×")
    private = f'USS {viewer["uss_mb"]:.1f} / {one["uss_mb"]:.1f} MB'
    row(f"PSS, {n} windows / one window", f'{pss:.1f} / {one["pss_mb"]:.1f} MB ({private})', "",
        floor_memory, f'{pss / one["pss_mb"]:.2f}×', "≤ 2.5×", pss / one["pss_mb"] <= 2.5)
    player_pss = {p: wall[p]["pss_mb"] for p in players}
    smallest = min(players, key=lambda p: player_pss[p])
    row(f"PSS / the {n} players' summed ({PLAYER_NAMES[smallest]})", f"{pss:.1f} MB",
        " / ".join(f"{PLAYER_NAMES[p]} {player_pss[p]:.0f} MB" for p in players), "",
        f"{pss / player_pss[smallest]:.2f}×", "≤ 0.35×", pss / player_pss[smallest] <= 0.35)
    return out


def main(path):
    with open(path) as f:
        data = json.load(f)
    print(machine(data))
    print()
    print("| Measure | Viewer, one program | Players, one process a window | Floor | Figure | Goal"
          " | |")
    print("|---|---|---|---|---|---|---|")
    for key, title, players in WALLS:
        if key in data:
            for line in rows(key, title, players, data[key]):
                print(line)


if __name__ == "__main__":
    main(sys.argv[1])
