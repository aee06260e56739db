"""Start, stop and restart of the sharing server: answers, log lines, state and clean ends."""

import http.client
import json
import re
import socket
import time
import unittest

from harness import CaravellTestCase, free_port, held_descriptors, hold_port, request

TIMESTAMP = r"\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] "


def start_answer(port, host="127.0.0.1"):
    return json.dumps({"host": host, "port": port, "success": True,
                       "url": f"http://127.0.0.1:{port}/"}, separators=(",", ":")).encode()


class Lifecycle(CaravellTestCase):
    def setUp(self):
        self.sharing_port = free_port()
        self.program = self.launch(config={"port": self.sharing_port})

    def logs(self):
        return self.program.get_json("/api/logs")

    def status(self):
        return self.program.request("GET", "/api/status").body

    def test_start_twice_stop_twice(self):
        port = self.sharing_port
        started = self.program.request("POST", "/api/start")
        self.assertEqual(started.body, start_answer(port))
        self.assertEqual(started.headers["content-type"], "application/json")
        self.assertEqual(self.status(), json.dumps(
            {"host": "127.0.0.1", "port": port, "running": True,
             "url": f"http://127.0.0.1:{port}/"}, separators=(",", ":")).encode())
        self.program.wait_until_listening(port)
        self.assertRegex(self.logs()[-1], f"^{TIMESTAMP}Server started on 127.0.0.1:{port}$")

        lines = len(self.logs())
        again = self.program.request("POST", "/api/start")
        self.assertEqual(again.body, b'{"error":"Server is already running","success":false}')
        self.assertEqual(len(self.logs()), lines)

        stopped = self.program.request("POST", "/api/stop", b'{"ignored":true}',
                                       {"Content-Type": "application/json"})
        self.assertEqual(stopped.body, b'{"success":true}')
        self.assertRegex(self.logs()[-1], f"^{TIMESTAMP}Server stopped$")
        self.assertEqual(self.status(),
                         b'{"host":"","port":0,"running":false,"url":"http://127.0.0.1:0/"}')
        stopped_again = self.program.request("POST", "/api/stop")
        self.assertEqual(stopped_again.body, b'{"error":"Server is not running","success":false}')

    def test_after_stop_the_port_is_free_within_a_second_and_start_lands_on_it_again(self):
        port = self.sharing_port
        self.program.start_sharing()
        keep_alive = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        self.addCleanup(keep_alive.close)
        keep_alive.request("GET", "/api?action=storage")
        self.assertEqual(keep_alive.getresponse().read()[:8], b'{"used":')
        self.program.post_json("/api/stop")
        deadline = time.monotonic() + 1.0
        while True:
            try:
                holder = hold_port(port)
                holder.close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    self.fail("the sharing port is still held one second after stop")
                time.sleep(0.02)
        # The idle keep-alive connection was closed by the stop, not left to linger.
        keep_alive.sock.settimeout(5)
        self.assertEqual(keep_alive.sock.recv(1), b"")
        self.assertEqual(self.program.start_sharing()["port"], port)
        self.assertEqual(request(port, "GET", "/api?action=storage").status, 200)

    def test_restart_while_stopped_and_while_running(self):
        port = self.sharing_port
        before = len(self.logs())
        restarted = self.program.request("POST", "/api/restart")
        self.assertEqual(restarted.body, start_answer(port))
        new_lines = self.logs()[before:]
        self.assertEqual(len(new_lines), 1)
        self.assertRegex(new_lines[0], f"^{TIMESTAMP}Server started on 127.0.0.1:{port}$")

        self.program.wait_until_listening(port)
        before = len(self.logs())
        self.assertEqual(self.program.request("POST", "/api/restart").body, start_answer(port))
        new_lines = self.logs()[before:]
        self.assertEqual([re.sub(TIMESTAMP, "", line) for line in new_lines],
                         ["Server stopped", f"Server started on 127.0.0.1:{port}"])
        self.program.wait_until_listening(port)

    def test_taken_port_moves_the_server_to_the_next_free_one_everywhere(self):
        holder = hold_port(self.sharing_port)
        self.addCleanup(holder.close)
        started = self.program.post_json("/api/start")
        port = started["port"]
        self.assertGreater(port, self.sharing_port)
        self.assertEqual(json.loads(self.status())["port"], port)
        self.assertTrue(self.logs()[-1].endswith(f"Server started on 127.0.0.1:{port}"))
        self.program.wait_until_listening(port)

    def test_settings_saved_while_running_apply_at_the_next_start(self):
        self.program.write_config({"port": self.sharing_port, "max_upload_bytes": 1000})
        port = self.program.start_sharing()["port"]
        limits = lambda: request(port, "GET", "/api?action=upload_limits").json()
        self.assertEqual(limits()["effective"]["bytes"], 1000)
        saved = self.program.request("POST", "/api/config",
                                     json.dumps({"port": port, "max_upload_bytes": 5}).encode(),
                                     {"Content-Type": "application/json"})
        self.assertEqual(saved.body, b'{"success":true}')
        self.assertEqual(limits()["effective"]["bytes"], 1000)
        self.program.post_json("/api/restart")
        self.program.wait_until_listening(port)
        self.assertEqual(limits()["effective"]["bytes"], 5)


