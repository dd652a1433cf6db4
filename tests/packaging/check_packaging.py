#!/usr/bin/env python3
"""Checks of what Vindóka installs and ships.

  install     cmake --install into a fresh prefix, then check the tree
  deb         cpack -G DEB into a fresh folder, then check the package
  versionres  compile the Windows version record with windres, then decode it
  hardening   look for the marks of each hardening flag in the built program
  appstream   appstreamcli validate (or validate-tree), allowing only known notes

Each prints what is wrong and exits 1, or exits 0 when all is well.
"""

import argparse
import configparser
import os
import pathlib
import platform
import re
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

APP_ID = "hu.vindoka.Vindoka"
ICON_SIZES = (16, 32, 48, 64, 128, 256)

# Every file an installation holds, relative to the prefix. Anything more
# (a static library, a test program) is as much a fault as anything less.
PROGRAM_FILES = {
    "bin/vindoka",
    f"share/applications/{APP_ID}.desktop",
    f"share/metainfo/{APP_ID}.metainfo.xml",
    f"share/icons/hicolor/scalable/apps/{APP_ID}.svg",
} | {f"share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in ICON_SIZES}
MAN_PAGES = ("share/man/man1/vindoka.1", "share/man/hu/man1/vindoka.1")
# An installation has the upstream licence and plain manual pages ...
EXPECTED_FILES = PROGRAM_FILES | {"share/doc/vindoka/LICENSE", *MAN_PAGES}
# ... the Debian package Debian's copyright file, a changelog and
# compressed pages instead.
DEB_FILES = PROGRAM_FILES | {
    "share/doc/vindoka/copyright",
    "share/doc/vindoka/changelog.gz",
} | {page + ".gz" for page in MAN_PAGES}

XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"

problems = []


def problem(text):
    problems.append(text)


def finish():
    for text in problems:
        print("FAIL:", text)
    if not problems:
        print("all checks passed")
    sys.exit(1 if problems else 0)


def run(cmd, **kwargs):
    """Runs cmd; stops the check with its output if it fails."""
    result = subprocess.run(cmd, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        print("FAIL: command failed:", " ".join(map(str, cmd)))
        print(result.stdout, result.stderr, sep="\n")
        sys.exit(1)
    return result.stdout


def fresh_dir(path):
    path = pathlib.Path(path)
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir(parents=True)
    return path


# ---- the installed tree ----------------------------------------------------------

def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", data[16:24])


def check_file_set(found, expected):
    for missing in sorted(expected - found):
        problem(f"not installed: {missing}")
    for extra in sorted(found - expected):
        problem(f"installed but not expected: {extra}")


def check_tree(root, version, expected=EXPECTED_FILES):
    """Checks an installed tree whose prefix is root (a path)."""
    found = {p.relative_to(root).as_posix() for p in root.rglob("*")
             if p.is_file() or p.is_symlink()}
    check_file_set(found, expected)
    if found != expected:
        return

    exe = root / "bin/vindoka"
    if exe.read_bytes()[:4] != b"\x7fELF":
        problem("bin/vindoka is not an ELF executable")
    if not os.access(exe, os.X_OK):
        problem("bin/vindoka is not executable")
    # The program gives Qt its version as a UTF-16 literal.
    if version.encode("utf-16-le") not in exe.read_bytes():
        problem(f"bin/vindoka does not hold its version {version} as a UTF-16 text")

    # Each bitmap must really be the size its folder promises: the icon
    # theme picks files by folder, never by looking inside.
    for n in ICON_SIZES:
        rel = f"share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png"
        size = png_size((root / rel).read_bytes())
        if size != (n, n):
            problem(f"{rel} is {size}, not {n}x{n}")
    svg = ET.parse(root / f"share/icons/hicolor/scalable/apps/{APP_ID}.svg").getroot()
    if svg.tag != "{http://www.w3.org/2000/svg}svg":
        problem(f"the scalable icon's root element is {svg.tag}")

    check_desktop_entry(root / f"share/applications/{APP_ID}.desktop", root)
    check_metainfo(root / f"share/metainfo/{APP_ID}.metainfo.xml", root, version)
    for page in MAN_PAGES:
        path = root / page if page in expected else root / (page + ".gz")
        check_man_page(path, version)


def check_man_page(path, version):
    """The page renders without a warning from groff and names its version."""
    # As lintian renders pages.
    env = dict(os.environ, LC_ALL="C.UTF-8", MANROFFSEQ="", MANWIDTH="80")
    result = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", path],
                            capture_output=True, text=True, env=env)
    if result.returncode != 0 or result.stderr:
        problem(f"{path}: man --warnings: {result.returncode} {result.stderr.strip()}")
    text = subprocess.run(["man", "-l", path], capture_output=True, text=True, env=env).stdout
    if f"Vindóka {version}" not in text:
        problem(f"{path}: the page does not name Vindóka {version}")
    if not re.search(r"^\s*vindoka - \S", text, re.MULTILINE):
        problem(f"{path}: no 'vindoka - ...' line in its name section")


def check_desktop_entry(path, root):
    entry = configparser.ConfigParser(interpolation=None, strict=True)
    entry.optionxform = str  # keys are case-sensitive
    entry.read(path, encoding="utf-8")
    group = entry["Desktop Entry"]
    wanted = {
        "Type": "Application",
        "Name": "Vindóka",
        "Name[hu]": "Vindóka",
        "Icon": APP_ID,
        "Categories": "Education;Math;",
    }
    for key, value in wanted.items():
        if group.get(key) != value:
            problem(f"desktop entry: {key}={group.get(key)!r}, expected {value!r}")
    for key in ("Comment", "Comment[hu]", "Keywords", "Keywords[hu]"):
        if not group.get(key):
            problem(f"desktop entry: {key} is missing")
    # The launcher finds the program on PATH, i.e. in the installed bin folder.
    if not (root / "bin" / group.get("Exec", "").split(" ")[0]).is_file():
        problem("desktop entry: Exec does not name the installed program")


def check_metainfo(path, root, version):
    component = ET.parse(path).getroot()

    def text(tag):
        return [e.text for e in component.findall(tag)]

    if text("id") != [APP_ID]:
        problem(f"metainfo: id is {text('id')}")
    launchables = component.findall("launchable")
    if [(e.get("type"), e.text) for e in launchables] != [("desktop-id", f"{APP_ID}.desktop")]:
        problem("metainfo: launchable is not the installed desktop entry")
    for binary in text("provides/binary"):
        if not (root / "bin" / binary).is_file():
            problem(f"metainfo: provided binary {binary} is not installed")
    releases = [r.get("version") for r in component.findall("releases/release")]
    if not releases or releases[0] != version:
        problem(f"metainfo: newest release is {releases[:1]}, the project is {version}")
    rating = component.find("content_rating")
    if rating is None or rating.get("type") != "oars-1.1":
        problem("metainfo: no OARS 1.1 content rating")
    # The developer both ways: AppStream 1.0's element and the older name.
    developer = component.find("developer")
    if developer is None or not developer.get("id") or not developer.findtext("name"):
        problem("metainfo: no <developer> with an id and a name")
    if not text("developer_name"):
        problem("metainfo: no <developer_name> for tools before AppStream 1.0")
    languages = {p.get(XML_LANG) for p in component.findall("description/p")}
    if languages != {None, "hu"}:
        problem(f"metainfo: description languages are {languages}, expected English and Hungarian")


def cmd_install(args):
    prefix = fresh_dir(args.prefix)
    config = ["--config", args.config] if args.config else []
    run(["cmake", "--install", args.build, "--prefix", prefix, *config])
    check_tree(prefix, args.version)
    finish()


# ---- the Debian package ----------------------------------------------------------

def cmd_deb(args):
    out = fresh_dir(args.out)
    config = ["-C", args.config] if args.config else []
    run(["cpack", "-G", "DEB", "--config", args.cpack_config, "-B", out, *config])
    debs = sorted(out.glob("*.deb"))
    if len(debs) != 1:
        print("FAIL: expected one .deb, cpack made", [d.name for d in debs])
        sys.exit(1)
    deb = debs[0]
    arch = run(["dpkg", "--print-architecture"]).strip()
    if deb.name != f"vindoka_{args.version}_{arch}.deb":
        problem(f"package file is named {deb.name}")

    fields = {}
    for name in ("Package", "Version", "Architecture", "Section", "Maintainer",
                 "Depends", "Recommends", "Description"):
        fields[name] = run(["dpkg-deb", "-f", deb, name]).strip()
    for name, value in (("Package", "vindoka"), ("Version", args.version),
                        ("Architecture", arch), ("Section", "education")):
        if fields[name] != value:
            problem(f"control field {name} is {fields[name]!r}, expected {value!r}")
    if not fields["Maintainer"]:
        problem("control field Maintainer is empty")
    if not fields["Description"].partition("\n")[2].strip():
        problem("control field Description has no long description")
    # dpkg-shlibdeps must have found the Qt libraries the program links.
    depends = {d.split("(")[0].strip() for d in fields["Depends"].split(",")}
    # libqt6gui6 also brings the X11 platform plugin (X11 and XWayland).
    # Debian 13 renamed the libraries whose interface holds a time_t with a
    # "t64" suffix (libqt6core6t64); either name is the same library.
    for library in ("libqt6widgets6", "libqt6gui6", args.sound_package, "libqt6core6", "libc6"):
        if library not in depends and library + "t64" not in depends:
            problem(f"Depends lacks {library}: {fields['Depends']!r}")
    # The native Wayland platform plugin and the Arial-metric fonts.
    recommends = {d.split("(")[0].strip() for d in fields["Recommends"].split(",")}
    for package in ("qt6-wayland", "fonts-liberation2"):
        if package not in recommends:
            problem(f"Recommends lacks {package}: {fields['Recommends']!r}")

    # The contents, as dpkg-deb lists them: ./usr/bin/vindoka and so on.
    listing = {}
    for line in run(["dpkg-deb", "-c", deb]).splitlines():
        parts = line.split()
        mode, path = parts[0], parts[5]
        if not mode.startswith("d"):
            listing[path.removeprefix("./usr/")] = mode
    check_file_set(set(listing), DEB_FILES)
    if listing.get("bin/vindoka") != "-rwxr-xr-x":
        problem(f"usr/bin/vindoka has mode {listing.get('bin/vindoka')}")
    for path, mode in listing.items():
        if path != "bin/vindoka" and mode != "-rw-r--r--":
            problem(f"usr/{path} has mode {mode}")

    # And the files themselves, unpacked, pass the same checks as an install.
    if set(listing) == DEB_FILES:
        unpacked = fresh_dir(out / "unpacked")
        run(["dpkg-deb", "-x", deb, unpacked])
        check_tree(unpacked / "usr", args.version, DEB_FILES)
        sections = run(["objdump", "-h", unpacked / "usr/bin/vindoka"])
        for section in (".debug_info", ".symtab", ".comment"):
            if f" {section} " in sections:
                problem(f"usr/bin/vindoka is not stripped: it has {section}")
        # The newest changelog entry is this version.
        changelog = unpacked / "usr/share/doc/vindoka/changelog.gz"
        newest = run(["dpkg-parsechangelog", "-l", changelog, "-S", "Version"]).strip()
        if newest != args.version:
            problem(f"changelog's newest entry is {newest}, the package {args.version}")
    finish()


# ---- hardening ---------------------------------------------------------------------

def cmd_hardening(args):
    # PIE, stack protector, RELRO and immediate binding, read from the program.
    # Its Fortify verdict is left out: it counts calls that were turned into
    # checked ones, and the program's few libc calls (memcpy) copy into
    # buffers whose size the compiler cannot see, or that it has proven safe,
    # so none of them becomes a checked call even when fortified.
    # Its control-flow verdict is left out too: the linker marks a program as
    # protected only when every object is, and the C library's start files
    # are not on every system (Debian 12's are not).
    # Newer versions (Debian 13's) also look for Arm's branch protection (BTI
    # and PAC marks), which no program for another processor has; there the
    # control-flow verdict above stands for it.
    skip = ["--nofortify", "--nocfprotection"]
    usage = subprocess.run([args.hardening_check, "--help"], capture_output=True, text=True,
                           timeout=60).stdout
    if "--nobranchprotection" in usage and platform.machine() not in ("aarch64", "arm64"):
        skip.append("--nobranchprotection")
    result = subprocess.run([args.hardening_check, *skip, args.exe],
                            capture_output=True, text=True, timeout=120)
    print(result.stdout, result.stderr, sep="", end="")
    if result.returncode != 0:
        problem(f"hardening-check finds a protection missing in {args.exe}")

    # The program's own code: every function that can be called indirectly
    # starts with an end-branch mark, main among them.
    if args.cf_protection:
        main = run([args.objdump, "-d", "--no-show-raw-insn", args.exe]).partition("<main>:\n")[2]
        if not main:
            problem(f"no main in {args.exe} (stripped?)")
        elif main.split("\n", 1)[0].split()[-1] != "endbr64":
            problem("main does not start with endbr64: built without -fcf-protection")

    # The probe, compiled with the same flags.
    symbols = run([args.nm, "-u", args.probe])
    disassembly = run([args.objdump, "-d", "--no-show-raw-insn", args.probe])
    if "__stack_chk_fail" not in symbols:
        problem("the probe has no stack canary: built without -fstack-protector-strong")
    if args.fortify and "__memcpy_chk" not in symbols:
        problem("the probe copies with plain memcpy: built without _FORTIFY_SOURCE")
    if not args.fortify and "__memcpy_chk" in symbols:
        problem("the probe is fortified where the configuration should not be")
    # An x86 stack probe: an OR of zero into the word at the stack pointer.
    if args.stack_clash and not re.search(r"\bor[lq]?\s+\$0x0,\(%rsp\)", disassembly):
        problem("the probe's large frame is not probed: built without -fstack-clash-protection")
    finish()


# ---- AppStream ---------------------------------------------------------------------

# What appstreamcli may say and still pass, as (severity, tag, detail):
# the capital letter in the id, which names the desktop file and stays (a
# pedantic note: the validator allows it); and the developer given both ways:
# tools before AppStream 1.0 do not know the <developer> element, and 1.0
# calls the <developer_name> that they read deprecated.
APPSTREAM_ALLOWED = {
    ("P", "cid-contains-uppercase-letter", APP_ID),
    ("I", "unknown-tag", "developer"),
    ("I", "developer-name-tag-deprecated", ""),
}


def cmd_appstream(args):
    result = subprocess.run([args.appstreamcli, args.mode, "--no-net", "--pedantic", args.path],
                            capture_output=True, text=True)
    output = result.stdout + result.stderr
    print(output, end="")
    if result.returncode != 0:
        problem(f"appstreamcli {args.mode} failed (exit {result.returncode})")
    # "I: hu.vindoka.Vindoka:13: unknown-tag developer"
    for match in re.finditer(r"^\s*([EWIP]): [^:\s]+:(?:\d+:)? (\S+) ?(.*)$", output, re.MULTILINE):
        note = (match[1], match[2], match[3].strip())
        if note not in APPSTREAM_ALLOWED:
            problem(f"appstreamcli: {' '.join(note)}")
    finish()


# ---- the Windows version record --------------------------------------------------

RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16


def read_id(data, pos):
    """A resource type or name: 0xFFFF and a number, or a UTF-16 string."""
    if data[pos:pos + 2] == b"\xff\xff":
        return struct.unpack_from("<H", data, pos + 2)[0], pos + 4
    end = pos
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[pos:end].decode("utf-16-le"), end + 2


def read_res(data):
    """The entries of a .res file as {(type, name): (language, bytes)}."""
    entries = {}
    pos = 0
    while pos < len(data):
        size, header_size = struct.unpack_from("<II", data, pos)
        rtype, p = read_id(data, pos + 8)
        name, p = read_id(data, p)
        p = (p + 3) & ~3
        _, _, language = struct.unpack_from("<IHH", data, p)
        body = data[pos + header_size:pos + header_size + size]
        if size:  # the file starts with an empty entry
            entries[(rtype, name)] = (language, body)
        pos = (pos + header_size + size + 3) & ~3
    return entries


def read_version_node(data, pos=0):
    """One node of the VS_VERSIONINFO tree: (key, value, children)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, pos)
    end = pos + length
    key_end = pos + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[pos + 6:key_end].decode("utf-16-le")
    p = (key_end + 2 + 3) & ~3
    if value_type == 1:  # text, its length counted in UTF-16 units
        value = data[p:p + 2 * value_length].decode("utf-16-le").rstrip("\0")
        p += 2 * value_length
    else:
        value = data[p:p + value_length]
        p += value_length
    children = []
    p = (p + 3) & ~3
    while p < end:
        child = read_version_node(data, p)
        children.append(child[:3])
        p = (child[3] + 3) & ~3
    return key, value, children, end


def cmd_versionres(args):
    res = pathlib.Path(args.out)
    res.parent.mkdir(parents=True, exist_ok=True)
    cmd = [args.windres, "--input-format=rc", "--output-format=res",
           "-i", args.rc, "-o", res,
           # The record may be a generated copy away from its icon.
           "--include-dir", pathlib.Path(args.ico).parent]
    # Without the MinGW compiler windres cannot preprocess on its own; the
    # host's C preprocessor does the same job for this script.
    if not shutil.which(args.windres.replace("windres", "gcc")):
        cmd += ["--preprocessor=cpp", "--preprocessor-arg=-xc",
                "--preprocessor-arg=-DRC_INVOKED"]
    run(cmd)
    entries = read_res(res.read_bytes())

    hungarian = 0x040E
    if (RT_VERSION, 1) not in entries:
        print("FAIL: no version record with id 1 in", res)
        sys.exit(1)
    language, body = entries[(RT_VERSION, 1)]
    if language != hungarian:
        problem(f"version record language is {language:#06x}")
    key, fixed, children, _ = read_version_node(body)
    if key != "VS_VERSION_INFO" or len(fixed) != 52:
        print("FAIL: malformed version record")
        sys.exit(1)
    (signature, _, file_ms, file_ls, product_ms, product_ls, flags_mask, flags,
     file_os, file_type, file_subtype, _, _) = struct.unpack("<13I", fixed)
    parts = [int(p) for p in args.version.split(".")]
    packed = ((parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3])
    checks = {
        "signature": (signature, 0xFEEF04BD),
        "FILEVERSION": ((file_ms, file_ls), packed),
        "PRODUCTVERSION": ((product_ms, product_ls), packed),
        "FILEFLAGSMASK": (flags_mask, 0x3F),
        "FILEFLAGS": (flags, 0),
        "FILEOS (VOS__WINDOWS32)": (file_os, 0x4),
        "FILETYPE (VFT_APP)": (file_type, 0x1),
        "FILESUBTYPE": (file_subtype, 0),
    }
    for name, (got, expected) in checks.items():
        if got != expected:
            problem(f"{name} is {got!r}, expected {expected!r}")

    blocks = {k: c for k, _, c in children}
    tables = blocks.get("StringFileInfo", [])
    if [k for k, _, _ in tables] != ["040E04E2"]:
        problem(f"string tables are {[k for k, _, _ in tables]}, expected only 040E04E2")
    else:
        strings = {k: v for k, v, _ in tables[0][2]}
        expected = {
            "CompanyName": "Vindóka fejlesztői",
            "FileDescription": "Szorzótábla-gyakorló",
            "FileVersion": args.version,
            "InternalName": "",
            "LegalCopyright": "© 2026 Vindóka fejlesztői",
            "LegalTrademarks": "",
            "OriginalFilename": "",
            "ProductName": "Vindóka",
            "ProductVersion": args.version,
            "Comments": "",
        }
        if strings != expected:
            for name in sorted(set(strings) | set(expected)):
                if strings.get(name) != expected.get(name):
                    problem(f"{name} is {strings.get(name)!r}, expected {expected.get(name)!r}")
    translation = {k: v for k, v, _ in blocks.get("VarFileInfo", [])}.get("Translation")
    if translation != struct.pack("<HH", hungarian, 1250):
        problem(f"Translation is {translation!r}, expected Hungarian with code page 1250")

    # The program icon: group 1, whose images are those of vindoka.ico.
    if (RT_GROUP_ICON, 1) not in entries:
        problem("no icon group with id 1")
    else:
        group = entries[(RT_GROUP_ICON, 1)][1]
        ico = pathlib.Path(args.ico).read_bytes()
        count = struct.unpack_from("<H", group, 4)[0]
        if count != struct.unpack_from("<H", ico, 4)[0]:
            problem(f"icon group holds {count} images, vindoka.ico another number")
        for i in range(count):
            image_id = struct.unpack_from("<H", group, 6 + 14 * i + 12)[0]
            size, offset = struct.unpack_from("<II", ico, 6 + 16 * i + 8)
            image = entries.get((RT_ICON, image_id), (None, b""))[1]
            if image != ico[offset:offset + size]:
                problem(f"icon image {image_id} differs from image {i} of vindoka.ico")
    finish()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("install")
    p.add_argument("--build", required=True)
    p.add_argument("--prefix", required=True)
    p.add_argument("--config", default="")
    p.add_argument("--version", required=True)
    p.set_defaults(func=cmd_install)
    p = sub.add_parser("deb")
    p.add_argument("--cpack-config", required=True)
    p.add_argument("--config", default="")
    p.add_argument("--out", required=True)
    p.add_argument("--version", required=True)
    # The package of the library the program plays its sounds with.
    p.add_argument("--sound-package", default="libpulse0")
    p.set_defaults(func=cmd_deb)
    p = sub.add_parser("appstream")
    p.add_argument("--appstreamcli", required=True)
    p.add_argument("mode", choices=("validate", "validate-tree"))
    p.add_argument("path")
    p.set_defaults(func=cmd_appstream)
    p = sub.add_parser("hardening")
    p.add_argument("--exe", required=True)
    p.add_argument("--probe", required=True)
    p.add_argument("--hardening-check", required=True)
    p.add_argument("--objdump", required=True)
    p.add_argument("--nm", required=True)
    # What the build should have turned on, beyond what every build has.
    p.add_argument("--fortify", action="store_true")
    p.add_argument("--cf-protection", action="store_true")
    p.add_argument("--stack-clash", action="store_true")
    p.set_defaults(func=cmd_hardening)
    p = sub.add_parser("versionres")
    p.add_argument("--windres", required=True)
    p.add_argument("--rc", required=True)
    p.add_argument("--ico", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--version", required=True)
    p.set_defaults(func=cmd_versionres)
    for name in ("install", "deb"):
        # A build configured with -DVINDOKA_MAN_PAGES=OFF has no pages.
        sub.choices[name].add_argument("--no-man-pages", action="store_true")
    args = parser.parse_args()
    if getattr(args, "no_man_pages", False):
        global MAN_PAGES, EXPECTED_FILES, DEB_FILES
        EXPECTED_FILES -= set(MAN_PAGES)
        DEB_FILES -= {page + ".gz" for page in MAN_PAGES}
        MAN_PAGES = ()
    args.func(args)


if __name__ == "__main__":
    main()
