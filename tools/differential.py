#!/usr/bin/env python3
"""Differential check of two builds of zelmor: the same boards, the same arguments, the same
environment and the same input given to both, and everything they leave compared byte for byte.

Usage: tools/differential.py OLD_BUILD NEW_BUILD [CASES] [--only REGEX] [--out FOLDER] [--jobs N]

OLD_BUILD and NEW_BUILD are build folders that hold zelmor, zelmor-preview, zelmor-demo-board
and Txt2Msg (the board and the stand-in Txt2Msg always come from NEW_BUILD, so that both sides
see the same bytes). CASES is the number of random boards added to the fixed cases (default
200). Each case is run twice per build, by zelmor and by zelmor-preview, on a fresh copy of
one board kept at the same host path, under a clock fixed by an LD_PRELOAD shim (the dated
bulletin and error log lines then match). Compared: every file below drive C (contents, file
type and permission bits), standard output (the final screen's text), the exit code. Listed
apart, as differences that are expected: standard error (new lines were added), the journals a
pass keeps in the home's JOURNAL folder, lines the preview's report adds while keeping every old
line in order, and the usage screen's text that zelmor prints headless before its final screen.
The boards of a case that differs are kept under FOLDER (default /tmp/zelmor-differential) as
zelmor-old/, zelmor-new/, preview-old/ and preview-new/.
The exit code is 1 when any case differs on files, standard output or the exit code.
"""
import argparse
import concurrent.futures
import difflib
import os
import random
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile

RECORD = 400
NAME_WIDTH = 25
LEVEL_AT, UPLOADS_AT, DOWNLOADS_AT = 107, 111, 113
SOUND, NOTICES, RESET = 0x40, 0x08, 0x04  # flags 2, 5 and 6 in byte 283 of Quorvan.opt
FIXED_TIME = 1798160400  # 2026-12-25 01:00:00 UTC

SHIM_SOURCE = r"""
#include <stdlib.h>
#include <time.h>
time_t time(time_t *t) {
  const char *v = getenv("DIFF_FIXED_TIME");
  time_t r = v ? (time_t)atoll(v) : 0;
  if (t) *t = r;
  return r;
}
"""


# Holds a write lock on a byte range of a file (length 0: the whole file) for some seconds.
HOLDER = r"""
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR)
kind = fcntl.LOCK_SH if sys.argv[5] == "read" else fcntl.LOCK_EX
fcntl.lockf(fd, kind | fcntl.LOCK_NB, int(sys.argv[3]), int(sys.argv[2]))
print("locked", flush=True)
time.sleep(float(sys.argv[4]))
"""


# ---------------------------------------------------------------- board files

def user_record(name, level, uploads, downloads, seed=0):
    """A 400-byte user record; the bytes the program does not read follow a pattern."""
    rng = random.Random(seed * 7919 + 13)
    body = bytearray(rng.randrange(256) for _ in range(RECORD))
    if isinstance(name, str):
        name = name.encode("latin-1")
    body[0:NAME_WIDTH] = name[:NAME_WIDTH].ljust(NAME_WIDTH, b" ")
    body[LEVEL_AT] = level & 0xFF
    body[UPLOADS_AT:UPLOADS_AT + 2] = struct.pack("<h", to_int16(uploads))
    body[DOWNLOADS_AT:DOWNLOADS_AT + 2] = struct.pack("<h", to_int16(downloads))
    return bytes(body)


def to_int16(value):
    value &= 0xFFFF
    return value - 0x10000 if value >= 0x8000 else value


class Board:
    """Drive C of one board (a host folder) and helpers that change its files."""

    def __init__(self, c):
        self.c = c

    def path(self, rel):
        if any(ord(ch) > 0x7F for ch in rel):  # a CP437 name, byte for byte
            return os.path.join(os.fsencode(self.c), rel.encode("latin-1"))
        return os.path.join(self.c, rel)

    def read(self, rel):
        with open(self.path(rel), "rb") as f:
            return f.read()

    def write(self, rel, data):
        p = self.path(rel)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("latin-1"))

    def remove(self, rel):
        p = self.path(rel)
        if os.path.isdir(p) and not os.path.islink(p):
            shutil.rmtree(p)
        elif os.path.lexists(p):
            os.remove(p)

    def options(self, flags=None, flags2=None, tone=None, max_lines=None, notice_file=None,
                bulletin_dir=None, signature=None):
        opt = bytearray(self.read("QUORVAN/Quorvan.opt"))
        if flags is not None:
            opt[283] = flags
        if flags2 is not None:
            opt[284] = flags2
        if tone is not None:
            opt[25:27] = struct.pack("<h", to_int16(tone))
        if max_lines is not None:
            opt[27:29] = struct.pack("<h", to_int16(max_lines))
        if notice_file is not None:
            opt[47:59] = notice_file.encode("latin-1")[:12].ljust(12, b" ")
        if bulletin_dir is not None:
            opt[133:183] = bulletin_dir.encode("latin-1")[:50].ljust(50, b" ")
        if signature is not None:
            opt[0:5] = signature
        self.write("QUORVAN/Quorvan.opt", bytes(opt))

    def flags(self, sound=True, notices=True, reset=True):
        self.options(flags=(SOUND if sound else 0) | (NOTICES if notices else 0) |
                     (RESET if reset else 0))

    def pcboard_dir(self, text):
        cfg = bytearray(self.read("QUORVAN/Quorvan.cfg"))
        cfg[4:54] = text.encode("latin-1")[:50].ljust(50, b" ")
        self.write("QUORVAN/Quorvan.cfg", bytes(cfg))

    def pcboard_line(self, number, text):
        lines = self.read("PCB/PCBOARD.DAT").split(b"\r\n")
        lines[number - 1] = text.encode("latin-1")
        self.write("PCB/PCBOARD.DAT", b"\r\n".join(lines))

    def users(self, records):
        self.write("PCB/MAIN/USERS", b"".join(records))

    def rules(self, data):
        self.write("QUORVAN/RULES.TXT", data)


def random_users(rng, count, levels=(10, 20, 30, 40, 110)):
    out = []
    for i in range(count):
        level = rng.choice(levels)
        pick = rng.random()
        if pick < 0.05:
            downloads = rng.choice([0, 1, -1, 32767, -32768, 49, 50, 51, 99, 100, 250])
        else:
            downloads = int(rng.expovariate(1 / 80.0))
        name = rng.choice(NAMES) + (" %c" % (65 + i % 26) if rng.random() < 0.3 else "")
        out.append(user_record(name, level, rng.randrange(0, 300), downloads, seed=i))
    return out


NAMES = ["ALAN ABERNATHY", "BARBARA BLACKWOOD", "CARL CARRADINE", "DIANE DUNMORE", "EDGAR ELLSWORTH",
         "FRAN FAIRCHILD", "GORDON GRISWOLD", "HELEN HALVERSON", "IRVING IRONSIDE", "JUDITH JAMISON",
         "KEITH KETTERING", "LORNA LANGSTON", "MARVIN MERRIWEATHER", "NADINE NORDQUIST"]


# ---------------------------------------------------------------- the cases

CASES = []


def case(name, args, setup=None, stdin=b"", env=None, cwd="", users=320, seed=1994,
         txt2msg=True, preview=True, hold=None, account=False, after=None, timeout=120):
    """One run: a demo board (users, seed) changed by setup(board), then `zelmor args`."""
    tag = setup if isinstance(setup, str) else None
    if tag:
        setup = None
    CASES.append(dict(name=name, args=args, setup=setup, stdin=stdin, env=env or {}, cwd=cwd,
                      users=users, seed=seed, txt2msg=txt2msg, preview=preview,
                      hold=hold, account=account, setup_tag=tag, after=after,
                      timeout=timeout))


