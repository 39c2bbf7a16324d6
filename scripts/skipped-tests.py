#!/usr/bin/env python3
"""Names every skipped test in ctest's JUnit results, with the reason it gave.

    skipped-tests.py <phase>=<results.xml>...

A CTest entry may be one GoogleTest case (native trees) or a whole test executable (the Windows
tree): skips are read from both ctest's status and GoogleTest's own output, so a case skipped
inside an executable that passed is named too.
"""
import re
import sys
import xml.etree.ElementTree as ElementTree

RUN = re.compile(r"^\[ RUN      \] (\S+)$")
SKIPPED = re.compile(r"^\[  SKIPPED \] (\S+) \(\d+ ms\)$")
SKIP_LINE = re.compile(r":\d+: Skipped$")


def gtest_skips(output):
    """(case, reason) for every GoogleTest case that output shows skipped."""
    skips = []
    reason = []
    in_reason = False
    for line in output.splitlines():
        line = line.rstrip("\r")
        if RUN.match(line):
            reason, in_reason = [], False
        elif SKIP_LINE.search(line):
            in_reason = True
        elif (match := SKIPPED.match(line)):
            skips.append((match.group(1), " ".join(reason) or "no reason given"))
            reason, in_reason = [], False
        elif in_reason and line.strip():
            reason.append(line.strip())
    return skips


def phase_skips(path):
    skips = []
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        name = case.get("name", "?")
        output = case.findtext("system-out") or ""
        inner = gtest_skips(output)
        if inner:
            # One ctest entry per GoogleTest case has the same name; otherwise show both.
            skips += [(inner_name if inner_name == name else f"{name}: {inner_name}", why)
                      for inner_name, why in inner]
        elif case.get("status") in ("skipped", "disabled", "notrun"):
            element = case.find("skipped")
            why = element.get("message") if element is not None else None
            skips.append((name, why or case.get("status")))
    return skips


def main(arguments):
    total = 0
    for argument in arguments:
        phase, _, path = argument.partition("=")
        skips = phase_skips(path)
        total += len(skips)
        print(f"== {phase}: {len(skips)} test{'' if len(skips) == 1 else 's'} skipped")
        for name, why in skips:
            print(f"   skipped {name}: {why}")
    if len(arguments) > 1:
        print(f"== {total} test{'' if total == 1 else 's'} skipped in all")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
