#!/usr/bin/python3
"""How ctest reports the tests' skips and failures, on a fixture project
(skip_fixture/) registered the way the project's tests are: a GoogleTest
program in two shards and one test per process, and an end-to-end script.

A test that skips for a missing dependency shows as skipped in ctest's
summary, also in a shard whose other test passed; a failure in the same
shard, or a failure of the process at its exit after the skip, shows as a
failure; under CI=true the missing dependency is a failure, in the program
and in the script.

Usage: check_skip_reports.py <cmake> <ctest> <source folder> <fixture build folder>"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_program import check, summary  # noqa: E402

cmake, ctest, source, build = sys.argv[1:5]
fixture = os.path.join(os.path.dirname(os.path.abspath(__file__)), "skip_fixture")

# The fixture's runs see neither the outer run's CI nor a filter or shard
# of GoogleTest's that a caller set.
base_env = {k: v for k, v in os.environ.items() if k != "CI" and not k.startswith("GTEST_")}


def run(args, env=None):
    p = subprocess.run(args, env=env or base_env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return p.returncode, p.stdout


rc, out = run([cmake, "-S", fixture, "-B", build, "-G", "Ninja", "-DOVRA_SOURCE_DIR=" + source])
if not check(rc == 0, "the fixture configures"):
    print(out)
    sys.exit(summary())
rc, out = run([cmake, "--build", build])
if not check(rc == 0, "the fixture builds"):
    print(out)
    sys.exit(summary())

SHARD0, SHARD1 = "test_fixture.shard0", "test_fixture.shard1"
PASSES, PASSES_TOO = "Fixture.Passes", "Fixture.PassesToo"
SKIPS, FAILS = "Fixture.NeedsWhatIsMissing", "Fixture.FailsWhenAsked"
SCRIPT = "Script.NeedsWhatIsMissing"
ALL = [SHARD0, SHARD1, PASSES, SKIPS, PASSES_TOO, FAILS, SCRIPT]


def ctest_run(what, **extra):
    """Runs the fixture's tests with the variables extra set; the status of
    each test as ctest's summary line gives it (Passed, Failed, Skipped...),
    ctest's exit code and its output."""
    env = dict(base_env, **extra)
    rc, out = run([ctest, "--test-dir", build, "--output-on-failure", "-j", "4"], env)
    status = {}
    for m in re.finditer(r"Test +#\d+: (\S+) \.*\s*(?:\*\*\*)?(\w+)", out):
        status[m.group(1)] = m.group(2)
    print("---- %s: exit code %d, %s" % (what, rc, status), flush=True)
    if not check(sorted(status) == sorted(ALL), what + ": every test of the fixture ran"):
        print(out)
    return status, rc, out


def expect(what, status, expected):
    for name in ALL:
        check(status.get(name) == expected.get(name, "Passed"),
              "%s: %s is %s (%s)" % (what, name, expected.get(name, "Passed"), status.get(name)))


what = "without CI"
status, rc, out = ctest_run(what)
expect(what, status, {SHARD1: "Skipped", SKIPS: "Skipped", SCRIPT: "Skipped"})
check(rc == 0, what + ": ctest passes a run with skips")
listed = out[out.find("The following tests did not run:"):] if "did not run:" in out else ""
for name in (SHARD1, SKIPS, SCRIPT):
    check(re.search(r"\b%s \(Skipped\)" % re.escape(name), listed) is not None,
          what + ": the summary lists %s as skipped" % name)

what = "a test fails beside the skip"
status, rc, out = ctest_run(what, FIXTURE_FAILS="1")
expect(what, status, {SHARD1: "Failed", SKIPS: "Skipped", FAILS: "Failed", SCRIPT: "Skipped"})
check(rc != 0, what + ": ctest fails")

what = "the process fails at its exit after the skip"
status, rc, out = ctest_run(what, FIXTURE_EXIT_FAILS="1")
expect(what, status, {SHARD1: "Failed", SKIPS: "Failed", SCRIPT: "Skipped"})
check(rc != 0, what + ": ctest fails")

what = "CI=true"
status, rc, out = ctest_run(what, CI="true")
expect(what, status, {SHARD1: "Failed", SKIPS: "Failed", SCRIPT: "Failed"})
check(rc != 0, what + ": ctest fails")
check(out.count("(CI=true: tools/deps.sh installs it)") >= 3,
      what + ": each failure names the missing dependency and who installs it")

sys.exit(summary())
