#!/usr/bin/env python3
"""The include plan, read from the sources themselves.

    check_includes.py used SOURCE_DIR BUILD_DIR
        Every include of one of our headers in src/ names something the
        including file uses: the file refers to a type, function, variable,
        enumerator, member or macro declared in that header itself, or
        defines one that the header declares. Read by clang (libclang, through
        Debian's python3-clang) from each source's own compile command in
        BUILD_DIR/compile_commands.json. Where what a file needs comes from a
        header that another one includes, the file includes that header
        itself, and not the other.

    check_includes.py plan SOURCE_DIR
        In src/, no include runs upward: each file has a level (LEVELS) and
        includes only files of its own level or below; and no chain of
        includes from any file is longer than MOST_DEEP.

Each check also proves it can fail, on a small tree made for the purpose.
"""

import json
import multiprocessing
import os
import re
import shlex
import sys
import tempfile

# Where the plan looks a quoted include up, as the build's flags put it: the
# program's own folders, the machine's and the host's through their sides'
# roots, the platform by name, then the including file's folder. Read from
# the text, so that sources no build of this machine compiles are seen too.
ROOTS = {"machine": "src/machine", "host": "src/host", "flow": "src/program/flow", "kit": "src/program/kit",
         "data": "src/program/data"}
PLATFORM = "src/platform"

# The levels of src/, lowest first; a file takes the level of the first
# pattern its path starts with.
LEVELS = [
    (0, "src/platform/"),
    (1, "src/program/kit/"), (1, "src/program/data/"),
    (2, "src/program/flow/"),
    (1, "src/machine/cp932_table"), (1, "src/machine/sjis"), (1, "src/machine/trace"),
    (1, "src/machine/host_os"), (1, "src/machine/program_end"), (1, "src/machine/error_texts"),
    (1, "src/machine/front_end"),
    (2, "src/machine/pc98/"), (2, "src/machine/dos/image/"), (2, "src/machine/dos/"),
    (3, "src/machine/machine"), (3, "src/machine/host_drives"),
    (4, "src/machine/posix/"), (4, "src/machine/win32/"), (4, "src/machine/web/"),
    (5, "src/host/"),
]
# Within a level, a folder below another may not include it.
SUBLEVELS = {"src/machine/dos/": 0, "src/machine/dos/image/": 1}
MOST_DEEP = 4

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def sources_of(source):
    for folder, _, names in os.walk(os.path.join(source, "src")):
        for name in sorted(names):
            if name.endswith((".cpp", ".h")):
                yield os.path.relpath(os.path.join(folder, name), source)


def resolve(source, included, by):
    first = included.split("/")[0]
    candidates = []
    if first in ROOTS:
        candidates.append(ROOTS[first] + included[len(first):])
    candidates += [os.path.join(PLATFORM, included), os.path.join(os.path.dirname(by), included)]
    for c in candidates:
        if os.path.isfile(os.path.join(source, c)):
            return os.path.normpath(c)
    return None


def graph_of(source):
    """File -> [(line, included text, resolved path or None)] of its quoted includes."""
    graph = {}
    for f in sources_of(source):
        with open(os.path.join(source, f), encoding="utf-8", errors="replace") as h:
            text = h.read()
        graph[f] = []
        for m in INCLUDE.finditer(text):
            line = text.count("\n", 0, m.start()) + 1
            graph[f].append((line, m.group(1), resolve(source, m.group(1), f)))
    return graph


def stem(path):
    return os.path.splitext(os.path.basename(path))[0]


CLANG = []


def clang_index():
    """libclang's module and an index, once a process; (None, None) when it is not installed."""
    if CLANG:
        return CLANG[0]
    sys.path.append("/usr/lib/python3/dist-packages")  # Debian's python3-clang, under another python too
    found = (None, None)
    try:
        import clang.cindex as cindex
        for folder in ("/usr/lib/llvm-14/lib", "/usr/lib/x86_64-linux-gnu", "/usr/lib"):
            library = os.path.join(folder, "libclang.so.1")
            if os.path.exists(library):
                cindex.Config.set_library_file(library)
                found = (cindex, cindex.Index.create())
                break
    except ImportError:
        pass
    CLANG.append(found)
    return found


