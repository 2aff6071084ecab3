#!/usr/bin/env python3
"""The Windows zip: one folder named for the release, holding the bundle as
built, a read-me that says where the bundle goes and where the source is, and
the licence of each part the bundle is built from, each recognised by its own
text. The module is stripped, and no file names a folder of the build machine.
usage: check_zip.py ZIP BUILT_BUNDLE VERSION SOURCE_DIR BUILD_DIR"""
import os
import struct
import sys
import zipfile

zip_path, built_bundle, version, source_dir, build_dir = sys.argv[1:6]


def pe_symbols_and_sections(image):
    """The COFF symbol table's offset and count, and the section names."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        return None, None, []
    sections, _, symbols_at, symbols, optional_size = struct.unpack_from("<HIIIH", image, pe + 6)
    table = pe + 24 + optional_size
    names = [image[table + 40 * i: table + 40 * i + 8].rstrip(b"\0").decode("latin-1") for i in range(sections)]
    return symbols_at, symbols, names
top = f"Vexlo-{version}-win64/"
failures = []

with zipfile.ZipFile(zip_path) as z:
    names = z.namelist()
    outside = [n for n in names if not n.startswith(top)]
    if outside:
        failures.append(f"entries outside {top}: {outside}")

    # The bundle, file for file.
    for root, _, files in os.walk(built_bundle):
        for f in files:
            path = os.path.join(root, f)
            entry = top + "Vexlo.vst3/" + os.path.relpath(path, built_bundle)
            if entry not in names:
                failures.append(f"missing {entry}")
            elif z.read(entry) != open(path, "rb").read():
                failures.append(f"{entry} differs from the built file")

    def text(entry):
        return z.read(top + entry).decode("utf-8", "replace") if top + entry in names else ""

    readme = text("README.txt")
    for phrase in ["%COMMONPROGRAMFILES%\\VST3", "C:\\Program Files\\Common Files\\VST3", "Vexlo.vst3",
                   "%APPDATA%\\Kelvor-Audio\\Vexlo", "%PROGRAMDATA%\\Kelvor-Audio\\Vexlo", version,
                   f"vexlo_{version}.orig.tar.xz", f"vexlo_{version}-1.dsc"]:
        if phrase not in readme:
            failures.append(f"README.txt does not say {phrase!r}")
    if "\r\n" not in readme or "\n" in readme.replace("\r\n", ""):
        failures.append("README.txt does not end its lines as Windows does (CR LF)")

    # Each part and a phrase only its own licence has.
    licences = {
        "Vexlo-GPL-3.0.txt": ["GNU GENERAL PUBLIC LICENSE", "Version 3, 29 June 2007"],
        "clap-juce-extensions-MIT.txt": ["Paul Walker", "Permission is hereby granted"],
        "clap-MIT.txt": ["MIT License", "Alexandre BIQUE"],
        "clap-helpers-MIT.txt": ["MIT License", "Alexandre BIQUE"],
        "JUCE.txt": ["JUCE", "GPL-3"],
        "VST3-SDK.txt": ["Steinberg", "General Public License (GPL) Version 3"],
        "libmpg123-LGPL-2.1.txt": ["GNU LESSER GENERAL PUBLIC LICENSE", "Version 2.1, February 1999"],
        "FLAC.txt": ["Xiph.Org Foundation", "Redistribution and use in source and binary forms"],
        "libogg.txt": ["Xiph.org Foundation", "Redistribution and use in source and binary forms"],
        "libvorbis.txt": ["Xiph.org Foundation", "Redistribution and use in source and binary forms"],
        "libpng.txt": ["PNG Reference Library License"],
        "libjpeg-turbo.txt": ["libjpeg-turbo", "Modified (3-clause) BSD License"],
        "libjpeg-turbo-IJG.txt": ["Independent JPEG Group"],
        "expat-MIT.txt": ["Thai Open Source Software Center", "Permission is hereby granted"],
        "zlib.txt": ["Jean-loup Gailly", "Mark Adler"],
        "mingw-w64-runtime.txt": ["winpthreads"],
    }
    for name, phrases in licences.items():
        body = text("licences/" + name)
        if not body:
            failures.append(f"no licences/{name}")
        for phrase in phrases:
            if body and phrase.lower() not in body.lower():
                failures.append(f"licences/{name} does not say {phrase!r}")

    # Stripped: no COFF symbol table, no debug sections (their long names
    # would be "/n", offsets into that table).
    module = z.read(top + "Vexlo.vst3/Contents/x86_64-win/Vexlo.vst3")
    symbols_at, symbols, sections = pe_symbols_and_sections(module)
    if symbols_at is None:
        failures.append("the module is not a PE image")
    elif symbols_at or symbols:
        failures.append(f"the module is not stripped: {symbols} symbols at {symbols_at:#x}")
    debug = [n for n in sections if n.startswith((".debug", "/"))]
    if debug:
        failures.append(f"the module keeps debug sections {debug}")

    # No shipped file names the build's folders (which __FILE__ strings and
    # debug information would carry).
    for folder in {os.path.realpath(source_dir), os.path.realpath(build_dir), source_dir, build_dir}:
        for name in names:
            if not name.endswith("/") and folder.encode() in z.read(name):
                failures.append(f"{name} names the build machine's folder {folder}")

for f in failures:
    print("FAIL:", f)
print(f"{zip_path}: {len(names)} entries, {len(licences)} licences checked")
sys.exit(1 if failures else 0)
