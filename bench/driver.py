"""Runs each job on our side and on the peer's by turns, checks every result, and prints the figures."""

import argparse
import imaplib
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
from collections.abc import Callable
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from functools import partial
from pathlib import Path
from typing import NamedTuple

import samples
from sandbox import ROOT, windows_path
from smtp_sink import SmtpSink

PROGRAMS = ROOT / "build/release/bench"
SMALL_PARSES = 1000
ENVELOPES = 10000


class Run(NamedTuple):
    seconds: float
    peak: int
    output: bytes


@dataclass
class Comparison:
    work: str
    peer_name: str
    time_target: float | None
    command: list  # the job and its arguments
    expected: bytes
    memory_target: float = None
    peer: Callable = None  # when it is not the native program
    collect: Callable = None  # fetches a result that is not in the job's output


def output_of(*command):
    return subprocess.run(command, stdout=subprocess.PIPE, check=True).stdout


def windows_program(name, *arguments):
    words = [windows_path(word) if isinstance(word, Path) else str(word) for word in arguments]
    return output_of("wine", PROGRAMS / f"{name}.exe", *words)


def as_run(output):
    figures, _, rest = output.partition(b"\n")
    seconds, peak = figures.split()
    return Run(float(seconds), int(peak), rest)


def corvane(*arguments):
    return as_run(windows_program("bench_speed", *arguments))


def native_peer(*arguments):
    return as_run(output_of(PROGRAMS / "peer", *map(str, arguments)))


def imaplib_peer(_job, user, count):
    start = time.perf_counter()
    with imaplib.IMAP4("127.0.0.1", int(os.environ["CORVANE_IMAP_PORT"])) as client:
        client.login(user, os.environ["CORVANE_PASSWORD"])
        client.select()
        _, lines = client.fetch(f"1:{count}", "(FLAGS INTERNALDATE RFC822.SIZE ENVELOPE UID)")
    seconds = time.perf_counter() - start
    return Run(seconds, 0, b"".join(re.search(rb'ENVELOPE \("[^"]*" "([^"]*)"', line)[1] + b"\n" for line in lines))


def written(path, content):
    path.write_bytes(content)
    return path


def comparisons(folder, large):
    small = samples.small_message()
    subjects = samples.numbered_subjects(ENVELOPES)
    large_file = written(folder / "large.eml", large.raw)
    small_file = written(folder / "small.eml", small.raw)
    reply = samples.mailbox_reply()
    reply_file = written(folder / "reply.eml", reply.raw)
    attachment = written(folder / "figures.bin", large.attachment)
    built = folder / "built.eml"
    large_user = samples.fill_inbox("large", [large.raw])
    many_user = samples.fill_inbox("many", samples.messages_with(subjects))
    sink = SmtpSink(2 * len(large.raw))
    relayed = large.raw.rstrip(b"\r\n")  # clients differ on the line breaks at the end

    def take_built():
        content = native_peer("import", built).output
        built.unlink()
        return content

    def take_delivered():
        files = sorted(Path(os.environ["CORVANE_MAIL_ROOT"], "bob", "new").iterdir())
        message = files[-1].read_bytes()
        for file in files:
            file.unlink()
        return message.rstrip(b"\r\n")

    return [
        Comparison("ImportFromFile, 32 MB attachment", "GMime", 1, ["import", large_file], large.content, 3),
        Comparison("ImportFromFile, short LF lines", "GMime", 3, ["import", reply_file], reply.content),
        Comparison("AddAttachment and SaveMessage", "GMime", 1,
                   ["build", samples.SUBJECT, samples.TEXT, attachment, built],
                   (samples.SUBJECT + samples.TEXT).encode() + large.attachment, 3, collect=take_built),
        Comparison(f"{SMALL_PARSES:,} parses of 4 KB", "GMime", 3, ["parse-often", small_file, SMALL_PARSES],
                   small.content),
        Comparison("Large message by POP3", "curl, GMime", 1.5, ["pop3", large_user], large.content, 4),
        Comparison("Large message by IMAP4", "curl, GMime", 1.5, ["imap4", large_user], large.content, 4),
        Comparison("RelayMessage to the mail server", "curl", 1.5,
                   ["relay", large_file, os.environ["CORVANE_SMTP_PORT"]], relayed, collect=take_delivered),
        # The server's own work hides most of the difference between two clients. This shows the rest.
        Comparison("RelayMessage to a bare sink", "curl", None, ["relay", large_file, sink.port], relayed,
                   collect=sink.take_message),
        Comparison(f"{ENVELOPES:,} envelopes", "imaplib", 3, ["envelopes", many_user, ENVELOPES],
                   "".join(f"{subject}\n" for subject in subjects).encode(), peer=imaplib_peer),
    ]


