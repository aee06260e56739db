"""Helpers for the addresses operation: asking a sharing server for its addresses over the
loopback of its own family, reading the machine's interfaces as `ip` lists them, decoding the
QR codes, and a network namespace with a known set of interfaces.

Run as a script inside a fresh network namespace (`unshare --net`), this module sets up that
set, starts the program with the bind host given as its argument and prints, as one JSON
object, the addresses answer, the sharing port and the namespace's interfaces."""

import http.client
import json
import subprocess
import sys
import tempfile
from pathlib import Path

from harness import REQUEST_TIMEOUT, Caravell, free_port

# The interface that the namespace's addresses go on, and what they are; its peer gets only
# the link-local address every interface has.
NAMESPACE_LINK = "v0"
NAMESPACE_IPV4 = ["10.11.12.13/24", "192.168.77.5/24"]
NAMESPACE_IPV6 = ["2001:db8:1::5/64", "fd12:3456::7/64"]


def addresses_answer(port, bind_host):
    """The status and JSON of GET /api?action=addresses, asked over the loopback address that
    a listener on `bind_host` accepts (a "::" listener takes IPv6 alone)."""
    loopback = "::1" if ":" in bind_host else "127.0.0.1"
    host = f"[{loopback}]" if ":" in loopback else loopback
    connection = http.client.HTTPConnection(loopback, port, timeout=REQUEST_TIMEOUT)
    try:
        connection.request("GET", "/api?action=addresses", headers={"Host": f"{host}:{port}"})
        answer = connection.getresponse()
        return answer.status, json.loads(answer.read())
    finally:
        connection.close()


def interface_addresses(family):
    """The addresses of the interfaces that are up, from `ip -j addr`, as (address, scope) in
    the order the kernel lists them; `family` is "inet" or "inet6"."""
    links = json.loads(subprocess.run(["ip", "-j", "addr", "show", "up"], check=True,
                                      capture_output=True, text=True).stdout)
    return [(info["local"], info["scope"]) for link in links for info in link.get("addr_info", [])
            if info["family"] == family]


def expected_urls(bind_host, port, interfaces_by_family):
    """The URLs a wildcard bind host should offer: each non-loopback IPv4 address for
    "0.0.0.0", each global IPv6 address for "::"."""
    if bind_host == "0.0.0.0":
        return [f"http://{address}:{port}/" for address, scope in interfaces_by_family["inet"]
                if scope != "host"]
    return [f"http://[{address}]:{port}/" for address, scope in interfaces_by_family["inet6"]
            if scope == "global"]


def decoded_qr(qr):
    """The text of a {"size", "modules"} QR code, read back by zbarimg from an image of it with
    the quiet zone that readers need."""
    size, modules = qr["size"], qr["modules"]
    quiet, scale = 4, 4
    rows = []
    for row in range(-quiet, size + quiet):
        pixels = []
        for column in range(-quiet, size + quiet):
            inside = 0 <= row < size and 0 <= column < size
            dark = inside and modules[row * size + column] == "1"
            pixels += ["1" if dark else "0"] * scale
        rows += [" ".join(pixels)] * scale
    side = (size + 2 * quiet) * scale
    with tempfile.TemporaryDirectory() as folder:
        image = Path(folder) / "code.pbm"
        image.write_text(f"P1\n{side} {side}\n" + "\n".join(rows) + "\n")
        read = subprocess.run(["zbarimg", "--quiet", "--raw", str(image)], capture_output=True,
                              text=True)
    return read.stdout.rstrip("\n") if read.returncode == 0 else None


def set_up_namespace_links():
    """Loopback, and a veth pair with the known addresses on one end, all up."""
    commands = [["ip", "link", "set", "lo", "up"],
                ["ip", "link", "add", NAMESPACE_LINK, "type", "veth", "peer", "name", "v1"]]
    commands += [["ip", "addr", "add", a, "dev", NAMESPACE_LINK] for a in NAMESPACE_IPV4]
    commands += [["ip", "addr", "add", a, "dev", NAMESPACE_LINK, "nodad"] for a in NAMESPACE_IPV6]
    commands += [["ip", "link", "set", name, "up"] for name in (NAMESPACE_LINK, "v1")]
    for command in commands:
        subprocess.run(command, check=True)


def report_from_namespace(bind_host):
    set_up_namespace_links()
    program = Caravell(config={"bind_host": bind_host, "port": free_port()})
    try:
        program.start()
        port = program.start_sharing()["port"]
        status, answer = addresses_answer(port, bind_host)
        interfaces = {family: interface_addresses(family) for family in ("inet", "inet6")}
    finally:
        program.close()
    json.dump({"status": status, "answer": answer, "port": port, "interfaces": interfaces},
              sys.stdout)


if __name__ == "__main__":
    report_from_namespace(sys.argv[1])
