#!/usr/bin/env python3
"""The build's longest path and a schedule on N processors, from its graph and measured steps.

    bench/build-schedule.py BUILD_DIR NINJA_LOG [jobs]

BUILD_DIR is a configured build folder (only its graph is read: `ninja -t graph all`); NINJA_LOG
a .ninja_log of a clean build (bench/clean-build.sh keeps one). Each step weighs what the log
measured for its output; compiled objects the log lacks weigh the median of the services
library's objects. The same log run against two configurations compares their graphs apart from
the machine's load.
"""
import collections
import heapq
import re
import statistics
import subprocess
import sys

build_dir, log = sys.argv[1], sys.argv[2]
jobs = int(sys.argv[3]) if len(sys.argv) > 3 else 4

measured = {}
for line in open(log):
    if line.startswith('#'):
        continue
    start, end, _, output, _ = line.rstrip('\n').split('\t')
    measured[output] = int(end) - int(start)
services = [v for k, v in measured.items() if 'corvelle_services.dir' in k and k.endswith('.o')]
fallback = int(statistics.median(services)) if services else 0

dot = subprocess.run(['ninja', '-C', build_dir, '-t', 'graph', 'all'], capture_output=True, text=True,
                     check=True).stdout
label, is_step = {}, {}
for m in re.finditer(r'^"(0x[0-9a-f]+)" \[label="((?:[^"\\]|\\.)*)"(, shape=ellipse)?', dot, re.M):
    label[m.group(1)], is_step[m.group(1)] = m.group(2), bool(m.group(3))
steps = collections.defaultdict(lambda: (set(), set()))  # step -> (inputs, outputs)
for m in re.finditer(r'^"(0x[0-9a-f]+)" -> "(0x[0-9a-f]+)"', dot, re.M):
    a, b = m.group(1), m.group(2)
    if is_step.get(b):
        steps[b][0].add(a)
    elif is_step.get(a):
        steps[a][1].add(b)
    else:  # a one-input, one-output step drawn as a labelled arrow
        steps[('arrow', b)][0].add(a)
        steps[('arrow', b)][1].add(b)
producer = {f: s for s, (_, outs) in steps.items() for f in outs}


def cost(f):
    name = label.get(f, f)
    if name in measured:
        return measured[name]
    if name.endswith('.o'):
        return fallback
    return 3000 if name.endswith('.a') or '/MacOS/' in name else 0


weight = {s: max((cost(f) for f in outs), default=0) for s, (_, outs) in steps.items()}
needs = {s: {producer[f] for f in ins if f in producer} for s, (ins, _) in steps.items()}

done_at = {}
for s in sorted(steps, key=lambda s: 0):  # longest path, iteratively in dependency order
    stack = [s]
    while stack:
        top = stack[-1]
        if top in done_at:
            stack.pop()
            continue
        waiting = [n for n in needs[top] if n not in done_at]
        if waiting:
            stack.extend(waiting)
            continue
        done_at[top] = weight[top] + max((done_at[n] for n in needs[top]), default=0)
        stack.pop()
last = max(done_at, key=done_at.get)
print(f"{build_dir}: {len(steps)} steps, {sum(weight.values()) / 1000:.0f} s in all, "
      f"longest path {done_at[last] / 1000:.0f} s:")
path, step = [], last
while step is not None:
    path.append(step)
    step = max(needs[step], key=done_at.get) if needs[step] else None
for step in reversed(path):
    if weight[step] >= 1000:
        print(f"  {weight[step] / 1000:7.1f} s  {label.get(sorted(steps[step][1])[0], '?')}")

users = collections.defaultdict(set)
for s, ns in needs.items():
    for n in ns:
        users[n].add(s)
left = {s: len(ns) for s, ns in needs.items()}
ready = collections.deque(s for s, n in left.items() if n == 0)
now, running, order = 0, [], 0
while ready or running:
    while ready and len(running) < jobs:
        s = ready.popleft()
        order += 1
        heapq.heappush(running, (now + weight[s], order, s))
    now, _, s = heapq.heappop(running)
    for u in users[s]:
        left[u] -= 1
        if left[u] == 0:
            ready.append(u)
print(f"  on {jobs} processors, taking ready steps in turn: {now / 1000:.0f} s")
