# Processor time and the process tree from /proc, for the benchmarks that measure the real program.
import os

TICKS = os.sysconf("SC_CLK_TCK")


def _stat(pid):
    # A process's name and the fields after it in /proc/PID/stat; None when it is gone.
    try:
        stat = open(f"/proc/{pid}/stat").read()
    except OSError:
        return None
    return stat[stat.index("(") + 1:stat.rindex(")")], stat.rsplit(")", 1)[1].split()


def cpu(pid):
    # The processor time a process has used so far (user and system), in seconds; None when it is gone.
    found = _stat(pid)
    if found is None:
        return None
    fields = found[1]
    return (int(fields[11]) + int(fields[12])) / TICKS


def children(parent, prefix=""):
    # The processes whose parent is `parent` and whose name starts with `prefix`.
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        stat = _stat(entry)
        if stat is not None and int(stat[1][1]) == parent and stat[0].startswith(prefix):
            found.append(int(entry))
    return found
