#!/usr/bin/env python3
"""Checks the Windows programs as files: 64-bit (PE32+) GUI-subsystem executables that import
system DLLs only (the runtime is linked in), without debug sections, each with the kestrel icon
as its application icon, a manifest, and version information that names the project version
and its maker.

    pe_check.py <orvane.exe> <menulet.exe> <kestrel.ico> <project version> <maker>
"""

import os
import struct
import sys

PE32_PLUS = 0x20B
GUI = 2
AMD64 = 0x8664
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
# Part of every Windows 10 and 11; anything else (libstdc++-6.dll, libwinpthread-1.dll, ...)
# would have to ship beside the program.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "ole32.dll", "advapi32.dll",
               "ws2_32.dll", "winhttp.dll", "msvcrt.dll", "comctl32.dll", "crypt32.dll", "userenv.dll",
               "bcrypt.dll", "iphlpapi.dll"}


class Pe:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        self.path = path
        if self.data[:2] != b"MZ":
            raise ValueError(f"{path}: no MZ header")
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise ValueError(f"{path}: no PE signature")
        self.machine, sections, _, symbols_at, symbols, optional_size, _ = struct.unpack_from("<HHIIIHH", self.data,
                                                                                             pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from("<H", self.data, optional)[0]
        self.subsystem = struct.unpack_from("<H", self.data, optional + 68)[0]
        directories = optional + (112 if self.magic == PE32_PLUS else 96)
        self.directory = [struct.unpack_from("<II", self.data, directories + 8 * i) for i in range(16)]
        table = optional + optional_size
        self.sections = []
        self.section_names = []
        for i in range(sections):
            name, vsize, vaddr, rsize, raddr = struct.unpack_from("<8sIIII", self.data, table + 40 * i)
            self.sections.append((vaddr, max(vsize, rsize), raddr))
            name = name.rstrip(b"\0").decode()
            if name.startswith("/"):  # a long name: "/offset" into the string table after the symbols
                at = symbols_at + 18 * symbols + int(name[1:])
                name = self.data[at:self.data.index(b"\0", at)].decode()
            self.section_names.append(name)

    def offset(self, rva):
        for vaddr, size, raddr in self.sections:
            if vaddr <= rva < vaddr + size:
                return rva - vaddr + raddr
        raise ValueError(f"{self.path}: address {rva:#x} in no section")

    def cstring(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b"\0", at)].decode()

    def imports(self):
        rva, _ = self.directory[1]
        names = []
        at = self.offset(rva)
        while True:
            lookup, _, _, name, thunk = struct.unpack_from("<IIIII", self.data, at)
            if lookup == 0 and name == 0 and thunk == 0:
                return names
            names.append(self.cstring(name))
            at += 20

    def resources(self):
        """{(type, id): bytes} of the resource tree (type / name / language)."""
        base_rva, _ = self.directory[2]
        if base_rva == 0:
            return {}
        base = self.offset(base_rva)

        def entries(at):
            named, numbered = struct.unpack_from("<HH", self.data, at + 12)
            for i in range(named + numbered):
                ident, target = struct.unpack_from("<II", self.data, at + 16 + 8 * i)
                yield ident, target

        found = {}
        for kind, types in entries(base):
            for ident, names in entries(base + (types & 0x7FFFFFFF)):
                for _, leaf in entries(base + (names & 0x7FFFFFFF)):
                    rva, size = struct.unpack_from("<II", self.data, base + leaf)
                    found[(kind, ident)] = self.data[self.offset(rva):self.offset(rva) + size]
        return found