def fixed_cases():
    # Ordinary rule sets on the demo board, with each option on or off.
    for n, opts in enumerate([(True, True, True), (False, False, False), (True, False, True),
                              (False, True, False)]):
        def setup(b, o=opts):
            b.flags(*o)
        case("demo-rules-flags%d" % n, ["@RULES.TXT"], setup)
    case("demo-no-txt2msg", ["@RULES.TXT"], txt2msg=False)
    case("demo-no-txt2msg-notices-off", ["@RULES.TXT"], lambda b: b.flags(notices=False),
         txt2msg=False)
    case("demo-seed7-2000", ["@RULES.TXT"], users=2000, seed=7)
    case("demo-lowercase-rulefile", ["@rules.txt"])
    case("demo-NS", ["@RULES.TXT"], env={"QUORVAN": "C:\\QUORVAN;NS"})
    case("demo-quorvan-lower", ["@RULES.TXT"], env={"QUORVAN": "c:\\quorvan"})
    case("demo-quorvan-slash", ["@RULES.TXT"], env={"QUORVAN": "C:\\QUORVAN\\"})
    case("demo-no-quorvan", ["@RULES.TXT"], env={"QUORVAN": None})
    case("demo-quorvan-missing-dir", ["@RULES.TXT"], env={"QUORVAN": "C:\\NOWHERE"})
    case("demo-quorvan-unmapped-drive", ["@RULES.TXT"], env={"QUORVAN": "D:\\QUORVAN"})
    case("demo-cwd-pcb", ["@RULES.TXT"], cwd="PCB")
    case("demo-cwd-quorvan-notices", ["@RULES.TXT"], cwd="QUORVAN")

    # One rule on the command line, in every form the command line takes.
    for n, arg in enumerate(["20:10:50", "/20:10:50", "\\20:10:50", "20 : 10 : 50 ", "20::10:50",
                             "20:10:50:99", "-5:10:20", "&H14:10:50", "&O24:10:50", "1 0:20:30",
                             "20.5:10:50", "21.5:10:50", "20:10:50.5", "20:10:49.99",
                             "20:10:-1", "20:10:32767", "20:10:32768", "20:10:1e9",
                             "20:10:&HFFFF", "40:30:250", "30:20:100", "110:10:1", "2e1:1e1:5e1",
                             "20:0.4:50", "20:10:0.0001", ":20:10:50:", "20:10:+50"]):
        case("cmd-%02d" % n, [arg])
    case("cmd-split-args", ["20", ":", "10", ":", "50"])
    case("cmd-split-args2", ["20:10", ":50"])
    for n, arg in enumerate(["20:10:0", "20:10:32767", "20:10:-32768"]):
        case("limit-%d" % n, [arg])
    # Levels 0 and 255, and new levels beyond a byte.
    def level_users(b):
        b.users([user_record("ZERO LEVEL", 0, 1, 5, 1), user_record("TOP LEVEL", 255, 1, 5, 2),
                 user_record("MID LEVEL", 20, 1, 60, 3), user_record("MID TWO", 20, 0, 0, 4),
                 user_record("NEG COUNT", 20, -5, -1, 5), user_record("MAX COUNT", 20, 32767,
                                                                       32767, 6)])
    for n, arg in enumerate(["255:10:5", "20:255:50", "20:256:50", "20:-1:50", "20:65536:50",
                             "20:1e10:50", "255:0:0", "20:10:-1", "20:10:0", "20:300:0",
                             "20:-32769:0", "256:10:1", "-1:10:0"]):
        case("levels-%02d" % n, [arg], level_users)
    case("levels-rulefile-zero", ["@LV.TXT"],
         lambda b: (level_users(b), b.write("QUORVAN/LV.TXT", "0:10:5\r\n255:20:5\r\n")))
    case("levels-rulefile-256", ["@LV.TXT"],
         lambda b: (level_users(b), b.write("QUORVAN/LV.TXT", "20:10:0\r\n10:256:0\r\n")))

    # The usage screen: no argument, bad arguments; the countdown left to run out or cut short.
    for n, args in enumerate([[], [""], ["   "], ["abc:10:20"], ["5:10"], ["//5:10:20"],
                              ["5:0:20"], ["0.0:1:1"], ["@"], [":::"], ["-0:1:1"]]):
        case("usage-%02d" % n, args, stdin=b"x")
    case("usage-wait", [], stdin=None)
    case("usage-sound-off", [], lambda b: b.flags(sound=False), stdin=b"x")
    case("usage-no-catalog", [], lambda b: b.remove("QUORVAN/Quorvan.dat"), stdin=b"x")

    # Chained rules: a user moved twice in one pass, with and without count reset.
    chain = "20:10:50\r\n10:5:0\r\n5:2:0\r\n"
    case("chain-reset", ["@CH.TXT"], lambda b: b.write("QUORVAN/CH.TXT", chain))
    case("chain-no-reset", ["@CH.TXT"],
         lambda b: (b.write("QUORVAN/CH.TXT", chain), b.flags(reset=False)))
    case("chain-back-and-forth", ["@CH.TXT"],
         lambda b: b.write("QUORVAN/CH.TXT", "20:30:0\r\n30:20:0\r\n20:30:0\r\n"))
    case("chain-same-rule-twice", ["@CH.TXT"],
         lambda b: b.write("QUORVAN/CH.TXT", "20:10:50\r\n20:10:50\r\n"))

    # Rule files of every shape.
    rule_files = {
        "comments": b"; the board's limits\r\n20:10:50\r\n# more\r\n30:20:100\r\n",
        "bom": b"\xef\xbb\xbf20:10:50\r\n30:20:100\r\n",
        "blank-lines": b"\r\n\r\n20:10:50\r\n   \r\n\t\r\n30:20:100\r\n\r\n",
        "junk-numbers": b"20x:10y:50z\r\n 30 : 20 : 1 00 \r\n40abc:30:2.5e2xyz\r\n",
        "last-no-colon": b"20:10:50\r\nEND\r\n",
        "first-no-colon": b"20\r\n30:20:100\r\n",
        "empty": b"",
        "blank-only": b"  \r\n\t\r\n\r\n",
        "lf-only": b"20:10:50\n30:20:100\n",
        "cr-only": b"20:10:50\r30:20:100\r",
        "ctrl-z": b"20:10:50\r\n30:20:100\r\n\x1a",
        "ctrl-z-middle": b"20:10:50\r\n\x1a30:20:100\r\n",
        "no-final-newline": b"20:10:50\r\n30:20:100",
        "nul-padding": b"\x0020:10:50\x00\r\n30:20:100\r\n",
        "short-lines": b"20:10:\r\n30\r\n40:30:250\r\n",
        "many-colons": b"::20:::10::50::\r\n",
        "long-line": b"20:10:" + b"5" * 1 + b"0" + b" " * 70000 + b"\r\n",
        "hex-octal": b"&H14:&O12:&H32\r\n&h1E:&o24:&144\r\n",
        "halves": b"20.5:10:50\r\n21.5:10:50\r\n29.5:10.5:100\r\n",
        "high-bytes": b"20:10:50\xff\xfe\r\n\x8030:20:100\r\n",
        "tabs": b"\t20\t:\t10\t:\t50\t\r\n",
        "many-rules": b"".join(b"%d:%d:%d\r\n" % (20 + i % 3 * 10, 10 + i % 3 * 10, 50 + i)
                               for i in range(500)),
    }
    for key, data in rule_files.items():
        case("rulefile-" + key, ["@R.TXT"], lambda b, d=data: b.write("QUORVAN/R.TXT", d))
    case("rulefile-missing", ["@NONE.TXT"])
    case("rulefile-drive", ["@D:\\X\\RULES.TXT"])
    case("rulefile-subdir", ["@SUB\\R.TXT"],
         lambda b: b.write("QUORVAN/SUB/R.TXT", b"20:10:50\r\n"))
    case("rulefile-dotdot", ["@..\\R.TXT"], lambda b: b.write("R.TXT", b"20:10:50\r\n"))
    case("rulefile-slash", ["@SUB/R.TXT"], lambda b: b.write("QUORVAN/SUB/R.TXT", b"20:10:50\r\n"))
    case("rulefile-is-folder", ["@SUB"], lambda b: os.makedirs(b.path("QUORVAN/SUB")))
    case("rulefile-unreadable", ["@R.TXT"],
         lambda b: (b.write("QUORVAN/R.TXT", b"20:10:50\r\n"), os.chmod(b.path("QUORVAN/R.TXT"), 0)))

    # USERS of unusual sizes.
    case("users-empty", ["@RULES.TXT"], lambda b: b.users([]))
    case("users-one", ["20:10:50"], lambda b: b.users([user_record("ONLY ONE", 20, 0, 50)]))
    case("users-fragment", ["@RULES.TXT"],
         lambda b: b.write("PCB/MAIN/USERS", b.read("PCB/MAIN/USERS") + b"\x41" * 150))
    case("users-fragment-only", ["@RULES.TXT"], lambda b: b.write("PCB/MAIN/USERS", b"A" * 399))
    case("users-fragment-selected", ["20:10:0"],
         lambda b: b.write("PCB/MAIN/USERS", user_record("A", 20, 0, 90) +
                           user_record("B", 20, 0, 90)[:200]))
    case("users-huge", ["@RULES.TXT"], users=150000, seed=3)
    case("users-huge-notices-off", ["@RULES.TXT"], lambda b: b.flags(notices=False),
         users=60000, seed=4)
    case("users-is-folder", ["@RULES.TXT"],
         lambda b: (b.remove("PCB/MAIN/USERS"), os.makedirs(b.path("PCB/MAIN/USERS"))))
    case("users-read-only", ["@RULES.TXT"], lambda b: os.chmod(b.path("PCB/MAIN/USERS"), 0o444))
    case("users-read-only-no-change", ["99:10:1"],
         lambda b: os.chmod(b.path("PCB/MAIN/USERS"), 0o444))

    # Missing or damaged package and board files.
    case("missing-pcboard-dat", ["@RULES.TXT"], lambda b: b.remove("PCB/PCBOARD.DAT"))
    case("missing-users", ["@RULES.TXT"], lambda b: b.remove("PCB/MAIN/USERS"))
    case("missing-options", ["@RULES.TXT"], lambda b: b.remove("QUORVAN/Quorvan.opt"))
    case("missing-options-usage", [], lambda b: b.remove("QUORVAN/Quorvan.opt"), stdin=b"x")
    case("missing-cfg", ["@RULES.TXT"], lambda b: b.remove("QUORVAN/Quorvan.cfg"))
    case("missing-catalog", ["@RULES.TXT"], lambda b: b.remove("QUORVAN/Quorvan.dat"))
    case("missing-notice-text", ["@RULES.TXT"], lambda b: b.remove("QUORVAN/NOTICE.TXT"))
    case("missing-bulletin-dir", ["@RULES.TXT"], lambda b: b.remove("PCB/GEN"))
    case("missing-pcb-dir", ["@RULES.TXT"], lambda b: b.pcboard_dir("C:\\NOPCB"))
    case("options-short", ["@RULES.TXT"],
         lambda b: b.write("QUORVAN/Quorvan.opt", b.read("QUORVAN/Quorvan.opt")[:284]))
    case("options-long", ["@RULES.TXT"],
         lambda b: b.write("QUORVAN/Quorvan.opt", b.read("QUORVAN/Quorvan.opt") + b"x"))
    case("options-bad-signature", ["@RULES.TXT"], lambda b: b.options(signature=b"v2.0 "))
    case("options-empty", ["@RULES.TXT"], lambda b: b.write("QUORVAN/Quorvan.opt", b""))
    case("cfg-short", ["@RULES.TXT"],
         lambda b: b.write("QUORVAN/Quorvan.cfg", b.read("QUORVAN/Quorvan.cfg")[:86]))
    case("cfg-empty", ["@RULES.TXT"], lambda b: b.write("QUORVAN/Quorvan.cfg", b""))
    case("cfg-two-records", ["@RULES.TXT"],
         lambda b: b.write("QUORVAN/Quorvan.cfg", b.read("QUORVAN/Quorvan.cfg") * 2))
    case("cfg-blank-dir", ["@RULES.TXT"], lambda b: b.pcboard_dir(""))
    case("cfg-two-char-dir", ["@RULES.TXT"], lambda b: b.pcboard_dir("C:"))
    case("cfg-dir-slash", ["@RULES.TXT"], lambda b: b.pcboard_dir("C:\\PCB\\"))
    case("cfg-dir-lower", ["@RULES.TXT"], lambda b: b.pcboard_dir("c:\\pcb"))
    case("cfg-dir-relative", ["@RULES.TXT"], lambda b: b.pcboard_dir("PCB"))
    case("catalog-short", ["@RULES.TXT"],
         lambda b: b.write("QUORVAN/Quorvan.dat", b.read("QUORVAN/Quorvan.dat")[:5000]))
    case("catalog-empty", ["@RULES.TXT"], lambda b: b.write("QUORVAN/Quorvan.dat", b""))
    case("pcboard-dat-short", ["@RULES.TXT"],
         lambda b: b.write("PCB/PCBOARD.DAT", b"\r\n".join(b.read("PCB/PCBOARD.DAT")
                                                           .split(b"\r\n")[:60])))
    case("pcboard-dat-99-lines", ["@RULES.TXT"],
         lambda b: b.write("PCB/PCBOARD.DAT", b"".join(l + b"\r\n" for l in
                                                       b.read("PCB/PCBOARD.DAT")
                                                       .split(b"\r\n")[:99])))
    case("pcboard-dat-100-lines", ["@RULES.TXT"],
         lambda b: b.write("PCB/PCBOARD.DAT", b"".join(l + b"\r\n" for l in
                                                       b.read("PCB/PCBOARD.DAT")
                                                       .split(b"\r\n")[:100])))
    case("pcboard-dat-lf", ["@RULES.TXT"],
         lambda b: b.write("PCB/PCBOARD.DAT", b.read("PCB/PCBOARD.DAT").replace(b"\r\n", b"\n")))
    for n, line in enumerate(["C:\\PCB\\MAIN\\users", "c:\\pcb\\main\\USERS", "PCB\\MAIN\\USERS",
                              "\\PCB\\MAIN\\USERS", "C:PCB\\MAIN\\USERS",
                              "  C:\\PCB\\MAIN\\USERS  ", "C:\\PCB\\MAIN\\USERS\t",
                              "C:\\PCB\\\\MAIN\\USERS", "C:\\PCB\\.\\MAIN\\USERS",
                              "C:\\PCB\\GEN\\..\\MAIN\\USERS", "C:\\PCB\\MAIN\\", "",
                              "D:\\PCB\\MAIN\\USERS", "C:\\PCB\\MAIN\\USERS.BEFORE",
                              "C:/PCB/MAIN/USERS", "/PCB/MAIN/USERS", "C:\\PCB\\MAIN\\NOUSERS",
                              "C:\\" + "X" * 100 + "\\USERS", "C:\\PCB\\MAIN\\USERS\x01",
                              "C:\\..\\..\\etc\\passwd"]):
        case("users-path-%02d" % n, ["@RULES.TXT"], lambda b, l=line: b.pcboard_line(29, l))

    # The bulletin: its folder, its line limit, an existing one, a read-only one.
    for n, folder in enumerate(["", "C:\\PCB\\GEN", "C:\\PCB\\\\GEN\\", "c:\\pcb\\gen\\",
                                "PCB\\GEN\\", "\\PCB\\GEN\\", "C:\\PCB\\GEN\\\\", "C:",
                                "C:\\", "C:\\PCB\\NOGEN\\", "C:\\PCB\\" + "G" * 41 + "\\",
                                "C:\\PCB\\GEN\\..\\GEN\\", "D:\\GEN\\", "C:/PCB/GEN/"]):
        def setup(b, f=folder):
            b.options(bulletin_dir=f)
            os.makedirs(b.path("PCB/" + "G" * 41), exist_ok=True)
        case("bulletin-dir-%02d" % n, ["@RULES.TXT"], setup)
    for n, limit in enumerate([0, 1, 9, 10, 100, 32767, -1, -32768]):
        case("bulletin-limit-%d" % n, ["@RULES.TXT"], lambda b, v=limit: b.options(max_lines=v))

    def old_bulletin(lines, limit, ending=b"\r\n"):
        def setup(b):
            b.options(max_lines=limit)
            b.write("PCB/GEN/Zelmor.BLT", b"".join(b"old line %d" % i + ending
                                                   for i in range(lines)))
        return setup
    for n, (lines, limit) in enumerate([(10, 10), (11, 10), (399, 400), (401, 400), (1, 0),
                                        (0, 5), (5000, 400)]):
        case("bulletin-existing-%d" % n, ["@RULES.TXT"], old_bulletin(lines, limit))
    case("bulletin-existing-lf", ["@RULES.TXT"], old_bulletin(20, 10, b"\n"))
    case("bulletin-existing-no-eol", ["@RULES.TXT"],
         lambda b: b.write("PCB/GEN/Zelmor.BLT", b"half a line"))
    case("bulletin-existing-lower", ["@RULES.TXT"],
         lambda b: b.write("PCB/GEN/zelmor.blt", b"old\r\n"))
    case("bulletin-read-only", ["@RULES.TXT"],
         lambda b: (b.write("PCB/GEN/Zelmor.BLT", b"old\r\n"),
                    os.chmod(b.path("PCB/GEN/Zelmor.BLT"), 0o444)))
    case("bulletin-read-only-over-limit", ["@RULES.TXT"],
         lambda b: (old_bulletin(20, 10)(b), os.chmod(b.path("PCB/GEN/Zelmor.BLT"), 0o444)))
    case("bulletin-is-folder", ["@RULES.TXT"], lambda b: os.makedirs(b.path("PCB/GEN/Zelmor.BLT")))
    case("bulletin-no-change", ["99:10:1"])

    # Notices: Tmp.dat and the stand-in, names of every shape.
    odd_names = [b"CP437 \x80\x81\x82\xe1\xfe", b"CTRL \x01\x07\x1b X", b"CR\rLF\nTAB\t",
                 b"PIPE | NAME", b'QUOTE "NAME"', b"APOS 'NAME'", b"LT < GT >", b"PCT %PATH%",
                 b"DOLLAR $(ID) `ID`", b"SEMI ; AMP & BANG !", b"\x00NUL FIRST", b"NUL\x00MID",
                 b" " * 25, b"X" * 25, b"-tSOMEONE", b"@X0F COLOUR", b"BACK\\SLASH",
                 b"\xff" * 25, b"\x7f DEL", b"STAR * Q ?", b"LOWER case"]
    def odd_users(b, level=20):
        b.users([user_record(n, level, 0, 60, i) for i, n in enumerate(odd_names)] +
                [user_record(b"PLAIN USER", level, 0, 60, 99)])
    case("names-notices", ["20:10:50"], odd_users)
    case("names-notices-off", ["20:10:50"], lambda b: (odd_users(b), b.flags(notices=False)))
    case("names-no-txt2msg", ["20:10:50"], odd_users, txt2msg=False)
    case("names-not-selected", ["20:10:50"], lambda b: odd_users(b, 30))
    case("tmp-dat-existing", ["@RULES.TXT"], lambda b: b.write("Tmp.dat", b"STALE NAME\r\n"))
    case("tmp-dat-existing-no-change", ["99:10:1"], lambda b: b.write("Tmp.dat", b"STALE\r\n"))
    case("tmp-lck-existing", ["@RULES.TXT"], lambda b: b.write("Tmp.lck", b""))
    case("tmp-dat-read-only", ["@RULES.TXT"],
         lambda b: (b.write("Tmp.dat", b""), os.chmod(b.path("Tmp.dat"), 0o444)))
    case("tmp-dat-is-folder", ["@RULES.TXT"], lambda b: os.makedirs(b.path("Tmp.dat")))
    case("txt2msg-lower-case", ["@RULES.TXT"],
         lambda b: os.rename(b.path("Txt2Msg"), b.path("txt2msg")))
    case("txt2msg-not-executable", ["@RULES.TXT"], lambda b: os.chmod(b.path("Txt2Msg"), 0o644))
    case("txt2msg-fails", ["@RULES.TXT"],
         lambda b: (b.write("Txt2Msg", "#!/bin/sh\necho failing \"$@\"\nexit 3\n"),
                    os.chmod(b.path("Txt2Msg"), 0o755)))
    case("txt2msg-is-folder", ["@RULES.TXT"],
         lambda b: (b.remove("Txt2Msg"), os.makedirs(b.path("Txt2Msg"))))
    case("txt2msg-on-path", ["@RULES.TXT"],
         lambda b: (os.makedirs(b.path("BIN")), os.rename(b.path("Txt2Msg"), b.path("BIN/Txt2Msg"))),
         env={"PATH": "@C/BIN:/usr/bin:/bin"})
    for n, name in enumerate(["", "notice.txt", "SUB\\N.TXT", "..\\N.TXT", "N O.TXT", "A\"B.TXT"]):
        case("notice-file-%d" % n, ["20:10:50"], lambda b, v=name: b.options(notice_file=v))
    case("error-log-read-only", ["@RULES.TXT"],
         lambda b: (b.remove("QUORVAN/Quorvan.dat"), b.write("PCB/QUORVAN.ERR", b"old\r\n"),
                    os.chmod(b.path("PCB/QUORVAN.ERR"), 0o444)))
    case("error-log-existing", ["20:256:50"], lambda b: b.write("PCB/QUORVAN.ERR", b"old\r\n"))
    case("links-users-inside", ["@RULES.TXT"],
         lambda b: (os.rename(b.path("PCB/MAIN/USERS"), b.path("PCB/MAIN/REAL")),
                    os.symlink("REAL", b.path("PCB/MAIN/USERS"))))


