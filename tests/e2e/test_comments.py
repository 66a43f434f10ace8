"""test_comments - archive and file comments end to end: c, cf, cw, -z, the display when an
archive is opened and in v, broken and hostile comments; every comment zok writes is read
back by the independent reader in reference/."""
import os
import struct
import subprocess
import unittest

from reference import blocks, reader, writer
from reference.crc import crc32, head_check
from zoktest import ZokTestCase, setup_record

F10 = b"\x1b[21~"


class CommentTestCase(ZokTestCase):
    def make(self, name="ARCH.ZOK", files=(("A.TXT", b"alpha\n" * 50), ("B.TXT", b"beta\n" * 40)), *switches):
        for f, data in files:
            self.write(f, data)
        r = self.zok("a", *switches, name, *[f for f, _ in files])
        self.assertEqual(r.code, 0, r.text)

    def archive(self, name="ARCH.ZOK"):
        return blocks.Archive(self.read(name), name)

    def comment_of(self, name="ARCH.ZOK"):
        """The archive comment as the reference reader finds it (None without one), after checking
        its block, text and the writer's rules."""
        a = self.archive(name)
        self.assertEqual(a.all_problems() + blocks.writer_rule_problems([a]), [])
        if a.main.comment is None:
            self.assertFalse(a.main.head_flags & blocks.ARC_COMMENT)
            return None
        self.assertEqual(reader.comment_problems(a.main.comment), [])
        return reader.comment_text(a.main.comment)

    def entries_bytes(self, name="ARCH.ZOK"):
        a = self.archive(name)
        return a.data[a.sfx_offset + 7 + a.main.head_size:]


