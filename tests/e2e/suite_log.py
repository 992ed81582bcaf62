"""The run log: one new private file in the temporary-files path for every run, every line with
its time, saying what the launcher saw and did, and ending with a line a deployment tool's script
can parse. A log that cannot be created changes nothing, and nothing planted at its name is
written through."""
import os
import re
import time

from harness import (NOTICE, REPO, clear_temp, read_file, snapshot, temp_leftovers, wait_until,
                     write_damaged_archive)

SCRIPT = '@echo SCRIPT "%CD%">>C:\\bench\\children.log\r\n'
TIME = re.compile(rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} ")
NAME = re.compile(r"QUORVALE-(\d{8})-(\d{6})-(\d+)(-\d)?\.log$")
# What a box's line holds: shown or not, its title and its text (line breaks written as \n).
BOX = re.compile(r'(box shown|box shown until the extraction ends|box not shown \(window station '
                 r'not visible\)): "(.*?)": (.*)$')
VERSION = re.search(r"project\(\w+ VERSION ([\d.]+)", open(os.path.join(REPO, "CMakeLists.txt")).read())[1]


def logs(harness, temp=None):
    """The names of the logs in `temp` (default: the harness's temporary path)."""
    unix = harness.unix(temp or harness.temp)
    return {n for n in os.listdir(unix) if NAME.match(n)} if os.path.isdir(unix) else set()


def read_log(harness, name, temp=None):
    """The lines of a log without their times, after checking that every line is CRLF-ended and
    starts with the local time to the millisecond."""
    data = read_file(harness.unix((temp or harness.temp) + name))
    assert data.endswith(b"\r\n"), f"{name} does not end with CRLF: {data[-60:]!r}"
    lines = data[:-2].split(b"\r\n")
    for line in lines:
        assert TIME.match(line) and b"\n" not in line and b"\r" not in line, \
            f"{name}: a line without its time or with a stray line break: {line!r}"
    return [line[24:].decode("cp1252") for line in lines]


def run_logged(harness, args="", **kwargs):
    """Runs the launcher; returns its Result, the one log it wrote, and that log's lines."""
    before = logs(harness)
    result = harness.run(args, **kwargs)
    new = sorted(logs(harness) - before)
    assert len(new) == 1, f"'{args}': one new log expected, got {new}; {result.events}"
    return result, new[0], read_log(harness, new[0])


def in_order(lines, expected):
    """Checks that each expected line (a string, or a compiled pattern to match whole) comes in
    this order, other lines between them allowed."""
    at = 0
    for want in expected:
        while at < len(lines) and not (want.fullmatch(lines[at]) if isinstance(want, re.Pattern)
                                       else lines[at] == want):
            at += 1
        assert at < len(lines), f"missing, or out of order: {want!r}; the log:\n" + \
            "\n".join(lines)
        at += 1


def boxes(lines, kind):
    """(title, text) of every box line of this kind, in order."""
    found = [BOX.match(line) for line in lines]
    return [(m[2], m[3].replace("\\n", "\n")) for m in found if m and m[1] == kind]


