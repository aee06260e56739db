"""GET and POST /api/config: the reading rules, the file written to the byte, every refusal."""

import re
import subprocess
import unittest
import zlib

from harness import CaravellTestCase, gzip_bytes, zstd_bytes

DEFAULTS_JSON = (b'{"storage_limit_gb":10.0,"file_expiration_hours":0.0,"max_upload_bytes":-1,'
                 b'"bind_host":"127.0.0.1","port":8080}')
DEFAULTS_FILE = ('{\n  "storage_limit_gb": 10.0,\n  "file_expiration_hours": 0.0,\n'
                 '  "max_upload_bytes": -1,\n  "bind_host": "127.0.0.1",\n  "port": 8080\n}')
JSON = {"Content-Type": "application/json"}
PLAIN = "text/plain; charset=utf-8"
TIMESTAMPED = re.compile(r"^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] ")


class ReadingConfiguration(CaravellTestCase):
    def test_file_contents_and_what_get_answers(self):
        cases = [
            ("no file", None, DEFAULTS_JSON),
            ("unknown key ignored", '{"port": 9000, "theme": "dark"}',
             DEFAULTS_JSON.replace(b"8080", b"9000")),
            ("port as text", '{"port": "9000"}', DEFAULTS_JSON),
            ("port out of range", '{"port": 70000}', DEFAULTS_JSON),
            ("duplicate field", '{"port": 9000, "port": 9001}', DEFAULTS_JSON),
            ("integer read as float", '{"storage_limit_gb": 5}',
             DEFAULTS_JSON.replace(b"10.0", b"5.0")),
            ("float for an integer field", '{"max_upload_bytes": 1048576.0}', DEFAULTS_JSON),
            ("byte-order mark", '\ufeff{"port": 9000}', DEFAULTS_JSON),
            ("array form", '[1.5, 24, 1000, "0.0.0.0", 9000]',
             b'{"storage_limit_gb":1.5,"file_expiration_hours":24.0,"max_upload_bytes":1000,'
             b'"bind_host":"0.0.0.0","port":9000}'),
            ("not JSON", "port = 9000", DEFAULTS_JSON),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                program = self.prepared(config=text)
                if text is None:
                    program.config_path.unlink(missing_ok=True)
                program.start()
                answer = program.request("GET", "/api/config")
                self.assertEqual((answer.status, answer.body), (200, expected))
                self.assertEqual(answer.headers["content-type"], "application/json")
                program.close()

    def test_invalid_utf8_file_reads_as_defaults(self):
        program = self.prepared()
        program.config_path.write_bytes(b'{"bind_host": "\xff", "port": 9000}')
        program.start()
        self.assertEqual(program.request("GET", "/api/config").body, DEFAULTS_JSON)


class SavingConfiguration(CaravellTestCase):
    def test_empty_object_writes_the_defaults_file_to_the_byte_and_logs(self):
        program = self.launch()
        self.assertFalse(program.config_path.exists())
        answer = program.request("POST", "/api/config", b"{}", JSON)
        self.assertEqual((answer.status, answer.body), (200, b'{"success":true}'))
        self.assertEqual(program.config_path.read_text(), DEFAULTS_FILE)
        logs = program.get_json("/api/logs")
        self.assertEqual(len(logs), 2)
        self.assertRegex(logs[1], TIMESTAMPED)
        self.assertTrue(logs[1].endswith("] Configuration saved"))

    def test_array_body_is_written_as_an_object(self):
        program = self.launch()
        body = b'[1.5, 24, 1000, "0.0.0.0", 9000]'
        self.assertEqual(program.request("POST", "/api/config", body, JSON).body,
                         b'{"success":true}')
        self.assertEqual(program.config_path.read_text(),
                         '{\n  "storage_limit_gb": 1.5,\n  "file_expiration_hours": 24.0,\n'
                         '  "max_upload_bytes": 1000,\n  "bind_host": "0.0.0.0",\n'
                         '  "port": 9000\n}')

    def test_defaults_apply_field_by_field_not_from_the_old_file(self):
        program = self.launch()
        program.request("POST", "/api/config", b'{"storage_limit_gb": 2.5}', JSON)
        program.request("POST", "/api/config", b'{"port": 9000}', JSON)
        self.assertEqual(program.request("GET", "/api/config").body,
                         DEFAULTS_JSON.replace(b"8080", b"9000"))

    def test_strings_and_numbers_are_written_in_their_exact_forms(self):
        program = self.launch()
        body = ('{"storage_limit_gb": 1e300, "file_expiration_hours": -0.0, '
                '"bind_host": "a\\"b\\\\c/\\u0001\\t\u00e9"}').encode()
        self.assertEqual(program.request("POST", "/api/config", body, JSON).body,
                         b'{"success":true}')
        self.assertEqual(program.request("GET", "/api/config").body,
                         ('{"storage_limit_gb":1e300,"file_expiration_hours":-0.0,'
                          '"max_upload_bytes":-1,"bind_host":"a\\"b\\\\c/\\u0001\\t\u00e9",'
                          '"port":8080}').encode())

    def test_compressed_bodies_are_decoded(self):
        body = b'{"port": 9100}'
        brotli = subprocess.run(["brotli", "-c"], input=body, stdout=subprocess.PIPE,
                                check=True).stdout
        cases = [("gzip", gzip_bytes(body)), ("GZIP", gzip_bytes(body)),
                 ("zstd", zstd_bytes(body)), ("deflate", zlib.compress(body)), ("br", brotli)]
        program = self.launch()
        for encoding, data in cases:
            with self.subTest(encoding):
                program.config_path.unlink(missing_ok=True)
                answer = program.request("POST", "/api/config", data,
                                         {**JSON, "Content-Encoding": encoding})
                self.assertEqual((answer.status, answer.body), (200, b'{"success":true}'))
                self.assertIn('"port": 9100', program.config_path.read_text())

    def test_json_content_types_with_parameters_and_suffixes(self):
        program = self.launch()
        for content_type in ["application/json; charset=utf-8", "application/vnd.x+json"]:
            with self.subTest(content_type):
                answer = program.request("POST", "/api/config", b"{}",
                                         {"Content-Type": content_type})
                self.assertEqual(answer.body, b'{"success":true}')


class RefusedBodies(CaravellTestCase):
    def assert_refused(self, answer, status, text, prefix=False):
        self.assertEqual(answer.status, status, answer)
        self.assertEqual(answer.headers.get("content-type"), PLAIN)
        if prefix:
            self.assertTrue(answer.text.startswith(text), answer.text)
        else:
            self.assertEqual(answer.text, text)

    def test_refusals(self):
        program = self.launch()
        bomb = gzip_bytes(b" " * 3_000_000)
        cases = [
            ("no content type", b"{}", {}, 400, "Content type error", False),
            ("text content type", b"{}", {"Content-Type": "text/plain"}, 400,
             "Content type error", False),
            ("declared too long", None, {**JSON, "Content-Length": "3000000"}, 413,
             "JSON payload (3000000 bytes) is larger than allowed (limit: 2097152 bytes).",
             False),
            ("decoded too long", bomb, {**JSON, "Content-Encoding": "gzip"}, 413,
             "JSON payload has exceeded limit (2097152 bytes).", False),
            ("not JSON", b"{port}", JSON, 400, "Json deserialize error: ", True),
            ("wrong type", b'{"port": "9000"}', JSON, 400, "Json deserialize error: ", True),
            ("duplicate", b'{"port": 1, "port": 2}', JSON, 400, "Json deserialize error: ", True),
            ("trailing", b"{} x", JSON, 400, "Json deserialize error: ", True),
            ("sixth element", b'[1,2,3,"h",5,6]', JSON, 400, "Json deserialize error: ", True),
            ("corrupt gzip", b"\x1f\x8b garbage", {**JSON, "Content-Encoding": "gzip"}, 400,
             "Error that occur during reading payload: ", True),
        ]
        for name, body, headers, status, text, prefix in cases:
            with self.subTest(name):
                self.assert_refused(program.request("POST", "/api/config", body, headers),
                                    status, text, prefix)
        self.assertFalse(program.config_path.exists(), "no refusal writes the file")
        self.assertEqual(len(program.get_json("/api/logs")), 1, "no refusal is logged")

    def test_raw_chunked_body_over_the_limit(self):
        import http.client
        program = self.launch()
        connection = http.client.HTTPConnection("127.0.0.1", program.port, timeout=30)
        self.addCleanup(connection.close)
        chunks = (b"[" + b" " * 65536 for _ in range(40))
        connection.request("POST", "/api/config", body=chunks,
                           headers={**JSON, "Transfer-Encoding": "chunked"},
                           encode_chunked=True)
        response = connection.getresponse()
        self.assertEqual(response.status, 413)
        self.assertEqual(response.read(), b"JSON payload has exceeded limit (2097152 bytes).")

    def test_read_only_file_gives_the_system_error_and_no_log_line(self):
        program = self.launch()
        program.write_config("{}")
        if subprocess.run(["chattr", "+i", str(program.config_path)],
                          stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("chattr +i is not available on this file system")
        self.addCleanup(subprocess.run, ["chattr", "-i", str(program.config_path)])
        answer = program.request("POST", "/api/config", b'{"port": 9000}', JSON)
        self.assertEqual(answer.status, 200)
        body = answer.json()
        self.assertIs(body["success"], False)
        self.assertRegex(body["error"], r"^.+ \(os error \d+\)$")
        self.assertEqual(list(body), ["error", "success"])
        self.assertEqual(program.config_path.read_text(), "{}")
        self.assertEqual(len(program.get_json("/api/logs")), 1)


if __name__ == "__main__":
    unittest.main()