def more_cases():
    # QUORVAN and QUORVAN_DRIVES in the forms a sysop writes them.
    for n, value in enumerate(["C:\\QUORVAN;NS", "NS;C:\\QUORVAN", "ns;c:\\quorvan",
                               " C:\\QUORVAN ; NS ", "C:\\QUORVAN NS", "NS", ";", "",
                               "\\QUORVAN", "C:QUORVAN", "C:\\QUORVAN\\\\",
                               "C:\\PCB\\..\\QUORVAN", "X;Y;C:\\QUORVAN", "C:\\QUORVAN;D:\\Q",
                               "@C/QUORVAN", "@C/quorvan", "NS;@C/QUORVAN/", "C:/QUORVAN"]):
        case("quorvan-%02d" % n, ["@RULES.TXT"], env={"QUORVAN": value})
    for n, (value, cwd) in enumerate([("C=@C/", ""), ("c=@C", ""), ("C=@C;D=@C/PCB", ""),
                                      ("D=@C/PCB;C=@C", "PCB"), ("C=@C/QUORVAN/..", ""),
                                      ("", ""), ("C=", ""), ("C=@C:D=/tmp", "")]):
        case("drives-%02d" % n, ["@RULES.TXT"], env={"QUORVAN_DRIVES": value}, cwd=cwd)
    case("drives-unset", ["@RULES.TXT"], env={"QUORVAN_DRIVES": None})
    case("drives-root-other-case", ["@RULES.TXT"], env={"QUORVAN_DRIVES": "C=@C/../C"})
    case("drives-root-other-case-cwd", ["@RULES.TXT"], env={"QUORVAN_DRIVES": "C=@C/../C"},
         cwd="PCB")
    # The home directory found along PATH beside Quorvan.exe.
    for n, (path, quorvan) in enumerate([("@C/QUORVAN:/usr/bin:/bin", None),
                                         ("@C/QUORVAN:/usr/bin:/bin", "NS"),
                                         ("/usr/bin:@C/quorvan/:/bin", None),
                                         ("/usr/bin:/bin:@C/QUORVAN", "C:\\QUORVAN"),
                                         ("\\QUORVAN;/usr/bin", None)]):
        env = {"PATH": path, "QUORVAN": quorvan}
        case("path-home-%d" % n, ["@RULES.TXT"], lambda b: b.write("QUORVAN/Quorvan.exe", b""),
             env=env)
    case("path-home-no-exe", ["@RULES.TXT"], env={"PATH": "@C/QUORVAN:/usr/bin:/bin",
                                                  "QUORVAN": None})

    # Names on disk in another case than the board files give them.
    def lower_board(b):
        for old, new in [("PCB/MAIN/USERS", "PCB/MAIN/users"), ("PCB/MAIN", "PCB/main"),
                         ("PCB/PCBOARD.DAT", "PCB/pcboard.dat"), ("PCB/GEN", "PCB/Gen"),
                         ("QUORVAN/Quorvan.opt", "QUORVAN/QUORVAN.OPT"),
                         ("QUORVAN/Quorvan.dat", "QUORVAN/quorvan.dat"),
                         ("QUORVAN/RULES.TXT", "QUORVAN/Rules.Txt"), ("QUORVAN", "quorvan"),
                         ("PCB", "pcb")]:
            os.rename(b.path(old), b.path(new))
    case("case-lower-board", ["@RULES.TXT"], lower_board)
    case("case-lower-board-existing-bulletin", ["@RULES.TXT"],
         lambda b: (b.write("PCB/GEN/ZELMOR.BLT", b"old\r\n"), lower_board(b)))
    case("case-two-users", ["@RULES.TXT"],
         lambda b: b.write("PCB/MAIN/users", user_record("OTHER FILE", 20, 0, 999)))
    case("case-two-folders", ["@RULES.TXT"],
         lambda b: b.write("pcb/main/USERS", user_record("OTHER FOLDER", 20, 0, 999)))
    case("case-two-bulletins", ["@RULES.TXT"],
         lambda b: (b.write("PCB/GEN/ZELMOR.BLT", b"one\r\n"),
                    b.write("PCB/GEN/zelmor.blt", b"two\r\n")))
    case("case-tmp-dat-upper", ["@RULES.TXT"], lambda b: b.write("TMP.DAT", b"OLD\r\n"))
    case("case-high-byte-rulefile", ["@R\x81.TXT"],
         lambda b: b.write("QUORVAN/r\x81.txt", b"20:10:50\r\n"))
    case("case-high-byte-rulefile-lower-arg", ["@r\xfc.txt"],
         lambda b: b.write("QUORVAN/R\xfc.TXT", b"20:10:50\r\n"))

    # Text fields of the options and of Quorvan.cfg padded or filled in other ways.
    def patch(rel, offset, data):
        def setup(b):
            blob = bytearray(b.read(rel))
            blob[offset:offset + len(data)] = data
            b.write(rel, bytes(blob))
        return setup
    for n, field in enumerate([b"C:\\PCB\\GEN\\".ljust(50, b"\0"), b"  C:\\PCB\\GEN\\".ljust(50),
                               b"\tC:\\PCB\\GEN\\\t".ljust(50, b"\t"),
                               b"C:\\PCB\\GEN\\\0JUNK".ljust(50), b"C:\\PCB\\GEN\\ X".ljust(50),
                               b"\0" * 50, b"\t" * 50, b"C:\\PCB\\G\xc9N\\".ljust(50),
                               b"c:\\pcb\\gen".ljust(50, b"\0"), b"X" * 50]):
        case("opt-bulletin-field-%d" % n, ["@RULES.TXT"], patch("QUORVAN/Quorvan.opt", 133, field))
    for n, field in enumerate([b"NOTICE.TXT".ljust(12, b"\0"), b"  NOTICE.TXT", b"\tNOTICE.TXT\t",
                               b"\0" * 12, b"NOTICE.TXT\0X", b"ABCDEFGHIJKL"]):
        case("opt-notice-field-%d" % n, ["20:10:50"], patch("QUORVAN/Quorvan.opt", 47, field))
    for n, field in enumerate([b"C:\\PCB".ljust(50, b"\0"), b"  C:\\PCB".ljust(50),
                               b"\tC:\\PCB\t".ljust(50), b"C:\\PCB\0JUNK".ljust(50),
                               b"C:\\PCB" + b"\0" * 43, b" " * 50, b"C:\\PCB\\MAIN\\..".ljust(50)]):
        case("cfg-dir-field-%d" % n, ["@RULES.TXT"], patch("QUORVAN/Quorvan.cfg", 4, field))
    for n, (tone, flags2) in enumerate([(0, 0), (-1, 0xFF), (32767, 0x80), (37, 0), (20000, 1)]):
        case("opt-tone-%d" % n, ["@RULES.TXT"],
             lambda b, t=tone, f=flags2: b.options(tone=t, flags2=f))
    for flags in (0x00, 0x80, 0xFF, 0x08, 0x04, 0x0C, 0x10, 0x20, 0x01, 0x02, 0xF3):
        case("opt-flags-%02x" % flags, ["@RULES.TXT"], lambda b, f=flags: b.options(flags=f))

    # The bulletin's lines counted against its limit, for every way a line can end.
    contents = {"crlf": b"L\r\n", "lf": b"L\n", "cr": b"L\r", "crcrlf": b"L\r\r\n",
                "lfcr": b"L\n\r", "empty-lines": b"\r\n", "ctrl-z": b"L\x1a\r\n",
                "nul": b"L\0\r\n", "long": b"L" * 300 + b"\r\n", "cp437": b"\xc9\xcd\xbb\r\n"}
    for key, line in contents.items():
        for lines, limit in [(9, 10), (10, 10), (11, 10), (10, 9)]:
            def setup(b, line=line, lines=lines, limit=limit, key=key):
                b.options(max_lines=limit)
                tail = b"TAIL" if key == "crlf" and lines == 10 and limit == 10 else b""
                b.write("PCB/GEN/Zelmor.BLT", line * lines + tail)
            case("bulletin-count-%s-%d-%d" % (key, lines, limit), ["20:10:50"], setup)
    case("bulletin-count-eof-mark", ["20:10:50"],
         lambda b: (b.options(max_lines=10), b.write("PCB/GEN/Zelmor.BLT", b"L\r\n" * 5 +
                                                      b"\x1a" + b"L\r\n" * 10)))

    # The notice list read back: names that end a line early or hold what a line cannot.
    for n, name in enumerate([b"A\x1aB", b"A\rB", b"A\nB", b"\r", b"\n", b"\x1a",
                              b"A\r\nB", b"TRAIL  \t"]):
        case("notice-name-%d" % n, ["20:10:50"],
             lambda b, v=name: b.users([user_record(v, 20, 0, 60, 1),
                                        user_record(b"NEXT ONE", 20, 0, 60, 2)]))

    # A record lock held by another node for a while, on a record the pass changes.
    for n, (rel, start, length, seconds) in enumerate([("PCB/MAIN/USERS", 0, 400, 2),
                                                       ("PCB/MAIN/USERS", 400, 400, 7),
                                                       ("PCB/MAIN/USERS", 0, 0, 2),
                                                       ("QUORVAN/Quorvan.opt", 0, 0, 2),
                                                       ("PCB/GEN/Zelmor.BLT", 0, 0, 2)]):
        def setup(b):
            b.users([user_record(b"HELD ONE", 20, 0, 60, 1), user_record(b"HELD TWO", 20, 0, 60, 2)])
            b.write("PCB/GEN/Zelmor.BLT", b"old\r\n")
        case("held-%d" % n, ["20:10:50"], setup, hold=(rel, start, length, seconds),
             preview=False)