def compile_commands(build):
    with open(os.path.join(build, "compile_commands.json")) as f:
        for e in json.load(f):
            words = e["arguments"] if "arguments" in e else shlex.split(e["command"])
            path = os.path.realpath(os.path.join(e["directory"], e["file"]))
            kept, skip = [], False
            for w in words[1:]:
                if skip:
                    skip = False
                elif w in ("-o", "-MF", "-MT", "-MQ"):
                    skip = True
                elif w not in ("-c", "-MD", "-MMD") and os.path.realpath(os.path.join(e["directory"], w)) != path:
                    kept.append(w)
            yield path, kept, e["directory"]


def uses_in(job):
    """What one translation unit shows: each of our files' includes of our
    headers, and the files whose declarations each of our files refers to."""
    path, flags, directory, src = job
    cindex, index = clang_index()
    kinds = cindex.CursorKind
    skipped = {kinds.NAMESPACE, kinds.NAMESPACE_REF, kinds.INCLUSION_DIRECTIVE}
    here = os.getcwd()
    os.chdir(directory)
    try:
        unit = index.parse(path, args=flags + ["-Wno-unknown-warning-option"],
                           options=cindex.TranslationUnit.PARSE_DETAILED_PROCESSING_RECORD)
    finally:
        os.chdir(here)
    real = {}

    def ours(file):
        if file is None:
            return None
        if file.name not in real:
            r = os.path.realpath(os.path.join(directory, file.name))
            real[file.name] = r if r.startswith(src) else None
        return real[file.name]

    includes, uses = {}, {}
    for i in unit.get_includes():
        a, b = ours(i.source), ours(i.include)
        if a and b:
            includes.setdefault(a, set()).add((i.location.line, b))

    def visit(cursor):
        for c in cursor.get_children():
            where = ours(c.location.file)
            if where is None:
                continue
            # A namespace is opened again in every header: being inside one
            # uses none of them.
            if c.kind not in skipped:
                for other in (c.referenced, c.canonical if c.kind.is_declaration() else None):
                    there = ours(other.location.file) if other is not None else None
                    if there and there != where:
                        uses.setdefault(where, set()).add(there)
            visit(c)

    visit(unit.cursor)
    errors = [d.spelling for d in unit.diagnostics if d.severity >= cindex.Diagnostic.Error]
    return path, includes, uses, errors


def check_used(source, build=None):
    cindex, _ = clang_index()
    if cindex is None:
        return ["libclang is not installed (apt-get install python3-clang)"], 0
    src = os.path.join(source, "src") + os.sep
    jobs = [(p, flags, d, src) for p, flags, d in compile_commands(build) if p.startswith(src)]
    includes, uses, failures = {}, {}, []
    with multiprocessing.Pool(min(len(jobs), os.cpu_count() or 1) or 1) as pool:
        for path, inc, use, errors in pool.imap_unordered(uses_in, jobs):
            if errors:
                failures.append("clang cannot read %s: %s" % (os.path.relpath(path, source), "; ".join(errors[:3])))
            for f, edges in inc.items():
                includes.setdefault(f, set()).update(edges)
            for f, files in use.items():
                uses.setdefault(f, set()).update(files)
    probed = 0
    for f, edges in sorted(includes.items()):
        for line, header in sorted(edges):
            probed += 1
            if stem(header) != stem(f) and header not in uses.get(f, set()):
                failures.append("%s:%d includes %s and uses nothing it declares" %
                                (os.path.relpath(f, source), line, os.path.relpath(header, source)))
    if not jobs:
        failures.append("no compile command for a source of src/")
    return failures, probed


def level_of(path):
    for level, prefix in LEVELS:
        if path.startswith(prefix):
            sub = max((d for d in SUBLEVELS if path.startswith(d)), key=len, default=None)
            return level, SUBLEVELS.get(sub, 0), prefix
    return None


