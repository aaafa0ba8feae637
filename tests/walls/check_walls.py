#!/usr/bin/env python3
"""The walls between the three sides, checked with the build's own flags.

    check_walls.py sides SOURCE_DIR BUILD_DIR
        Compiles, with the flags of each source folder of the program and the
        machine, a probe that includes every header of the sides that folder
        must not see, by every tail of its path ("src/host/run.h",
        "host/run.h", "run.h"), in quotes and in angle brackets, as a file of
        that folder would write it; fails when one is reached. Includes that
        climb ("../host/run.h") or start at the root reach anything whatever
        the flags, so none may stand in src/ at all.

    check_walls.py portable SOURCE_DIR BUILD_DIR
        Preprocesses each source of the machine outside src/machine/posix and
        src/machine/win32 and fails when it, or a header of ours it includes,
        reaches a header of the operating system (unistd.h, fcntl.h, sys/...,
        linux/..., attr/..., dlfcn.h, signal.h, pthread.h, dirent.h,
        windows.h, io.h) or one of src/machine/posix or src/machine/win32.
        What the standard library includes for itself is its own affair.

Each check also proves it can fail: the probe run once more with src/ on the
include path must find headers, and two system headers included on purpose
must be told.
"""

import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

SIDES_SEEN = {"program": {"program", "platform"}, "machine": {"machine", "platform"}}
ALL_SIDES = ("program", "machine", "host", "platform")
SYSTEM_NAMES = ("unistd.h", "fcntl.h", "dlfcn.h", "signal.h", "pthread.h", "dirent.h", "windows.h", "io.h")
# The folders of the machine that call the operating system, one a host.
SYSTEM_PARTS = ("posix", "win32")
SYSTEM_FOLDERS = ("sys", "linux", "attr")


def commands(build):
    """Source file -> its compile command as a list of words."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    out = {}
    for e in entries:
        words = e["arguments"] if "arguments" in e else shlex.split(e["command"])
        path = os.path.realpath(os.path.join(e["directory"], e["file"]))
        out[path] = (words, e["directory"])
    return out


def without_output(words, source):
    """The command's words without its output, its source and its -c."""
    kept, skip = [], False
    for w in words:
        if skip:
            skip = False
            continue
        if w in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if w in ("-c", "-MD", "-MMD") or os.path.realpath(w) == source:
            continue
        kept.append(w)
    return kept


def side_of(path, src):
    rel = os.path.relpath(os.path.realpath(path), src)
    first = rel.split(os.sep)[0]
    return first if first in ALL_SIDES and not rel.startswith("..") else None


def headers_of(side, src):
    top = os.path.join(src, side)
    for folder, _, files in os.walk(top):
        for name in sorted(files):
            if name.endswith((".h", ".hpp", ".inc")):
                yield os.path.join(folder, name)


def spellings(header, source):
    parts = os.path.relpath(header, source).split(os.sep)
    for i in range(len(parts)):
        tail = "/".join(parts[i:])
        yield '"%s"' % tail
        yield "<%s>" % tail


def probe_reaches(side, folder, flags, directory, source):
    """The headers of other sides that `flags` reach from `folder`, and the compiler's error if any."""
    src = os.path.join(source, "src")
    lines = []
    for other in ALL_SIDES:
        if other in SIDES_SEEN[side]:
            continue
        for header in headers_of(other, src):
            for s in spellings(header, source):
                lines += ["#if __has_include(%s)" % s, "#include %s" % s, "#endif"]
    with tempfile.TemporaryDirectory() as scratch:
        probe = os.path.join(scratch, "probe.cpp")
        with open(probe, "w") as f:
            f.write("\n".join(lines) + "\n")
        # A file of `folder` finds quoted names beside itself first.
        argv = flags + ["-iquote", folder, "-M", "-MG", "-o", "-", probe]
        run = subprocess.run(argv, cwd=directory, capture_output=True, text=True)
    if run.returncode != 0:
        return [], run.stderr
    reached = set()
    for word in run.stdout.replace("\\\n", " ").split():
        found = os.path.join(directory, word)
        if word.endswith(":") or not os.path.exists(found):
            continue
        other = side_of(found, src)
        if other and other not in SIDES_SEEN[side]:
            reached.add(os.path.relpath(os.path.realpath(found), source))
    return sorted(reached), None


