"""test_console_stdout - questions and prompts of the real program in stdout mode, byte for byte.

Standard output is a pipe here, so the program writes plain text; answers come from standard
input, whose bytes are read as keys.
"""
import os

from zoktest import ZokTestCase


class StdoutQuestionsTest(ZokTestCase):
    def test_overwrite_question_is_a_plain_line(self):
        self.make_archived_and_local()
        cases = [
            (b"q", 255, "local\n"),
            (b"\rq", 255, "local\n"),  # Enter does not answer in stdout mode
            (b"y", 0, "archived\n"),
        ]
        for keys, code, content in cases:
            with self.subTest(keys=keys):
                self.write("F1.TXT", "local\n")
                result = self.zok("x", "T.ZOK", stdin=keys)
                self.assertEqual(result.code, code)
                self.assertIn(b"\nOverwrite F1.TXT ?   Yes/No/All/Rename/Quit", result.out)
                self.assertNotIn(b"\x1b", result.out)
                self.assertNotIn(b"%", result.out)
                self.assertEqual(self.read("F1.TXT").decode(), content)

    def test_rename_answer_takes_the_next_line_as_the_name(self):
        # Answers from a pipe come line by line: the end of the "r" line is not the name.
        cases = [(b"r\nNEW.TXT\n", 0, ["F1.TXT", "NEW.TXT", "T.ZOK"]),
                 (b"rNEW.TXT\n", 0, ["F1.TXT", "NEW.TXT", "T.ZOK"]),
                 (b"r\r\nNEW.TXT\r\n", 0, ["F1.TXT", "NEW.TXT", "T.ZOK"]),  # CR LF: one line end
                 (b"r\n\nq", 255, ["F1.TXT", "T.ZOK"])]  # an empty name: the question again
        for keys, code, files in cases:
            with self.subTest(keys=keys):
                self.make_archived_and_local()
                for f in set(os.listdir(self.dir)) - {"F1.TXT", "T.ZOK"}:
                    os.remove(self.path(f))
                result = self.zok("x", "T.ZOK", stdin=keys)
                self.assertEqual(result.code, code, result.text)
                self.assertIn(b"\nEnter new name: ", result.out)
                self.assertEqual(sorted(os.listdir(self.dir)), files)
                self.assertEqual(self.read("F1.TXT"), b"local\n")
                if "NEW.TXT" in files:
                    self.assertEqual(self.read("NEW.TXT"), b"archived\n")

    def test_password_prompts_never_show_the_password(self):
        self.make_archived_and_local()
        cases = [
            ("agreeing entries", b"pw1\rpw1\r", b"\n Enter password: \n Reenter password: \n", 0),
            ("CR LF line ends", b"pw1\r\npw1\r\n", b"\n Enter password: \n Reenter password: \n", 0),
            # The mismatch message takes none of the piped answers; the question comes again.
            ("mismatch", b"pw1\rpw2\rpw3\rpw3\r",
             b"\n Enter password: \n Reenter password: \nPasswords do not match"
             b"\n Enter password: \n Reenter password: \n", 0),
            ("cancelled", b"\x1b", b"\n Enter password: \nUser break", 255),  # nothing is done
        ]
        for name, keys, prompts, code in cases:
            with self.subTest(name):
                result = self.zok("l", "-p", "T.ZOK", stdin=keys)
                self.assertEqual(result.code, code)
                self.assertTrue(result.out.startswith(prompts), result.out[:120])
                for secret in (b"pw1", b"pw2", b"pw3"):
                    self.assertNotIn(secret, result.out)
                    self.assertNotIn(secret, result.err)
                self.assertEqual(b"F1.TXT" in result.out, code == 0)
