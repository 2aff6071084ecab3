#!/usr/bin/env python3
"""The Windows zip: one folder named for the release, holding the bundle as
built, a read-me that says where the bundle goes, and the licence of each
part the bundle is built from, each recognised by its own text.
usage: check_zip.py ZIP BUILT_BUNDLE VERSION"""
import os
import sys
import zipfile

zip_path, built_bundle, version = sys.argv[1:4]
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
                   "%APPDATA%\\Kelvor-Audio\\Vexlo", "%PROGRAMDATA%\\Kelvor-Audio\\Vexlo", version]:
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

for f in failures:
    print("FAIL:", f)
print(f"{zip_path}: {len(names)} entries, {len(licences)} licences checked")
sys.exit(1 if failures else 0)
