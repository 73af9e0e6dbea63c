#!/usr/bin/env python3
"""Detection accuracy on real Japanese text, beside nkf --guess and uchardet.

The corpus is made at run time in a temporary folder (deleted after) from the half of
Debian's manpages-ja pages that the second-opinion tables were not learnt from (see
tools/manpages_ja.py): whole pages and one-line snippets of 10-40 characters, converted with
iconv. Each group is answered by the detection rules alone, by the guess the programs show
(rules, second opinions and the Windows refinement), by nkf --guess and by uchardet; the table
gives the share of right answers, a Windows variant counting for its family. Then the time of one detection of 64 MB files, whole processes, medians of
alternating runs, wall time and CPU time (the machine may be shared; CPU time says more then).

    /usr/bin/python3 bench/detect_accuracy.py [BUILD_DIR]   (default build/release; needs
                                                            bench/trelvan_detect_each there)
Environment: SNIPPETS (per group, default 1000), SEED (default 1), RUNS (default 9),
BIG_MB (default 64, 0 skips the timing), KEEP=1 keeps the corpus and prints where it is.
"""

import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tools"))
import manpages_ja  # noqa: E402
from gen_second_opinion_tables import half_width_map  # noqa: E402

BUILD = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build" / "release"
EACH = BUILD / "bench" / "trelvan_detect_each"
SNIPPETS = int(os.environ.get("SNIPPETS", "1000"))
RUNS = int(os.environ.get("RUNS", "9"))
BIG_MB = int(os.environ.get("BIG_MB", "64"))

# Encoding numbers and peers' names, by family; a Windows variant counts as its family.
CODES = {3: "ascii", 6: "euc", 51932: "euc", 7: "sjis", 932: "sjis", 11: "utf16le",
         43: "utf16be", 12: "utf7", 13: "utf8"}


def peer_family(answer, marked):
    a = answer.upper().replace("_", "-")
    if a.startswith("EUC-JP") or a.startswith("CP51932") or a.startswith("EUCJP-MS"):
        return "euc"
    if a.startswith(("SHIFT-JIS", "CP932", "WINDOWS-31J")):
        return "sjis"
    if a.startswith(("UTF-16 LE", "UTF-16LE")):
        return "utf16le"
    if a.startswith(("UTF-16 BE", "UTF-16BE")):
        return "utf16be"
    if a.startswith("UTF-16") and marked:
        return "utf16"  # the mark gives the order
    if a.startswith("UTF-7"):
        return "utf7"
    if a.startswith("UTF-8"):
        return "utf8"
    if a.startswith("ASCII"):
        return "ascii"
    return a.split()[0].lower() if a else "?"


def right(family, truth):
    return family == truth or (family == "utf16" and truth.startswith("utf16"))


def iconv(text, encoding):
    return subprocess.run(["iconv", "-c", "-f", "UTF-8", "-t", encoding], input=text.encode(),
                          capture_output=True, check=False).stdout


def has_japanese(text):
    return any(ord(c) >= 0x3000 for c in text)


def make_corpus(work, rng):
    """[(group, truth, marked, path)]"""
    files = []
    pages = [p for p in manpages_ja.pages() if not manpages_ja.in_learning_half(p)]
    texts = []
    for page in pages:
        lines = manpages_ja.page_lines(page)
        text = "\n".join(lines) + "\n"
        if has_japanese(text):
            texts.append((page.stem, text, lines))

    def add(group, truth, marked, name, data):
        path = work / group.replace(" ", "_").replace(",", "") / name
        path.parent.mkdir(exist_ok=True)
        path.write_bytes(data)
        files.append((group, truth, marked, path))

    for i, (stem, text, _) in enumerate(texts):
        name = f"{i:04d}.txt"
        add("EUC, whole pages", "euc", False, name, iconv(text, "EUC-JP"))
        add("Shift JIS, whole pages", "sjis", False, name, iconv(text, "SHIFT_JIS"))
        le, be = iconv(text, "UTF-16LE"), iconv(text, "UTF-16BE")
        add("UTF-16LE with a mark", "utf16le", True, name, b"\xff\xfe" + le)
        add("UTF-16BE with a mark", "utf16be", True, name, b"\xfe\xff" + be)
        add("UTF-16LE without a mark", "utf16le", False, name, le)
        add("UTF-16BE without a mark", "utf16be", False, name, be)
        # One character without a JIS code, where the issue met it.
        cut = text.index("\n") + 1
        add("UTF-16LE without a mark, one emoji", "utf16le", False, name,
            iconv(text[:cut] + "\U0001F600" + text[cut:], "UTF-16LE"))
        add("UTF-7, whole pages", "utf7", False, name, iconv(text, "UTF-7"))

    lines = [line for _, _, page_lines in texts for line in page_lines if has_japanese(line)]
    kana_runs = [run for line in lines for run in re.findall("[\u3041-\u30fc]{2,}", line)]
    half = half_width_map()
    made = 0
    while made < SNIPPETS:
        line = rng.choice(lines).strip()
        length = rng.randint(10, 40)
        start = rng.randint(0, max(0, len(line) - length))
        snippet = line[start:start + length]
        euc, sjis = iconv(snippet + "\n", "EUC-JP"), iconv(snippet + "\n", "SHIFT_JIS")
        if len(snippet) < 10 or not any(b >= 0x80 for b in euc) or not any(b >= 0x80 for b in sjis):
            continue
        add("EUC, one-line snippets", "euc", False, f"{made:04d}.txt", euc)
        add("Shift JIS, one-line snippets", "sjis", False, f"{made:04d}.txt", sjis)
        made += 1
    # Text in half-width katakana alone (the rules' fall-back is right for it): kana runs of
    # the pages, made half-width here, as iconv has no such conversion.
    for i in range(SNIPPETS):
        words = [rng.choice(kana_runs) for _ in range(rng.randint(1, 3))]
        data = rng.choice([" ", ",", "\t"]).join(words)
        add("Shift JIS, half-width katakana lines", "sjis", False, f"{i:04d}.txt",
            b"".join(half[c] for c in data if c in half) + b"\n")
    return files


