"""With every launcher port taken, the launcher reports the failed bind and exits with 1."""

import unittest

from harness import CaravellTestCase, hold_port


class AllLauncherPortsTaken(CaravellTestCase):
    def test_error_on_standard_error_and_status_1(self):
        holders = []
        self.addCleanup(lambda: [h.close() for h in holders])
        for port in range(19847, 19947):
            try:
                holders.append(hold_port(port))
            except OSError:
                self.skipTest(f"port {port} is used by another program")
        program = self.prepared()
        program.start(expect_banner=False)
        status = program.process.wait(timeout=60)
        banner = program.process.stdout.read()
        error = program.process.stderr.read()
        self.assertEqual(banner, "Caravell Launcher running at http://127.0.0.1:19847/\n"
                                 "Press Ctrl+C to exit...\n")
        self.assertTrue(error.startswith("Error: "), error)
        self.assertEqual(status, 1)


if __name__ == "__main__":
    unittest.main()
