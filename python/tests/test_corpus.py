import csv
import os
import random
import signal
import subprocess
import sys

import pytest

import trelvan
from trelvan import corpus

distributed = pytest.importorskip("distributed")

LINES = ["日本語の文章です。", "カタカナ、ひらがな、漢字。", "plain ASCII line", "全角ＡＢＣと半角abc",
         "記号「」『』・ー", "数字１２３と123", "丸数字①は JIS X 0208 にない"]
ENCODINGS = ["sjis", "euc", "jis", "utf-8", "utf-16", "utf-16be", "oldjis", "necjis", "utf-7",
             "ascii"]
BAD = {"broken-link.txt": "No such file or directory", "fifo.txt": "Not a regular file"}


@pytest.fixture
def tree(tmp_path):
    """A few hundred files in mixed encodings in nested folders, plus entries that are no
    readable file."""
    src = tmp_path / "src"
    rng = random.Random(16)
    for i in range(300):
        folder = src / f"d{i % 7}" / f"e{i % 3}"
        folder.mkdir(parents=True, exist_ok=True)
        text = "\n".join(rng.choice(LINES) for _ in range(rng.randint(0, 40)))
        encoding = ENCODINGS[i % len(ENCODINGS)]
        if encoding == "ascii":
            text = "only ASCII\n" * (i % 5)
        (folder / f"f{i:03}.txt").write_bytes(trelvan.encode(text, encoding))
    (src / "broken-link.txt").symlink_to(src / "nowhere")
    os.mkfifo(src / "fifo.txt")
    return src


def expected_mirror(src, out, cli):
    """What trelvan-cli gives for each file of src: {relative path: bytes}."""
    result = {}
    for directory, _, files in os.walk(src):
        for name in files:
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, src)
            if relative in BAD:
                continue
            cli("convert", "-t", "utf-8", path, out)
            result[relative] = out.read_bytes()
    return result


def mirror(dst):
    found = {}
    for directory, _, files in os.walk(dst):
        for name in files:
            path = os.path.join(directory, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, dst)] = f.read()
    return found


def read_rows(path):
    with open(path, newline="", encoding="utf-8") as f:
        return {row["path"]: row for row in csv.DictReader(f)}


def run_command(*args):
    return subprocess.run([sys.executable, "-m", "trelvan.corpus", *map(str, args)],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def test_convert_mirrors_the_tree_and_resumes(tree, tmp_path, cli):
    dst, manifest = tmp_path / "dst", tmp_path / "manifest.csv"
    command = ["convert", tree, dst, "-t", "utf-8", "--workers", 2, "--manifest", manifest]
    first = run_command(*command)
    assert first.returncode == 1, first.stderr  # the bad entries failed, the rest went on

    expected = expected_mirror(tree, tmp_path / "one", cli)
    assert len(expected) == 300
    assert mirror(dst) == expected

    rows = read_rows(manifest)
    assert set(rows) == set(expected) | set(BAD)
    for name, reason in BAD.items():
        assert reason in rows[name]["error"]
    for name, content in expected.items():
        row = rows[name]
        source = tree / name
        assert row["error"] == ""
        assert int(row["bytes_written"]) == len(content)
        assert int(row["size"]) == source.stat().st_size
        assert row["encoding"] == trelvan.detect_file(source).name
        assert row["decided"] == str(int(trelvan.detect_file(source).decided))
        assert row["target"] == "UTF-8"
        assert int(row["lost"]) == trelvan.convert(source.read_bytes(), "utf-8").loss.count
    lossy = sum(row["lost"] not in ("", "0") for row in rows.values())
    assert lossy > 0
    assert f"302 files: 0 unchanged since the manifest, {lossy} with losses, 2 failed" \
        in first.stderr

    written = {name: os.stat(dst / name).st_mtime_ns for name in expected}
    touched = tree / "d0" / "e0" / "f000.txt"
    touched.write_bytes(trelvan.encode("変わった", "sjis"))
    second = run_command(*command)
    assert "302 files: 299 unchanged since the manifest" in second.stderr
    assert (dst / "d0" / "e0" / "f000.txt").read_bytes() == "変わった".encode("utf-8")
    for name, mtime in written.items():
        if name != "d0/e0/f000.txt":
            assert os.stat(dst / name).st_mtime_ns == mtime, name
    assert read_rows(manifest).keys() == rows.keys()


def test_detect_and_dry_run_write_only_the_manifest(tree, tmp_path):
    listing = tmp_path / "list.txt"
    listing.write_text(f"d1/e1/f001.txt\nd2/e2/f002.txt\nfifo.txt\nd3\n../src/d3\n{tree}/d3\n")
    detected = run_command("detect", tree, "--list", listing, "--workers", 1)
    rows = list(csv.DictReader(detected.stdout.splitlines()))
    named = [trelvan.detect_file(tree / name).name for name in ("d1/e1/f001.txt", "d2/e2/f002.txt")]
    assert [(r["path"], r["encoding"], r["error"]) for r in rows] == [
        ("../src/d3", "", "outside SRC"), (f"{tree}/d3", "", "outside SRC"),
        ("d1/e1/f001.txt", named[0], ""), ("d2/e2/f002.txt", named[1], ""),
        ("d3", "", "Is a directory"), ("fifo.txt", "", "Not a regular file")]

    dst, manifest = tmp_path / "dst", tmp_path / "dry.csv"
    lossy = tree / "lossy.txt"
    lossy.write_bytes("①②③".encode("utf-8"))
    listing.write_text("lossy.txt\n")
    dry = run_command("convert", tree, dst, "-t", "sjis", "--list", listing, "--dry-run",
                      "--manifest", manifest, "--workers", 1)
    assert dry.returncode == 0, dry.stderr
    assert not dst.exists()
    row = read_rows(manifest)["lossy.txt"]
    assert (row["encoding"], row["lost"], row["first_loss"], row["bytes_written"]) == (
        "UTF-8", "3", "1:1", "6")
    assert "1 with losses" in dry.stderr


def test_a_killed_worker_loses_no_file(tree, tmp_path, cli, monkeypatch):
    monkeypatch.setattr(corpus, "BATCH_FILES", 4)
    dst = tmp_path / "dst"
    killed = []
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        pids = list(client.run(os.getpid).values())

        def kill_one(rows):
            if not killed:
                os.kill(pids[0], signal.SIGKILL)
                killed.append(pids[0])

        rows, _ = corpus.run(tree, dst, trelvan.lookup("utf-8"), manifest=str(tmp_path / "m.csv"),
                             client=client, on_rows=kill_one)
    assert killed
    expected = expected_mirror(tree, tmp_path / "one", cli)
    assert sorted(row["path"] for row in rows) == sorted(set(expected) | set(BAD))
    found = mirror(dst)
    for row in rows:
        name = row["path"]
        if name in BAD:
            continue
        # Given up after the workers running it died: reported, and never half written.
        if row["error"]:
            assert row["error"].startswith("not converted")
        else:
            assert name in found
        if name in found:
            assert found.pop(name) == expected[name], name
    assert found == {}  # nothing else, no temporary file left behind