def run_each(paths):
    out = subprocess.run([str(EACH)], input="\n".join(map(str, paths)) + "\n",
                         capture_output=True, text=True, check=True).stdout.split("\n")
    return [tuple(map(int, line.split())) for line in out if line]


def run_peer(command, paths):
    answers = {}
    for start in range(0, len(paths), 200):
        chunk = [str(p) for p in paths[start:start + 200]]
        if len(chunk) == 1:
            chunk.append(chunk[0])
        out = subprocess.run(command + chunk, capture_output=True, text=True,
                             check=False).stdout.splitlines()
        for line in out:
            name, _, answer = line.partition(": ")
            answers[name] = answer
    return [answers.get(str(p), "") for p in paths]


def accuracy(files):
    paths = [f[3] for f in files]
    each = run_each(paths)
    nkf = run_peer(["nkf", "--guess"], paths)
    uchardet = run_peer(["uchardet"], paths)
    groups = {}
    changed = {}
    for (group, truth, marked, _), (rules, decided, guess), n, u in zip(files, each, nkf, uchardet):
        g = groups.setdefault(group, [0, 0, 0, 0, 0])
        g[0] += 1
        g[1] += CODES.get(rules) == truth
        g[2] += CODES.get(guess) == truth
        g[3] += right(peer_family(n, marked), truth)
        g[4] += right(peer_family(u, marked), truth)
        if decided and CODES.get(guess) != CODES.get(rules):
            changed[group] = changed.get(group, 0) + 1
    print("| group | files | rules | the programs' guess | nkf --guess | uchardet |")
    print("|---|---:|---:|---:|---:|---:|")
    for group, (count, *hits) in groups.items():
        shares = " | ".join(f"{100 * h / count:.1f} %" for h in hits)
        print(f"| {group} | {count} | {shares} |")
    print()
    print("Answers that the rules decided and the guess changed (a Windows variant for its "
          "family aside), by group:",
          ", ".join(f"{g}: {n}" for g, n in changed.items()) or "none")


def median_times(commands):
    """Median wall and CPU (user + system) seconds of each command, runs alternating."""
    times = {name: ([], []) for name, _ in commands}
    for _ in range(RUNS):
        for name, command in commands:
            start = time.perf_counter()
            child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            _, _, usage = os.wait4(child.pid, 0)
            times[name][0].append(time.perf_counter() - start)
            times[name][1].append(usage.ru_utime + usage.ru_stime)
    return {name: (statistics.median(w), statistics.median(c)) for name, (w, c) in times.items()}


def timing(work, files):
    size = BIG_MB * 1000 * 1000
    undecided = [f[3].read_bytes() for f in files if f[0] == "EUC, one-line snippets"]
    each = run_each([f[3] for f in files if f[0] == "EUC, one-line snippets"])
    unit = b"".join(data for data, (_, decided, _) in zip(undecided, each) if not decided)
    sources = {
        "EUC that the rules leave undecided": unit,
        "UTF-16LE without a mark, one emoji": next(f[3] for f in files if f[0].endswith("one emoji")).read_bytes(),
        "UTF-7": b"".join(f[3].read_bytes() for f in files if f[0] == "UTF-7, whole pages"),
    }
    print(f"\nOne detection of a {BIG_MB} MB file, median of {RUNS} alternating runs, "
          "seconds of wall time / of CPU time:")
    print("| file | rules alone | rules + second opinions | the programs' guess | nkf --guess | uchardet |")
    print("|---|---:|---:|---:|---:|---:|")
    for label, data in sources.items():
        big = work / "big.bin"
        with open(big, "wb") as out:
            written = 0
            while written < size:
                out.write(data)
                written += len(data)
        medians = median_times([
            ("rules", [str(EACH), "--rules", str(big)]),
            ("opinions", [str(EACH), "--opinions", str(big)]),
            ("guess", [str(EACH), str(big)]),
            ("nkf", ["nkf", "--guess", str(big)]),
            ("uchardet", ["uchardet", str(big)]),
        ])
        answers = run_each([big])[0]
        print(f"| {label} (answers {answers[0]} -> {answers[2]}) | " +
              " | ".join("%.3f / %.3f" % medians[k] for k in ("rules", "opinions", "guess", "nkf", "uchardet")) + " |")
        big.unlink()


def main():
    if not EACH.is_file():
        sys.exit(f"detect_accuracy.py: {EACH} is not built")
    for tool in ("iconv", "nkf", "uchardet"):
        if shutil.which(tool) is None:
            sys.exit(f"detect_accuracy.py: {tool} is missing")
    rng = random.Random(int(os.environ.get("SEED", "1")))
    work = Path(tempfile.mkdtemp(prefix="trelvan-accuracy-"))
    try:
        files = make_corpus(work, rng)
        accuracy(files)
        if BIG_MB > 0:
            timing(work, files)
    finally:
        if os.environ.get("KEEP") == "1":
            print(f"\ncorpus kept in {work}")
        else:
            shutil.rmtree(work)


if __name__ == "__main__":
    main()
