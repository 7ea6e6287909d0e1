"""Reports the retries that a browser test recorded (its KOVEL_TEST_RETRIES_FILE): passes when it needed
none, and when it needed some, says why and exits with the code that ctest counts as skipped, so that the
retry shows in the run's summary without failing it. A missing record fails: the test did not finish."""

import sys

RETRIED = 77  # SKIP_RETURN_CODE of this test

name, path = sys.argv[1], sys.argv[2]
try:
    with open(path) as f:
        count, why = (f.read().split("\n", 1) + [""])[:2]
except FileNotFoundError:
    sys.exit("%s left no record of its retries (%s): it did not finish" % (name, path))
count = int(count)
print("%s retries: %d" % (name, count))
if count:
    print("warning: %s passed only after %d retry (%s)" % (name, count, why.strip()))
    sys.exit(RETRIED)
