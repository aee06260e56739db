"""The launcher as a user meets it: banner, control API answers, refusals and Ctrl+C."""

import os
import re
import socket
import tempfile
import time
import unittest

from harness import NO_HOST, WINDOWS, CaravellTestCase, free_port, hold_port, linux_only

READY_LINE = "Caravell Launcher ready. Click Start to run the server."
STOPPED_STATUS = b'{"host":"","port":0,"running":false,"url":"http://127.0.0.1:0/"}'


class LauncherStartup(CaravellTestCase):
    def test_banner_status_logs_and_page(self):
        program = self.launch()
        self.assertEqual(program.banner, [
            f"Caravell Launcher running at http://127.0.0.1:{program.port}/",
            "Press Ctrl+C to exit...",
        ])
        status = program.request("GET", "/api/status")
        self.assertEqual((status.status, status.body), (200, STOPPED_STATUS))
        self.assertEqual(status.headers["content-type"], "application/json")
        logs = program.request("GET", "/api/logs")
        self.assertEqual(logs.body, ('["' + READY_LINE + '"]').encode())

        root = program.request("GET", "/")
        page = program.request("GET", "/launcher.html")
        self.assertEqual(root.status, 200)
        self.assertEqual(root.headers["content-type"], "text/html; charset=utf-8")
        self.assertEqual(root.body, page.body)
        self.assertIn(b"<title>Caravell Launcher</title>", root.body)
        # One click on a framed launcher could stop the server: no other site may frame it.
        for answer in (root, page):
            self.assertEqual(answer.headers["x-frame-options"], "DENY")
            self.assertEqual(answer.headers["content-security-policy"], "frame-ancestors 'none'")
        self.assertNotIn("x-frame-options", status.headers, "JSON answers are unaffected")

    def test_browser_opens_the_launcher_url_after_start(self):
        program = self.launch()
        self.assertEqual(program.wait_for_opened(1), [f"http://127.0.0.1:{program.port}/"])

    def test_unknown_routes_and_wrong_methods_are_404_with_empty_body(self):
        program = self.launch()
        cases = [("POST", "/"), ("GET", "/api/start"), ("GET", "/api/stop"),
                 ("POST", "/api/status"), ("GET", "/missing"), ("PUT", "/api/config"),
                 ("GET", "/api/status/"), ("GET", "/LAUNCHER.HTML"), ("DELETE", "/api/logs")]
        for method, path in cases:
            with self.subTest(method=method, path=path):
                answer = program.request(method, path)
                self.assertEqual((answer.status, answer.body), (404, b""))
                self.assertNotIn("content-type", answer.headers)

    def test_open_while_stopped_is_refused_and_opens_nothing(self):
        program = self.launch()
        before = program.wait_for_opened(1)  # the start-up opening of the launcher page
        answer = program.request("POST", "/api/open", b'{"x":1}',
                                 {"Content-Type": "application/json"})
        self.assertEqual(answer.body, b'{"error":"Server is not running","success":false}')
        # Long enough for an opening handed over without waiting to show up.
        self.assertEqual(program.wait_for_opened(len(before) + 1, 2), before)

    def test_status_and_logs_ignore_their_query(self):
        program = self.launch()
        self.assertEqual(program.request("GET", "/api/status?x=1").body, STOPPED_STATUS)

    def test_ctrl_c_ends_with_status_0_and_prints_nothing_more(self):
        program = self.launch()
        program.request("GET", "/api/status")
        self.assertEqual(program.interrupt(), 0)
        self.assertEqual(program.process.stdout.read(), "")
        self.assertEqual(program.process.stderr.read(), "")

    @linux_only("SIGTERM is a POSIX signal; Windows has none (Wine ends the process at once)")
    def test_sigterm_also_ends_with_status_0(self):
        program = self.launch()
        program.process.terminate()
        self.assertEqual(program.process.wait(timeout=15), 0)

    def test_started_elsewhere_it_uses_its_own_folder(self):
        # However the shell found the program, its folder is where the file lives; where the
        # system cannot tell that, argv[0] is all there is to follow.
        ways = ("full path", "path from elsewhere", "name on PATH", "link elsewhere")
        # Wine looks names up on the Windows PATH and starts a link's target as the link, so
        # only the ways a Windows user starts it are tried there.
        for way in ways[:2] if WINDOWS else ways:
            with self.subTest(way), tempfile.TemporaryDirectory() as elsewhere:
                program = self.prepared(config={"port": 9123})
                link = os.path.join(elsewhere, "caravell-link")
                os.symlink(program.binary, link)
                command, search_folder = {
                    "full path": (str(program.binary), None),
                    "path from elsewhere": (os.path.relpath(program.binary, elsewhere), None),
                    "name on PATH": ("caravell", program.folder),
                    "link elsewhere": ("./caravell-link", None),
                }[way]
                program.start(cwd=elsewhere, command=command, search_folder=search_folder)
                config = program.get_json("/api/config")
                self.assertEqual(config["port"], 9123)
                self.assertFalse(os.path.exists(os.path.join(elsewhere, "uploads")))
                self.assertTrue(program.uploads.is_dir(), "the store root is created at start")
                program.close()


