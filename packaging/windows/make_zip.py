#!/usr/bin/env python3
"""Zips a folder so that the same files make the same bytes: entries in name
order, every entry dated SOURCE_DATE_EPOCH (UTC; the time of the run when it
is unset) and given the same permissions, and no owner, access time or other
extra field of the machine that made it.

usage: make_zip.py OUT.zip BASE NAME   (zips BASE/NAME as NAME/...)"""
import os
import sys
import time
import zipfile


def main():
    out, base, name = sys.argv[1:4]
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", int(time.time())))
    # A zip's dates are DOS dates: from 1980 on, in steps of two seconds.
    stamp = time.gmtime(max(epoch, 315532800))[:6]

    paths = []
    for folder, dirs, files in os.walk(os.path.join(base, name)):
        dirs.sort()
        relative = os.path.relpath(folder, base)
        paths.append((relative.replace(os.sep, "/") + "/", None))
        for f in sorted(files):
            paths.append((os.path.join(relative, f).replace(os.sep, "/"), os.path.join(folder, f)))

    with zipfile.ZipFile(out + ".new", "w") as archive:
        for entry, source in sorted(paths):
            info = zipfile.ZipInfo(entry, stamp)
            info.create_system = 3  # Unix, so that the permissions below are read as such
            if source is None:
                info.external_attr = (0o40755 << 16) | 0x10
                archive.writestr(info, b"")
            else:
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(source, "rb") as f:
                    archive.writestr(info, f.read(), compresslevel=9)
    os.replace(out + ".new", out)


if __name__ == "__main__":
    main()
