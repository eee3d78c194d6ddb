#!/usr/bin/env python3
"""Prints the RTSP benchmark (nanomiru-rtspbench's JSON) as Markdown tables, with the goals."""

import json
import sys

PLAYERS = ["viewer", "mpv", "ffplay", "gst"]


def main(path):
    with open(path) as f:
        data = json.load(f)
    if data.get("streams") or data.get("latency_ms"):
        streams_table(data)
    if data.get("bursty"):
        if data.get("streams") or data.get("latency_ms"):
            print()
        bursty_table(data["bursty"])


def bursty_table(rows):
    """Frames shown and latency on the cameras that send several pictures at once."""
    print("| clock camera, 640×480 15 fps | " + " | ".join(PLAYERS) + " | viewer / goal |")
    print("|---" * (len(PLAYERS) + 2) + "|")
    for row in rows:
        shown = {p: row[p]["frames_shown"] / row[p]["frames_sent"] for p in PLAYERS}
        print(f'| {row["name"]}: frames shown / sent | ' +
              " | ".join(f"{shown[p]:.2f}" for p in PLAYERS) +
              f' | {shown["viewer"]:.2f} (≥ 0.98) |')
        latency = {p: row[p]["latency_ms"] for p in PLAYERS}
        print(f'| {row["name"]}: latency, median (10th–90th percentile) | ' +
              " | ".join(f'{latency[p]["median"]:.0f} ms ({latency[p]["p10"]:.0f}–'
                         f'{latency[p]["p90"]:.0f})' for p in PLAYERS) + " | |")
    print()
    for row in rows:
        load = row.get("load_average", [])
        if load:
            print(f'- {row["mount"]}: load average {min(load):.1f}–{max(load):.1f}')


def streams_table(data):
    print("| stream | " + " | ".join(PLAYERS) + " | bare 1-thread decode + scale to half + BGRA"
          " | bare, paced at 15 fps | viewer / goal |")
    print("|---" * (len(PLAYERS) + 4) + "|")
    for stream in data.get("streams", []):
        name = f'{stream["mount"].split("-", 1)[1]} {stream["width"]}×{stream["height"]} ' \
               f'{stream["fps"]} fps'
        cpu = {p: stream[p]["cpu_ms_per_frame"] for p in PLAYERS}
        bare = stream["bare_decode_ms"]
        # The paced decode is the floor at the camera's pace, which the hot loop never pays:
        # each picture starts on a thread woken from sleep, with cold caches.
        paced = stream.get("paced_decode_ms")
        if stream["width"] <= 640:
            best = min(cpu[p] for p in PLAYERS[1:])
            goal = f'{cpu["viewer"] / best:.2f}× best player (≤ 0.5)'
            if paced:
                above = "above" if paced > 0.5 * best else "below"
                goal += (f"; goal {0.5 * best:.3f} ms, the paced bare decode alone "
                         f"{paced:.3f} ms is {above} it")
        else:
            goal = f'{cpu["viewer"] / bare:.2f}× bare (≤ 1.15)'
        if paced:
            goal += f'; {cpu["viewer"] / paced:.2f}× paced'
        paced_text = f"{paced:.2f} ms" if paced else "—"
        print(f"| {name}: CPU per frame shown | " +
              " | ".join(f"{cpu[p]:.2f} ms" for p in PLAYERS) +
              f" | {bare:.2f} ms | {paced_text} | {goal} |")
        shown = {p: stream[p]["frames_shown"] / stream[p]["frames_sent"] for p in PLAYERS}
        print(f"| {name}: frames shown / sent | " +
              " | ".join(f"{shown[p]:.2f}" for p in PLAYERS) +
              f' | | | {shown["viewer"]:.2f} (≥ 0.98) |')
        rss = {p: stream[p]["peak_rss_mb"] for p in PLAYERS}
        ratio = rss["viewer"] / min(rss[p] for p in PLAYERS[1:])
        print(f"| {name}: peak RSS | " + " | ".join(f"{rss[p]:.0f} MB" for p in PLAYERS) +
              f" | | | {ratio:.2f}× smallest player (≤ 0.7) |")
    notes = []
    for stream in data.get("streams", []):
        runs = " / ".join(f'{r["cpu_ms_per_frame"]:.2f}' for r in stream.get("viewer_runs", []))
        load = stream.get("load_average", [])
        if runs and load:
            notes.append(f'{stream["mount"]}: the viewer\'s turns {runs} ms a frame; load average '
                         f'{min(load):.1f}–{max(load):.1f}')
    latency = data.get("latency_ms")
    if latency:
        print(f"| glass-to-glass latency, median (H.264 640×480 live, each with its defaults) | " +
              " | ".join(f"{latency[p]:.0f} ms" for p in PLAYERS) +
              f' | | | {latency["viewer"]:.0f} ms (≤ 100) |')
    if notes:
        print()
        for note in notes:
            print("- " + note)


if __name__ == "__main__":
    main(sys.argv[1])
