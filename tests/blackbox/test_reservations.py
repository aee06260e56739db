"""What unfinished resumable uploads may hold against the quota: one client's uploads hold at
most a quarter of it for the bytes they still expect, an upload no one feeds for an hour lets
its room go (and goes on later only while the room is free), the storage figures show what is
held, names the store cannot hold are refused at once, and the person at the machine itself may
discard every unfinished upload."""

import os
import time

from fault_support import MIB, SPOOL
from harness import CaravellTestCase, request
from multipart_support import file, post_form, stored_files
from test_resumable_uploads import COLLECTION, create, offset_of, patch, tus

QUOTA = 10 * MIB
CONFIG = {"storage_limit_gb": 10 / 1024, "max_upload_bytes": MIB}
CLIENT_SHARE = QUOTA // 4
ATTACKER = "127.0.0.1"
OTHER = "127.0.0.2"
HOUR = 3600


class Reservations(CaravellTestCase):
    def setUp(self):
        self.program, self.port = self.sharing(config=CONFIG)

    def storage(self):
        answer = request(self.port, "GET", "/api?action=storage")
        self.assertEqual(answer.status, 200)
        return answer.json()

    def created(self, length, name, source=ATTACKER):
        answer = create(self.port, length, source=source, filename=name)
        self.assertEqual(answer.status, 201, answer)
        return answer.headers["location"]

    def part_file(self, location):
        return self.program.folder / SPOOL / "resumable" / (location.rsplit("/", 1)[1] + ".part")

    def idle_for(self, location, seconds):
        """Dates the upload's last progress `seconds` back."""
        then = time.time() - seconds
        os.utime(self.part_file(location), (then, then))

    def test_uploads_never_sent_cannot_lock_the_quota_for_another_client(self):
        for index in range(10):
            self.created(MIB, f"never{index}.bin")
        figures = self.storage()
        self.assertEqual((figures["used"], figures["reserved"]), (0, CLIENT_SHARE))

        # Another client stores what the rest of the quota holds.
        files = [file(bytes([index]) * MIB, filename=f"real{index}.bin") for index in range(7)]
        stored = post_form(self.port, files, source=OTHER).json()
        self.assertEqual(stored["errors"], [])
        self.assertEqual(len(stored_files(self.program.uploads)), 7)
        # What is left is less than one more upload: the same client is refused too.
        refused = create(self.port, MIB, source=ATTACKER, filename="more.bin")
        self.assertEqual(refused.status, 413)
        self.assertEqual(refused.json()["error"], "Storage is full. File more.bin cannot be uploaded.")

    def test_an_upload_unfed_for_an_hour_lets_its_room_go_and_goes_on_while_it_is_free(self):
        location = self.created(MIB, "slow.bin")
        self.assertEqual(patch(self.port, location, 0, b"a" * 1000).status, 204)
        self.assertEqual(self.storage()["reserved"], MIB)

        self.idle_for(location, HOUR - 60)
        self.assertEqual(self.storage()["reserved"], MIB, "within the hour it holds its room")
        self.idle_for(location, HOUR + 60)
        self.assertEqual(self.storage()["reserved"], 1000, "only what it received")
        # The room is free still: it goes on, and holds its room again.
        self.assertEqual(patch(self.port, location, 1000, b"b" * 1000).status, 204)
        self.assertEqual(self.storage()["reserved"], MIB)

        # Unfed again, and meanwhile another client takes the room: it cannot go on.
        self.idle_for(location, HOUR + 60)
        files = [file(bytes([index]) * MIB, filename=f"real{index}.bin") for index in range(9)]
        files.append(file(b"z" * 10, filename="just-too-much.bin"))
        self.assertEqual(post_form(self.port, files, source=OTHER).json()["errors"], [])
        late = patch(self.port, location, 2000, b"c" * 1000)
        self.assertEqual(late.status, 413)
        self.assertEqual(late.json()["error"], "Storage is full. File slow.bin cannot be uploaded.")
        self.assertIsNone(offset_of(self.port, location), "it is gone")
        self.assertEqual(self.storage()["reserved"], 0)

    def test_names_the_store_cannot_hold_are_refused_at_creation(self):
        for name in ("nul\0inside.txt", "n" * 250 + ".txt"):
            with self.subTest(name=name[:20]):
                answer = create(self.port, 10, filename=name)
                self.assertEqual(answer.status, 400)
                self.assertEqual(answer.json(),
                                 {"error": f"Failed to upload: {name}", "success": False})
        self.assertEqual(self.storage()["reserved"], 0)
        spool = self.program.folder / SPOOL / "resumable"
        self.assertEqual(os.listdir(spool) if spool.exists() else [], [])
        # A long name that fits is let in.
        self.assertEqual(create(self.port, 10, filename="n" * 240).status, 201)

    def test_the_machine_itself_may_discard_every_unfinished_upload(self):
        locations = [self.created(MIB // 2, f"u{index}.bin") for index in range(3)]
        self.assertEqual(patch(self.port, locations[0], 0, b"x" * 100).status, 204)
        self.assertEqual(self.storage()["reserved"], 3 * (MIB // 2))

        cross_site = tus(self.port, "DELETE", COLLECTION, headers={"Origin": "http://evil.test"})
        self.assertEqual(cross_site.status, 403)
        self.assertEqual(tus(self.port, "DELETE", COLLECTION, headers={"Tus-Resumable": None})
                         .status, 412)
        self.assertEqual(self.storage()["reserved"], 3 * (MIB // 2))

        discarded = tus(self.port, "DELETE", COLLECTION)
        self.assertEqual((discarded.status, discarded.json()),
                         (200, {"discarded": 3, "success": True}))
        self.assertEqual(self.storage()["reserved"], 0)
        for location in locations:
            self.assertIsNone(offset_of(self.port, location))
        self.assertEqual(os.listdir(self.program.folder / SPOOL / "resumable"), [])
