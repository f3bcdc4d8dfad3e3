"""Runs a program with one system call failing, every time it is made.

fail_syscall.py CALL ERRNO PROGRAM [ARG...]

CALL is lseek, getdents64, or newfstatat (only the calls that look at a
name with links followed, flags 0: an fstat, which goes by AT_EMPTY_PATH,
still succeeds). ERRNO is the name of the error the call fails with
(EIO, ESTALE, ENOENT, EINTR ...). A seccomp filter set before the program
starts does it. Exits with 77 where no such filter can be set (another
processor, a kernel without seccomp).
"""
import ctypes
import errno
import os
import platform
import struct
import sys

NUMBERS = {
    "lseek": {"x86_64": 8, "aarch64": 62, "riscv64": 62},
    "getdents64": {"x86_64": 217, "aarch64": 61, "riscv64": 61},
    "newfstatat": {"x86_64": 262, "aarch64": 79, "riscv64": 79},
}
LOAD_NUMBER = (0x20, 0, 0, 0)   # load the system call number
LOAD_FLAGS = (0x20, 0, 0, 40)   # load the low half of its fourth argument
ALLOW = (0x06, 0, 0, 0x7FFF0000)

call, error_name, program = sys.argv[1], sys.argv[2], sys.argv[3:]
number = NUMBERS[call].get(platform.machine())
if number is None:
    sys.exit(77)
fail = (0x06, 0, 0, 0x00050000 | getattr(errno, error_name))
if call == "newfstatat":
    ops = [LOAD_NUMBER, (0x15, 0, 3, number), LOAD_FLAGS, (0x15, 0, 1, 0), fail, ALLOW]
else:
    ops = [LOAD_NUMBER, (0x15, 0, 1, number), fail, ALLOW]
# struct sock_filter: code, jt, jf, k
filter_ = b"".join(struct.pack("=HBBI", *op) for op in ops)


class Program(ctypes.Structure):
    _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.c_void_p)]


code = ctypes.create_string_buffer(filter_)
filter_program = Program(len(ops), ctypes.addressof(code))
libc = ctypes.CDLL(None, use_errno=True)
# PR_SET_NO_NEW_PRIVS, then PR_SET_SECCOMP with SECCOMP_MODE_FILTER.
if libc.prctl(38, 1, 0, 0, 0) != 0 or libc.prctl(22, 2, ctypes.byref(filter_program)) != 0:
    sys.exit(77)
os.execv(program[0], program)