def test_silent_run_says_what_it_did_and_touches_nothing_else(harness):
    clear_temp(harness)
    harness.package(tag_files=["wxp.tag"], script=SCRIPT)
    before = snapshot(harness, harness.temp)
    result, name, lines = run_logged(harness, "-s")
    assert result.exit == 1, result.events
    work = harness.temp + "QUORVALE"
    arch = 0 if harness.bits == 32 else 9
    ended = re.compile(r"it ended after \d+ ms with exit code 0")
    thread = re.compile(r"its primary thread ended after \d+ ms")
    in_order(lines, [
        f"Tolvar Quorvalent setup launcher {VERSION}",
        "command line: E:\\pkg\\setup.exe -s",
        "debug mode off; window station visible",
        "launch folder: E:\\launch; program folder: E:\\pkg\\",
        "silent mode on (-s)",
        "tag exitcode.tag not found",
        re.compile(rf"Windows 5\.1\.\d+, platform 2, processor architecture {arch}"),
        "tag wxp.tag found as a file",
        f"temporary work folder created: {work}",
        f"work folder: {work}",
        f'starting E:\\pkg\\unzip.exe "E:\\pkg\\package.zip" -d {work} in E:\\pkg',
        ended,
        "exit code 0 of the extraction tool: every entry extracted",
        "tag msi.tag not found",
        f"starting {work}\\SETUP.EXE -s -SMS in {work}", thread,
        f"starting {work}\\PostProcess.cmd in {work}", thread,
        f"temporary work folder {work} removed",
    ])
    assert lines[-1] == "result=1 source=launcher: the installer ran", lines[-1]
    assert not any(line.startswith("box") for line in lines), "no box in a silent run"
    # Named by the time it was made (the first line's, to the second) and the process id.
    found = NAME.match(name)
    stamp = read_file(harness.unix(harness.temp + name))[:19].decode()
    assert found[1] == stamp[:10].replace("-", "") and \
        abs(int(found[2]) - int(stamp[11:19].replace(":", ""))) <= 1, (name, stamp)
    assert found[4] is None, "the plain name was free"
    # Private: the descriptor gives no one but the account, SYSTEM and the Administrators
    # access, which Wine keeps as a file without "other" permission bits.
    mode = os.stat(harness.unix(harness.temp + name)).st_mode
    assert mode & 0o007 == 0, f"{name} is readable by others: {oct(mode)}"
    after = snapshot(harness, harness.temp)
    del after[name]
    assert after == before, "something else in the temporary path changed"


def test_the_last_line_says_whose_exit_code_it_is(harness):
    cases = [  # tags, the installer's exit code, the last line
        (["wxp.tag", "exitcode.tag"], "3010", "result=3010 source=installer: the installer's "
                                              "own code"),
        (["wxp.tag", "exitcode.tag"], "0", "result=0 source=installer: the installer's own code"),
        (["wxp.tag", "exitcode.tag"], "1603", "result=1603 source=installer: the installer's "
                                              "own code"),
        (["wxp.tag"], "3010", "result=1 source=launcher: the installer ran"),
        (["w2k.tag", "exitcode.tag"], "3010", "result=1633 source=launcher: Windows version not "
                                              "declared"),
    ]
    for tags, rc, last in cases:
        harness.package(tag_files=tags)
        result, _, lines = run_logged(harness, "-s -dD:\\Out", env={"BENCH_SETUP_RC": rc})
        assert lines[-1] == last, f"{tags}, installer {rc}: {lines[-1]!r}"
        assert result.exit == int(last.split()[0][7:]), f"{tags}, installer {rc}: {result.events}"
        if "wxp.tag" in tags and "exitcode.tag" in tags:
            in_order(lines, ["starting D:\\Out\\SETUP.EXE -s -SMS in D:\\Out",
                             re.compile(rf"it ended after \d+ ms with exit code {rc}")])


def test_damaged_archive_the_tools_own_message_and_code(harness):
    harness.package(tag_files=["wxp.tag"], real_zip=True)
    write_damaged_archive(harness)
    # The project's own extraction tool, started by the launcher itself.
    harness.write("E:\\pkg\\unzip.exe", open(os.path.join(harness.build, "tools", "unzip",
                                                         "unzip.exe"), "rb").read())
    for args, work in (("-s -dD:\\Out", "D:\\Out"), ("", harness.temp + "QUORVALE")):
        clear_temp(harness)
        result, _, lines = run_logged(harness, args)
        assert result.exit == 1603, f"'{args}': {result.events}"
        said = [line for line in lines if line.startswith("extraction tool: ")]
        assert any("last.txt" in line and "CRC-32 mismatch" in line for line in said), \
            f"'{args}': the tool's own message is missing: {said}"
        in_order(lines, [
            f'starting E:\\pkg\\unzip.exe "E:\\pkg\\package.zip" -d {work} in E:\\pkg',
            re.compile(r"it ended after \d+ ms with exit code 4"),
            "exit code 4 of the extraction tool: bad archive: damaged, truncated or unsupported",
        ])
        assert lines[-1] == "result=1603 source=launcher: the installation failed", lines[-1]
        if not args:
            # The copy notice is up as before, and the log says so.
            assert result.boxes == [("Tolvar Quorvalent", NOTICE)], result.boxes
            assert boxes(lines, "box shown until the extraction ends") == \
                [("Tolvar Quorvalent", NOTICE)], lines
            assert "copy notice closed by the launcher" in lines, lines
            assert f"temporary work folder {work} removed" in lines, lines


