#!/usr/bin/env python3
"""Compares a "monitor" object of Valdoro's JSON with what Debian's edid-decode says of the same EDID file.

    edid_oracle.py EDID_FILE JSON_FILE     (JSON_FILE: a monitor object, or a whole --report --json document)

Fields compared: manufacturer ID and name (hwdata's pnp.ids), product code, serial number and string, name,
data strings, week and year, version, input, size in cm and mm, gamma, the preferred timing, the established,
standard and detailed timings, range limits, the extensions by name, their video formats (number, native flag,
size, rate) and the HDMI block. Prints one line per difference and exits 1 when there is one; 77 without edid-decode.
"""
import json
import re
import shutil
import subprocess
import sys

TIMING = re.compile(r"(\d+)x(\d+)(i?)\s+([\d.]+) Hz")


def decode(path):
    out = subprocess.run(["edid-decode", path], capture_output=True, text=True).stdout
    d = {"established": [], "standard": [], "detailed": [], "dataStrings": [], "extensions": [], "vics": [],
         "hdmi": [], "vic_timings": [], "serialNumber": None, "serial": None, "name": None, "week": None, "year": None,
         "modelYear": None, "rangeLimits": None, "gamma": None, "size": None}
    section = None
    for line in out.splitlines():
        s = line.strip()
        if m := re.match(r"Block (\d+), (.*?)(?: Extension Block)?:$", line):
            if int(m.group(1)) > 0:
                d["extensions"].append(m.group(2))
                d["vics"].append([])
                d["hdmi"].append(False)
            section = None
            continue
        if m := re.match(r"EDID Structure Version & Revision: (\S+)", s):
            d["version"] = m.group(1)
        elif m := re.match(r"Manufacturer: (\S+)", s):
            d["manufacturerId"] = m.group(1)
        elif m := re.match(r"Model: (\d+)", s):
            d["productCode"] = int(m.group(1))
        elif m := re.match(r"Serial Number: (\d+)$", s):
            d["serialNumber"] = int(m.group(1))
        elif m := re.match(r"Made in: week (\d+) of (\d+)", s):
            d["week"], d["year"] = int(m.group(1)), int(m.group(2))
        elif m := re.match(r"Made in: (\d+)$", s):
            d["year"] = int(m.group(1))
        elif m := re.match(r"Model year: (\d+)", s):
            d["modelYear"] = int(m.group(1))
        elif s in ("Digital display", "Analog display"):
            d["digital"] = s == "Digital display"
        elif m := re.match(r"Maximum image size: (\d+) cm x (\d+) cm", s):
            d["size"] = (int(m.group(1)), int(m.group(2)))
        elif m := re.match(r"Gamma: ([\d.]+)", s):
            d["gamma"] = float(m.group(1))
        elif s.startswith("Established Timings"):
            section = "established"
        elif s.startswith("Standard Timings"):
            section = "standard"
        elif s.startswith("Detailed Timing Descriptors"):
            section = "detailed"
        elif s.startswith("Video Data Block"):
            section = "vics"
        elif re.match(r"\S.*Data Block", s) and not s.startswith("Video"):
            section = None
            if "OUI 00-0C-03" in s:
                d["hdmi"][-1] = True
        elif m := re.match(r"Display Product Serial Number: '(.*)'", s):
            d["serial"] = m.group(1)
        elif m := re.match(r"Display Product Name: '(.*)'", s):
            d["name"] = m.group(1)
        elif m := re.match(r"Alphanumeric Data String: '(.*)'", s):
            d["dataStrings"].append(m.group(1))
        elif m := re.match(r"Monitor ranges \(.*?\): (\d+)-(\d+) Hz V, (\d+)-(\d+) kHz H(?:, max dotclock (\d+) MHz)?", s):
            d["rangeLimits"] = tuple(int(g) if g else None for g in m.groups())
        elif section == "vics" and (m := re.match(r"VIC\s+(\d+):", s)):
            t = TIMING.search(s)
            d["vics"][-1].append((int(m.group(1)), "(native)" in s, int(t.group(1)), int(t.group(2)),
                                  round(float(t.group(4)), 2), t.group(3) == "i"))
            d["vic_timings"].append((int(t.group(1)), int(t.group(2)), float(t.group(4)), t.group(3) == "i"))
        elif section in ("established", "standard") and (m := TIMING.search(s)):
            d[section].append((int(m.group(1)), int(m.group(2)), float(m.group(4))))
        elif section == "detailed" and s.startswith("DTD") and (m := TIMING.search(s)):
            mm = re.search(r"\((\d+) mm x (\d+) mm\)", s)
            clock = re.search(r"([\d.]+) MHz", s)
            d["detailed"].append({"block": len(d["extensions"]), "width": int(m.group(1)), "height": int(m.group(2)),
                                  "interlaced": m.group(3) == "i", "refreshHz": round(float(m.group(4)), 2),
                                  "pixelClockMHz": round(float(clock.group(1)), 2),
                                  "mm": (int(mm.group(1)), int(mm.group(2))) if mm else None})
    return d


