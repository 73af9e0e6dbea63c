"""Whole trees of files detected and converted on Dask.

    python3 -m trelvan.corpus convert SRC DST -t ENC   # a mirror tree of SRC in ENC
    python3 -m trelvan.corpus detect SRC               # the manifest only

By default a local cluster with one worker process per core; --scheduler tcp://HOST:PORT uses
a running cluster, whose workers must see SRC and DST under the same paths.
"""

import argparse
import csv
import os
import re
import stat
import sys
import time
from collections import Counter

import trelvan

COLUMNS = ["path", "size", "mtime_ns", "encoding", "decided", "target", "bytes_written",
           "lost", "first_loss", "error"]

# Batches keep the scheduler's cost per file small; a batch is also what a lost worker loses
# and what is retried.
BATCH_FILES = 32
BATCH_BYTES = 32 << 20


class Entry:
    __slots__ = ("path", "size", "mtime_ns", "error")

    def __init__(self, path, size=0, mtime_ns=0, error=""):
        self.path, self.size, self.mtime_ns, self.error = path, size, mtime_ns, error


def _row(entry, **values):
    row = dict.fromkeys(COLUMNS, "")
    row.update(path=entry.path, size=entry.size, mtime_ns=entry.mtime_ns, error=entry.error)
    row.update(values)
    return row


def _error_text(error):
    if isinstance(error, OSError) and error.strerror:
        return error.strerror
    return str(error) or type(error).__name__


def scan(src, listing=None):
    """Entries for every file under src (or each path of listing, relative to src), in name
    order. What cannot be listed or is no file becomes an entry with its error."""
    entries = []

    def add(relative):
        # A listed path must stay inside SRC, and so its mirror inside DST.
        if os.path.isabs(relative) or ".." in relative.split(os.sep):
            entries.append(Entry(relative, error="outside SRC"))
            return
        full = os.path.join(src, relative)
        try:
            st = os.stat(full)
        except OSError as error:
            entries.append(Entry(relative, error=_error_text(error)))
            return
        entry = Entry(relative, st.st_size, st.st_mtime_ns)
        if not stat.S_ISREG(st.st_mode):
            entry.error = "Is a directory" if stat.S_ISDIR(st.st_mode) else "Not a regular file"
        entries.append(entry)

    if listing is not None:
        for relative in listing:
            add(relative)
    else:
        def unreadable(error):
            entries.append(Entry(os.path.relpath(error.filename, src), error=_error_text(error)))

        for directory, subdirs, files in os.walk(src, onerror=unreadable):
            subdirs.sort()
            for name in files:
                add(os.path.relpath(os.path.join(directory, name), src))
    entries.sort(key=lambda e: e.path)
    return entries


def process(entries, src, dst, target, source, dry_run):
    """Runs on a worker: detects and (with dst) converts each entry; one row each."""
    rows = []
    for entry in entries:
        if entry.error:
            rows.append(_row(entry))
            continue
        path = os.path.join(src, entry.path)
        values = {}
        try:
            used = source
            if source is None:
                guess = trelvan.detect_file(path)
                used = guess.code
                values.update(encoding=guess.name, decided=int(guess.decided))
            if dst is not None:
                values["target"] = _name(target)
                if dry_run:
                    with open(path, "rb") as f:
                        result = trelvan.convert(f.read(), target, used)
                else:
                    destination = os.path.join(dst, entry.path)
                    os.makedirs(os.path.dirname(destination), exist_ok=True)
                    result = trelvan.convert_file(path, destination, target, used)
                loss = result.loss
                values.update(encoding=result.source_name, bytes_written=result.size,
                              lost=loss.count,
                              first_loss=f"{loss.line}:{loss.column}" if loss else "")
        except Exception as error:  # one file's failure is its row's
            values["error"] = _error_text(error)
        rows.append(_row(entry, **values))
    return rows


def _name(code):
    return trelvan.encoding_name(code)


def batches(entries):
    batch, size = [], 0
    for entry in entries:
        batch.append(entry)
        size += entry.size
        if len(batch) >= BATCH_FILES or size >= BATCH_BYTES:
            yield batch
            batch, size = [], 0
    if batch:
        yield batch


def read_manifest(path):
    if path == "-" or not os.path.exists(path):
        return {}
    with open(path, newline="", encoding="utf-8") as f:
        return {row["path"]: row for row in csv.DictReader(f)}


def _unchanged(row, entry, dst, target_name):
    if row is None or row.get("error") or entry.error:
        return False
    if row.get("size") != str(entry.size) or row.get("mtime_ns") != str(entry.mtime_ns):
        return False
    if dst is None:
        return True
    return row.get("target") == target_name and os.path.isfile(os.path.join(dst, entry.path))


# What TReplacementFile writes beside a destination before renaming it; a worker killed
# meanwhile leaves it behind.
_TEMPORARY = re.compile(r"\.trelvan-[0-9a-z]{8}\.tmp\Z")


def _remove_leftovers(dst, rows):
    for directory in {os.path.dirname(os.path.join(dst, row["path"])) for row in rows}:
        try:
            names = os.listdir(directory)
        except OSError:
            continue
        for name in names:
            if _TEMPORARY.match(name):
                try:
                    os.unlink(os.path.join(directory, name))
                except OSError:
                    pass


class Progress:
    def __init__(self, total, enabled):
        self.total, self.done, self.enabled = total, 0, enabled and total > 0

    def advance(self, count):
        self.done += count
        if self.enabled:
            width = 40
            filled = width * self.done // self.total
            sys.stderr.write(f"\r[{'#' * filled}{' ' * (width - filled)}] "
                             f"{self.done}/{self.total} files")
            if self.done >= self.total:
                sys.stderr.write("\n")
            sys.stderr.flush()


