#!/usr/bin/env python3
"""Checks each mode's marks in Valdoro's report against xrandr and edid-decode, worked out here on their own:

    check_monitor_marks.py REPORT_JSON VERBOSE_TEXT XRANDR_VERBOSE [EDID_FILE]

`current` and `preferred` (the JSON's rates and the verbose table's * and +) as xrandr --verbose marks the
output's modes; `monitor` as the EDID's timings and range limits (decoded by edid-decode) say of each mode's
refresh, line rate and pixel clock, as xrandr gives them; without EDID_FILE every word is null. Prints the
words it found ("declared 5, in range 3, out of range 2") and one line per difference; status 1 on one.
"""
import json
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from edid_oracle import decode  # noqa: E402


def xrandr_modes(text):
    """The first connected output's modes: size, refresh, kHz, MHz, current, preferred; interlaced and
    double-scan ones left out, as Valdoro leaves them out."""
    modes, inside, mode = [], False, None
    for line in text.splitlines():
        if re.match(r"\S+ connected", line):
            if inside:
                break
            inside = True
            continue
        if not inside:
            continue
        if re.match(r"\S", line):
            break
        if m := re.match(r"\s+(\d+)x(\d+)\S* \(0x[0-9a-f]+\)\s+([\d.]+)MHz(.*)", line):
            flags = m.group(4)
            mode = {"size": (int(m.group(1)), int(m.group(2))), "mhz": float(m.group(3)),
                    "current": "*current" in flags, "preferred": "+preferred" in flags,
                    "hidden": "Interlace" in flags or "DoubleScan" in flags}
            modes.append(mode)
        elif mode and (m := re.match(r"\s+h:.*clock\s+([\d.]+)KHz", line)):
            mode["khz"] = float(m.group(1))
        elif mode and (m := re.match(r"\s+v:.*clock\s+([\d.]+)Hz", line)):
            mode["hz"] = float(m.group(1))
    return [m for m in modes if not m["hidden"]]


def expected_word(edid, mode):
    if edid is None:
        return None
    w, h = mode["size"]
    timings = [(tw, th, r) for tw, th, r in edid["established"] + edid["standard"]]
    timings += [(t["width"], t["height"], t["refreshHz"]) for t in edid["detailed"] if not t["interlaced"]]
    timings += [(tw, th, r) for tw, th, r, interlaced in edid["vic_timings"] if not interlaced]
    if any(tw == w and th == h and abs(mode["hz"] - r) <= 0.005 * r for tw, th, r in timings):
        return "declared"
    if edid["rangeLimits"] is None:
        return None
    vmin, vmax, hmin, hmax, clock = edid["rangeLimits"]
    ok = (vmin * 0.995 <= mode["hz"] <= vmax * 1.005 and hmin * 0.995 <= mode["khz"] <= hmax * 1.005 and
          (clock is None or mode["mhz"] <= clock * 1.005))
    return "in range" if ok else "out of range"


def main():
    report = json.load(open(sys.argv[1]))
    verbose = open(sys.argv[2]).read()
    xr = xrandr_modes(open(sys.argv[3]).read())
    edid = None
    if len(sys.argv) > 4:
        edid = decode(sys.argv[4])
    diffs, words = [], {}
    by_size = {}
    for m in xr:
        m["word"] = expected_word(edid, m)
        by_size.setdefault(m["size"], []).append(m)
    for entry in report["modes"]:
        size = (entry["width"], entry["height"])
        want = [{"refreshHz": round(m["hz"], 2), "current": m["current"], "preferred": m["preferred"],
                 "monitor": m["word"]} for m in by_size.get(size, [])]
        for r in entry["rates"]:
            words[r["monitor"]] = words.get(r["monitor"], 0) + 1
        if entry["rates"] != want:
            diffs.append(f"{size}: rates {entry['rates']}, expected {want}")
    table = verbose.split("\nMODES OF ", 1)[1].split("\n\n", 1)[0].splitlines()[1:]
    for line in table:
        m = re.match(r"   (\d+)x(\d+)\s+(.*)", line)
        size = (int(m.group(1)), int(m.group(2)))
        marks = [(float(x.group(1)), x.group(2) == "*", x.group(3) == "+", x.group(4) == "!")
                 for x in re.finditer(r"(\d+\.\d\d)([* ]?)([+ ]?)([! ]?)", m.group(3))]
        want = [(round(x["hz"], 2), x["current"], x["preferred"], x["word"] == "out of range") for x in by_size[size]]
        if marks != want:
            diffs.append(f"verbose {size}: {marks}, expected {want}")
    if len(table) != len({(e["width"], e["height"]) for e in report["modes"]}):
        diffs.append(f"verbose table has {len(table)} sizes, the report {len(report['modes'])} entries")
    for d in diffs:
        print(d)
    print(", ".join(f"{k if k else 'null'} {v}" for k, v in sorted(words.items(), key=lambda kv: str(kv[0]))))
    return 1 if diffs else 0


if __name__ == "__main__":
    sys.exit(main())
