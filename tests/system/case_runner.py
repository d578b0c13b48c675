"""What every system-test script shares: a check that prints and remembers, and the main that
picks one case by name, skips when the image is not built, and turns failed checks into the exit
status (0 pass, 1 fail, 77 skipped)."""
import argparse
import os

failures = []


def check(cond, what):
    status = "ok  " if cond else "FAIL"
    print(f"{status} {what}")
    if not cond:
        failures.append(what)
    return cond


def run(cases, required, optional=()):
    """`required`: option names every case gets (--image and --work among them); `optional`:
    (name, default) pairs."""
    ap = argparse.ArgumentParser()
    ap.add_argument("case", choices=sorted(cases))
    for opt in required:
        ap.add_argument(opt, required=True)
    for opt, default in optional:
        ap.add_argument(opt, default=default)
    args = ap.parse_args()
    if not os.path.exists(args.image):
        print(f"SKIP: {args.image} not built")
        return 77
    os.makedirs(args.work, exist_ok=True)
    cases[args.case](args)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0
