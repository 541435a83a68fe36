#!/usr/bin/env python3
"""The loopback check catches what it must: planted calls to outside addresses and to DNS, and lets loopback pass."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import loopback_only  # noqa: E402

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "loopback_only.py")


def send(family, address):
    return ("import socket; s = socket.socket(socket.%s, socket.SOCK_DGRAM); s.sendto(b'x', (%r, 9))"
            % (family, address))


class TraceLines(unittest.TestCase):
    def test_addresses(self):
        cases = [
            ('connect(5, {sa_family=AF_INET, sin_port=htons(443), sin_addr=inet_addr("93.184.216.34")}, 16) = -1', "93.184.216.34"),
            ('connect(5, {sa_family=AF_INET, sin_port=htons(53), sin_addr=inet_addr("127.0.0.53")}, 16) = 0', "127.0.0.53"),
            ('sendto(3, "x", 1, 0, {sa_family=AF_INET6, sin6_port=htons(9), sin6_flowinfo=htonl(0), '
             'inet_pton(AF_INET6, "::ffff:10.1.2.3", &sin6_addr), sin6_scope_id=0}, 28) = 1', "10.1.2.3"),
            ('connect(5, {sa_family=AF_INET, sin_port=htons(8420), sin_addr=inet_addr("127.0.0.1")}, 16) = -1', None),
            ('connect(5, {sa_family=AF_INET6, sin6_port=htons(8420), sin6_flowinfo=htonl(0), '
             'inet_pton(AF_INET6, "::1", &sin6_addr), sin6_scope_id=0}, 28) = 0', None),
            ('connect(5, {sa_family=AF_INET, sin_port=htons(0), sin_addr=inet_addr("0.0.0.0")}, 16) = 0', None),
            ('connect(5, {sa_family=AF_UNIX, sun_path="/run/dbus/system_bus_socket"}, 110) = 0', None),
        ]
        for line, outside in cases:
            with self.subTest(line=line):
                found = loopback_only.outside_addresses([line])
                self.assertEqual([a for a, _, _ in found], [outside] if outside else [])


class PlantedPrograms(unittest.TestCase):
    def run_check(self, code):
        return subprocess.run([sys.executable, CHECK, sys.executable, "-c", code], capture_output=True, text=True)

    def test_outside_addresses_fail(self):
        for family, address in [("AF_INET", "192.0.2.1"), ("AF_INET6", "2001:db8::1")]:
            with self.subTest(address=address):
                run = self.run_check(send(family, address))
                self.assertEqual(run.returncode, 1)
                self.assertIn(address, run.stderr)

    def test_a_child_process_is_followed(self):
        child = "import subprocess, sys; subprocess.run([sys.executable, '-c', %r])" % send("AF_INET", "192.0.2.7")
        run = self.run_check(child)
        self.assertEqual(run.returncode, 1)
        self.assertIn("192.0.2.7", run.stderr)

    def test_loopback_passes(self):
        run = self.run_check(send("AF_INET", "127.0.0.1") + "; " + send("AF_INET6", "::1").replace("s = ", "t = ").replace("s.sendto", "t.sendto"))
        self.assertEqual(run.returncode, 0, run.stderr)


if __name__ == "__main__":
    unittest.main()
