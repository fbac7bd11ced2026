#!/usr/bin/env python3
"""Runs one Windows program under wine with a private prefix, quietly and within a bound.

    wine_run.py PREFIX_DIR PROGRAM.exe [ARGS...]

Exits 77 (skipped) when wine or the program is missing because the cross toolchain is not
installed; otherwise with the program's own exit status.
"""
import os
import shutil
import subprocess
import sys


def wine_environment(prefix):
    env = dict(os.environ)
    env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)
    return env


def end_wineserver(env):
    if shutil.which("wineserver"):
        subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60, check=False)


def main():
    prefix, program, *args = sys.argv[1:]
    if not shutil.which("wine"):
        print("wine_run: skipped, wine is not installed")
        return 77
    if not os.path.exists(program):
        print(f"wine_run: skipped, {program} was not built (no cross toolchain)")
        return 77
    env = wine_environment(os.path.abspath(prefix))
    os.makedirs(prefix, exist_ok=True)
    try:
        # The first start in a fresh prefix sets it up, which takes a while.
        return subprocess.run(["wine", program, *args], env=env, timeout=600).returncode
    finally:
        end_wineserver(env)


if __name__ == "__main__":
    sys.exit(main())