def test_undeclared_windows_box_and_version(harness):
    cases = [("winxp", r"5\.1", "wxp.tag"), ("win2k", r"5\.0", "w2k.tag"),
             ("win7", r"6\.1", "vst.tag")]
    harness.package(tag_files=["nt4.tag"])
    text = "This program is not for use under this operating system."
    for version, seen, tag in cases:
        result, _, lines = run_logged(harness, "-s", version=version)
        assert result.exit == 0 and result.boxes == [("Quorvalent Check", text)], result.events
        in_order(lines, [re.compile(rf"Windows {seen}\.\d+, platform 2, processor architecture \d"),
                         f"tag {tag} not found", f'box shown: "Quorvalent Check": {text}'])
        assert lines[-1] == "result=0 source=launcher: nothing installed", lines[-1]


def test_every_box_logged_shown_or_not(harness):
    clear_temp(harness)
    harness.package(tag_files=["wxp.tag"], script=SCRIPT)
    # On the visible station the harness sees every box: the log has each, in the same order.
    result, _, lines = run_logged(harness, "", debug=True)
    shown = boxes(lines, "box shown") + boxes(lines, "box shown until the extraction ends")
    assert sorted(shown) == sorted(result.boxes) and len(shown) > 5, (shown, result.boxes)
    debug_boxes = [b for b in result.boxes if b[1] != NOTICE]
    assert boxes(lines, "box shown") == debug_boxes, (lines, result.boxes)
    assert "debug mode on; window station visible" in lines, lines
    # Where nobody can see them: the same debug boxes, each marked as not shown, and no notice.
    clear_temp(harness)
    result, _, hidden = run_logged(harness, "", station="hidden", debug=True, timeout=30)
    assert not result.timed_out and result.exit == 1 and result.boxes == [], result.events
    assert "debug mode on; window station not visible: no box is shown" in hidden, hidden
    assert boxes(hidden, "box not shown (window station not visible)") == debug_boxes, hidden
    assert not any(line.startswith("box shown") for line in hidden), hidden
    assert hidden[-1] == "result=1 source=launcher: the installer ran", hidden[-1]


def test_two_launches_at_once_two_logs(harness):
    clear_temp(harness)
    harness.package(tag_files=["wxp.tag"])
    before = logs(harness)
    results = harness.run_together([dict(args="-s"), dict(args="-s")])
    assert [r.exit for r in results] == [1, 1], [r.events for r in results]
    new = sorted(logs(harness) - before)
    assert len(new) == 2 and NAME.match(new[0])[3] != NAME.match(new[1])[3], new
    works = set()
    for name in new:
        lines = read_log(harness, name)
        assert lines[0] == f"Tolvar Quorvalent setup launcher {VERSION}", lines[0]
        assert lines[-1] == "result=1 source=launcher: the installer ran", lines
        works |= {line for line in lines if line.startswith("temporary work folder created")}
    assert len(works) == 2, f"each launch has its own work folder: {works}"
    assert temp_leftovers(harness) == [], temp_leftovers(harness)