class BindHosts(CaravellTestCase):
    def test_hosts_and_their_log_lines(self):
        cases = [("", "127.0.0.1", False), ("localhost", "localhost", False),
                 ("0.0.0.0", "0.0.0.0", True)]
        for configured, shown, may_have_lan_line in cases:
            with self.subTest(configured):
                port = free_port()
                program = self.launch(config={"bind_host": configured, "port": port})
                self.assertEqual(program.post_json("/api/start"), json.loads(start_answer(port, shown)))
                logs = [re.sub(TIMESTAMP, "", line) for line in program.get_json("/api/logs")[1:]]
                self.assertEqual(logs[0], f"Server started on {shown}:{port}")
                if may_have_lan_line and len(logs) > 1:
                    self.assertRegex(logs[1], rf"^LAN access: http://[0-9.]+:{port}$")
                else:
                    self.assertEqual(len(logs), 1)
                program.wait_until_listening(port)
                self.assertEqual(request(port, "GET", "/api?action=storage").status, 200)
                program.close()

    def test_a_host_that_does_not_resolve_fails_at_once_and_stays_stopped(self):
        port = free_port()
        program = self.launch(config={"bind_host": "caravell-test.invalid", "port": port})
        logs_before = program.get_json("/api/logs")
        started = program.post_json("/api/start")
        self.assertEqual(set(started), {"error", "success"})
        self.assertIs(started["success"], False)
        self.assertRegex(started["error"],
                         f"^Server failed to start on caravell-test.invalid:{port}: .+$")
        # The answer is the truth: stopped at once, and the log has that one line only.
        self.assertEqual(program.request("GET", "/api/status").body,
                         b'{"host":"","port":0,"running":false,"url":"http://127.0.0.1:0/"}')
        logs = program.get_json("/api/logs")
        self.assertEqual(logs[:-1], logs_before)
        self.assertEqual(re.sub(TIMESTAMP, "", logs[-1]), started["error"])
        # The launcher is usable again: a later start with a good host works.
        program.write_config({"port": port})
        self.assertEqual(program.post_json("/api/start"), json.loads(start_answer(port, "127.0.0.1")))
        program.wait_until_listening(port)
        self.assertEqual(request(port, "GET", "/api?action=storage").status, 200)


class SeededConfiguration(CaravellTestCase):
    def test_first_start_copies_web_config_and_the_server_uses_it(self):
        port = free_port()
        web_config = json.dumps({"max_upload_bytes": 777, "port": port})
        program = self.prepared(web_config=web_config)
        program.start()
        started = program.post_json("/api/start")  # reads no config.json yet: defaults
        self.assertEqual(program.config_path.read_text(), web_config)
        sharing_port = started["port"]
        program.wait_until_listening(sharing_port)
        limits = request(sharing_port, "GET", "/api?action=upload_limits").json()
        self.assertEqual(limits["effective"]["bytes"], 777)


class NothingLeftBehind(CaravellTestCase):
    def test_fifty_start_stop_cycles_leave_no_threads_or_descriptors(self):
        port = free_port()
        program = self.launch(config={"port": port})

        def counts():
            pid = program.process.pid
            threads = int(re.search(r"^Threads:\s+(\d+)$",
                                    open(f"/proc/{pid}/status").read(), re.M).group(1))
            return threads, len(held_descriptors(pid))

        def cycle():
            self.assertEqual(program.post_json("/api/start")["port"], port)
            program.wait_until_listening(port)
            self.assertEqual(request(port, "GET", "/api?action=storage").status, 200)
            program.post_json("/api/stop")

        # The start-up opening of the launcher page is over first: under Wine its process holds
        # the program's folder in the wineserver while it runs.
        program.wait_for_opened(1)
        cycle()  # the first cycle may set up lasting things (the resolver, the spool folder)
        time.sleep(0.5)
        baseline = counts()
        for _ in range(50):
            cycle()
        deadline = time.monotonic() + 10
        while counts() != baseline and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(counts(), baseline)


if __name__ == "__main__":
    unittest.main()