def _start_client(scheduler, workers):
    from distributed import Client, LocalCluster

    if scheduler:
        return Client(scheduler), None
    cluster = LocalCluster(n_workers=workers or os.cpu_count() or 1, threads_per_worker=1,
                           processes=True, dashboard_address=None)
    return Client(cluster), cluster


def run(src, dst=None, target=None, source=None, manifest="-", listing=None, client=None,
        scheduler=None, workers=None, dry_run=False, progress=False, on_rows=None):
    """Detects (dst None) or converts every file of src; returns all manifest rows. client:
    a distributed.Client to use instead of starting one; on_rows is called with each batch's
    rows as they arrive."""
    src = os.path.abspath(src)
    dst = os.path.abspath(dst) if dst is not None else None
    target_name = _name(target) if dst is not None else ""
    entries = scan(src, listing)
    previous = read_manifest(manifest)
    rows, todo = [], []
    for entry in entries:
        row = previous.get(entry.path)
        if _unchanged(row, entry, dst, target_name):
            rows.append(row)
        else:
            todo.append(entry)
    skipped = len(rows)

    bar = Progress(len(todo), progress)
    if todo:
        from distributed import as_completed

        own = None
        if client is None:
            client, own = _start_client(scheduler, workers)
        try:
            futures = {}
            for batch in batches(todo):
                future = client.submit(process, batch, src, dst, target, source, dry_run,
                                       pure=False)
                futures[future] = batch
            for future in as_completed(futures):
                batch = futures.pop(future)
                try:
                    done = future.result()
                except Exception as error:  # the workers that ran it died, or worse
                    done = [_row(e, error=f"not converted: {_error_text(error)}") for e in batch]
                rows.extend(done)
                bar.advance(len(done))
                if on_rows is not None:
                    on_rows(done)
        finally:
            if own is not None:
                client.close()
                own.close()
        if dst is not None and not dry_run:
            _remove_leftovers(dst, rows)

    rows.sort(key=lambda row: row["path"])
    write_manifest(manifest, rows)
    return rows, skipped


def write_manifest(path, rows):
    if path == "-":
        _write_rows(sys.stdout, rows)
        return
    # Replaced whole, so that an interrupted run leaves the last complete manifest.
    temporary = f"{path}.{os.getpid()}.tmp"
    with open(temporary, "w", newline="", encoding="utf-8") as f:
        _write_rows(f, rows)
    os.replace(temporary, path)


def _write_rows(stream, rows):
    writer = csv.DictWriter(stream, COLUMNS, extrasaction="ignore", lineterminator="\n")
    writer.writeheader()
    writer.writerows(rows)


def summary(rows, skipped):
    lines = []
    for name, count in sorted(Counter(r["encoding"] for r in rows if not r["error"]).items()):
        lines.append(f"{count}\t{name}")
    lossy = sum(1 for r in rows if str(r["lost"]) not in ("", "0"))
    failed = sum(1 for r in rows if r["error"])
    lines.append(f"{len(rows)} files: {skipped} unchanged since the manifest, "
                 f"{lossy} with losses, {failed} failed")
    return "\n".join(lines)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m trelvan.corpus",
                                     description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    convert = commands.add_parser("convert", help="convert SRC into a mirror tree DST")
    convert.add_argument("src", metavar="SRC")
    convert.add_argument("dst", metavar="DST")
    convert.add_argument("-t", "--to", required=True, metavar="ENC")
    convert.add_argument("--dry-run", action="store_true",
                         help="write only the manifest, no file")
    detect = commands.add_parser("detect", help="write the manifest of SRC, convert nothing")
    detect.add_argument("src", metavar="SRC")
    for command in (convert, detect):
        command.add_argument("-f", "--from", dest="source", metavar="ENC",
                             help="the encoding of every file (detected by default)")
        command.add_argument("--manifest", metavar="CSV",
                             help="the manifest, read to resume and rewritten; default "
                                  "DST.manifest.csv for convert, standard output for detect")
        command.add_argument("--list", metavar="FILE",
                             help="the paths to take, one a line, relative to SRC")
        command.add_argument("--scheduler", metavar="tcp://HOST:PORT",
                             help="a running Dask scheduler (default: a local cluster)")
        command.add_argument("--workers", type=int, metavar="N",
                             help="worker processes of the local cluster (default: cores)")
        command.add_argument("--no-progress", action="store_true")
    args = parser.parse_args(argv)

    try:
        target = trelvan.lookup(args.to) if args.command == "convert" else None
        source = trelvan.lookup(args.source) if args.source else None
    except ValueError as error:
        parser.error(str(error))
    if not os.path.isdir(args.src):
        parser.error(f"{args.src}: not a directory")
    listing = None
    if args.list:
        with open(args.list, encoding="utf-8", errors="surrogateescape") as f:
            listing = [line.rstrip("\n") for line in f if line.strip()]
    dst = args.dst if args.command == "convert" else None
    manifest = args.manifest or (dst.rstrip("/") + ".manifest.csv" if dst else "-")
    if dst is not None and os.path.abspath(dst) == os.path.abspath(args.src):
        parser.error("DST must differ from SRC")

    rows, skipped = run(args.src, dst, target, source, manifest, listing,
                        scheduler=args.scheduler, workers=args.workers,
                        dry_run=getattr(args, "dry_run", False),
                        progress=not args.no_progress and sys.stderr.isatty())
    print(summary(rows, skipped), file=sys.stderr)
    return 1 if any(row["error"] for row in rows) else 0


if __name__ == "__main__":
    sys.exit(main())
