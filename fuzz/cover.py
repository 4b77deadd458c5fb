#!/usr/bin/env python3
"""Minimises a fuzz target's corpus to a few inputs covering the same edges.

  cover.py TARGET OUT INPUT_DIR... [--keep FILE...]

libFuzzer's -merge=1 keeps every input that adds something to the ones
before it (smallest first), which leaves hundreds of inputs that add an edge
each. Here the merge only narrows the candidates; each candidate's whole edge
set is then taken from a merge of it alone, and a greedy set cover picks the
inputs (each time the one adding the most edges not yet covered, the smaller
on a tie). OUT is emptied and gets the chosen inputs. Inputs with names of
their own (not the 40-digit hash libFuzzer names an input by: hand-made
regression inputs), in OUT or named by --keep, are always kept.

  fuzz/cover.py build/fuzz/fuzz/fuzz_NAME fuzz/corpus/NAME fuzz/corpus/NAME MORE_DIR...

folds the inputs of MORE_DIR (say, a long run's corpus) into a corpus."""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import tempfile


def merge(target, work, inputs, counters):
    """Runs a merge of `inputs` into a new directory; returns (dir, control lines)."""
    out = tempfile.mkdtemp(dir=work)
    control = out + ".ctl"
    cmd = [target, "-merge=1", "-merge_control_file=" + control, out] + inputs
    if not counters:
        cmd.insert(1, "-use_counters=0")
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    with open(control) as f:
        return out, f.read().splitlines()


def edges_of(target, work, path):
    single = tempfile.mkdtemp(dir=work)
    shutil.copy(path, single)
    _, lines = merge(target, work, [single], False)
    cov = set()
    for line in lines:
        part = line.split()
        if part and part[0] == "COV":
            cov |= set(map(int, part[2:]))
    return cov


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("target")
    ap.add_argument("out")
    ap.add_argument("inputs", nargs="+")
    ap.add_argument("--keep", nargs="*", default=[])
    ap.add_argument("--jobs", type=int, default=4)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as work:
        keep = [k for k in args.keep if os.path.isfile(k)]
        if os.path.isdir(args.out):
            keep += [os.path.join(args.out, n) for n in os.listdir(args.out)
                     if not re.fullmatch("[0-9a-f]{40}", n)]
        kept = tempfile.mkdtemp(dir=work)
        for k in keep:
            shutil.copy(k, kept)
        # Copied first: OUT may be one of the inputs.
        pool_dir = tempfile.mkdtemp(dir=work)
        for i in args.inputs:
            if os.path.isdir(i):
                for n in os.listdir(i):
                    if re.fullmatch("[0-9a-f]{40}", n):
                        shutil.copy(os.path.join(i, n), pool_dir)
        narrowed, _ = merge(args.target, work, [pool_dir], False)
        candidates = [os.path.join(narrowed, n) for n in sorted(os.listdir(narrowed))]
        kept_files = [os.path.join(kept, n) for n in sorted(os.listdir(kept))]
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            sets = list(pool.map(lambda p: edges_of(args.target, work, p), kept_files + candidates))
        covered = set().union(*sets[: len(kept_files)])
        left = list(range(len(kept_files), len(sets)))
        files = kept_files + candidates
        chosen = []
        while left:
            best = max(left, key=lambda i: (len(sets[i] - covered), -os.path.getsize(files[i])))
            if not sets[best] - covered:
                break
            chosen.append(best)
            covered |= sets[best]
            left.remove(best)
        if os.path.isdir(args.out):
            shutil.rmtree(args.out)
        os.makedirs(args.out)
        for f in kept_files + [files[i] for i in chosen]:
            shutil.copy(f, args.out)
        print(f"{os.path.basename(args.target)}: {len(kept_files) + len(chosen)} inputs, "
              f"{len(covered)} edges (from {len(candidates)} candidates)")


if __name__ == "__main__":
    main()
