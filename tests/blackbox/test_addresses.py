"""GET /api?action=addresses: the URLs where other devices open the sharing page, for a
loopback bind host, a named one and the two wildcards, each with a QR code that reads back as
its URL."""

import json
import os
import shutil
import socket
import subprocess
import sys
import unittest
from pathlib import Path

from addresses_support import (NAMESPACE_IPV4, NAMESPACE_IPV6, addresses_answer, decoded_qr,
                               expected_urls, interface_addresses)
from harness import BINARY, CaravellTestCase, linux_only


class AddressesTestCase(CaravellTestCase):
    def assert_addresses(self, answer, urls, local_only):
        """`answer` offers exactly `urls`, in that order, each with a QR code of its own URL."""
        self.assertEqual(list(answer), ["addresses", "local_only"])
        self.assertIs(answer["local_only"], local_only)
        self.assertEqual([entry["url"] for entry in answer["addresses"]], urls)
        for entry in answer["addresses"]:
            with self.subTest(url=entry["url"]):
                self.assertEqual(list(entry), ["url", "qr"])
                qr = entry["qr"]
                self.assertEqual((qr["size"] - 17) % 4, 0, "size is 17 + 4 * version")
                self.assertEqual(len(qr["modules"]), qr["size"] ** 2)
                self.assertEqual(decoded_qr(qr), entry["url"])


class NamedAndLoopbackHosts(AddressesTestCase):
    def test_a_bind_host_that_is_not_a_wildcard_offers_its_own_url(self):
        host_name = socket.gethostname()
        cases = [("127.0.0.1", True), ("localhost", True), (host_name, False)]
        for bind_host, local_only in cases:
            with self.subTest(bind_host=bind_host):
                _, port = self.sharing(config={"bind_host": bind_host})
                status, answer = addresses_answer(port, bind_host)
                self.assertEqual(status, 200)
                self.assert_addresses(answer, [f"http://{bind_host}:{port}/"], local_only)


class MachineInterfaces(AddressesTestCase):
    def test_0_0_0_0_offers_each_ipv4_address_of_the_machine_but_loopback(self):
        _, port = self.sharing(config={"bind_host": "0.0.0.0"})
        status, answer = addresses_answer(port, "0.0.0.0")
        self.assertEqual(status, 200)
        interfaces = {"inet": interface_addresses("inet")}
        self.assert_addresses(answer, expected_urls("0.0.0.0", port, interfaces), False)


@linux_only("a network namespace with interfaces of the test's choosing exists only on Linux")
class KnownInterfaces(AddressesTestCase):
    """The program and its client run in a network namespace of their own, which holds
    loopback and a veth pair: private IPv4 addresses, a global and a unique-local IPv6 address
    on one end, and link-local addresses on both."""

    def run_in_namespace(self, bind_host):
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("creating a network namespace needs root and unshare")
        helper = Path(__file__).with_name("addresses_support.py")
        run = subprocess.run(["unshare", "--net", sys.executable, str(helper), bind_host],
                             capture_output=True, text=True, timeout=120,
                             env={**os.environ, "CARAVELL_BINARY": str(BINARY)})
        self.assertEqual(run.returncode, 0, run.stderr)
        return json.loads(run.stdout)

    def test_each_wildcard_offers_the_addresses_its_listener_accepts(self):
        known = {"0.0.0.0": [a.split("/")[0] for a in NAMESPACE_IPV4],
                 "::": [f"[{a.split('/')[0]}]" for a in NAMESPACE_IPV6]}
        for bind_host, addresses in known.items():
            with self.subTest(bind_host=bind_host):
                report = self.run_in_namespace(bind_host)
                self.assertEqual(report["status"], 200)
                port = report["port"]
                urls = [entry["url"] for entry in report["answer"]["addresses"]]
                self.assertEqual(sorted(urls),
                                 sorted(f"http://{address}:{port}/" for address in addresses))
                # In the order the system lists the interfaces' addresses.
                expected = expected_urls(bind_host, port, report["interfaces"])
                self.assert_addresses(report["answer"], expected, False)


if __name__ == "__main__":
    unittest.main()
