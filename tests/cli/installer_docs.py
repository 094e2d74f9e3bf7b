#!/usr/bin/env python3
"""Checks the package-manager examples of docs/installer.md against the
installer's own sources (standard library only): the winget manifest's
switches must be switches the installer takes (setup/commandline.cpp), and
its expected return codes, like the Intune table, must be exactly the
installer's non-zero exit codes (setup/exitcode.h).

  installer_docs.py SOURCE_DIR    prints one line: what matched, or the first mismatch
"""
import re
import sys


def fenced(text, language):
    m = re.search(r"```%s\n(.*?)```" % language, text, re.S)
    if not m:
        raise SystemExit("docs/installer.md: no ```%s block" % language)
    return m.group(1)


def main(src):
    docs = open(src + "/docs/installer.md", encoding="utf-8").read()
    codes = {int(v) for v in re.findall(r"=\s*(\d+),", open(src + "/setup/exitcode.h").read())} - {0}
    usage = open(src + "/setup/commandline.cpp").read()
    manifest = fenced(docs, "yaml")
    switches = dict(re.findall(r"^\s+(Silent|SilentWithProgress|Log|InstallLocation|Custom):\s*'?(.*?)'?\s*$",
                               manifest, re.M))
    for name, value in switches.items():
        for switch in re.findall(r"/[A-Z?]+=?", value):
            if '"%s' % switch not in usage:
                raise SystemExit("winget manifest: %s uses %s, which the installer does not take" % (name, switch))
    if not switches.get("InstallLocation", "").startswith("/D="):
        raise SystemExit("winget manifest: InstallLocation is not /D=<INSTALLPATH>")
    returned = {int(c) for c in re.findall(r"InstallerReturnCode:\s*(\d+)", manifest)}
    if returned != codes:
        raise SystemExit("winget manifest: return codes %s, the installer has %s" % (sorted(returned), sorted(codes)))
    intune = set()
    for line in docs[docs.index("## Intune"):].splitlines():
        m = re.match(r"\|\s*(\d+)\s*\|\s*Failed", line)
        if m:
            intune.add(int(m.group(1)))
    if intune != codes:
        raise SystemExit("Intune: failure codes %s, the installer has %s" % (sorted(intune), sorted(codes)))
    print("winget and Intune: switches %s and exit codes %s, as the installer has them"
          % (" ".join(sorted(set(re.findall(r"/[A-Z?]+=?", " ".join(switches.values()))))),
             " ".join(str(c) for c in sorted(codes))))


if __name__ == "__main__":
    main(sys.argv[1])
