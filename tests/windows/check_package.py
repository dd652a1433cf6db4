#!/usr/bin/env python3
"""Checks of what the Windows build hands out, read from the files themselves.

  check_package.py imports EXE OBJDUMP [SYSTEM32]
      the import table names only Windows' own DLLs: none of MinGW's run-time
      or Qt's DLLs, and (given Wine's system32 folder of a fresh prefix) each
      one a DLL that Windows itself has
  check_package.py resources EXE VERSION ICO
      the version record carries VERSION (numbers and strings) and the
      Hungarian names, and the icon is the one in ICO, bit for bit
  check_package.py zip ZIP EXE STRIP VERSION MAX_BYTES QT_INFO
      the zip holds exactly the program's files; its exe is the build's,
      stripped (by STRIP); its texts have Windows' line ends; the README names
      the Qt source the exe was built from; the zip is at most MAX_BYTES
  check_package.py embedded EXE QRC
      every file the Qt resource list QRC names (the clips, the pictures)
      is inside the exe, byte for byte
  check_package.py installer SETUP VERSION
      the installer asks for no administrator (its manifest) and carries
      VERSION

The resource reader is our own: the PE format's resource tree is small
enough to walk here, and so the check needs nothing beyond Python.
"""
import io
import os
import re
import struct
import subprocess
import sys
import tempfile
import zipfile

RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    print(("ok   " if condition else "FAIL ") + what)


# ---- PE reading ---------------------------------------------------------------------
class PE:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not an MZ executable")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        (self.machine, sections, _, self.symbol_table, self.symbols, optional_size,
         _) = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + (112 if magic == 0x20B else 96)
        self.resource_rva, _ = struct.unpack_from("<II", data, directories + 2 * 8)
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            name, vsize, rva, rawsize, rawptr = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode(), rva, max(vsize, rawsize), rawptr))

    def offset(self, rva):
        for _, start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"RVA {rva:#x} in no section")

    def resources(self):
        """{(type, name, language): bytes}, for numeric types and names."""
        if not self.resource_rva:
            return {}
        base = self.offset(self.resource_rva)
        found = {}

        def walk(offset, path):
            named, numbered = struct.unpack_from("<HH", self.data, base + offset + 12)
            for i in range(named + numbered):
                ident, target = struct.unpack_from("<II", self.data, base + offset + 16 + 8 * i)
                key = path + ((ident & 0x7FFFFFFF) | (0x80000000 if ident & 0x80000000 else 0),)
                if target & 0x80000000:
                    walk(target & 0x7FFFFFFF, key)
                else:
                    rva, size = struct.unpack_from("<II", self.data, base + target)
                    start = self.offset(rva)
                    found[key] = self.data[start:start + size]

        walk(0, ())
        return found


def without_timestamp(exe):
    """The exe with its header's time stamp and checksum zeroed: strip writes
    the time it ran, and the checksum covers it."""
    pe = struct.unpack_from("<I", exe, 0x3C)[0]
    exe = bytearray(exe)
    exe[pe + 8:pe + 12] = bytes(4)
    exe[pe + 88:pe + 92] = bytes(4)
    return bytes(exe)


