#!/usr/bin/env python3
"""Writes the notices of the third-party code compiled into the Qt DLLs the Windows zip
ships, from the Qt source and its finished build: each qt_attribution.json entry whose
files some object of those DLLs was compiled from or included, with its licence texts.

Usage: qt_windows_notices.py <Qt source> <Qt build folder> <output file>

Which files went into which object is ninja's record of the compiler's dependencies, so
only what the build actually used is listed, headers included (several hashes are
headers that qcryptographichash.cpp includes).
"""
import glob
import json
import os
import subprocess
import sys

# The libraries the zip ships (Qt6Core, Qt6Gui, Qt6Widgets, the windows platform and
# style plugins), the bundled libraries linked into them and the entry point the program
# links. Qt6Test.dll and the other plugins stay out of the zip, and so do their notices.
SHIPPED_TARGETS = {
    "Core", "Gui", "Widgets", "QWindowsIntegrationPlugin", "QWindowsVistaStylePlugin",
    "EntryPointImplementation", "BundledHarfbuzz", "BundledLibpng", "BundledPcre2",
    "BundledZLIB",
}

# Entries that name no files and sit among Qt's own sources, not in a third-party folder
# of their own: the file that holds each one's code.
FILES_OF_UNLISTED_ENTRIES = {
    "qeventdispatcher_cf": ["qeventdispatcher_cf.mm"],
    "siphash": ["qhash.cpp"],
    "opengl-headers": ["qopengl.h"],
    "opengl-es2-headers": ["qopengl.h"],
    "grayraster": ["qgrayraster.c"],
    "aglfn": ["qfontsubset_agl.cpp"],
    "vulkan-xml-spec": ["qvulkanfunctions.h"],
}


def used_files(build_dir):
    """Every source and header the shipped targets' objects were compiled from."""
    output = subprocess.run(["ninja", "-C", build_dir, "-t", "deps"], check=True,
                            capture_output=True, text=True).stdout
    used, take = set(), False
    for line in output.splitlines():
        if not line.strip():
            continue
        if not line.startswith((" ", "\t")):
            target = line.split("CMakeFiles/", 1)[-1].split(".dir/", 1)[0]
            take = "CMakeFiles/" in line and target in SHIPPED_TARGETS
        elif take:
            used.add(os.path.normpath(os.path.join(build_dir, line.strip())))
    return used


def entries(source_dir):
    for path in sorted(glob.glob(os.path.join(source_dir, "**", "qt_attribution.json"),
                                 recursive=True)):
        with open(path, encoding="utf-8") as file:
            # Several files hold raw tabs inside strings.
            data = json.loads(file.read(), strict=False)
        for entry in data if isinstance(data, list) else [data]:
            yield os.path.dirname(path), entry


def entry_files(folder, entry):
    listed = entry.get("Files")
    if isinstance(listed, str):
        listed = listed.replace(",", " ").split()
    if listed:
        return [os.path.normpath(os.path.join(folder, name)) for name in listed], False
    if entry.get("Id") in FILES_OF_UNLISTED_ENTRIES:
        return [os.path.normpath(os.path.join(folder, name))
                for name in FILES_OF_UNLISTED_ENTRIES[entry["Id"]]], False
    return [folder + os.sep], True


def is_used(folder, entry, used):
    files, whole_folder = entry_files(folder, entry)
    if whole_folder:
        return any(path.startswith(files[0]) for path in used)
    return any(path in used for path in files)


def licence_texts(folder, entry):
    names = entry.get("LicenseFile") or ""
    texts = []
    for name in names.replace(",", " ").split():
        with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as file:
            texts.append(file.read().strip())
    return texts


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: qt_windows_notices.py <Qt source> <Qt build folder> <output file>")
    source_dir, build_dir, output = (os.path.abspath(argument) for argument in sys.argv[1:])
    used = used_files(build_dir)
    if not used:
        sys.exit("the Qt build records no dependencies: is it built?")
    sections = []
    for folder, entry in entries(source_dir):
        if "/tests/" in folder or not is_used(folder, entry, used):
            continue
        heading = entry.get("Name") or entry.get("Id")
        lines = [heading, "=" * len(heading)]
        for field, label in (("QtUsage", "Used"), ("Version", "Version"),
                             ("License", "Licence"), ("LicenseId", "SPDX"),
                             ("Copyright", "Copyright")):
            value = entry.get(field)
            if value:
                lines.append(f"{label}: {' '.join(str(value).split())}")
        sections.append("\n".join(lines + [""] + licence_texts(folder, entry)))
    with open(output, "w", encoding="utf-8") as file:
        file.write("Third-party code compiled into the Qt libraries of this folder\n")
        file.write("(Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll, platforms\\qwindows.dll,\n")
        file.write("styles\\qwindowsvistastyle.dll), as listed by the Qt source.\n\n")
        file.write("\n\n\n".join(sections) + "\n")
    print(f"{len(sections)} third-party components noted in {output}")


if __name__ == "__main__":
    main()
