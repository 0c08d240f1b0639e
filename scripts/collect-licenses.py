#!/usr/bin/env python3
"""Writes src/orvane/licenses.json: the licence texts of the outside components we use, and
packaging/linux/copyright: the Debian package's copyright file, in the machine-readable format.

Debian components take the text of their package's copyright file (and the common licence it
names); front-end packages the licence file of the exact npm release. Run after a dependency
changes and commit the result; the build only embeds it.
"""
import json
import pathlib
import re
import subprocess
import tarfile
import tempfile

TOP = pathlib.Path(__file__).resolve().parent.parent
OUT = TOP / "src/orvane/licenses.json"
DEB_COPYRIGHT = TOP / "packaging/linux/copyright"
DEP5 = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


def debian(package, extra=None):
    text = pathlib.Path(f"/usr/share/doc/{package}/copyright").read_text()
    if extra:
        text += "\n\n" + pathlib.Path(f"/usr/share/common-licenses/{extra}").read_text()
    return text


def dep5_license(package, name):
    """The text of the licence `name` in a package's machine-readable copyright file: a stand-alone
    licence paragraph, or the licence field of a files paragraph."""
    for paragraph in debian(package).split("\n\n"):
        lines = paragraph.splitlines()
        if f"License: {name}" not in lines:
            continue
        text = lines[lines.index(f"License: {name}") + 1:]
        text = text[:next((i for i, line in enumerate(text) if not line.startswith(" ")), len(text))]
        # A files paragraph may only name the licence that a paragraph of its own gives.
        if text:
            return "\n".join("" if line == " ." else line[1:] for line in text) + "\n"
    raise SystemExit(f"no licence {name} in the copyright file of {package}")


def continued(text):
    """Text as the continuation lines of a field: indented, an empty line as " ."."""
    return "".join(f" {line}\n" if line.strip() else " .\n" for line in text.strip("\n").splitlines())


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
        ("DejaVu fonts", "https://dejavu-fonts.github.io/", debian("fonts-dejavu-core")),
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
    write_deb_copyright({n: t for n, _, t in components})


def write_deb_copyright(texts):
    # What the programs carry inside them: where it comes from, its copyright holders (taken from
    # the licence text when it names them) and its licence. The shared libraries they use come
    # with copyright files of their own packages.
    packed = [
        ("cpp-httplib", "deps/cpp-httplib/*", None, "Expat", texts["cpp-httplib"]),
        ("JSON for Modern C++", "include/nlohmann/*", "2013-2022 Niels Lohmann", "Expat",
         dep5_license("nlohmann-json3-dev", "Expat")),
        ("jQuery", "node_modules/jquery/*", None, "Expat", texts["jQuery"]),
        ("mustache.js", "node_modules/mustache/*", None, "Expat", texts["mustache.js"]),
        ("Bulma", "node_modules/bulma/*", None, "Expat", texts["Bulma"]),
        ("Material Design Iconic Font", "node_modules/material-design-iconic-font/*", "Sergey Kupletsky",
         "CC-BY-SA-4.0", texts["Material Design Iconic Font"]),
        # The tray draws text into its icon with glyphs rendered from DejaVu Sans Bold.
        ("DejaVu fonts", "src/menulet/icon_font.bin", "2003 Bitstream, Inc.\n DejaVu changes are in public domain.",
         "bitstream-vera", dep5_license("fonts-dejavu-core", "bitstream-vera")),
    ]
    out = [
        f"Format: {DEP5}\n"
        "Upstream-Name: Orvane\n"
        "Upstream-Contact: Drelling <https://drelling.com/>\n"
        "Source: https://drelling.com/orvane/\n"
        "Comment: The programs link the GCC runtime (libstdc++, libgcc) in, under the GCC Runtime\n"
        " Library Exception. The shared libraries they use (libcurl, zlib, libsystemd, libpng,\n"
        " libsodium) come with their Debian packages' own copyright files.\n",
        "Files: *\nCopyright: Drelling\nLicense: proprietary\n All rights reserved.\n",
    ]
    for name, files, holders, licence, text in packed:
        holders = holders or "\n ".join(re.findall(r"^Copyright (?:\(c\) )?(.+)$", text, re.M))
        out.append(f"Files: {files}\nComment: {name}\nCopyright: {holders}\nLicense: {licence}\n{continued(text)}")
    DEB_COPYRIGHT.write_text("\n".join(out))
    print(f"{DEB_COPYRIGHT}: {len(packed)} components")


if __name__ == "__main__":
    main()