def compare(comparison, rounds):
    """Our runs and the peer's. They take turns at going first."""
    runs = {corvane: [], comparison.peer or native_peer: []}
    for number in range(rounds):
        for side in reversed(runs) if number % 2 else runs:
            run = side(*comparison.command)
            if (comparison.collect() if comparison.collect else run.output) != comparison.expected:
                sys.exit(f"{comparison.work}: the result of {side.__name__} is wrong")
            runs[side].append(run._replace(output=None))
    return runs.values()


def print_row(widths, *cells):
    """A negative width aligns to the left."""
    print("  ".join(str(cell).rjust(width).ljust(-width) for width, cell in zip(widths, cells)).rstrip(), flush=True)


def judged(ratio, target):
    if target is None:
        return [f"{ratio:.2f} x"]
    return f"{ratio:.2f} x", f"{target:.1f} x", "" if ratio <= target else "missed"


def milliseconds(runs):
    return f"{statistics.median(run.seconds for run in runs) * 1000:.1f} ms"


def report_speed(folder, options):
    large = samples.large_message()
    chosen = [comparison for comparison in comparisons(folder, large) if options.wants(comparison.command[0])]
    if not chosen:
        return

    row = partial(print_row, (-34, -12, 10, 10, 7, 7, 0))
    print()
    row(f"Time, median of {options.rounds}", "Peer", "Corvane", "Peer", "Ratio", "Target")
    peaks = []
    for comparison in chosen:
        ours, theirs = compare(comparison, options.rounds)
        ratio = statistics.median(our.seconds / their.seconds for our, their in zip(ours, theirs))
        row(comparison.work, comparison.peer_name, milliseconds(ours), milliseconds(theirs),
            *judged(ratio, comparison.time_target))
        if comparison.memory_target:
            peaks.append((comparison, max(run.peak for run in ours)))

    if not peaks:
        return
    row = partial(print_row, (-48, 10, 10, 7, 7, 0))
    print()
    row("Peak memory", "Corvane", "Message", "Ratio", "Target")
    for comparison, peak in peaks:
        row(comparison.work, f"{peak / 2**20:.1f} MB", f"{len(large.raw) / 2**20:.1f} MB",
            *judged(peak / len(large.raw), comparison.memory_target))


def report_cycles(folder, options):
    small = samples.small_message().raw
    families = {
        "Message": folder / "cycle.eml",
        "SMTP": SmtpSink(1 << 20).port,
        "POP3": samples.fill_inbox("pop3", [small]),
        "IMAP4": samples.fill_inbox("imap4", [small]),
        "SSL": samples.fill_inbox("tls", [small]),
        "SMIME": Path(os.environ["CORVANE_CERT_DIR"]) / "alice.pfx",
        "Uploader": written(folder / "form.bin", samples.FORM),
    }
    chosen = [family for family in families if options.wants(family)]
    if not chosen:
        return

    def cycles(family):
        """Wine's RSA is too slow for as many of S/MIME."""
        return options.cycles // 10 if family == "SMIME" else options.cycles

    def holdings(family):
        lines = windows_program("bench_cycles", family, cycles(family), families[family]).splitlines()
        return zip(*(map(int, line.split()) for line in lines))

    row = partial(print_row, (-34, 7, 20, 20, 12))
    print()
    row("Before > after", "Cycles", "Working set, KB", "Heap in use, bytes", "Handles")
    with ThreadPoolExecutor(len(chosen)) as pool:
        for family, (working_set, heap, handles) in zip(chosen, pool.map(holdings, chosen)):
            kilobytes = [size // 1024 for size in working_set]
            row(family, cycles(family), *(f"{before} > {after}" for before, after in (kilobytes, heap, handles)))
    if "SMIME" in chosen:
        print("Wine leaves a file open, with 4 KB of heap, at each check for revocation. An SMIME cycle makes one.")


def main():
    parser = argparse.ArgumentParser(prog="scripts/bench")
    parser.add_argument("--rounds", type=int, default=11, help="of each comparison")
    parser.add_argument("--cycles", type=int, default=10000, help="of each family of objects")
    parser.add_argument("names", nargs="*", help="only these comparisons (import build parse-often pop3 imap4 relay "
                        "envelopes) and families (Message SMTP POP3 IMAP4 SSL SMIME Uploader)")
    options = parser.parse_args()
    options.wants = lambda name: not options.names or name in options.names

    print(f"{os.cpu_count()} processors, load {os.getloadavg()[0]:.1f}")
    with tempfile.TemporaryDirectory(dir=ROOT / "build") as folder:
        report_speed(Path(folder), options)
        report_cycles(Path(folder), options)


if __name__ == "__main__":
    main()
