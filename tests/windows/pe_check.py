#!/usr/bin/env python3
"""Checks the Windows programs as files: 64-bit (PE32+) GUI-subsystem executables that import
system DLLs only (the runtime is linked in), and menulet.exe with its manifest and the kestrel
icon as its application icon.

    pe_check.py <orvane.exe> <menulet.exe> <kestrel.ico>
"""

import struct
import sys

PE32_PLUS = 0x20B
GUI = 2
AMD64 = 0x8664
RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24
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
        self.machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", self.data, pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from("<H", self.data, optional)[0]
        self.subsystem = struct.unpack_from("<H", self.data, optional + 68)[0]
        directories = optional + (112 if self.magic == PE32_PLUS else 96)
        self.directory = [struct.unpack_from("<II", self.data, directories + 8 * i) for i in range(16)]
        table = optional + optional_size
        self.sections = []
        for i in range(sections):
            _, vsize, vaddr, rsize, raddr = struct.unpack_from("<8sIIII", self.data, table + 40 * i)
            self.sections.append((vaddr, max(vsize, rsize), raddr))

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
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    orvane, menulet, kestrel = sys.argv[1:]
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

    resources = programs[menulet].resources()
    manifest = resources.get((RT_MANIFEST, 1), b"").decode(errors="replace")
    for want in ("Microsoft.Windows.Common-Controls", 'version="6.0.0.0"', "PerMonitorV2, PerMonitor",
                 ">True</dpiAware>"):
        if want not in manifest:
            problems.append(f"{menulet}: the manifest lacks {want}")
    icons = sorted(data for (kind, _), data in resources.items() if kind == RT_ICON)
    if not any(kind == RT_GROUP_ICON for kind, _ in resources):
        problems.append(f"{menulet}: no application icon")
    if icons != sorted(ico_images(kestrel)):
        problems.append(f"{menulet}: its icon images are not the {len(ico_images(kestrel))} of {kestrel}")

    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        sys.exit(1)
    print(f"{orvane} and {menulet}: x64 GUI programs with system DLLs only; menulet carries its manifest and icon")


if __name__ == "__main__":
    main()
