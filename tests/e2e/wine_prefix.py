"""Fresh Wine prefixes for the tests, copied from one template instead of each made by
`wineboot -i` (about 12 s of CPU and 1.3 GB each; a copy takes seconds). The first test that
needs a prefix makes the template while the others wait on a lock; every Wine test of both
Windows builds has its own copy, so they still run side by side without sharing a wineserver.

As a command: wine_prefix.py <template> <prefix> [--need-32bit]; exits 0 once <prefix> is a
whole prefix (it is left alone when it already is one), 1 with the reason otherwise."""
import fcntl
import os
import shutil
import subprocess
import sys

WINE = "/usr/lib/wine/wine64"
# Every Wine process runs with the kernel's address randomisation off (inherited by every process
# it starts). This Wine has no preloader to reserve the addresses Windows fixes before the Unix
# loader runs, and the kernel puts the loader's heap (its program is linked at 0x7d000000) anywhere
# in the 1 GB above it: measured, from 0x7d845000 to 0xbb39d000, about 0x84000 bytes long. When it
# covers 0x7ffe0000, where Windows keeps its shared user data, the process ends with status 1
# before the program's first instruction, printing (only with err+virtual)
# "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018".
# Without randomisation the heap starts right after the loader, far below that address.
WINE_START = ["setarch", "-R", WINE]
WINESERVER = "/usr/lib/wine/wineserver"


def is_prefix(path, need32):
    """A prefix that wineboot finished; with need32, one made while 32-bit Wine was installed (a
    prefix made before has no syswow64 and starts no 32-bit program)."""
    return os.path.exists(os.path.join(path, "system.reg")) and (
        not need32 or os.path.exists(os.path.join(path, "drive_c/windows/syswow64/kernel32.dll")))


def _replace(making, path):
    if os.path.lexists(path):
        shutil.rmtree(path)
    os.rename(making, path)


def _make_template(template, env):
    # Made aside and moved into place once whole, so that a run stopped half way never leaves a
    # template that looks made.
    making = template + ".new"
    if os.path.lexists(making):
        shutil.rmtree(making)
    # No display: the template needs none, and mscoree and mshtml stay off so that wineboot does
    # not look for Mono and Gecko installers.
    env = dict(env, WINEPREFIX=making, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)
    subprocess.run([*WINE_START, "wineboot", "-i"], env=env, check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=600)
    # wineboot leaves its server running for a while: wait for it to end (it writes the registry
    # on the way out) before the template moves.
    subprocess.run([WINESERVER, "-w"], env=env, check=True, timeout=120)
    _replace(making, template)


def template_of(build):
    """Where the template of a build's Wine tests is: SETUP_WINE_TEMPLATE from the environment
    (ctest sets it), else from the build's CMake cache (the presets put both Windows builds'
    in one place), else in the build folder."""
    if os.environ.get("SETUP_WINE_TEMPLATE"):
        return os.environ["SETUP_WINE_TEMPLATE"]
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as cache:
            for line in cache:
                if line.startswith("SETUP_WINE_TEMPLATE:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return os.path.join(build, "wine-template")


def ensure_prefix(template, prefix, need32, env=None):
    """Makes prefix a copy of template unless it already is a prefix (with syswow64 when
    need32). The template is made on first use under an exclusive lock; copies are made under a
    shared one, side by side, so that none reads a template half made or half replaced."""
    if is_prefix(prefix, need32):
        return
    env = dict(os.environ if env is None else env)
    os.makedirs(os.path.dirname(os.path.abspath(template)), exist_ok=True)
    with open(template + ".lock", "w") as lock:  # released when it closes, also when we die
        fcntl.flock(lock, fcntl.LOCK_SH)
        if not is_prefix(template, need32):
            fcntl.flock(lock, fcntl.LOCK_EX)  # (not atomic: another may have made it meanwhile)
            if not is_prefix(template, need32):
                _make_template(template, env)
            fcntl.flock(lock, fcntl.LOCK_SH)
        making = prefix + ".new"
        if os.path.lexists(making):
            shutil.rmtree(making)
        os.makedirs(os.path.dirname(os.path.abspath(prefix)), exist_ok=True)
        # -a keeps the symbolic links of dosdevices (relative, so they hold in the copy).
        subprocess.run(["cp", "-a", template, making], check=True, timeout=600)
    _replace(making, prefix)


def main(argv):
    args = [a for a in argv if a != "--need-32bit"]
    if len(args) != 2:
        print("usage: wine_prefix.py <template> <prefix> [--need-32bit]", file=sys.stderr)
        return 1
    try:
        ensure_prefix(args[0], args[1], "--need-32bit" in argv)
    except (OSError, subprocess.SubprocessError) as e:
        print(f"FAIL: no Wine prefix at {args[1]} from template {args[0]}: {e}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