def pnp_name(pnp_id):
    try:
        with open("/usr/share/hwdata/pnp.ids", encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith(pnp_id + "\t"):
                    return line[4:].rstrip()
    except OSError:
        pass
    return pnp_id


def main():
    if shutil.which("edid-decode") is None:
        print("SKIP: edid-decode is not installed")
        return 77
    path, json_path = sys.argv[1], sys.argv[2]
    with open(json_path) as f:
        got = json.load(f)
    if "monitor" in got:
        got = got["monitor"]
    want = decode(path)
    diffs = []
    compared = 0

    def same(field, mine, theirs):
        nonlocal compared
        compared += 1
        if mine != theirs:
            diffs.append(f"{path}: {field}: Valdoro says {mine!r}, edid-decode {theirs!r}")

    same("manufacturerId", got["manufacturerId"], want.get("manufacturerId"))
    same("manufacturer", got["manufacturer"], pnp_name(want.get("manufacturerId", "")))
    same("productCode", got["productCode"], want.get("productCode"))
    same("serialNumber", got["serialNumber"], want["serialNumber"])
    same("serial", got["serial"], want["serial"])
    same("name", got["name"], want["name"])
    same("dataStrings", got["dataStrings"], want["dataStrings"])
    same("week", got["week"], want["week"])
    same("year", got["year"], want["year"])
    same("modelYear", got["modelYear"], want["modelYear"])
    same("edidVersion", got["edidVersion"], want.get("version"))
    same("digital", got["digital"], want.get("digital"))
    same("widthCm, heightCm", (got["widthCm"], got["heightCm"]), want["size"] or (None, None))
    same("gamma", got["gamma"], want["gamma"])
    base_dtds = [t for t in want["detailed"] if t["block"] == 0]
    first = base_dtds[0] if base_dtds else None
    same("widthMm, heightMm", (got["widthMm"], got["heightMm"]), first["mm"] if first else (None, None))
    strip = lambda t: {k: t[k] for k in ("width", "height", "refreshHz", "pixelClockMHz", "interlaced")}
    same("preferred", got["preferred"], strip(first) if first else None)
    same("detailedTimings", [strip(t) for t in got["detailedTimings"]], [strip(t) for t in base_dtds])
    same("establishedTimings", [(t["width"], t["height"], t["refreshHz"]) for t in got["establishedTimings"]],
         [(w, h, round(r, 2)) for w, h, r in want["established"]])
    # A standard timing gives a whole refresh rate; edid-decode shows the DMT or GTF timing's exact one.
    mine = got["standardTimings"]
    same("standardTimings (sizes)", [(t["width"], t["height"]) for t in mine], [(w, h) for w, h, _ in want["standard"]])
    same("standardTimings (within 0.5%)", [abs(t["refreshHz"] - r) <= 0.005 * r for t, (_, _, r) in zip(mine, want["standard"])],
         [True] * min(len(mine), len(want["standard"])))
    limits = got["rangeLimits"]
    same("rangeLimits", tuple(limits[k] for k in ("minVerticalHz", "maxVerticalHz", "minHorizontalKHz",
                                                   "maxHorizontalKHz", "maxPixelClockMHz")) if limits else None,
         want["rangeLimits"])
    same("extensions", [e["name"] for e in got["extensions"]], want["extensions"])
    for i, ext in enumerate(got["extensions"]):
        if ext["name"] != "CTA-861" or i >= len(want["vics"]):
            continue
        same(f"extension {i + 1} videoFormats",
             [(v["vic"], v["native"], v.get("width"), v.get("height"), v.get("refreshHz"), v.get("interlaced"))
              for v in ext["videoFormats"]], want["vics"][i])
        same(f"extension {i + 1} detailedTimings", [strip(t) for t in ext["detailedTimings"]],
             [strip(t) for t in want["detailed"] if t["block"] == i + 1])
        same(f"extension {i + 1} hdmi", ext["hdmi"], want["hdmi"][i])
    for line in diffs:
        print(line)
    print(f"{path}: {compared - len(diffs)} of {compared} fields as edid-decode decodes them")
    return 1 if diffs else 0


if __name__ == "__main__":
    sys.exit(main())