def test_temporary_path_that_is_a_file_no_log_same_run(harness):
    harness.package(tag_files=["wxp.tag"], script=SCRIPT)
    harness.wipe("C:\\bench\\tempfile")
    harness.write("C:\\bench\\tempfile", "a file, not a folder\r\n")
    temp = "C:\\bench\\tempfile\\"
    before = logs(harness)
    result = harness.run("-s -dD:\\Out", setenv={"TMP": temp, "TEMP": temp})
    assert [c["name"] for c in result.children] == ["unzip.exe", "SETUP.EXE"], result.children
    # Started as before the log: STARTF_USESHOWWINDOW alone, no handles of the launcher's.
    assert result.children[0]["flags"] == "0x1", result.children[0]
    assert result.ends == ['SCRIPT "D:\\Out"'] and result.exit == 1, result.events
    assert read_file(harness.unix("C:\\bench\\tempfile")) == b"a file, not a folder\r\n"
    assert logs(harness) == before, "no log elsewhere"
    assert not [n for n in os.listdir(harness.unix("C:\\bench")) if NAME.match(n)]


def test_planted_names_are_never_written_through(harness):
    harness.package(tag_files=["wxp.tag"])
    harness.write("C:\\bench\\victim.txt", "the victim\r\n")
    victim = harness.unix("C:\\bench\\victim.txt")
    resume = "C:\\bench\\resume"
    harness.wipe(resume, "C:\\bench\\children.log")
    os.makedirs(harness.unix("E:\\launch"), exist_ok=True)
    job = harness._start_job("planted", cmd="E:\\pkg\\setup.exe -s -dD:\\Out", cwd="E:\\launch",
                             version="winxp", leave=(NOTICE,),
                             extra=dict(harness.unzip_env, BENCH_LOG="C:\\bench\\children.log"),
                             suspend=resume)
    pid = wait_until(lambda: next((e[4:] for e in harness._events(job) if e.startswith("PID ")),
                                  None), 90, "the launcher's process id")
    # Its plain name and the next, for every second it may start in: a file, and a link to a
    # file outside the temporary path.
    planted = []
    now = time.time()
    for second in range(-2, 10):
        stamp = time.strftime("%Y%m%d-%H%M%S", time.localtime(now + second))
        plain = harness.unix(f"{harness.temp}QUORVALE-{stamp}-{pid}.log")
        with open(plain, "wb") as f:
            f.write(b"planted\r\n")
        link = harness.unix(f"{harness.temp}QUORVALE-{stamp}-{pid}-1.log")
        os.symlink(victim, link)
        planted += [plain, link]
    before = logs(harness)
    harness.write(resume, "go\r\n")
    result = harness._collect(job)
    try:
        assert result.exit == 1, result.events
        new = sorted(logs(harness) - before)
        assert len(new) == 1 and new[0].endswith(f"-{pid}-2.log"), new
        lines = read_log(harness, new[0])
        assert lines[-1] == "result=1 source=launcher: the installer ran", lines
        assert read_file(victim) == b"the victim\r\n", "written through the link"
        for path in planted[::2]:
            assert read_file(path) == b"planted\r\n", f"{path} was written"
    finally:
        for path in planted:
            os.remove(path)


def test_the_tools_output_is_bounded_and_the_tool_never_waits(harness):
    harness.package(tag_files=["wxp.tag"])
    total = 1000000
    result, name, lines = run_logged(harness, "-s -dD:\\Out",
                                     env={"BENCH_UNZIP_PRINT": str(total)})
    assert f"PRINTED UNZIP|{total}" in result.ends, result.ends
    assert result.exit == 1, result.events
    said = [line[len("extraction tool: "):] for line in lines
            if line.startswith("extraction tool: PRINT ")]
    # Lines of 100 bytes: 327 whole ones fit the 32 KiB kept, and the start of the next.
    assert said[:327] == [f"PRINT {n:06d} " + "." * 85 for n in range(327)], said[:3]
    assert said[327:] == ["PRINT 000327 " + "." * 55], said[327:]
    in_order(lines, ["extraction tool: output cut here, after 32768 bytes; the rest is read and "
                     "dropped", f"extraction tool: output ended after {total} bytes in all",
                     re.compile(r"it ended after \d+ ms with exit code 0")])
    size = os.path.getsize(harness.unix(harness.temp + name))
    assert size < 32768 + 327 * 48 + 8192, f"the log is {size} bytes"
