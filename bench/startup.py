#!/usr/bin/env python3
"""Start-up benchmark: the program against the floor (a minimal GTK + WebKitGTK
program that loads one page), run alternately in one go on the current display
and session bus, the order within a round swapped every round.

For each start: the time from process start to the page's first command, and
the resident memory (RSS, and PSS) of the process and all its descendants at
that moment. Each round gives a ratio program / floor; the medians with their
min and max are printed beside the goals.  usage: startup.py <program> <floor> [rounds]"""
import os, signal, statistics, subprocess, sys, tempfile, time


def tree(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            children.setdefault(ppid, []).append(int(entry))
        except (OSError, IndexError, ValueError):
            pass
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def memory_kib(pids):
    rss = pss = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            pass
    return rss, pss


def one_start(exe, sandbox):
    env = dict(os.environ, LOCALAPPDATA=sandbox, HOME=sandbox, XDG_DATA_HOME=sandbox + "/share",
               XDG_CACHE_HOME=sandbox + "/cache")
    start = time.time_ns()
    proc = subprocess.Popen([exe], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
                            start_new_session=True, text=True)
    try:
        line = proc.stdout.readline()
        if not line.startswith("FIRST_COMMAND "):
            raise RuntimeError(f"{exe} sent no first command")
        elapsed_ms = (int(line.split()[1]) - start) / 1e6
        pids = tree(proc.pid)
        rss, pss = memory_kib(pids)
        return elapsed_ms, rss / 1024, pss / 1024, len(pids)
    finally:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


GOALS = {"first command": 0.90, "RSS all": 0.85}


def main():
    program, floor = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    results = {"program": [], "floor": []}
    pairs = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, exe in (("program", program), ("floor", floor)):  # warm the caches once
            one_start(exe, tempfile.mkdtemp(dir=tmp))
        for round_ in range(rounds):
            order = (("program", program), ("floor", floor))
            if round_ % 2 == 1:
                order = order[::-1]
            got = {}
            for name, exe in order:
                got[name] = one_start(exe, tempfile.mkdtemp(dir=tmp))
                results[name].append(got[name])
            pairs.append([got["program"][i] / got["floor"][i] for i in range(3)])
    print(f"{rounds} starts each, alternating; medians:")
    print(f"{'':10}{'first command (ms)':>20}{'RSS all (MiB)':>16}{'PSS all (MiB)':>16}{'processes':>11}")
    med = {}
    for name in ("program", "floor"):
        rows = results[name]
        med[name] = [statistics.median(r[i] for r in rows) for i in range(4)]
        t, rss, pss, n = med[name]
        print(f"{name:10}{t:20.1f}{rss:16.1f}{pss:16.1f}{n:11.0f}")
    print("ratio program / floor per round: median (min-max)")
    for i, what in enumerate(("first command", "RSS all", "PSS all")):
        values = [p[i] for p in pairs]
        line = (f"  {what:14}{statistics.median(values):6.2f} "
                f"({min(values):.2f}-{max(values):.2f})")
        if what in GOALS:
            goal = GOALS[what]
            met = statistics.median(values) <= goal
            line += f"   goal <= {goal:.2f}: {'met' if met else 'NOT met'}"
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
