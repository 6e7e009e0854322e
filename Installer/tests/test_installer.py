"""The Installer from the staged tree: config_mysql against MariaDB's own readers
(my_print_defaults, mariadbd) and install scripts run through /bin/sh.

usage: test_installer.py <stage>
"""
import os
import queue
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import unittest

STAGE = sys.argv.pop(1)
STAGED_INSTALLER = os.path.join(STAGE, "Installer")
AS_ROOT = os.geteuid() == 0


class InstallerCase(unittest.TestCase):
    """Each test gets a folder of its own holding a copy of the Installer (the script runner
    works in the program's folder)."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.root = os.path.realpath(self.tmp.name)
        self.app = os.path.join(self.root, "app")
        os.mkdir(self.app)
        self.installer = os.path.join(self.app, "Installer")
        shutil.copy2(STAGED_INSTALLER, self.installer)

    def run_installer(self, *args, cwd=None):
        return subprocess.run([self.installer] + list(args), cwd=cwd or self.root, capture_output=True,
                              timeout=60)

    def folder(self, name, ini=None):
        path = os.path.join(self.root, name)
        os.makedirs(path, exist_ok=True)
        if ini is not None:
            with open(os.path.join(path, "my.ini"), "wb") as f:
                f.write(ini)
        return path

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()


class ConfigMysqlTest(InstallerCase):
    def test_writes_datadir_and_keeps_every_other_byte(self):
        # (case, my.ini before or None, my.ini after with {d} for the data folder)
        cases = [
            ("no file", None, b"[mysqld]\ndatadir={d}\n"),
            ("crlf, comments, old datadir",
             b"# written by hand\r\n[client]\r\nport = 3307\r\n\r\n[mysqld]\r\n; the data\r\n"
             b"datadir = C:/old/data\r\n  skip-name-resolve\r\n!includedir /etc/mysql/conf.d/\r\n",
             b"# written by hand\r\n[client]\r\nport = 3307\r\n\r\n[mysqld]\r\n; the data\r\n"
             b"datadir={d}\r\n  skip-name-resolve\r\n!includedir /etc/mysql/conf.d/\r\n"),
            ("section without datadir",
             b"[MYSQLD]\nport=3306\n# after the keys\n\n[mysqldump]\nquick\n",
             b"[MYSQLD]\nport=3306\ndatadir={d}\n# after the keys\n\n[mysqldump]\nquick\n"),
            ("no section, no last newline", b"[client]\nuser=x", b"[client]\nuser=x\n[mysqld]\ndatadir={d}\n"),
        ]
        for i, (name, before, after) in enumerate(cases):
            with self.subTest(name):
                folder = self.folder("db%d" % i, before)
                result = self.run_installer("config_mysql", folder)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
                data = (folder + "/data").encode()
                self.assertEqual(self.read(os.path.join(folder, "my.ini")), after.replace(b"{d}", data))
                self.assertEqual([n for n in os.listdir(folder)], ["my.ini"])  # no temporary file left

    def test_my_print_defaults_reads_the_data_folder(self):
        # (folder as given, working folder, data folder my_print_defaults must report)
        plain = self.folder("plain", b"[mysqld]\nport=3306\n")
        hash_ = self.folder("with #hash", b"")
        self.folder("rel")
        cases = [
            (plain, self.root, plain + "/data"),
            (plain + "/", self.root, plain + "/data"),
            ("rel", self.root, self.root + "/rel/data"),  # the server does not run in our folder
            (hash_, self.root, hash_ + "/data"),          # "#" would start a comment unquoted
        ]
        for given, cwd, expected in cases:
            with self.subTest(given):
                result = self.run_installer("config_mysql", given, cwd=cwd)
                self.assertEqual(result.returncode, 0, result.stderr)
                ini = os.path.join(cwd, given, "my.ini")
                shown = subprocess.run(["my_print_defaults", "--defaults-file=" + ini, "mysqld"],
                                       capture_output=True, text=True, check=True).stdout.splitlines()
                self.assertIn("--datadir=" + expected, shown)

    def test_keeps_mode_and_writes_through_a_link(self):
        folder = self.folder("secret", b"[client]\npassword=s3cret\n[mysqld]\n")
        ini = os.path.join(folder, "my.ini")
        os.chmod(ini, 0o600)
        self.assertEqual(self.run_installer("config_mysql", folder).returncode, 0)
        self.assertEqual(stat.S_IMODE(os.stat(ini).st_mode), 0o600)

        linked = self.folder("linked")
        target = os.path.join(self.root, "shared.ini")
        with open(target, "wb") as f:
            f.write(b"[mysqld]\n")
        os.symlink(target, os.path.join(linked, "my.ini"))
        self.assertEqual(self.run_installer("config_mysql", linked).returncode, 0)
        self.assertTrue(os.path.islink(os.path.join(linked, "my.ini")))
        self.assertEqual(self.read(target), b"[mysqld]\ndatadir=%s/data\n" % linked.encode())

    def test_missing_folder_fails_and_writes_nothing(self):
        a_file = os.path.join(self.root, "a_file")
        with open(a_file, "wb"):
            pass
        for folder in (os.path.join(self.root, "missing"), a_file, ""):
            with self.subTest(folder=folder):
                before = sorted(os.listdir(self.root))
                result = self.run_installer("config_mysql", folder)
                self.assertEqual(result.returncode, 255)
                self.assertIn(b"config_mysql: ", result.stderr)
                self.assertIn(b"is no folder", result.stderr)
                self.assertEqual(sorted(os.listdir(self.root)), before)

    def test_read_only_folder_fails(self):
        if AS_ROOT:
            self.skipTest("root writes into read-only folders")
        folder = self.folder("ro", b"[mysqld]\n")
        os.chmod(folder, 0o500)
        self.addCleanup(os.chmod, folder, 0o700)
        result = self.run_installer("config_mysql", folder)
        self.assertEqual(result.returncode, 255)
        self.assertIn(b"cannot write", result.stderr)
        self.assertEqual(self.read(os.path.join(folder, "my.ini")), b"[mysqld]\n")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def lines_of(stream, into):
    for line in iter(stream.readline, ""):
        into.put(line)
    into.put(None)


class MariadbServerTest(InstallerCase):
    def test_mariadbd_starts_with_the_written_file(self):
        for tool in ("mariadb-install-db", "mariadbd", "mariadb"):
            self.assertTrue(shutil.which(tool) or os.path.exists("/usr/sbin/" + tool),
                            "%s missing (Debian's mariadb-server-core/mariadb-client-core)" % tool)
        folder = self.folder("db", b"# LumenDeck's database\n[mysqld]\nskip-name-resolve\n"
                                   b"character-set-server=utf8mb4\n")
        self.assertEqual(self.run_installer("config_mysql", folder).returncode, 0)
        ini = os.path.join(folder, "my.ini")
        data = folder + "/data"
        user = ["--user=root"] if AS_ROOT else []  # mariadbd refuses root unless told so
        # The data folder comes from the file: nothing below names it.
        subprocess.run(["mariadb-install-db", "--defaults-file=" + ini, "--auth-root-authentication-method=normal",
                        "--skip-test-db"] + user, capture_output=True, check=True, timeout=120)
        self.assertTrue(os.path.isdir(os.path.join(data, "mysql")))

        for attempt in range(3):
            port = free_port()
            server = subprocess.Popen(
                ["/usr/sbin/mariadbd", "--defaults-file=" + ini, "--port=%d" % port, "--bind-address=127.0.0.1",
                 "--socket=" + os.path.join(self.root, "mysql.sock"),
                 "--pid-file=" + os.path.join(self.root, "mysql.pid"), "--skip-log-bin"] + user,
                stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
            lines = queue.Queue()
            threading.Thread(target=lines_of, args=(server.stderr, lines), daemon=True).start()
            log = []
            while True:
                line = lines.get(timeout=60)
                if line is None or "ready for connections" in line:
                    break
                log.append(line)
            if line is not None:
                break
            server.wait(30)
            if not any("Address already in use" in l for l in log):
                self.fail("mariadbd did not start:\n" + "".join(log[-20:]))
        try:
            query = subprocess.run(["mariadb", "--no-defaults", "-h127.0.0.1", "-P%d" % port, "-uroot", "-N", "-B",
                                    "-e", "select @@datadir, @@port, @@character_set_server"],
                                   capture_output=True, text=True, timeout=30)
            self.assertEqual(query.returncode, 0, query.stderr)
            self.assertEqual(query.stdout.split(), [data + "/", str(port), "utf8mb4"])
        finally:
            server.terminate()
            code = server.wait(60)
            server.stderr.close()
        self.assertEqual(code, 0)


class ScriptRunnerTest(InstallerCase):
    def write_script(self, name, data):
        path = os.path.join(self.app, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_lines_run_whole_with_the_program_folder(self):
        long_line = b"echo " + b"x" * 4000 + b" >> out.txt"
        long_line += b" " * (5000 - len(long_line))  # one line of 5000 characters
        script = (b"echo hello\r\n"
                  b"echo first %~dp0 and %~dp0 >> \"%~dp0out.txt\"\r\n"
                  b"\r\n"
                  b"\n"
                  b" \t \r\n"
                  + long_line + b"\r\n"
                  b"exit 3\n"
                  b"printf 'last\\n' >> out.txt\r")
        self.write_script("install.bat", script)
        result = self.run_installer("install.bat", "1", cwd=self.app)
        self.assertEqual(result.returncode, 0, result.stderr)
        dp0 = self.app + "/"
        commands = ["echo hello",
                    "echo first %s and %s >> \"%sout.txt\"" % (dp0, dp0, dp0),
                    long_line.decode(),
                    "exit 3",
                    "printf 'last\\n' >> out.txt"]
        # Each echo comes before the command's own output; nothing holds a CR.
        expected = "exec: %s\nhello\n" % commands[0] + "".join("exec: %s\n" % c for c in commands[1:])
        self.assertEqual(result.stdout.decode(), expected)
        self.assertEqual(result.stderr.decode(), "Installer: line 7 failed (exit status 3): exit 3\n")
        self.assertEqual(self.read(os.path.join(self.app, "out.txt")),
                         ("first %s and %s\n" % (dp0, dp0)).encode() + b"x" * 4000 + b"\nlast\n")

    def test_command_line_picks_the_script(self):
        self.write_script("install.bat", b"echo default >> ran.txt\n")
        self.write_script("other.bat", b"echo other >> ran.txt\n")
        self.write_script("config_mysql", b"echo named config_mysql >> ran.txt\n")
        absolute = os.path.join(self.root, "elsewhere.sh")
        with open(absolute, "wb") as f:
            f.write(b"echo absolute >> ran.txt\n")
        # (arguments, stdout, line in ran.txt); the commands run in the caller's folder
        cases = [
            ((), "", "default"),
            (("other.bat",), "", "other"),
            (("other.bat", "1"), "exec: echo other >> ran.txt\n", "other"),
            (("other.bat", "0"), "", "other"),
            (("other.bat", "yes"), "", "other"),  # read as a number, as atoi does: 0
            (("config_mysql",), "", "named config_mysql"),
            ((absolute, "2"), "exec: echo absolute >> ran.txt\n", "absolute"),
        ]
        ran = os.path.join(self.root, "ran.txt")
        for args, stdout, line in cases:
            with self.subTest(args=args):
                if os.path.exists(ran):
                    os.remove(ran)
                result = self.run_installer(*args)
                self.assertEqual((result.returncode, result.stdout.decode(), result.stderr), (0, stdout, b""))
                self.assertEqual(self.read(ran).decode(), line + "\n")

    def test_missing_script_runs_nothing(self):
        os.mkdir(os.path.join(self.app, "a_folder.bat"))
        for name in ("install.bat", "nothing.bat", "a_folder.bat"):
            with self.subTest(name=name):
                args = () if name == "install.bat" else (name,)
                result = self.run_installer(*args)
                self.assertEqual(result.returncode, 255)
                self.assertEqual(result.stdout.decode(), "File: %s/%s fail\n" % (self.app, name))

    def test_lines_that_cannot_run_are_reported_and_skipped(self):
        too_long = b"echo " + b"y" * (1 << 20) + b" >> out.txt"
        self.write_script("install.bat", b"echo a\x00b >> out.txt\n" + too_long + b"\n" + b"echo next >> out.txt\n")
        result = self.run_installer(cwd=self.app)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr.decode(),
                         "Installer: line 1 holds a NUL byte: not run\n"
                         "Installer: line 2 is longer than 1048576 bytes: not run\n")
        self.assertEqual(self.read(os.path.join(self.app, "out.txt")), b"next\n")


if __name__ == "__main__":
    unittest.main()