def version_record(blob):
    """(file version, product version, {string name: value}) of a VS_VERSIONINFO."""
    at = blob.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        raise ValueError("no VS_FIXEDFILEINFO")
    fms, fls, pms, pls = struct.unpack_from("<IIII", blob, at + 8)
    dotted = lambda ms, ls: f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
    strings = {}

    def node(offset, end):
        # Each node: length, value length, type, key (UTF-16, NUL), padding,
        # value, padding, children.
        while offset + 6 <= end:
            length, value_length, kind = struct.unpack_from("<HHH", blob, offset)
            if length == 0:
                break
            key_end = offset + 6
            while blob[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = blob[offset + 6:key_end].decode("utf-16-le")
            value_at = (key_end + 2 + 3) & ~3
            if kind == 1 and value_length and len(key) != 8 and key not in (
                    "StringFileInfo", "VarFileInfo"):
                raw = blob[value_at:value_at + 2 * value_length]
                strings[key] = raw.decode("utf-16-le").rstrip("\0")
            children = value_at + (2 * value_length if kind == 1 else value_length)
            children = (children + 3) & ~3
            # The string tables (named by language and code page, 8 hex
            # digits) hold the strings; resource compilers differ in the
            # type they give a table.
            if key in ("VS_VERSION_INFO", "StringFileInfo") or (len(key) == 8 and not value_length):
                node(children, offset + length)
            offset = (offset + length + 3) & ~3

    node(0, len(blob))
    return dotted(fms, fls), dotted(pms, pls), strings


def ico_images(data):
    """The images of an .ico file, in its directory's order."""
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        raise ValueError("not an icon file")
    images = []
    for i in range(count):
        size, offset = struct.unpack_from("<II", data, 6 + 16 * i + 8)
        images.append(data[offset:offset + size])
    return images


# ---- The checks ----------------------------------------------------------------------
# DLLs that come with MinGW-w64's or Qt's run-time, never with Windows: a
# dynamic libgcc, libstdc++ or winpthread, or a shared Qt.
FOREIGN = re.compile(r"^(lib.*|.*gcc.*|.*stdc\+\+.*|.*pthread.*|qt\d.*|.*mingw.*)\.dll$", re.I)


def imports(exe, objdump, system32=None):
    out = subprocess.run([objdump, "-p", exe], capture_output=True, text=True,
                         timeout=60, check=True).stdout
    dlls = re.findall(r"^\s*DLL Name: (\S+)", out, re.M)
    print("imports:", " ".join(dlls))
    check(len(dlls) > 0, "the import table was read (objdump -p lists DLLs)")
    check("KERNEL32.dll" in dlls, "KERNEL32.dll is imported")
    foreign = [d for d in dlls if FOREIGN.match(d)]
    check(not foreign, f"no MinGW run-time or Qt DLL is imported (found: {foreign})")
    if system32:
        # API sets (api-ms-win-*) are names the loader of Windows (and of
        # Wine) maps onto its own DLLs: no file of that name needs to exist.
        present = {name.lower() for name in os.listdir(system32)}
        missing = [d for d in dlls if d.lower() not in present and not d.lower().startswith("api-ms-win-")]
        check(not missing, f"every imported DLL is one of Windows' own, in system32 (not: {missing})")


def resources(exe, version, ico):
    pe = PE(open(exe, "rb").read())
    found = pe.resources()
    kinds = {key[0] for key in found}
    check(RT_VERSION in kinds, "the exe has a version record")
    check(RT_GROUP_ICON in kinds and RT_ICON in kinds, "the exe has an icon")
    if RT_VERSION not in kinds or RT_GROUP_ICON not in kinds:
        return
    record = next(v for k, v in found.items() if k[0] == RT_VERSION)
    file_version, product_version, strings = version_record(record)
    print("version record:", file_version, product_version, strings)
    check(file_version == version, f"file version {file_version} is {version}")
    check(product_version == version, f"product version {product_version} is {version}")
    check(strings.get("FileVersion") == version and strings.get("ProductVersion") == version,
          "the version strings are the version")
    check(strings.get("ProductName") == "Vindóka", "the product name is Vindóka (read as UTF-16)")
    check(strings.get("FileDescription") == "Szorzótábla-gyakorló", "the description is Hungarian")

    # The icon Explorer shows: the group with the lowest id, and its images.
    groups = sorted((k, v) for k, v in found.items() if k[0] == RT_GROUP_ICON)
    group = groups[0][1]
    _, _, count = struct.unpack_from("<HHH", group, 0)
    ids = [struct.unpack_from("<H", group, 6 + 14 * i + 12)[0] for i in range(count)]
    icons = {k[1]: v for k, v in found.items() if k[0] == RT_ICON}
    built_in = [icons.get(i) for i in ids]
    wanted = ico_images(open(ico, "rb").read())
    check(built_in == wanted, f"the icon's {count} image(s) are {os.path.basename(ico)}'s, bit for bit")


def embedded(exe, qrc):
    """Every file the resource list names is inside the exe, byte for byte
    (the clips are stored uncompressed, to be played in place)."""
    import xml.etree.ElementTree as ET
    data = open(exe, "rb").read()
    base = os.path.dirname(qrc)
    files = [f.text for f in ET.parse(qrc).getroot().iter("file")]
    check(len(files) > 0, f"{os.path.basename(qrc)} names files")
    for name in files:
        content = open(os.path.join(base, name), "rb").read()
        check(content in data, f"{name} ({len(content)} bytes) is inside the exe")


RT_MANIFEST = 24


def installer(setup, version):
    pe = PE(open(setup, "rb").read())
    found = pe.resources()
    manifest = b"".join(v for k, v in found.items() if k[0] == RT_MANIFEST).decode("utf-8", "replace")
    level = re.search(r'requestedExecutionLevel\s+level="(\w+)"', manifest)
    check(level is not None and level.group(1) == "asInvoker",
          f"the installer asks for no administrator (level {level and level.group(1)})")
    records = [v for k, v in found.items() if k[0] == RT_VERSION]
    check(records and version_record(records[0])[2].get("ProductVersion") == version,
          f"the installer's version record names {version}")


EXPECTED = {"vindoka.exe", "OLVASSEL.txt", "README.txt", "LICENSE.txt",
            "Qt-LGPL-3.0.txt", "Qt-GPL-3.0.txt", "Qt-copyright.txt"}


def zip_contents(path, exe, strip, version, max_bytes, qt_info):
    size = os.path.getsize(path)
    print(f"zip: {size} bytes")
    check(size <= int(max_bytes), f"the zip ({size} bytes) is at most {max_bytes} bytes")
    with zipfile.ZipFile(path) as z:
        check(z.testzip() is None, "every member's checksum is right")
        names = set(z.namelist())
        check(names == EXPECTED, f"the zip holds exactly {sorted(EXPECTED)} (has {sorted(names)})")
        if "vindoka.exe" not in names:
            return
        packed = z.read("vindoka.exe")
        texts = {n: z.read(n) for n in names if n.endswith(".txt")}
    pe = PE(packed)
    check(pe.symbol_table == 0 and pe.symbols == 0, "the zip's exe is stripped (no symbol table)")
    check(version_record(next(v for k, v in pe.resources().items() if k[0] == RT_VERSION))[0]
          == version, "the zip's exe has the version record")
    # The build's exe, stripped (a debug build's keeps its symbols).
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, "vindoka.exe")
        subprocess.run([strip, "-o", copy, exe], timeout=60, check=True)
        stripped = open(copy, "rb").read()
    check(without_timestamp(packed) == without_timestamp(stripped),
          "the zip's exe is the build's exe, stripped")
    for name, raw in sorted(texts.items()):
        check(b"\n" not in raw.replace(b"\r\n", b""), f"{name} has Windows' line ends only")
        try:
            raw.decode("utf-8")
            ok = True
        except UnicodeDecodeError:
            ok = False
        check(ok, f"{name} is UTF-8")
    info = dict(line.split("=", 1) for line in open(qt_info).read().splitlines() if "=" in line)
    readme = texts.get("README.txt", b"").decode("utf-8", "replace")
    source = f"{info['source_package']}={info['source_version']}"
    check(source in readme, f"README.txt names the Qt source the exe was built from ({source})")
    check("https://" in readme and "CMAKE_PREFIX_PATH" in readme,
          "README.txt says where the program's source is and how to build it against another Qt")
    lgpl = texts.get("Qt-LGPL-3.0.txt", b"").decode("utf-8", "replace")
    check("GNU LESSER GENERAL PUBLIC LICENSE" in lgpl and "Version 3" in lgpl,
          "Qt-LGPL-3.0.txt is the LGPL, version 3")
    hungarian = texts.get("OLVASSEL.txt", b"").decode("utf-8", "replace")
    check("vindoka.exe" in hungarian and "szorzótábla" in hungarian,
          "OLVASSEL.txt is the Hungarian read-me")


def main(argv):
    commands = {"imports": (imports, (2, 3)), "resources": (resources, (3,)),
                "zip": (zip_contents, (6,)), "installer": (installer, (2,)),
                "embedded": (embedded, (2,))}
    if len(argv) < 2 or argv[1] not in commands or len(argv) - 2 not in commands[argv[1]][1]:
        print(__doc__, file=sys.stderr)
        return 2
    command, _ = commands[argv[1]]
    command(*argv[2:])
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