def version_info(blob):
    """(file version, product version, {name: text}) of a VS_VERSIONINFO resource."""
    def align(at):
        return (at + 3) & ~3

    def node(at):
        # wLength, wValueLength, wType (1: text, counted in characters), key, value, children
        length, value_length, kind = struct.unpack_from("<HHH", blob, at)
        if length < 6:
            raise ValueError(f"version node of {length} bytes")
        key_end = at + 6
        while blob[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = blob[at + 6:key_end].decode("utf-16-le")
        value_at = align(key_end + 2)
        value = blob[value_at:value_at + (2 * value_length if kind == 1 else value_length)]
        children, child = [], align(value_at + len(value))
        while child < at + length:
            children.append(node(child))
            child = align(child + struct.unpack_from("<H", blob, child)[0])
        return key, kind, value, children

    key, _, fixed, children = node(0)
    if key != "VS_VERSION_INFO" or struct.unpack_from("<I", fixed)[0] != 0xFEEF04BD:
        raise ValueError("no VS_VERSION_INFO")

    def quad(ms, ls):
        return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", fixed, 8)
    texts = {}
    for block, _, _, tables in children:
        if block == "StringFileInfo":
            for _, _, _, strings in tables:
                for name, _, value, _ in strings:
                    texts[name] = value.decode("utf-16-le").split("\0")[0]
    return quad(file_ms, file_ls), quad(product_ms, product_ls), texts


def ico_images(path):
    with open(path, "rb") as f:
        data = f.read()
    count = struct.unpack_from("<H", data, 4)[0]
    images = []
    for i in range(count):
        size, offset = struct.unpack_from("<II", data, 6 + 16 * i + 8)
        images.append(data[offset:offset + size])
    return images


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    orvane, menulet, kestrel, version, maker = sys.argv[1:]
    numbers = [int(part) for part in version.split(".")]
    want_version = tuple(numbers + [0] * (4 - len(numbers)))
    want_texts = {"CompanyName": maker, "LegalCopyright": f"Copyright (C) {maker}", "ProductName": "Orvane", "FileVersion": version, "ProductVersion": version}
    # Every program: sharp at any scaling, run as the user, on Windows 10 and 11.
    want_manifest = ["PerMonitorV2, PerMonitor", ">True</dpiAware>", 'level="asInvoker"',
                     "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"]
    # Its menus in the current visual style.
    own_manifest = {orvane: [], menulet: ["Microsoft.Windows.Common-Controls", 'version="6.0.0.0"']}
    problems = []
    programs = {path: Pe(path) for path in (orvane, menulet)}
    for path, pe in programs.items():
        if pe.machine != AMD64 or pe.magic != PE32_PLUS:
            problems.append(f"{path}: machine {pe.machine:#x}, magic {pe.magic:#x}; want x64 PE32+")
        if pe.subsystem != GUI:
            problems.append(f"{path}: subsystem {pe.subsystem}; want {GUI} (Windows GUI)")
        foreign = [name for name in pe.imports() if name.lower() not in SYSTEM_DLLS]
        if foreign:
            problems.append(f"{path}: needs DLLs that Windows does not have: {foreign}")
        debug = [name for name in pe.section_names if name.startswith(".debug")]
        if debug:
            problems.append(f"{path}: debug sections left in: {debug}")

        resources = pe.resources()
        manifest = resources.get((RT_MANIFEST, 1), b"").decode(errors="replace")
        for want in want_manifest + own_manifest[path]:
            if want not in manifest:
                problems.append(f"{path}: the manifest lacks {want}")
        icons = sorted(data for (kind, _), data in resources.items() if kind == RT_ICON)
        if not any(kind == RT_GROUP_ICON for kind, _ in resources):
            problems.append(f"{path}: no application icon")
        if icons != sorted(ico_images(kestrel)):
            problems.append(f"{path}: its icon images are not the {len(ico_images(kestrel))} of {kestrel}")
        versions = [data for (kind, _), data in resources.items() if kind == RT_VERSION]
        if len(versions) != 1:
            problems.append(f"{path}: {len(versions)} version resources; want 1")
            continue
        file_version, product_version, texts = version_info(versions[0])
        if file_version != want_version or product_version != want_version:
            problems.append(f"{path}: file version {file_version}, product version {product_version}; "
                            f"want {want_version}")
        want = dict(want_texts, OriginalFilename=os.path.basename(path))
        wrong = {name: texts.get(name) for name, text in want.items() if texts.get(name) != text}
        if wrong:
            problems.append(f"{path}: version texts {wrong}; want {want}")
        if not texts.get("FileDescription"):
            problems.append(f"{path}: no FileDescription")

    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        sys.exit(1)
    print(f"{orvane} and {menulet}: x64 GUI programs with system DLLs only, no debug sections, each with its "
          f"manifest, icon and version {version}")


if __name__ == "__main__":
    main()
