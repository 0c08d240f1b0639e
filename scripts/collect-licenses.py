#!/usr/bin/env python3
"""Writes src/orvane/licenses.json: the licence texts of the outside components we use.

Debian components take the text of their package's copyright file (and the common licence it
names); front-end packages the licence file of the exact npm release. Run after a dependency
changes and commit the result; the build only embeds it.
"""
import json
import pathlib
import subprocess
import tarfile
import tempfile

TOP = pathlib.Path(__file__).resolve().parent.parent
OUT = TOP / "src/orvane/licenses.json"


def debian(package, extra=None):
    text = pathlib.Path(f"/usr/share/doc/{package}/copyright").read_text()
    if extra:
        text += "\n\n" + pathlib.Path(f"/usr/share/common-licenses/{extra}").read_text()
    return text


def npm(package, names=("LICENSE", "LICENSE.txt", "LICENSE.md", "License.md", "license")):
    with tempfile.TemporaryDirectory() as tmp:
        out = subprocess.run(["npm", "pack", package, "--silent", "--pack-destination", tmp],
                             check=True, capture_output=True, text=True).stdout.strip().splitlines()[-1]
        with tarfile.open(pathlib.Path(tmp) / out) as tar:
            for name in names:
                try:
                    return tar.extractfile(f"package/{name}").read().decode()
                except KeyError:
                    continue
    raise SystemExit(f"no licence file in {package}")


def main():
    components = [
        ("cpp-httplib", "https://github.com/yhirose/cpp-httplib",
         (TOP / "deps/cpp-httplib/LICENSE").read_text()),
        ("JSON for Modern C++", "https://github.com/nlohmann/json", debian("nlohmann-json3-dev")),
        ("libcurl", "https://curl.se/", debian("libcurl4-openssl-dev")),
        ("zlib", "https://zlib.net/", debian("zlib1g-dev")),
        ("libsystemd", "https://systemd.io/", debian("libsystemd-dev", "LGPL-2.1")),
        ("libpng", "http://www.libpng.org/pub/png/libpng.html", debian("libpng-dev")),
        ("jQuery", "https://jquery.com/", npm("jquery@3.7.1")),
        ("mustache.js", "https://github.com/janl/mustache.js", npm("mustache@3.0.1")),
        ("Bulma", "https://bulma.io/", npm("bulma@0.8.0")),
        ("Material Design Iconic Font", "https://zavoloklom.github.io/material-design-iconic-font/",
         npm("material-design-iconic-font@2.2.0")),
    ]
    document = [{"name": n, "site": s, "license": t.strip() + "\n"} for n, s, t in components]
    text = json.dumps(document, ensure_ascii=False, separators=(",", ":"))
    # Written as the server writes all JSON: markup characters escaped.
    for char, escaped in (("<", "\\u003c"), (">", "\\u003e"), ("&", "\\u0026"),
                          ("\u2028", "\\u2028"), ("\u2029", "\\u2029")):
        text = text.replace(char, escaped)
    OUT.write_text(text)
    print(f"{OUT}: {len(document)} components, {OUT.stat().st_size} bytes")


if __name__ == "__main__":
    main()