def third_cases():
    # Numbers at the edges of the selection test.
    def edge_users(b):
        b.users([user_record(b"U%d" % d, 20, 0, d, i) for i, d in
                 enumerate([-32768, -2, -1, 0, 1, 49, 50, 51, 32766, 32767])])
    for n, arg in enumerate(["20:10:16777217", "20:10:-0.5", "20:10:1e-40", "20:10:&H8000",
                             "20:10:3.4e38", "20:10:1e39", "20:10:-1e39", "20.49999:10:50",
                             "1e5:10:50", "20:1e5:50", "32767:10:1", "-32768:10:1",
                             "32768:10:1", "20:-32768:0", "20:10:-32769", "20:10:50D0",
                             "20:10:5E1", "20:10:.5E2", "20:10:1.", "20:10:&", "20:10:&H",
                             "20:10:&O", "20:10:&Q77", "20:10:-&H10", "20:10:--5", "20:10:+-5",
                             "20:10:1 e 2", "20:10:1e+", "20:10:$50"]):
        case("edge-%02d" % n, [arg], edge_users)

    # Text lines beyond the longest the program reads.
    big = b"2" * (17 << 20)
    case("long-rule-line", ["@R.TXT"], lambda b: b.write("QUORVAN/R.TXT", b"20:10:" + big + b"\r\n"))
    case("long-pcboard-line", ["@RULES.TXT"], lambda b: b.pcboard_line(5, "0" * (17 << 20)))
    case("long-bulletin-line", ["@RULES.TXT"],
         lambda b: b.write("PCB/GEN/Zelmor.BLT", b"x" * (17 << 20) + b"\r\n"))

    # Links in the drive folders, inside and outside.
    def link(target, name):
        def setup(b):
            os.rename(b.path(name), b.path(target))
            os.symlink(os.path.relpath(b.path(target), os.path.dirname(b.path(name))), b.path(name))
        return setup
    case("link-main-folder", ["@RULES.TXT"], link("DATA", "PCB/MAIN"))
    case("link-quorvan-folder", ["@RULES.TXT"], link("PKG", "QUORVAN"))
    case("link-bulletin", ["@RULES.TXT"],
         lambda b: (b.write("PCB/GEN/REAL.BLT", b"old\r\n"),
                    os.symlink("REAL.BLT", b.path("PCB/GEN/Zelmor.BLT"))))
    case("link-dangling-bulletin", ["@RULES.TXT"],
         lambda b: os.symlink("NONE.BLT", b.path("PCB/GEN/Zelmor.BLT")))
    case("link-users-absolute-inside", ["@RULES.TXT"],
         after=lambda b: (os.rename(b.path("PCB/MAIN/USERS"), b.path("PCB/MAIN/REAL")),
                          os.symlink(b.path("PCB/MAIN/REAL"), b.path("PCB/MAIN/USERS"))))
    case("link-users-absolute-outside", ["@RULES.TXT"],
         lambda b: (os.rename(b.path("PCB/MAIN/USERS"), b.path("PCB/MAIN/REAL")),
                    os.symlink(b.path("PCB/MAIN/REAL"), b.path("PCB/MAIN/USERS"))))
    case("link-main-absolute-inside", ["@RULES.TXT"],
         after=lambda b: (os.rename(b.path("PCB/MAIN"), b.path("DATA")),
                          os.symlink(b.path("DATA"), b.path("PCB/MAIN"))))
    case("link-drive-root-is-link", ["@RULES.TXT"], env={"QUORVAN_DRIVES": "C=@C/../cl"},
         after=lambda b: os.path.lexists(os.path.join(os.path.dirname(b.c), "cl")) or
         os.symlink("c", os.path.join(os.path.dirname(b.c), "cl")))

    # Another node's sharing mode and a second pass in the same folder.
    for n, (rel, start, length, seconds, kind) in enumerate([
            ("PCB/MAIN/USERS", 1 << 32, 1, 2, "write"), ("PCB/MAIN/USERS", 1 << 32, 1, 2, "read"),
            ("QUORVAN/Quorvan.opt", 1 << 32, 1, 2, "read"),
            ("PCB/GEN/Zelmor.BLT", 1 << 32, 1, 2, "read"), ("Tmp.lck", 0, 0, 2, "write"),
            ("Tmp.lck", 1 << 32, 1, 2, "write"), ("PCB/MAIN/USERS", 400, 400, 2, "read")]):
        def setup(b):
            b.users([user_record(b"HELD ONE", 20, 0, 60, 1), user_record(b"HELD TWO", 20, 0, 60, 2)])
            b.write("PCB/GEN/Zelmor.BLT", b"old\r\n")
            b.write("Tmp.lck", b"")
        case("sharing-%d" % n, ["20:10:50"], setup, hold=(rel, start, length, seconds, kind),
             preview=False)

    # Held for longer than the 40 retries: the pass gives up (about 200 seconds each).
    for n, (rel, start, length, kind) in enumerate([("PCB/MAIN/USERS", 0, 400, "write"),
                                                    ("PCB/GEN/Zelmor.BLT", 1 << 32, 1, "read")]):
        def setup(b):
            b.users([user_record(b"HELD ONE", 20, 0, 60, 1), user_record(b"HELD TWO", 20, 0, 60, 2)])
            b.write("PCB/GEN/Zelmor.BLT", b"old\r\n")
        case("give-up-%d" % n, ["20:10:50"], setup, hold=(rel, start, length, 600, kind),
             preview=False, timeout=400)

    # An ordinary account: what its permissions refuse.
    def mode(rel, bits):
        return lambda b: os.chmod(b.path(rel), bits)
    for n, (name, setup) in enumerate([
            ("plain", None), ("users-root-owned", "users-root"),
            ("bulletin-folder-closed", mode("PCB/GEN", 0o555)),
            ("cwd-closed", mode(".", 0o555)), ("rulefile-unreadable", mode("QUORVAN/RULES.TXT", 0)),
            ("options-unreadable", mode("QUORVAN/Quorvan.opt", 0o200)),
            ("catalog-read-only", mode("QUORVAN/Quorvan.dat", 0o444)),
            ("options-read-only", mode("QUORVAN/Quorvan.opt", 0o444)),
            ("pcboard-dat-unreadable", mode("PCB/PCBOARD.DAT", 0)),
            ("main-folder-closed", mode("PCB/MAIN", 0)),
            ("quorvan-folder-no-list", mode("QUORVAN", 0o311)),
            ("error-log-closed", lambda b: (b.remove("QUORVAN/Quorvan.dat"), mode("PCB", 0o555)(b)))]):
        case("account-%s" % name, ["@RULES.TXT"], setup, account=True)