def check_plan(source, build=None):
    graph = graph_of(source)
    failures, probed = [], 0
    for f, includes in sorted(graph.items()):
        mine = level_of(f)
        if mine is None:
            failures.append("%s has no level in the include plan" % f)
            continue
        for line, included, header in includes:
            if header is None:
                continue
            probed += 1
            theirs = level_of(header)
            if theirs and (theirs[0] > mine[0] or (theirs[0] == mine[0] and theirs[1] > mine[1])):
                failures.append("%s:%d includes %s, which stands above it" % (f, line, included))
    # The longest chain from each file, by a walk that never goes round a loop.
    deepest = {}

    def chain(f, path):
        if f in deepest:
            return deepest[f]
        best = [f]
        for _, _, header in graph.get(f, []):
            if header and header not in path:
                longer = [f] + chain(header, path | {f})
                if len(longer) > len(best):
                    best = longer
        deepest[f] = best
        return best

    for f in sorted(graph):
        longest = chain(f, frozenset())
        if len(longest) - 1 > MOST_DEEP and longest[0] == f and f.endswith(".cpp"):
            failures.append("%d includes deep (at most %d): %s" % (len(longest) - 1, MOST_DEEP, " -> ".join(longest)))
    return failures, probed


def proves_it_can_fail(check):
    """A made tree with one fault of each kind the check looks for must fail
    it, and what is sound in it must pass."""
    tree = {
        "src/platform/platform.h": "namespace vexa { struct Platform; }\n",
        "src/machine/dos/a.h": '#include "machine/dos/b.h"\nnamespace vexa { int aUsed(); }\n',
        "src/machine/dos/b.h": '#include "machine/dos/c.h"\nnamespace vexa { enum class Kind { One }; }\n',
        "src/machine/dos/c.h": '#include "machine/dos/d.h"\nnamespace vexa { struct Cee { int member = VEXA_DEE; }; }\n',
        "src/machine/dos/d.h": '#include "platform.h"\n#define VEXA_DEE 1\nnamespace vexa { Platform* p(); }\n',
        "src/machine/dos/e.cpp": '#include "machine/dos/a.h"\nint x = vexa::aUsed();\n',
        "src/machine/dos/defines.cpp": '#include "machine/dos/a.h"\nint vexa::aUsed() { return 1; }\n',
        "src/machine/dos/image/f.h": "namespace vexa { inline int f() { return 0; } }\n",
        "src/machine/dos/g.cpp": '#include "machine/dos/image/f.h"\n#include "machine/dos/c.h"\n'
                                 'int y = vexa::f();  // vexa::Cee\n',
        "src/machine/trace.h": '#include "machine/dos/a.h"\n',
        "src/machine/trace_user.cpp": '#include "machine/trace.h"\n',
    }
    with tempfile.TemporaryDirectory() as scratch:
        for name, text in tree.items():
            os.makedirs(os.path.dirname(os.path.join(scratch, name)), exist_ok=True)
            with open(os.path.join(scratch, name), "w") as f:
                f.write(text)
        flags = ["-std=c++20", "-I", os.path.join(scratch, "src"), "-I", os.path.join(scratch, "src", "platform")]
        with open(os.path.join(scratch, "compile_commands.json"), "w") as f:
            json.dump([{"directory": scratch, "file": name, "arguments": ["c++"] + flags + ["-c", name]}
                       for name in tree if name.endswith(".cpp")], f)
        found = check(scratch, scratch)[0]
    wanted, sound = {
        check_used: (["g.cpp:2 includes src/machine/dos/c.h", "trace.h:1 includes src/machine/dos/a.h"],
                     ["e.cpp", "defines.cpp", "g.cpp:1", "c.h:1", "d.h:1"]),
        check_plan: (["g.cpp:1 includes machine/dos/image/f.h", "trace.h:1 includes machine/dos/a.h",
                      "5 includes deep"], ["g.cpp:2"]),
    }[check]
    missed = [w for w in wanted if not any(w in f for f in found)]
    wrong = [w for w in sound if any(w in f for f in found)]
    return (["the check misses, on a tree made to fail it: %s (it found: %s)" % (m, found) for m in missed] +
            ["the check finds fault with %s, which is sound (it found: %s)" % (w, found) for w in wrong])


def main():
    mode, source = sys.argv[1], os.path.realpath(sys.argv[2])
    build = os.path.realpath(sys.argv[3]) if len(sys.argv) > 3 else None
    check = {"used": check_used, "plan": check_plan}[mode]
    failures, probed = check(source, build)
    failures += proves_it_can_fail(check)
    for f in failures:
        print(f)
    print("%d includes read, %d found" % (probed, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
