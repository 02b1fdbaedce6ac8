#!/usr/bin/env python3
"""Reads a minidump the way a crash processor would, independently of the code that wrote it.

Usage: minidump_reader.py DUMP [--program PATH] [--site SYMBOL]

Checks the file's structure (every location inside the file, every stream readable) and prints
what the tests compare, one "key=value" per line. With --program, the module of that path is
looked up and its build id compared with the ELF file's own; with --site, the function SYMBOL of
that program (from its symbol table) is looked for at the crashing thread's instruction pointer and
among the words of its stack. Exits 2 with a message on a malformed dump.
"""
import struct
import sys

THREAD_LIST, MODULE_LIST, MEMORY_LIST, EXCEPTION, SYSTEM_INFO, MISC_INFO = 3, 4, 5, 6, 7, 15
ASSERTION_INFO, LINUX_PROC_STATUS, LINUX_MAPS = 0x47670002, 0x47670004, 0x47670009
CONTEXT_SIZE = 1232
RIP_OFFSET, RSP_OFFSET = 248, 152


class Malformed(Exception):
    pass


class Dump:
    def __init__(self, data):
        self.data = data
        if len(data) < 32:
            raise Malformed("shorter than a header")
        sig, ver, count, dir_rva, _checksum, self.time, _flags = struct.unpack_from("<IIIIIIQ", data, 0)
        if sig != 0x504D444D:
            raise Malformed("bad signature %#x" % sig)
        if ver & 0xFFFF != 0xA793:
            raise Malformed("bad version %#x" % ver)
        self.streams = {}
        self.check(dir_rva, count * 12)
        for i in range(count):
            stype, size, rva = struct.unpack_from("<III", data, dir_rva + i * 12)
            self.check(rva, size)
            if stype in self.streams:
                raise Malformed("stream %#x twice" % stype)
            self.streams[stype] = (rva, size)

    def check(self, rva, size):
        if rva + size > len(self.data):
            raise Malformed("location %d+%d past the end (%d)" % (rva, size, len(self.data)))

    def stream(self, stype):
        if stype not in self.streams:
            raise Malformed("no stream %#x" % stype)
        rva, size = self.streams[stype]
        return rva, size

    def string(self, rva):
        self.check(rva, 4)
        (length,) = struct.unpack_from("<I", self.data, rva)
        self.check(rva + 4, length + 2)
        return self.data[rva + 4 : rva + 4 + length].decode("utf-16-le")

    def threads(self):
        rva, _ = self.stream(THREAD_LIST)
        (count,) = struct.unpack_from("<I", self.data, rva)
        result = []
        for i in range(count):
            tid, _s, _pc, _p, _teb, st_start, st_size, st_rva, ctx_size, ctx_rva = struct.unpack_from(
                "<IIIIQQIIII", self.data, rva + 4 + i * 48
            )
            self.check(st_rva, st_size)
            self.check(ctx_rva, ctx_size)
            if ctx_size != CONTEXT_SIZE:
                raise Malformed("context of %d bytes" % ctx_size)
            (flags,) = struct.unpack_from("<I", self.data, ctx_rva + 48)
            if flags & 0x00100000 == 0:
                raise Malformed("context is not x86-64: %#x" % flags)
            (rip,) = struct.unpack_from("<Q", self.data, ctx_rva + RIP_OFFSET)
            (rsp,) = struct.unpack_from("<Q", self.data, ctx_rva + RSP_OFFSET)
            stack = self.data[st_rva : st_rva + st_size]
            result.append({"tid": tid, "rip": rip, "rsp": rsp, "stack_start": st_start, "stack": stack,
                           "ctx_rva": ctx_rva})
        return result

    def modules(self):
        rva, _ = self.stream(MODULE_LIST)
        (count,) = struct.unpack_from("<I", self.data, rva)
        result = []
        for i in range(count):
            at = rva + 4 + i * 108
            base, size, _cs, _ts, name_rva = struct.unpack_from("<QIIII", self.data, at)
            cv_size, cv_rva = struct.unpack_from("<II", self.data, at + 24 + 52)
            self.check(cv_rva, cv_size)
            build_id = b""
            if cv_size >= 4:
                (cv_sig,) = struct.unpack_from("<I", self.data, cv_rva)
                if cv_sig != 0x4270454C:
                    raise Malformed("code-view signature %#x" % cv_sig)
                build_id = self.data[cv_rva + 4 : cv_rva + cv_size]
            result.append({"base": base, "size": size, "name": self.string(name_rva), "build_id": build_id})
        return result

    def memory(self):
        rva, _ = self.stream(MEMORY_LIST)
        (count,) = struct.unpack_from("<I", self.data, rva)
        regions = []
        for i in range(count):
            start, size, mrva = struct.unpack_from("<QII", self.data, rva + 4 + i * 16)
            self.check(mrva, size)
            regions.append((start, size))
        return regions

    def exception(self):
        rva, _ = self.stream(EXCEPTION)
        tid, _align, code, flags, _rec, address = struct.unpack_from("<IIIIQQ", self.data, rva)
        ctx_size, ctx_rva = struct.unpack_from("<II", self.data, rva + 160)
        self.check(ctx_rva, ctx_size)
        return {"tid": tid, "code": code, "flags": flags, "address": address, "ctx_rva": ctx_rva}

    def system_info(self):
        rva, _ = self.stream(SYSTEM_INFO)
        arch, _lvl, _rev, cpus, _pt, major, minor, build, platform_id, csd_rva = struct.unpack_from(
            "<HHHBBIIIII", self.data, rva
        )
        return {"arch": arch, "cpus": cpus, "platform": platform_id, "os": self.string(csd_rva),
                "version": "%d.%d.%d" % (major, minor, build)}

    def text(self, stype):
        rva, size = self.stream(stype)
        return self.data[rva : rva + size].decode("utf-8", "replace")