class ArchiveCommentTest(CommentTestCase):
    def test_comment_from_a_file_is_packed_shown_and_written_back_whole(self):
        self.make()
        before = self.entries_bytes()
        text = b"Release notes\r\nline two\r\n\x1ahidden after Ctrl-Z\r\n"
        self.write("NOTE.TXT", text)
        r = self.zok("c", "ARCH", "-zNOTE.TXT")
        self.assertEqual(r.code, 0, r.text)
        self.assertIn("Read comment from NOTE.TXT", r.text)
        self.assertRegex(r.text, r"Adding comment to ARCH.ZOK +Ok")
        self.assertEqual(self.comment_of(), text)
        self.assertEqual(self.entries_bytes(), before)  # entries copied byte for byte
        self.assertEqual(self.zok("t", "ARCH").code, 0)
        # Shown up to the Ctrl-Z when the archive is opened (bytes as they are into a pipe) ...
        listing = self.zok("l", "ARCH").out
        self.assertIn(b"Release notes\r\nline two\r\n", listing)
        self.assertNotIn(b"hidden", listing)
        # ... while cw writes all of it, also with -c- (which shows nothing).
        r = self.zok("cw", "-c-", "ARCH", "OUT.TXT")
        self.assertEqual(r.code, 0, r.text)
        self.assertNotIn(b"Release", r.out)
        self.assertIn("Write comment to OUT.TXT", r.text)
        self.assertEqual(self.read("OUT.TXT"), text)
        self.assertNotIn(b"Release", self.zok("l", "-c-", "ARCH").out)

    def test_stdin_pipe_is_cut_at_62000_bytes_and_serves_every_archive(self):
        self.make("ONE.ZOK")
        self.make("TWO.ZOK")
        text = bytes((i * 7 + i // 251) % 256 for i in range(70000))
        r = self.zok("c", "*.ZOK", "-z", stdin=text)
        self.assertEqual(r.code, 0, r.text)
        self.assertIn("Read comment from stdin", r.text)
        self.assertEqual(self.comment_of("ONE.ZOK"), text[:62000])
        self.assertEqual(self.comment_of("TWO.ZOK"), text[:62000])

    def test_empty_source_removes_the_comment(self):
        self.make()
        self.write("NOTE.TXT", b"first")
        self.assertEqual(self.zok("c", "ARCH", "-zNOTE.TXT").code, 0)
        before = self.entries_bytes()
        self.write("EMPTY.TXT", b"")
        r = self.zok("c", "ARCH", "-zEMPTY.TXT")
        self.assertEqual(r.code, 0, r.text)
        self.assertIsNone(self.comment_of())
        self.assertEqual(self.entries_bytes(), before)
        r = self.zok("cw", "ARCH", "OUT.TXT")
        self.assertIn("Comment not present", r.text)
        self.assertEqual(r.code, 1)
        self.assertFalse(os.path.exists(self.path("OUT.TXT")))

    def test_cw_refusals(self):
        self.make()
        self.write("NOTE.TXT", b"note")
        self.zok("c", "ARCH", "-zNOTE.TXT")
        r = self.zok("cw", "ARCH")
        self.assertIn("Destination file name required", r.text)
        self.assertEqual(r.code, 1)
        os.mkdir(self.path("DIR"))
        r = self.zok("cw", "-y", "ARCH", "DIR")
        self.assertIn("Cannot create", r.text)
        self.assertEqual(r.code, 1)

    def test_missing_comment_file_ends_the_command_and_keeps_the_archive(self):
        self.make()
        before = self.read("ARCH.ZOK")
        r = self.zok("c", "ARCH", "-zNONE.TXT")
        self.assertNotEqual(r.code, 0)
        self.assertEqual(self.read("ARCH.ZOK"), before)
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith("$ZOK$")], [])

    def test_module_in_front_is_kept(self):
        module = b"MZ" + bytes(range(200)) * 3
        data = writer.archive([writer.Item("A.TXT", b"alpha")], comment=b"old", sfx=module)
        self.write("S.EXE", data)
        self.write("NOTE.TXT", b"behind a module")
        r = self.zok("c", "S.EXE", "-zNOTE.TXT")
        self.assertEqual(r.code, 0, r.text)
        self.assertEqual(self.read("S.EXE")[:len(module)], module)
        self.assertEqual(self.comment_of("S.EXE"), b"behind a module")
        self.assertEqual(self.zok("t", "S.EXE").code, 0)

    def test_self_extractor_shows_the_comment_and_reads_past_file_comments(self):
        self.make()
        self.write("NOTE.TXT", b"sfx archive note\r\n")
        self.assertEqual(self.zok("c", "ARCH", "-zNOTE.TXT").code, 0)
        self.assertEqual(self.zok("cf", "ARCH", "A.TXT", stdin=b"a file note" + F10).code, 0)
        r = self.zok("s", "ARCH")
        self.assertEqual(r.code, 0, r.text)
        self.assertIn(b"sfx archive note", r.out)  # shown on conversion too
        proc = subprocess.run([self.path("ARCH.EXE"), "-t"], input=b"", capture_output=True, cwd=self.dir,
                              timeout=30)
        self.assertIn(b"sfx archive note", proc.stdout)
        self.assertEqual(proc.stdout.count(b"Ok"), 2, proc.stdout)
        self.assertNotIn(b"CRC FAILED", proc.stdout)

    def test_locked_and_old_archives_are_passed_over(self):
        a = writer.archive([writer.Item("A.TXT", b"a")], main_flags=blocks.ARC_LOCKED)
        self.write("LOCK.ZOK", a)
        self.write("NOTE.TXT", b"note")
        # Passed over, and the run does not end as a success: the archive may not be changed.
        for args in (["c", "LOCK", "-zNOTE.TXT"], ["cf", "LOCK"]):
            with self.subTest(command=args[0]):
                r = self.zok(*args, stdin=b"note\x1a")
                self.assertIn("Cannot add comment to LOCK.ZOK", r.text)
                self.assertEqual(r.code, 4, r.text)
                self.assertEqual(self.read("LOCK.ZOK"), a)
        # A name that finds no archive at all is an error too, as for the reading commands;
        # a file that is no archive, or one whose main header is broken, is passed over.
        broken = bytearray(a)
        broken[7] ^= 0xFF
        self.write("BROKEN.ZOK", bytes(broken))
        self.write("JUNK.ZOK", b"no archive at all")
        for args, code in ((["c", "NOSUCH", "-zNOTE.TXT"], 6), (["cf", "NO*.ZOK"], 6),
                           (["c", "JUNK", "-zNOTE.TXT"], 1), (["cf", "JUNK"], 1),
                           (["c", "BROKEN", "-zNOTE.TXT"], 3)):
            with self.subTest(args=args):
                r = self.zok(*args)
                self.assertEqual(r.code, code, r.text)
                if code == 6:
                    self.assertIn("Cannot find archive", r.text)
        self.assertEqual(self.read("JUNK.ZOK"), b"no archive at all")
        self.assertEqual(self.read("BROKEN.ZOK"), bytes(broken))