def fourth_cases():
    # Arguments that look like options.
    for n, arg in enumerate(["--help", "--version", "-h", "-?", "/?", "-V", "--HELP", "--Help",
                             "--help:10:50", "--version 20:10:50", "--", "-", "--users"]):
        case("option-%02d" % n, [arg], stdin=b"x")
    case("option-help-then-rule", ["--help", "20:10:50"], stdin=b"x")
    case("option-rule-then-help", ["20:10:50", "--help"], stdin=b"x")

    # A second drive: USERS, the PCBoard directory or the home directory on D, or D current.
    two = {"QUORVAN_DRIVES": "C=@C;D=@C/DDRIVE"}
    def on_d(b, what):
        os.makedirs(b.path("DDRIVE"), exist_ok=True)
        if what == "users":
            os.rename(b.path("PCB/MAIN/USERS"), b.path("DDRIVE/USERS"))
            b.pcboard_line(29, "D:\\USERS")
        elif what == "pcb":
            os.rename(b.path("PCB"), b.path("DDRIVE/PCB"))
            b.pcboard_dir("D:\\PCB")
        elif what == "home":
            os.rename(b.path("QUORVAN"), b.path("DDRIVE/QUORVAN"))
    for what in ("users", "pcb", "home"):
        case("drive-d-" + what, ["@RULES.TXT"], lambda b, w=what: on_d(b, w),
             env=dict(two, QUORVAN="D:\\QUORVAN" if what == "home" else "C:\\QUORVAN"))
    case("drive-d-current", ["@RULES.TXT"], lambda b: on_d(b, "users"), env=two, cwd="DDRIVE")
    case("drive-d-current-error", ["20:256:50"], lambda b: on_d(b, "users"), env=two, cwd="DDRIVE")
    case("drive-d-current-cfg-blank", ["@RULES.TXT"],
         lambda b: (on_d(b, "users"), b.pcboard_dir("")), env=two, cwd="DDRIVE")

    # Without a journal (QUORVAN_JOURNAL_KEEP=0) a pass must leave what it always left.
    case("journal-off-demo", ["@RULES.TXT"], env={"QUORVAN_JOURNAL_KEEP": "0"})
    case("journal-off-chain", ["@CH.TXT"], env={"QUORVAN_JOURNAL_KEEP": "0"},
         setup=lambda b: b.write("QUORVAN/CH.TXT", "20:10:50\r\n10:5:0\r\n"))
    case("journal-off-error", ["20:256:50"], env={"QUORVAN_JOURNAL_KEEP": "0"})
    case("journal-elsewhere", ["@RULES.TXT"], env={"QUORVAN_JOURNAL": "C:\\PCB\\JOURNAL"})

    # The walk reads USERS in blocks: selections and ends at and around the block boundaries.
    block = (1 << 20) // RECORD
    for n, (count, tail) in enumerate([(block - 1, 0), (block, 0), (block + 1, 0), (block, 200),
                                       (2 * block, 399), (2 * block + 1, 1), (3 * block - 1, 0)]):
        def setup(b, count=count, tail=tail):
            records = []
            for i in range(count):
                near = i % block in (0, 1, block - 2, block - 1)
                records.append(user_record(b"BLOCK USER %d" % i, 20, 0, 60 if near else 10, i))
            b.users(records + ([b"F" * tail] if tail else []))
            b.flags(notices=False)
        case("blocks-%d" % n, ["20:10:50"], setup)


