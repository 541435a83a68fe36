#!/usr/bin/env python3
"""Runs a program under strace and fails when it, or any process it starts, connects or sends to an
address other than loopback, or asks DNS (port 53, on loopback too: a resolver stub forwards it). A test
or benchmark that does either depends on the network of the machine it runs on.

    loopback_only.py <program> [args...]
"""
import ipaddress
import os
import re
import shutil
import subprocess
import sys
import tempfile

# connect(5, {sa_family=AF_INET, sin_port=htons(53), sin_addr=inet_addr("10.0.0.53")}, 16)
# connect(5, {sa_family=AF_INET6, sin6_port=htons(443), sin6_flowinfo=..., inet_pton(AF_INET6, "2001:db8::1", &sin6_addr), ...}, 28)
ADDRESS = re.compile(r'sa_family=AF_INET6?, sin6?_port=htons\((\d+)\).*?(?:inet_addr\("([^"]+)"\)|inet_pton\(AF_INET6, "([^"]+)")')


def outside_addresses(trace_lines):
    """The (address, port, line) of every call in the trace to a non-loopback address or to DNS."""
    found = []
    for line in trace_lines:
        if not re.search(r'\b(connect|sendto|sendmsg)\(', line):
            continue
        for match in ADDRESS.finditer(line):
            port, v4, v6 = match.groups()
            address = ipaddress.ip_address(v4 or v6)
            if isinstance(address, ipaddress.IPv6Address) and address.ipv4_mapped:
                address = address.ipv4_mapped
            # The unspecified address is what connect() takes to dissolve a UDP association.
            if int(port) == 53 or not (address.is_loopback or address.is_unspecified):
                found.append((str(address), int(port), line.strip()))
    return found


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if not shutil.which("strace"):
        print("loopback_only: strace is missing (./x setup installs it)", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory() as folder:
        trace = os.path.join(folder, "trace")
        # LeakSanitizer stops a traced program at its exit with a fatal error (it cannot run under ptrace); the
        # program's leaks are checked where its own tests run, untraced.
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        run = subprocess.run(["strace", "-f", "-qq", "-e", "trace=connect,sendto,sendmsg", "-o", trace, "--", *argv[1:]],
                             env=env)
        if not os.path.exists(trace):
            print("loopback_only: strace could not trace the program (ptrace refused?)", file=sys.stderr)
            return 1
        with open(trace, errors="replace") as f:
            found = outside_addresses(f)
    for address, port, line in found:
        print(f"loopback_only: {argv[1]} reached {address} port {port}: {line}", file=sys.stderr)
    if found:
        return 1
    if run.returncode != 0:
        print(f"loopback_only: {argv[1]} exited with {run.returncode}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