class LowMemoryTest(CommentTestCase):
    def test_memory_shortages(self):
        self.make()
        self.write("NOTE.TXT", b"packed note " * 20)
        self.assertEqual(self.zok("c", "ARCH", "-zNOTE.TXT").code, 0)
        before = self.read("ARCH.ZOK")
        cases = [  # simulated memory, command, message, exit code
            ("200000", ["c", "ARCH", "-zNOTE.TXT"], "Not enough memory for commenting", 8),
            ("60000", ["l", "ARCH"], "Not enough memory to extract comment", 0),
            ("60000", ["cw", "ARCH", "OUT.TXT"], "Not enough memory", 8),
        ]
        for memory, args, message, code in cases:
            with self.subTest(args=args):
                r = self.zok(*args, env={"ZOK_CONV_MEMORY": memory})
                self.assertIn(message, r.text)
                self.assertEqual(r.code, code)
                self.assertEqual(self.read("ARCH.ZOK"), before)
        self.assertFalse(os.path.exists(self.path("OUT.TXT")))


class OldLayoutCommentTest(CommentTestCase):
    def test_old_layout_comments_are_shown_and_written(self):
        items = [writer.Item("A.TXT", b"alpha", comment=b"old file note"), writer.Item("B.TXT", b"beta")]
        self.write("OLD.ZOK", writer.old_archive(items, comment=b"old archive note\r\n"))
        r = self.zok("v", "OLD")
        self.assertEqual(r.code, 0, r.text)
        self.assertIn(b"old archive note\r\n", r.out)
        self.assertIn(b"old file note", r.out)
        self.assertEqual(self.zok("cw", "OLD", "OUT.TXT").code, 0)
        self.assertEqual(self.read("OUT.TXT"), b"old archive note\r\n")
        self.write("NOTE.TXT", b"x")
        self.assertIn("Cannot add comment to OLD.ZOK", self.zok("c", "OLD", "-zNOTE.TXT").text)


