#!/usr/bin/env python3
"""Prints each test that ctest skipped in its last run, with the reason the test gave.

    scripts/skipped_tests.py BUILD_DIR

ctest reports a skip as a bare "Skipped"; the reason (GTEST_SKIP's message, or a
registered skip's line) is only in its log, so a skip is never left unexplained.
"""
import re
import sys
from pathlib import Path

log = Path(sys.argv[1], "Testing", "Temporary", "LastTest.log")
if not log.exists():
    sys.exit(0)
text = log.read_text(encoding="utf-8", errors="replace")
skipped = []
for block in re.split(r"^(?=\d+/\d+ Testing: )", text, flags=re.M):
    name = re.match(r"\d+/\d+ Testing: (.*)", block)
    if not name or "Skip regular expression found" not in block:
        continue
    lines = block.splitlines()
    reason = []
    for i, line in enumerate(lines):
        if line.endswith(": Skipped"):  # GTEST_SKIP: the message follows, up to gtest's verdict
            for after in lines[i + 1:]:
                if after.startswith("[  SKIPPED ]"):
                    break
                reason.append(after.strip())
            break
        if line.startswith("skipped on "):
            reason.append(line)
            break
    skipped.append(f"  {name.group(1)}: {' '.join(r for r in reason if r) or '(no reason given)'}")
if skipped:
    print(f"== {len(skipped)} skipped, and why:")
    print("\n".join(sorted(skipped)))
