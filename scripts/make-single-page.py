#!/usr/bin/env python3
"""The page as one file, which works opened from the disk as from a server.

    make-single-page.py SITE_DIR OUT.html

SITE_DIR's index.html with each of its scripts written inside it, and the
module's WebAssembly and the demo disk as gzip in base64, each in a script
element of its own that the page reads (a page opened from file:// may fetch
nothing, not even a file beside it). A script that holds "</script" or "<!--"
would end or upset the element it is written into: refused.
"""

import base64
import gzip
import pathlib
import re
import sys

# What the page's script looks for (web/vexa-page.js, embedded()).
PACKED = {"vexa-packed-wasm": "vexa.wasm", "vexa-packed-demo": "demo.hdi"}


def packed(site, element, name):
    data = gzip.compress((site / name).read_bytes(), compresslevel=9, mtime=0)
    text = base64.b64encode(data).decode("ascii")
    return f'<script type="application/octet-stream" id="{element}">{text}</script>\n'


def main():
    site, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    html = (site / "index.html").read_text(encoding="utf-8")

    def inline(match):
        name = match.group(1)
        text = (site / name).read_text(encoding="utf-8")
        for bad in ("</script", "<!--"):
            if bad in text.lower():
                sys.exit(f"make-single-page.py: {name} holds {bad}, which would upset the page it is written into")
        return f"<script>/* {name} */\n{text}</script>"

    data = "".join(packed(site, element, name) for element, name in PACKED.items())
    first = html.index("<script src=")
    html = html[:first] + data + html[first:]
    html, count = re.subn(r'<script src="([^"]+)"></script>', inline, html)
    if count == 0:
        sys.exit("make-single-page.py: index.html names no script")
    out.write_text(html, encoding="utf-8")


if __name__ == "__main__":
    main()