def random_case(n):
    rng = random.Random(n * 1000003 + 11)
    levels = rng.sample([0, 5, 10, 20, 30, 40, 100, 110, 255], rng.randrange(2, 6))
    users = rng.choice([0, 1, 2, 7, 40, 300, 1500])
    rules = []
    for _ in range(rng.randrange(1, 5)):
        rules.append("%s:%s:%s" % (rng.choice(levels + ["abc", ""]), rng.choice(levels),
                                   rng.choice([0, 1, 50, 100, 250, 32767, -1, "49.5"])))
    flags = rng.randrange(256)
    limit = rng.choice([0, 1, 10, 100, 400, 32767])
    existing = rng.choice([None, 0, 5, 50, 500])
    fragment = rng.choice([0, 0, 0, 1, 399])
    on_command_line = len(rules) == 1 and rng.random() < 0.5
    folder = rng.choice(["C:\\PCB\\GEN\\", "", "C:\\PCB\\GEN\\"])
    txt2msg = rng.random() < 0.7
    stand_in_seed = rng.randrange(1 << 30)

    def setup(b):
        r = random.Random(stand_in_seed)
        b.users(random_users(r, users, levels) + ([b"Z" * fragment] if fragment else []))
        b.options(flags=flags, max_lines=limit, bulletin_dir=folder)
        b.rules("".join(rule + "\r\n" for rule in rules))
        if existing is not None:
            b.write("PCB/GEN/Zelmor.BLT", b"".join(b"line %d\r\n" % i for i in range(existing)))

    case("random-%04d" % n, [rules[0]] if on_command_line else ["@RULES.TXT"], setup,
         txt2msg=txt2msg, users=1)


