#!/usr/bin/python3
"""The main window as a screen reader finds it through AT-SPI: the window's role, the capability list's name
and label, no nameless line, and the mode list driven and heard from outside (an entry's Toggle, the list's
row selection, a key on the focused drop-down), each read back from the details label.
   accessibility_check.py WINDOW_ID   (WINDOW_ID: the main window's X id, for the key)"""
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

failures = []


def fail(what):
    print("FAIL: " + what)
    failures.append(what)


def pump(seconds):
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.01)


def wait_for(seconds, check):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        pump(0.05)
        if check():
            return True
    return check()


def application(name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name:
            return app
    return None


def find(root, role, name=None):
    """The first object below root (depth first) with that role (and name)."""
    for child in root:
        if child is None:
            continue
        if child.getRoleName() == role and (name is None or child.name == name):
            return child
        found = find(child, role, name)
        if found is not None:
            return found
    return None


def targets(accessible, relation):
    return [r.getTarget(i) for r in accessible.getRelationSet() if r.getRelationType() == relation
            for i in range(r.getNTargets())]


def details(k, width, height):
    return "Display Mode index = %d\n   Height = %d\n   Width = %d\n   Colour Depth = 32\n" % (k, height, width)


events = []
pyatspi.Registry.registerEventListener(lambda e: events.append((e.type, e.source)), "object:")

app = None
wait_for(20, lambda: application("valdoro") is not None)
app = application("valdoro")
if app is None:
    print("FAIL: the program is not on the accessibility bus")
    sys.exit(1)
window = app[0]
if window.getRoleName() != "frame" or window.name != "Valdoro":
    fail("the window is a %s named %r, not the frame Valdoro" % (window.getRoleName(), window.name))

# The capability list: named by its frame, the frame its label, every line with a name.
frame2 = find(window, "panel", "Other Details")
capabilities = find(frame2, "list") if frame2 is not None else None
if capabilities is None:
    fail("no list in the frame Other Details")
else:
    if capabilities.name != "Other Details":
        fail("the capability list is named %r" % capabilities.name)
    if capabilities not in targets(frame2, pyatspi.RELATION_LABEL_FOR):
        fail("the frame Other Details is not the capability list's label")
    if frame2 not in targets(capabilities, pyatspi.RELATION_LABELLED_BY):
        fail("the capability list is not labelled by its frame")
    lines = [item.name for item in capabilities]
    if len(lines) != 21:
        fail("the capability list has %d lines" % len(lines))
    nameless = [i for i, name in enumerate(lines) if not name.strip()]
    if nameless:
        fail("lines %s of the capability list have no name" % nameless)
    if "blank line" not in lines:
        fail("the report's empty line is not called a blank line: %s" % lines)

frame1 = find(window, "panel", "Display Mode")
combo = find(frame1, "combo box")
modes = find(combo, "list")
label = [c for c in frame1 if c.getRoleName() == "label" and c.name.startswith("Display Mode index")]
if combo is None or modes is None or not label:
    print("FAIL: the mode list or its details label is missing")
    sys.exit(1)
label = label[0]
entries = [item.name for item in modes]


def mode_size(entry):
    width, height = entry.split(" ")[0].split("x")
    return int(width), int(height)


def told(since):
    """How many times the drop-down itself told of its new value since event number `since`."""
    return sum(1 for kind, source in events[since:]
               if source == combo and kind.startswith("object:property-change:accessible-name"))


def heard(since):
    return told(since) > 0


def heard_once(how, since):
    """The change was told once, and nothing took the focus into the closed list."""
    if not wait_for(3, lambda: heard(since)):
        fail("%s: the drop-down sent no event of its new value" % how)
    pump(0.3)
    if told(since) != 1:
        fail("%s: the drop-down told of its new value %d times" % (how, told(since)))
    focused = [source.name for kind, source in events[since:]
               if kind.startswith("object:state-changed:focused") and source.getRoleName() == "list item"]
    if focused:
        fail("%s: the closed list's entries %s took the focus" % (how, focused))


def selected_as(entry, how):
    k = entries.index(entry) + 1
    width, height = mode_size(entry)
    if not wait_for(5, lambda: label.name == details(k, width, height)):
        fail("%s: the details label reads %r, not mode %d (%s)" % (how, label.name, k, entry))
    if combo.name != entry:
        fail("%s: the drop-down shows %r, not %r" % (how, combo.name, entry))
    selected = [item.name for item in modes if item.getState().contains(pyatspi.STATE_SELECTED)]
    if selected != [entry]:
        fail("%s: the list's selected entries are %s, not %r" % (how, selected, entry))


# An entry's Toggle, as a screen reader's "activate" in the drop-down's list.
target = "1024x768 32bpp"
before = len(events)
item = modes[entries.index(target)]
action = item.queryAction()
names = [action.getName(i) for i in range(action.nActions)]
if "Toggle" not in names:
    fail("the list's entry offers %s, no Toggle" % names)
else:
    action.doAction(names.index("Toggle"))
    selected_as(target, "Toggle")
    heard_once("Toggle", before)
    # Toggling the selected entry again leaves the mode selected.
    action.doAction(names.index("Toggle"))
    pump(0.3)
    selected_as(target, "Toggle again")

# The list's row selection (AT-SPI Table).
target = entries[0]
before = len(events)
modes.queryTable().addRowSelection(0)
selected_as(target, "addRowSelection")
heard_once("addRowSelection", before)

# A key on the focused drop-down: the details change and the drop-down says its new value.
subprocess.run(["xdotool", "windowfocus", "--sync", sys.argv[1]], check=False)
combo.queryComponent().grabFocus()
if not wait_for(5, lambda: combo.getState().contains(pyatspi.STATE_FOCUSED)):
    fail("the drop-down did not take the focus")
before = len(events)
subprocess.run(["xdotool", "key", "Down"], check=False)
selected_as(entries[1], "the key Down")
heard_once("the key Down", before)

if failures:
    sys.exit(1)
print("accessibility: all checks passed")