def check_sides(source, build):
    src = os.path.join(source, "src")
    failures, probed = [], 0
    folders = {}
    for path, (words, directory) in commands(build).items():
        side = side_of(path, src)
        if side in SIDES_SEEN:
            folders.setdefault((side, os.path.dirname(path)), (path, words, directory))
    for side in SIDES_SEEN:
        if not any(s == side for s, _ in folders):
            failures.append("no compile command for a source of src/%s" % side)
    for (side, folder), (path, words, directory) in sorted(folders.items()):
        reached, error = probe_reaches(side, folder, without_output(words, path), directory, source)
        probed += 1
        if error:
            failures.append("the probe for %s did not compile:\n%s" % (folder, error))
        for r in reached:
            failures.append("%s (flags of %s) reaches %s" % (os.path.relpath(folder, source), side, r))
    # The probe itself, with the wall taken down: it must find what it looks for.
    if folders:
        (side, folder), (path, words, directory) = min(folders.items())
        if not probe_reaches(side, folder, without_output(words, path) + ["-I", src], directory, source)[0]:
            failures.append("the probe finds nothing even with src/ on the include path")
    failures += climbing_includes(src, source)
    return failures, probed


INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]*)[">]')


def includes_of(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for n, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield n, m.group(2)


def climbing_includes(src, source):
    found = []
    for folder, _, files in os.walk(src):
        for name in files:
            path = os.path.join(folder, name)
            for n, included in includes_of(path):
                if included.startswith("/") or ".." in included.split("/"):
                    found.append("%s:%d includes %s, which no flag can wall in" %
                                 (os.path.relpath(path, source), n, included))
    return found


def system_header(path, source):
    if path.startswith(source + os.sep):
        return False
    parts = path.split("/")
    return (parts[-1] in SYSTEM_NAMES and parts[-2] != "bits") or parts[-2] in SYSTEM_FOLDERS


def check_portable(source, build):
    src = os.path.join(source, "src")
    parts = tuple(os.path.join(src, "machine", p) + os.sep for p in SYSTEM_PARTS)
    failures, probed = [], 0
    for path, (words, directory) in portable_sources(source, build):
        argv = without_output(words, path) + ["-E", "-H", "-o", os.devnull, path]
        run = subprocess.run(argv, cwd=directory, capture_output=True, text=True)
        probed += 1
        if run.returncode != 0:
            errors = [line for line in run.stderr.splitlines() if not line.startswith(".")]
            failures.append("%s does not preprocess:\n%s" % (path, "\n".join(errors)))
            continue
        stack, ours = [path], {path}
        for line in run.stderr.splitlines():
            m = re.match(r"^(\.+) (.*)$", line)
            if not m:
                continue
            depth, header = len(m.group(1)), os.path.realpath(os.path.join(directory, m.group(2)))
            del stack[depth:]
            includer = stack[-1]
            stack.append(header)
            if header.startswith(src + os.sep):
                ours.add(header)
            if header.startswith(parts) or (includer.startswith(src + os.sep) and system_header(header, source)):
                failures.append("%s reaches %s (included by %s)" %
                                (os.path.relpath(path, source), header, os.path.relpath(includer, source)))
        # A header the standard library has brought in already is not listed
        # again, so the includes our own files write are read as well.
        for file in sorted(ours):
            for n, name in includes_of(file):
                if (name.split("/")[0] in SYSTEM_FOLDERS or name in SYSTEM_NAMES or
                        name.startswith(tuple("machine/%s/" % p for p in SYSTEM_PARTS))):
                    failures.append("%s reaches %s (%s:%d)" %
                                    (os.path.relpath(path, source), name, os.path.relpath(file, source), n))
    if probed == 0:
        failures.append("no portable source of the machine in compile_commands.json")
    else:
        # The reading itself: two headers of the system, included on purpose, must be told.
        path, (words, directory) = portable_sources(source, build)[0]
        with tempfile.TemporaryDirectory() as scratch:
            probe = os.path.join(scratch, "probe.cpp")
            with open(probe, "w") as f:
                f.write("#include <unistd.h>\n#include <sys/stat.h>\n")
            run = subprocess.run(without_output(words, path) + ["-E", "-H", "-o", os.devnull, probe], cwd=directory,
                                 capture_output=True, text=True)
        told = [line[2:] for line in run.stderr.splitlines() if line.startswith(". ")]
        if len([h for h in told if system_header(os.path.realpath(h), source)]) != 2:
            failures.append("unistd.h and sys/stat.h, included on purpose, are not told:\n%s" % run.stderr)
    return failures, probed


def portable_sources(source, build):
    src = os.path.join(source, "src")
    machine = os.path.join(src, "machine") + os.sep
    parts = tuple(os.path.join(src, "machine", p) + os.sep for p in SYSTEM_PARTS)
    return [(p, c) for p, c in sorted(commands(build).items()) if p.startswith(machine) and not p.startswith(parts)]


def main():
    mode, source, build = sys.argv[1], os.path.realpath(sys.argv[2]), os.path.realpath(sys.argv[3])
    check = {"sides": check_sides, "portable": check_portable}[mode]
    failures, probed = check(source, build)
    for f in failures:
        print(f)
    print("%d probed, %d found" % (probed, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