# ---------------------------------------------------------------- running

def snapshot(root):
    """Every entry below root: relative path -> (kind, mode bits, contents or link target)."""
    out = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            p = os.path.join(folder, name)
            rel = os.path.relpath(p, root)
            st = os.lstat(p)
            mode = stat.S_IMODE(st.st_mode)
            if stat.S_ISLNK(st.st_mode):
                out[rel] = ("link", mode, os.readlink(p).encode())
            elif stat.S_ISDIR(st.st_mode):
                out[rel] = ("dir", mode, b"")
            else:
                with open(p, "rb") as f:
                    out[rel] = ("file", mode, f.read())
    return out


def make_template(board_case, new_build, folder):
    args = [os.path.join(new_build, "zelmor-demo-board"), folder, "--users", str(board_case["users"]),
            "--seed", str(board_case["seed"])]
    args += ["--txt2msg", os.path.join(new_build, "Txt2Msg") if board_case["txt2msg"] else ""]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    c = os.path.join(folder, "c")
    board = Board(c)
    board.remove("PCB/MAIN/USERS.BEFORE")
    if board_case["setup"]:
        board_case["setup"](board)
    return c


def run_one(binary, template, work, board_case, shim):
    c = os.path.join(work, "c")
    if os.path.lexists(c):
        shutil.rmtree(c)
    shutil.copytree(template, c, symlinks=True)
    if board_case["after"]:  # what must name the copy's own host path
        board_case["after"](Board(c))
    env = {"PATH": "/usr/bin:/bin", "QUORVAN_DRIVES": "C=" + c, "QUORVAN": "C:\\QUORVAN",
           "TZ": "UTC", "LANG": "C", "LD_PRELOAD": shim, "DIFF_FIXED_TIME": str(FIXED_TIME)}
    for key, value in board_case["env"].items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value.replace("@C", c)
    stdin = subprocess.DEVNULL if board_case["stdin"] is None else None
    holder = None
    if board_case["hold"]:
        rel, start, length, seconds, kind = (tuple(board_case["hold"]) + ("write",))[:5]
        holder = subprocess.Popen([sys.executable, "-c", HOLDER, os.path.join(c, rel), str(start),
                                   str(length), str(seconds), kind], stdout=subprocess.PIPE)
        holder.stdout.readline()  # the lock is taken
    try:
        args = [a.encode("latin-1") for a in board_case["args"]]  # CP437 arguments, byte for byte
        prefix = []
        if board_case["account"]:
            # An ordinary account (nobody) that owns the board, but for what a case keeps root's.
            prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
            for folder, dirs, files in os.walk(work):
                os.chown(folder, 65534, 65534)
                for name in dirs + files:
                    os.lchown(os.path.join(folder, name), 65534, 65534)
            if board_case["setup_tag"] == "users-root":
                os.chown(os.path.join(c, "PCB/MAIN/USERS"), 0, 0)
        proc = subprocess.run(prefix + [binary] + args, cwd=os.path.join(c, board_case["cwd"]), env=env,
                              input=board_case["stdin"], stdin=stdin, capture_output=True,
                              timeout=board_case["timeout"])
        result = dict(rc=proc.returncode, stdout=proc.stdout, stderr=proc.stderr)
    except subprocess.TimeoutExpired as e:
        result = dict(rc="timeout", stdout=e.stdout or b"", stderr=e.stderr or b"")
    if holder:
        holder.terminate()
        holder.wait()
    # Read-only folders made by a case would stop the next copy's removal.
    for folder, dirs, _ in os.walk(c):
        for d in dirs:
            p = os.path.join(folder, d)
            if not os.path.islink(p):
                os.chmod(p, os.lstat(p).st_mode | stat.S_IRWXU)
    result["files"] = snapshot(c)
    return result