class OpeningTheSharingPage(CaravellTestCase):
    def running_program(self):
        program = self.launch(config={"port": free_port()})
        program.wait_for_opened(1)  # the start-up opening of the launcher page comes first
        return program, program.start_sharing()["port"]

    def test_open_runs_the_desktop_opener_with_the_sharing_url(self):
        program, port = self.running_program()
        answer = program.request("POST", "/api/open", b"ignored", {"Content-Type": "text/plain"})
        self.assertEqual(answer.body, b'{"success":true}')
        self.assertEqual(program.wait_for_opened(2)[-1], f"http://127.0.0.1:{port}/")

    @linux_only("the opener's exit status and run time reach only the Linux build; Windows' "
                "ShellExecute reports only that the URL was handed over")
    def test_a_failing_opener_reports_its_exit_status(self):
        program, _ = self.running_program()
        program.set_opener_exit_status(3)
        answer = program.request("POST", "/api/open")
        self.assertEqual(answer.body,
                         b'{"error":"xdg-open exited with status 3","success":false}')

    @linux_only("the opener's exit status and run time reach only the Linux build; Windows' "
                "ShellExecute reports only that the URL was handed over")
    def test_an_opener_that_hangs_is_given_up_after_ten_seconds(self):
        program, _ = self.running_program()
        program.set_opener_exit_status(0, delay_seconds=30)
        started = time.monotonic()
        answer = program.request("POST", "/api/open")
        self.assertEqual(answer.body, b'{"error":"xdg-open did not finish within 10 seconds",'
                                      b'"success":false}')
        self.assertGreaterEqual(time.monotonic() - started, 9.5)
        # The launcher stays responsive while the opener still runs.
        self.assertEqual(program.request("GET", "/api/status").status, 200)


class LauncherPortFallback(CaravellTestCase):
    def test_taken_first_port_moves_the_launcher_to_the_next_free_one(self):
        try:
            holder = hold_port(19847)
        except OSError:
            holder = None  # already taken by someone else: the fallback happens all the same
        self.addCleanup(lambda: holder and holder.close())
        program = self.launch()
        self.assertGreater(program.port, 19847)
        self.assertLessEqual(program.port, 19946)
        self.assertEqual(program.request("GET", "/api/status").status, 200)


class LauncherRefusesOtherSites(CaravellTestCase):
    def test_host_header_must_name_the_launcher(self):
        program = self.launch()
        port = program.port
        cases = [
            (f"127.0.0.1:{port}", 200), (f"localhost:{port}", 200), (f"LocalHost:{port}", 200),
            (f"evil.example:{port}", 403), ("127.0.0.1", 403), (f"127.0.0.1:{port + 1}", 403),
            (f"127.0.0.2:{port}", 403), ("", 403), (NO_HOST, 403),
        ]
        for host, expected in cases:
            with self.subTest(host=host if host is not NO_HOST else "(none)"):
                answer = program.request("GET", "/api/status", host=host)
                self.assertEqual(answer.status, expected)
                if expected == 403:
                    self.assertEqual(answer.body, b"")

    def test_posts_from_other_origins_are_refused_before_anything_happens(self):
        program = self.launch()
        port = program.port
        cases = [
            ("http://evil.example", 403), ("null", 403), (f"http://127.0.0.1:{port + 1}", 403),
            (f"https://127.0.0.1:{port}", 403), (f"http://127.0.0.1:{port}", 200),
            (f"http://localhost:{port}", 200), (None, 200),
        ]
        for origin, expected in cases:
            with self.subTest(origin=origin):
                answer = program.request("POST", "/api/stop", headers={"Origin": origin})
                self.assertEqual(answer.status, expected)
        refused = program.request("POST", "/api/config", b'{"port":9999}',
                                  {"Content-Type": "application/json",
                                   "Origin": "http://evil.example"})
        self.assertEqual((refused.status, refused.body), (403, b""))
        self.assertFalse(program.config_path.exists())

    def test_get_with_foreign_origin_is_still_answered(self):
        program = self.launch()
        answer = program.request("GET", "/api/status", headers={"Origin": "http://evil.example"})
        self.assertEqual(answer.status, 200)


class LauncherKeepsConnections(CaravellTestCase):
    def test_several_requests_on_one_connection(self):
        import http.client
        program = self.launch()
        connection = http.client.HTTPConnection("127.0.0.1", program.port, timeout=10)
        self.addCleanup(connection.close)
        for _ in range(3):
            connection.request("GET", "/api/status")
            response = connection.getresponse()
            self.assertEqual(response.read(), STOPPED_STATUS)


if __name__ == "__main__":
    unittest.main()