class AddingWithCommentTest(CommentTestCase):
    def test_z_on_new_existing_solid_and_volume_archives(self):
        self.write("NOTE.TXT", b"made with -z\r\n")
        self.make("NEW.ZOK", (("A.TXT", b"a" * 3000),), "-zNOTE.TXT")
        self.assertEqual(self.comment_of("NEW.ZOK"), b"made with -z\r\n")
        self.make("SOL.ZOK", (("A.TXT", b"a" * 3000), ("B.TXT", b"b" * 2000)), "-s")
        self.write("C.TXT", b"c" * 100)
        self.write("NOTE2.TXT", b"second comment")
        r = self.zok("a", "-s", "-zNOTE2.TXT", "SOL.ZOK", "C.TXT")
        self.assertEqual(r.code, 0, r.text)
        self.assertEqual(self.comment_of("SOL.ZOK"), b"second comment")
        members, problems = reader.extract([self.archive("SOL.ZOK")])
        self.assertEqual(problems, [])
        self.assertEqual([m.entry.name for m in members if m.crc_ok], ["A.TXT", "B.TXT", "C.TXT"])
        # The comment stays through u and d without -z.
        self.write("C.TXT", b"changed" * 30)
        later = os.path.getmtime(self.path("C.TXT")) + 10
        os.utime(self.path("C.TXT"), (later, later))
        self.assertEqual(self.zok("u", "SOL", "C.TXT").code, 0)
        self.assertEqual(self.zok("d", "SOL", "A.TXT").code, 0)
        self.assertEqual(self.comment_of("SOL.ZOK"), b"second comment")
        self.assertEqual(self.zok("t", "SOL").code, 0)

    def test_volumes_carry_the_comment_in_the_first_only(self):
        self.write("NOTE.TXT", b"volume comment")
        data = bytes((i * 131 + i // 7) % 256 for i in range(60000))
        self.make("VOL.ZOK", (("BIG.BIN", data),), "-v20000b", "-m0", "-zNOTE.TXT")
        volumes = reader.open_set(self.path("VOL.ZOK"))
        self.assertGreater(len(volumes), 2)
        self.assertEqual(reader.comment_text(volumes[0].main.comment), b"volume comment")
        self.assertEqual([v.main.comment for v in volumes[1:]], [None] * (len(volumes) - 1))
        self.assertEqual([p for v in volumes for p in v.all_problems()] + blocks.writer_rule_problems(volumes, True), [])
        self.assertEqual(self.zok("t", "-v", "VOL").code, 0)

    def test_missing_z_file_adds_no_comment_and_warns(self):
        self.write("A.TXT", b"a")
        r = self.zok("a", "-zNONE.TXT", "NEW", "A.TXT")
        self.assertIn("Cannot open NONE.TXT", r.text)
        self.assertEqual(r.code, 1)
        self.assertIsNone(self.comment_of("NEW.ZOK"))
        self.assertEqual(self.zok("t", "NEW").code, 0)

    def test_default_comment_file_only_for_new_archives(self):
        self.write("DEF.TXT", b"default comment")
        self.make("OLD.ZOK", (("B.TXT", b"b"),))
        self.write_config(setup_record(comment_file=b"DEF.TXT"))
        self.write("A.TXT", b"a")
        self.assertEqual(self.zok("a", "NEW", "A.TXT").code, 0)
        self.assertEqual(self.comment_of("NEW.ZOK"), b"default comment")
        self.assertEqual(self.zok("a", "OLD", "A.TXT").code, 0)
        self.assertIsNone(self.comment_of("OLD.ZOK"))


class FileCommentTest(CommentTestCase):
    def fixture(self):
        """Two entries; A.TXT carries another sub-block and a file comment behind its name."""
        odd = struct.pack("<BHHHBBH", 0x7A, 0, 13, 0, 0, 0, 0)
        odd = struct.pack("<H", head_check(odd)) + odd
        items = [writer.Item("A.TXT", b"alpha"), writer.Item("B.TXT", b"beta")]
        data = bytearray(writer.archive(items))
        a = blocks.Archive(bytes(data))
        e = a.entries[0]
        old_comment = writer.comment_block(b"old comment")
        end = e.pos + 32 + e.name_size
        head = bytearray(data[e.pos:end])
        struct.pack_into("<HH", head, 3, e.head_flags | blocks.FILE_COMMENT, len(head) + len(odd) + len(old_comment))
        struct.pack_into("<H", head, 0, (crc32(bytes(head[2:])) & 0xFFFF))
        data[e.pos:end] = bytes(head) + odd + old_comment
        self.write("F.ZOK", bytes(data))
        return odd

    def test_cf_replaces_one_comment_and_keeps_the_other_sub_blocks(self):
        odd = self.fixture()
        r = self.zok("cf", "F", "A.TXT", stdin=b"new first\rnew second" + F10)
        self.assertEqual(r.code, 0, r.text)
        self.assertRegex(r.text, r"Adding comment to A.TXT +Ok")
        a = self.archive("F.ZOK")
        self.assertEqual(a.all_problems(), [])
        e = a.entries[0]
        self.assertEqual(reader.comment_text(e.comment), b"new first\r\nnew second")
        self.assertEqual((e.comment.unp_ver, e.comment.method), (15, 0x30))
        self.assertEqual(a.data[e.pos + 32 + e.name_size:][:len(odd)], odd)
        self.assertIsNone(a.entries[1].comment)
        members, problems = reader.extract([a])
        self.assertEqual([m.data for m in members], [b"alpha", b"beta"])
        self.assertIn(b"new first\r\nnew second", self.zok("v", "F").out)

    def test_cf_empty_text_removes_and_esc_keeps(self):
        self.fixture()
        before = self.read("F.ZOK")
        r = self.zok("cf", "F", "A.TXT", stdin=b"typed\x1b")
        self.assertEqual(self.read("F.ZOK"), before)
        r = self.zok("cf", "F", "A.TXT", stdin=F10)
        self.assertRegex(r.text, r"Deleting comment from A.TXT +Ok")
        a = self.archive("F.ZOK")
        self.assertEqual(a.all_problems(), [])
        self.assertFalse(a.entries[0].head_flags & blocks.FILE_COMMENT)
        self.assertIsNone(a.entries[0].comment)


class BrokenCommentTest(CommentTestCase):
    def commented(self, comment_block):
        items = [writer.Item("A.TXT", b"alpha")]
        data = writer.archive(items, comment=b"x")  # replaced below
        a = blocks.Archive(data)
        main_end = 7 + a.main.head_size
        main = bytearray(data[7:20])
        struct.pack_into("<H", main, 5, 13 + len(comment_block))
        struct.pack_into("<H", main, 0, head_check(bytes(main[2:13])))
        return data[:7] + bytes(main) + comment_block + data[main_end:]

    def test_broken_header_text_and_walk_are_reported_and_listing_goes_on(self):
        good = writer.comment_block(b"intact comment")
        bad_text = good[:-1] + b"X"
        bad_head = good[:3] + b"\x01" + good[4:]
        zero_block = struct.pack("<HBHH", 0, 0x7A, 0, 0) + good   # head_size 0 before the comment
        past_end = good[:5] + struct.pack("<H", 4000) + good[7:]  # runs past the main header
        cases = [("text", bad_text, "Comment broken - skipped", "Comment broken"),
                 ("header check", bad_head, "Comment header broken", "Comment header broken"),
                 ("zero head_size", zero_block, "Comment header broken", "Comment header broken"),
                 ("past the area", past_end, "Comment header broken", "Comment header broken")]
        for name, block, shown, logged in cases:
            with self.subTest(name):
                self.write("B.ZOK", self.commented(block))
                self.write_config(setup_record(log_errors=1))
                r = self.zok("l", "B")
                self.assertIn(shown, r.text)
                self.assertIn("A.TXT", r.text)
                self.assertEqual(r.code, 1)
                with open(os.path.join(self.progdir, "ZOK.LOG"), "rb") as f:
                    self.assertIn(logged.encode(), f.read())
                os.remove(os.path.join(self.progdir, "ZOK.LOG"))
                self.assertIn("Comment not present", self.zok("cw", "B", "OUT.TXT").text)
                # c replaces it: a main-header area that cannot be walked is dropped, not copied.
                self.write("NOTE.TXT", b"repaired")
                r = self.zok("c", "B", "-zNOTE.TXT")
                self.assertIn("Adding comment to B.ZOK", r.text)
                self.assertEqual(self.comment_of("B.ZOK"), b"repaired")
                self.assertEqual(self.zok("t", "B").code, 0)

    def test_broken_file_comment_in_v(self):
        items = [writer.Item("A.TXT", b"alpha", comment=b"file note"), writer.Item("B.TXT", b"b")]
        data = bytearray(writer.archive(items))
        at = data.find(b"file note")
        data[at] ^= 0x20
        self.write("F.ZOK", bytes(data))
        r = self.zok("v", "F")
        self.assertIn("File comment broken - skipped", r.text)
        self.assertIn("B.TXT", r.text)
        self.assertEqual(r.code, 1)

    def test_comment_to_a_terminal_loses_its_control_characters(self):
        """The bytes into a pipe are kept; the same text for a terminal is shown harmlessly (checked
        in test_comments_screen)."""
        hostile = b"title\x1b]0;PWNED\x07\x1b[2Jend\r\n"
        self.write("H.ZOK", writer.archive([writer.Item("A.TXT", b"a")], comment=hostile))
        self.assertIn(hostile, self.zok("l", "H").out)


if __name__ == "__main__":
    unittest.main()