def elf_build_id_and_symbol(path, symbol):
    """The GNU build id of an ELF file and the value and size of one of its symbols."""
    data = open(path, "rb").read()
    if data[:4] != b"\x7fELF" or data[4] != 2:
        raise Malformed("%s is not a 64-bit ELF file" % path)
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    sections = []
    for i in range(shnum):
        name, stype, _f, _a, off, size, link, _i, _al, entsize = struct.unpack_from(
            "<IIQQQQIIQQ", data, shoff + i * shentsize
        )
        sections.append((name, stype, off, size, link, entsize))
    build_id, found = b"", None
    for _n, stype, off, size, link, entsize in sections:
        if stype == 7:  # SHT_NOTE
            at = off
            while at + 12 <= off + size:
                namesz, descsz, ntype = struct.unpack_from("<III", data, at)
                name_at = at + 12
                desc_at = name_at + ((namesz + 3) & ~3)
                if ntype == 3 and data[name_at : name_at + namesz] == b"GNU\x00":
                    build_id = data[desc_at : desc_at + descsz]
                at = desc_at + ((descsz + 3) & ~3)
        if stype == 2 and symbol:  # SHT_SYMTAB
            str_off = sections[link][2]
            for j in range(size // entsize):
                st_name, _info, _other, _shndx, value, sym_size = struct.unpack_from("<IBBHQQ", data, off + j * entsize)
                end = data.index(b"\x00", str_off + st_name)
                if data[str_off + st_name : end].decode() == symbol:
                    found = (value, sym_size)
    return build_id, found


def main():
    args = sys.argv[1:]
    path, program, site = args[0], None, None
    if "--program" in args:
        program = args[args.index("--program") + 1]
    if "--site" in args:
        site = args[args.index("--site") + 1]
    out = []
    try:
        dump = Dump(open(path, "rb").read())
        exc = dump.exception()
        threads = dump.threads()
        modules = dump.modules()
        regions = dump.memory()
        info = dump.system_info()
        maps = dump.text(LINUX_MAPS)
        status = dump.text(LINUX_PROC_STATUS)
        out.append("signal=%d" % exc["code"])
        out.append("signal_code=%d" % exc["flags"])
        out.append("address=%#x" % exc["address"])
        out.append("thread_count=%d" % len(threads))
        crashed = [t for t in threads if t["tid"] == exc["tid"]]
        out.append("crash_thread_listed=%d" % len(crashed))
        if crashed:
            t = crashed[0]
            same = dump.data[t["ctx_rva"] : t["ctx_rva"] + CONTEXT_SIZE] == dump.data[exc["ctx_rva"] : exc["ctx_rva"] + CONTEXT_SIZE]
            out.append("exception_context_matches=%d" % same)
            out.append("crash_stack_bytes=%d" % len(t["stack"]))
            out.append("crash_stack_holds_rsp=%d" % (t["stack_start"] <= t["rsp"] < t["stack_start"] + len(t["stack"])))
        out.append("threads_with_stacks=%d" % sum(1 for t in threads if t["stack"]))
        out.append("module_count=%d" % len(modules))
        out.append("memory_regions=%d" % len(regions))
        out.append("fault_memory=%d" % any(s <= exc["address"] < s + n for s, n in regions))
        out.append("arch=%d" % info["arch"])
        out.append("platform=%#x" % info["platform"])
        out.append("os_is_linux=%d" % info["os"].startswith("Linux"))
        out.append("status_pid=%s" % [l.split()[1] for l in status.splitlines() if l.startswith("Pid:")][0])
        if ASSERTION_INFO in dump.streams:
            rva, _ = dump.stream(ASSERTION_INFO)
            text = dump.data[rva : rva + 256].decode("utf-16-le").split("\x00")[0]
            out.append("assertion=%s" % text)
        if program:
            mods = [m for m in modules if m["name"] == program]
            out.append("program_module=%d" % len(mods))
            out.append("program_in_maps=%d" % (program in maps))
            want_id, symbol = elf_build_id_and_symbol(program, site)
            if mods:
                m = mods[0]
                out.append("program_build_id_matches=%d" % (len(want_id) > 0 and m["build_id"] == want_id))
                if site and symbol and crashed:
                    lo, hi = m["base"] + symbol[0], m["base"] + symbol[0] + symbol[1]
                    t = crashed[0]
                    words = [struct.unpack_from("<Q", t["stack"], i)[0] for i in range(0, len(t["stack"]) - 7, 8)]
                    out.append("site_at_rip=%d" % (lo <= t["rip"] < hi))
                    # A return address into the site may point just past its last call.
                    out.append("site_on_stack=%d" % any(lo <= w <= hi for w in words))
            if site and not symbol:
                out.append("site_symbol_missing=1")
    except (Malformed, struct.error, UnicodeDecodeError, IndexError, ValueError) as e:
        print("malformed: %s" % e)
        return 2
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
