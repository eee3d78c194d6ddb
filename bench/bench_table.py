#!/usr/bin/env python3
"""Prints the benchmark figures as one Markdown table.

Usage: bench_table.py MICRO_JSON PEER_JSON [STALL_JSON [STREAM_JSON]]
MICRO_JSON is nanomiru-bench's Google Benchmark JSON output (median aggregates when it ran
repetitions); PEER_JSON is nanomiru-peerbench's output; STALL_JSON is nanomiru-stallbench's;
STREAM_JSON is nanomiru-streambench's. A part that was not run is an empty JSON object ({}), and
its rows are left out.
"""
import json
import sys


def medians(micro):
    """Benchmark name -> counters, taking the median aggregate where there is one."""
    runs = {}
    for run in micro.get("benchmarks", []):
        name = run.get("run_name", run["name"])
        if run.get("run_type") == "aggregate" and run.get("aggregate_name") != "median":
            continue
        if run.get("error_occurred"):
            runs[name] = {"error": run.get("error_message", "error")}
            continue
        runs[name] = run
    return runs


def verdict(value, goal):
    return "met" if value <= goal else "MISSED"


def main():
    with open(sys.argv[1]) as f:
        micro = medians(json.load(f))
    with open(sys.argv[2]) as f:
        peer = json.load(f)

    rows = []

    def row(measure, subject, figure, goal, met):
        rows.append((measure, subject, figure, goal, met))

    def ratio_rows(prefix, measure, goal_for):
        for name, run in micro.items():
            if not name.startswith(prefix + "/"):
                continue
            picture = name.split("/", 1)[1]
            if "error" in run:
                row(measure, picture, run["error"], "", "MISSED")
                continue
            goal = goal_for(picture)
            bpp = run.get("bits_per_pixel")
            subject = f"{picture} ({bpp:.2f} bpp)" if bpp else picture
            figure = (f"{run['ratio']:.3f}× ({run['subject_ms']:.3f} / "
                      f"{run['baseline_ms']:.3f} ms)")
            row(measure, subject, figure,
                f"≤ {goal:.2f}×" if goal else "—",
                verdict(run["ratio"], goal) if goal else "")

    ratio_rows("decoder", "Decoder: TJPEGImage load + decode / bare libjpeg", lambda p: 1.05)
    ratio_rows("completion_level8", "New picture at level 8 / bare full decode",
               lambda p: 1.15)
    ratio_rows("completion_level4", "New picture at level 4 / bare full decode",
               lambda p: 1.15 if "noisy" in p else 0.95)
    ratio_rows("unchanged", "Unchanged picture (304 or same bytes) / bare full decode",
               lambda p: 0.05)
    ratio_rows("prepare_half", "Half-size prepare: drawImage smooth / QImage::scaled",
               lambda p: None)

    for what, measure in (("window", "Repaint of the whole window / memcpy of its pixels"),
                          ("picture", "Repaint of the picture control (a refresh's) / memcpy "
                                      "of its pixels")):
        for level in range(1, 11):
            run = micro.get(f"paint_{what}_level{level}/1920x1080 typical")
            if not run:
                continue
            if "error" in run:
                row(measure, f"level {level}", run["error"], "≤ 1.50×", "MISSED")
                continue
            row(measure, f"level {level}, 1920x1080 source, {int(run['width'])} × "
                f"{int(run['height'])}",
                f"{run['ratio']:.2f}× ({run['subject_ms']:.3f} / {run['baseline_ms']:.3f} ms)",
                "≤ 1.50×", verdict(run["ratio"], 1.5))

    if "viewer" in peer:
        viewer, feh = peer["viewer"], peer["feh"]
        steady = [("typical", peer), ("noisy", peer["noisy"])]
        for kind, run in steady:
            subject = (f"1920x1080 {kind} ({run['picture_bytes'] / 1024:.0f} KiB), "
                       f"{run['viewer']['refreshes']} refreshes each")
            v, f = run["viewer"]["cpu_ms_per_refresh"], run["feh"]["cpu_ms_per_refresh"]
            row("Whole program: CPU per changed refresh, viewer / feh", subject,
                f"{v / f:.2f}× ({v:.1f} / {f:.1f} ms)", "≤ 0.40×", verdict(v / f, 0.4))
            floor = run["bare_half_decode_ms"]
            row("Whole program: CPU per changed refresh, viewer / bare libjpeg decode at the "
                "scale shown (1/2)", subject, f"{v / floor:.2f}× ({v:.1f} / {floor:.1f} ms)",
                "≤ 1.30×", verdict(v / floor, 1.3))
            paced = run.get("paced_half_decode_ms")
            if paced:
                row("Whole program: CPU per changed refresh, viewer / the same decode paced at "
                    "the refresh interval", subject,
                    f"{v / paced:.2f}× ({v:.1f} / {paced:.1f} ms)", "—", "")
        for kind, run in steady:
            v, f = run["viewer"]["uss_at_last_mb"], run["feh"]["uss_at_last_mb"]
            row("Whole program: private memory (USS) at the last refresh, viewer / feh",
                f"1920x1080 {kind}", f"{v / f:.2f}× ({v:.1f} / {f:.1f} MB)", "≤ 0.40×",
                verdict(v / f, 0.4))
            v, f = run["viewer"]["anonymous_at_last_mb"], run["feh"]["anonymous_at_last_mb"]
            row("Whole program: of that, memory it made itself (anonymous), viewer / feh",
                f"1920x1080 {kind}", f"{v / f:.2f}× ({v:.1f} / {f:.1f} MB)", "—", "")
        peak = viewer["peak_rss_mb"] / feh["peak_rss_mb"]
        row("Whole program: peak RSS, viewer / feh", "same run",
            f"{peak:.2f}× ({viewer['peak_rss_mb']:.1f} / {feh['peak_rss_mb']:.1f} MB)",
            "≤ 1.00×", verdict(peak, 1.0))
        growth_v, growth_f = viewer["rss_growth_mb"], feh["rss_growth_mb"]
        row("Whole program: RSS growth, 10th to last refresh", "viewer / feh",
            f"{growth_v * 1024:.0f} / {growth_f * 1024:.0f} KiB", "viewer ≤ 0.25 × feh",
            verdict(growth_v, 0.25 * max(growth_f, 0.0)))
    if "first_picture_ms" in peer:
        first = peer["first_picture_ms"]
        first_ratio = first["viewer"]["ms"] / first["minimal_qt"]["ms"]
        row("Whole program: start to first picture, viewer / minimal Qt program",
            f"feh {first['feh']['ms']:.0f} ms",
            f"{first_ratio:.2f}× ({first['viewer']['ms']:.0f} / "
            f"{first['minimal_qt']['ms']:.0f} ms)", "≤ 1.20×", verdict(first_ratio, 1.2))
        peak_first = first["viewer"]["peak_rss_mb"] / first["minimal_qt"]["peak_rss_mb"]
        row("Peak RSS at the first picture, viewer / minimal Qt program", f"feh "
            f"{first['feh']['peak_rss_mb']:.1f} MB",
            f"{peak_first:.2f}× ({first['viewer']['peak_rss_mb']:.1f} / "
            f"{first['minimal_qt']['peak_rss_mb']:.1f} MB)", "≤ 1.00×", verdict(peak_first, 1.0))
    if "idle" in peer:
        idle = peer["idle"]
        row(f"Idle viewer over {idle['seconds']} s (built-in 30 s channel, 304 answers)",
            f"{idle['requests']} refreshes in that time",
            f"{idle['cpu_ms']:.1f} ms CPU, {idle['voluntary_switches']:.0f} voluntary switches",
            "no work between refreshes", "")
        per_304 = idle["cpu_ms"] / max(idle["requests"], 1)
        ratio_304 = per_304 / idle["bare_full_decode_ms"]
        row("Whole program: CPU per refresh answered 304 (idle viewer) / bare full decode",
            "1920x1080 typical", f"{ratio_304:.2f}× ({per_304:.2f} / "
            f"{idle['bare_full_decode_ms']:.2f} ms)", "≤ 0.20×", verdict(ratio_304, 0.2))
        floor = idle.get("floor")
        if floor:
            wake, exchange = floor["timer_wake_ms"], floor["curl_304_ms"]
            ratio_floor = (wake + exchange) / idle["bare_full_decode_ms"]
            row(f"Floor: a Qt timer's wake + a bare libcurl 304 after {floor['interval_s']} s "
                "asleep / bare full decode", f"{floor['wakes']} wakes, medians",
                f"{ratio_floor:.2f}× ({wake:.2f} + {exchange:.2f} = {wake + exchange:.2f} / "
                f"{idle['bare_full_decode_ms']:.2f} ms)", "—", "")
    if micro:
        bench_peak = max((r.get("peak_rss_mb", 0) for r in micro.values()), default=0)
        row("Peak RSS of the micro-benchmark process", "all pictures up to 3840x2160",
            f"{bench_peak:.0f} MB", "—", "")

    if len(sys.argv) > 3:
        with open(sys.argv[3]) as f:
            stall = json.load(f)
        for run in stall.get("stalls", []):
            goal = stall["goal_ms"]
            row("Worst UI-thread stall (heartbeat every "
                f"{stall['heartbeat_ms']} ms; {stall['platform']}, {stall['cpus']} CPUs, "
                f"screen {stall['screen']}): "
                "completion, paint, 4 zoom steps",
                f"{run['input']} → {run['outcome']}", f"{run['worst_stall_ms']:.0f} ms",
                f"≤ {goal} ms", verdict(run["worst_stall_ms"], goal))

    if len(sys.argv) > 4:
        with open(sys.argv[4]) as f:
            streams = json.load(f).get("streams", [])
        for stream in streams:
            subject = (f"{stream['width']}x{stream['height']} at {stream['fps']} fps, "
                       f"shown at {stream['shown_width']}x{stream['shown_height']}")
            viewer, mpv, ffplay = stream["viewer"], stream["mpv"], stream["ffplay"]
            better = min(mpv["cpu_ms_per_frame"], ffplay["cpu_ms_per_frame"])
            ratio = viewer["cpu_ms_per_frame"] / better
            row("Stream: CPU per frame shown, viewer / the better of mpv and ffplay", subject,
                f"{ratio:.2f}× ({viewer['cpu_ms_per_frame']:.2f} ms; mpv "
                f"{mpv['cpu_ms_per_frame']:.2f}, ffplay {ffplay['cpu_ms_per_frame']:.2f} ms)",
                "≤ 0.50×", verdict(ratio, 0.5))
            shown = {name: stream[name]["frames_shown"] / stream[name]["frames_sent"]
                     for name in ("viewer", "mpv", "ffplay")}
            row("Stream: frames shown per frame sent", subject,
                f"{shown['viewer']:.2f} (mpv {shown['mpv']:.2f}, ffplay {shown['ffplay']:.2f})",
                "viewer ≥ 0.98", "met" if shown["viewer"] >= 0.98 else "MISSED")
            floor = viewer["cpu_ms_per_frame"] / stream["bare_decode_ms"]
            row("Stream: viewer CPU per frame / bare libjpeg decode at the scale shown", subject,
                f"{floor:.2f}× ({viewer['cpu_ms_per_frame']:.2f} / "
                f"{stream['bare_decode_ms']:.2f} ms)", "≤ 1.60×", verdict(floor, 1.6))
            paced = stream.get("paced_decode_ms")
            if paced:
                row("Stream: viewer CPU per frame / bare libjpeg decode at the scale shown, "
                    "paced at 15 fps", subject,
                    f"{viewer['cpu_ms_per_frame'] / paced:.2f}× "
                    f"({viewer['cpu_ms_per_frame']:.2f} / {paced:.2f} ms)", "—", "")
            switches = viewer["switches_per_frame"]
            row("Stream: the viewer's voluntary context switches per frame shown", subject,
                f"{switches:.1f} (mpv {mpv['switches_per_frame']:.1f}, ffplay "
                f"{ffplay['switches_per_frame']:.1f})", "≤ 2", verdict(switches, 2))
            row("Stream: peak RSS, viewer / mpv / ffplay", subject,
                f"{viewer['peak_rss_mb']:.1f} / {mpv['peak_rss_mb']:.1f} / "
                f"{ffplay['peak_rss_mb']:.1f} MB", "—", "")

    print("| Measure | Subject | Figure | Goal | |")
    print("|---|---|---|---|---|")
    for r in rows:
        print("| " + " | ".join(r) + " |")


if __name__ == "__main__":
    main()