def show_bytes(data, limit=160):
    text = data.decode("latin-1")
    return repr(text if len(text) <= limit else text[:limit] + "...")


def describe_file_difference(rel, a, b):
    if a is None:
        return "%s: only after the new run (%s, %d bytes)" % (rel, b[0], len(b[2]))
    if b is None:
        return "%s: only after the old run (%s, %d bytes)" % (rel, a[0], len(a[2]))
    notes = []
    if a[0] != b[0]:
        notes.append("kind %s -> %s" % (a[0], b[0]))
    if a[1] != b[1]:
        notes.append("mode %o -> %o" % (a[1], b[1]))
    if a[2] != b[2]:
        da, db = a[2], b[2]
        first = next((i for i in range(min(len(da), len(db))) if da[i] != db[i]),
                     min(len(da), len(db)))
        notes.append("contents differ: %d -> %d bytes, first difference at byte %d "
                     "(record %d, offset %d): old %s new %s" %
                     (len(da), len(db), first, first // RECORD, first % RECORD,
                      show_bytes(da[first:first + 40]), show_bytes(db[first:first + 40])))
    return "%s: %s" % (rel, "; ".join(notes))


def text_diff(a, b, label):
    lines = difflib.unified_diff(a.decode("latin-1").splitlines(), b.decode("latin-1").splitlines(),
                                 "old " + label, "new " + label, lineterm="", n=1)
    return ["    " + line for line in list(lines)[:40]]


def is_journal(rel):
    """The journal folder (JOURNAL, in the home directory) or a file in it."""
    return "JOURNAL" in (part.upper() for part in rel.split(os.sep))


def only_adds_lines(old, new):
    """True when every line of old is in new, in order, and new only adds lines."""
    new_lines = iter(new.splitlines())
    return all(any(line == other for other in new_lines) for line in old.splitlines())


# The Out of memory ErrorBox shows the host's free memory, which no two runs share.
VOLATILE = re.compile(rb"Str=\d+\*Left=\d+\*Stack=\d+")


def compare(old, new, label):
    """The differences between two results: (lines that count, lines of standard error)."""
    counted, stderr = [], []
    if old["rc"] != new["rc"]:
        counted.append("%s exit code %s -> %s" % (label, old["rc"], new["rc"]))
    old_out, new_out = (VOLATILE.sub(b"Str=*", r["stdout"]) for r in (old, new))
    if old_out != new_out:
        extra = new_out[:len(new_out) - len(old_out)]
        if label == "zelmor" and new_out.endswith(old_out) and \
                b"Command line option for Zelmor" in extra and b"Command line" not in old_out:
            # Headless, the usage screen's text is printed before the run clears the screen.
            stderr.append("%s standard output adds the usage screen's text (%d bytes)" %
                          (label, len(extra)))
        elif label == "preview" and only_adds_lines(old_out, new_out):
            # The preview is this package's own report and grows new sections: lines it adds
            # are listed apart, as standard error's are.
            stderr.append("%s standard output adds lines:" % label)
            stderr += text_diff(old_out, new_out, "stdout")
        else:
            counted.append("%s standard output differs:" % label)
            counted += text_diff(old["stdout"], new["stdout"], "stdout")
    for rel in sorted(set(old["files"]) | set(new["files"])):
        a, b = old["files"].get(rel), new["files"].get(rel)
        if a is None and is_journal(rel):
            # Each pass that changes a record now keeps a journal in the home's JOURNAL folder.
            stderr.append("%s %s" % (label, describe_file_difference(rel, a, b)))
            continue
        if a != b:
            counted.append("%s %s" % (label, describe_file_difference(rel, a, b)))
            if a and b and a[0] == b[0] == "file" and not rel.endswith("USERS") and \
                    len(a[2]) < 200000 and len(b[2]) < 200000:
                counted += text_diff(a[2], b[2], rel)
    if old["stderr"] != new["stderr"]:
        stderr.append("%s standard error differs:" % label)
        stderr += text_diff(old["stderr"], new["stderr"], "stderr")
    return counted, stderr


def run_case(board_case, builds, out, shim):
    work = tempfile.mkdtemp(prefix=board_case["name"] + ".", dir=out)
    os.chmod(work, 0o755)  # an ordinary account's runs pass through it
    template_root = os.path.join(work, "board")
    template = make_template(board_case, builds["new"], template_root)
    counted, stderr = [], []
    results = {}
    programs = [("zelmor", "zelmor")] + ([("preview", "zelmor-preview")] if board_case["preview"] else [])
    for label, program in programs:
        for side in ("old", "new"):
            results[side] = run_one(os.path.join(builds[side], program), template,
                                    os.path.join(work, "run"), board_case, shim)
            kept = os.path.join(work, "%s-%s" % (label, side))
            os.rename(os.path.join(work, "run", "c"), kept)
        c, s = compare(results["old"], results["new"], label)
        counted += c
        stderr += s
        if label == "zelmor":
            summary = "rc %s, stdout %d bytes" % (results["new"]["rc"], len(results["new"]["stdout"]))
    if not counted:
        shutil.rmtree(work)
    return board_case["name"], counted, stderr, summary, work


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("cases", nargs="?", type=int, default=200,
                        help="random boards added to the fixed cases")
    parser.add_argument("--only", help="run only the cases whose name matches this pattern")
    parser.add_argument("--out", default="/tmp/zelmor-differential")
    parser.add_argument("--jobs", type=int, default=6)
    options = parser.parse_args()
    builds = {"old": os.path.abspath(options.old), "new": os.path.abspath(options.new)}
    for side, folder in builds.items():
        for program in ("zelmor", "zelmor-preview"):
            if not os.access(os.path.join(folder, program), os.X_OK):
                sys.exit("differential: no %s in %s (%s build)" % (program, folder, side))
    for program in ("zelmor-demo-board", "Txt2Msg"):
        if not os.access(os.path.join(builds["new"], program), os.X_OK):
            sys.exit("differential: no %s in %s" % (program, builds["new"]))

    if os.path.isdir(options.out):
        shutil.rmtree(options.out)
    os.makedirs(options.out)
    shim = os.path.join(options.out, "fixed_time.so")
    source = os.path.join(options.out, "fixed_time.c")
    with open(source, "w") as f:
        f.write(SHIM_SOURCE)
    subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", shim, source], check=True)

    fixed_cases()
    more_cases()
    third_cases()
    fourth_cases()
    for n in range(options.cases):
        random_case(n)
    selected = [c for c in CASES if not options.only or re.search(options.only, c["name"])]

    differing, stderr_only, failed = 0, 0, 0
    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        futures = [pool.submit(run_case, board_case, builds, options.out, shim) for board_case in selected]
        for future in futures:
            try:
                name, counted, stderr, summary, work = future.result()
            except Exception as e:  # a case that cannot be set up or run is a fault of the case
                failed += 1
                print("FAILED  a case could not be run: %r" % e)
                continue
            if counted:
                differing += 1
                print("DIFFERS %s (%s; kept in %s)" % (name, summary, work))
                for line in counted + stderr:
                    print("  " + line)
            elif stderr:
                stderr_only += 1
                print("stderr  %s (%s)" % (name, summary))
                for line in stderr:
                    print("  " + line)
            else:
                print("same    %s (%s)" % (name, summary))
            sys.stdout.flush()
    print("%d cases: %d differ on files, output or exit code, %d on standard error (or lines the "
          "preview adds) only%s" %
          (len(selected), differing, stderr_only, ", %d could not be run" % failed if failed else ""))
    return 1 if differing or failed else 0


if __name__ == "__main__":
    sys.exit(main())
