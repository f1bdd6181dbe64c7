// -output end to end: the file that it writes, what a file that it replaces
// keeps, what it refuses to replace, and what is left when a signal ends
// the run. Cases of a user run as the tests' user where the tests run as
// root, and as the tests' own user otherwise; each case that needs root, or
// another user, says so when it cannot run.
#include "running.h"

#include <gtest/gtest.h>

#include <array>

#include <poll.h>

#ifdef __linux__
#include <sys/inotify.h>
#include <sys/xattr.h>
#endif

namespace {

// -output writes the image to a file, which takes its name only when the
// whole run has succeeded: a failure leaves the file of that name as it
// was, or none, and no other file behind. A name that stands for a device,
// or for one of the program's descriptors, is written as it is.
TEST(Output, WritesTheImageToTheFileThatOutputNames)
{
    Folder folder("output");
    TestImage image = random_image(7, 5, 255, false, 21);
    std::string good = encode_image(image, '6');
    std::string jittered = expected_output(image, 4, 9);
    std::string bad = "P6 7 5 255\n" + good.substr(12, 40);
    const std::string old = "the file before";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;  // in.ppm, or none when empty
        bool existing;      // out.ppm holds old before the run
        int status;
        std::string report;
        std::string left;  // what out.ppm holds afterwards, or "none"
        std::string out;   // what standard output holds
    };
    const std::string short_report =
        "rowjitter: in.ppm: the image data ends early, in row 2 of 5\n";
    std::vector<Case> cases = {
        {"a new file", {"4", "in.ppm", "-o", "out.ppm"}, good, false, 0, "", jittered, ""},
        {"a file replaced", {"-o", "out.ppm", "4", "in.ppm"}, good, true, 0, "", jittered, ""},
        {"--output=", {"--output=out.ppm", "4", "in.ppm"}, good, true, 0, "", jittered, ""},
        {"-out", {"4", "-out", "out.ppm", "in.ppm"}, good, false, 0, "", jittered, ""},
        {"-o=", {"4", "-o=out.ppm", "in.ppm"}, good, false, 0, "", jittered, ""},
        {"a short input",
         {"4", "in.ppm", "-o", "out.ppm"},
         bad,
         false,
         1,
         short_report,
         "none",
         ""},
        {"a short input, the file kept",
         {"4", "in.ppm", "-o", "out.ppm"},
         bad,
         true,
         1,
         short_report,
         old,
         ""},
        {"a bad second image",
         {"-all", "4", "in.ppm", "-o", "out.ppm"},
         good + "P6 x",
         true,
         1,
         "rowjitter: in.ppm: bad header in image 2: the width is not a number\n",
         old,
         ""},
        {"no input",
         {"4", "none.ppm", "-o", "out.ppm"},
         "",
         true,
         1,
         "rowjitter: cannot open none.ppm: No such file or directory\n",
         old,
         ""},
        {"a folder",
         {"4", "in.ppm", "-o", "."},
         good,
         true,
         1,
         "rowjitter: cannot write .: Is a "
         "directory\n",
         old,
         ""},
        {"no such folder",
         {"4", "in.ppm", "-o", "no/out.ppm"},
         good,
         true,
         1,
         "rowjitter: cannot write no/out.ppm: No such file or directory\n",
         old,
         ""},
        {"- for standard output", {"4", "in.ppm", "-o", "-"}, good, true, 0, "", old, jittered},
        // A usage error makes no file.
        {"a usage error",
         {"4", "in.ppm", "x", "--output=out.ppm"},
         good,
         false,
         1,
         "rowjitter: one operand too many: 'x'; the image goes to standard output, so to write it "
         "to that file give -o x (or > x); one run reads one image, so run it once for each "
         "file, as the batch examples of the manual do (-seed took 9)\n" +
             usage_text + usage_pointer,
         "none",
         ""},
        {"-o twice",
         {"-o", "a.ppm", "-o", "out.ppm", "4", "in.ppm"},
         good,
         true,
         1,
         "rowjitter: -output is given twice; give one file to write the image to\n" + usage_text +
             usage_pointer,
         old,
         ""},
    };
    // Links to the program's own descriptors, which the system keeps, stay
    // links: standard output takes the image.
    if (!windows) {
        cases.push_back(
            {"/dev/fd/1", {"4", "in.ppm", "-o", "/dev/fd/1"}, good, true, 0, "", old, jittered});
        cases.push_back({"a link to /proc/self/fd/1",
                         {"4", "in.ppm", "-o", "to-stdout"},
                         good,
                         true,
                         0,
                         "",
                         old,
                         jittered});
    } else {
        cases.push_back({"NUL", {"4", "in.ppm", "-o", "NUL"}, good, true, 0, "", old, ""});
        cases.push_back({"nul", {"4", "in.ppm", "-o", "nul"}, good, true, 0, "", old, ""});
        // The tests give the program no console.
        cases.push_back({"CON without a console",
                         {"4", "in.ppm", "-o", "CON"},
                         good,
                         true,
                         1,
                         "rowjitter: cannot write CON: No such device or address\n",
                         old,
                         ""});
        cases.push_back({"a drive's folder",
                         {"4", "in.ppm", "-o", "C:rowjitter-test-out.ppm"},
                         good,
                         true,
                         0,
                         "",
                         old,
                         ""});
    }
    for (const Case& c : cases) {
        folder.clear();
        if (!c.input.empty())
            write_file(folder / "in.ppm", c.input);
        if (c.existing)
            write_file(folder / "out.ppm", old);
        bool linked = c.args.back() == "to-stdout";
        if (linked) {
            ASSERT_EQ(symlink("/proc/self/fd/1", (folder / "to-stdout").c_str()), 0);
        }
        std::vector<std::string> args = {"-seed", "9"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = run(args, "", folder.inside());
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        EXPECT_EQ(r.err, c.report) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        std::vector<std::string> names;
        if (!c.input.empty())
            names.push_back("in.ppm");
        if (c.left != "none")
            names.push_back("out.ppm");
        if (linked)
            names.push_back("to-stdout");
        EXPECT_EQ(folder.names(), names) << c.what;
        if (c.left != "none") {
            EXPECT_EQ(read_file(folder / "out.ppm"), c.left) << c.what;
        }
        struct stat status;
        if (linked) {
            EXPECT_EQ(lstat((folder / "to-stdout").c_str(), &status), 0);
            EXPECT_TRUE(S_ISLNK(status.st_mode)) << c.what;
        }
#ifdef ROWJITTER_WINE
        // C: is the folder of wine's drive_c, which holds the file alone.
        std::string drive_c = std::string(ROWJITTER_WINEPREFIX) + "/drive_c/";
        if (c.args.back()[1] == ':') {
            EXPECT_EQ(read_file(drive_c + c.args.back().substr(2)), jittered) << c.what;
            EXPECT_EQ(unlink((drive_c + c.args.back().substr(2)).c_str()), 0) << c.what;
            for (const std::string& name : names_in(drive_c))
                EXPECT_EQ(name.find("rowjitter-test-out"), std::string::npos) << name;
        }
#endif
    }
    // In place: the input, read to its end before the rename, has become
    // its own jittered image.
    folder.clear();
    write_file(folder / "in.ppm", good);
    EXPECT_EQ(run({"-seed", "9", "4", "in.ppm", "-o", "in.ppm"}, "", folder.inside()).status, 0);
    EXPECT_EQ(read_file(folder / "in.ppm"), jittered);
}

// A name of any length that a file may have is written: the hidden name is
// cut to fit, at a character's start.
TEST(Output, WritesNamesOfEveryLengthAFileMayHave)
{
    Folder folder("output-long");
    std::string good = encode_image(random_image(3, 2, 255, false, 5), '6');
    write_file(folder / "in.ppm", good);
    for (size_t length : {1u, 247u, 248u, 251u, 255u}) {
        for (const std::string& letter : {std::string("a"), std::string("\xc3\xa9")}) {
            std::string name;
            while (name.size() + letter.size() <= length)
                name += letter;
            name.resize(std::max(name.size(), length), 'b');
            if (windows && letter.size() > 1)
                continue;  // the ANSI code page spells no UTF-8
            Result r = run({"-quiet", "2", "in.ppm", "-o", name}, "", folder.inside());
            EXPECT_EQ(r.status, 0) << length << ": " << r.err;
            EXPECT_EQ(read_file(folder / name).substr(0, 2), "P6") << length;
            std::vector<std::string> names = {"in.ppm", name};
            std::sort(names.begin(), names.end());
            EXPECT_EQ(folder.names(), names) << length;
            unlink((folder / name).c_str());
        }
    }
}

// The modes that a new file and a replaced one get. A new file gets what
// the shell's > gives it: the umask's mode, and the entries of its folder's
// default ACL with their rights.
TEST(Output, GivesTheOutputFileTheModeThatUsersExpect)
{
    if (windows)
        GTEST_SKIP() << "a Windows file has no mode of this kind";
    Folder folder("output-mode");
    std::string good = encode_image(random_image(3, 3, 255, false, 2), '6');
    write_file(folder / "in.ppm", good);
    mode_t mask = umask(027);
    Result made = run({"2", "in.ppm", "-o", "new.ppm"}, "", folder.inside());
    umask(mask);
    struct stat status;
    EXPECT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(stat((folder / "new.ppm").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    for (mode_t mode : {0600u, 0664u, 0640u}) {
        write_file(folder / "kept.ppm", "old");
        chmod((folder / "kept.ppm").c_str(), mode);
        Result replaced = run({"2", "in.ppm", "-o", "kept.ppm"}, "", folder.inside());
        EXPECT_EQ(replaced.status, 0) << replaced.err;
        ASSERT_EQ(stat((folder / "kept.ppm").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode);
        EXPECT_EQ(read_file(folder / "kept.ppm").substr(0, 2), "P6");
    }
}

#ifndef ROWJITTER_WINE
// An ACL as Linux keeps it in system.posix_acl_access: a version, then
// entries of a tag, rights and an id.
std::string acl_of(const std::vector<std::array<unsigned, 3>>& entries)
{
    std::string bytes = {2, 0, 0, 0};
    for (const std::array<unsigned, 3>& entry : entries)
        for (int k = 0; k < 3; ++k)
            for (int byte = 0; byte < (k < 2 ? 2 : 4); ++byte)
                bytes += char(entry[size_t(k)] >> (8 * byte) & 0xff);
    return bytes;
}

// Tags of ACL entries.
constexpr unsigned ACL_OWNER = 1, ACL_USER = 2, ACL_GROUP = 4, ACL_MASK = 0x10, ACL_OTHER = 0x20;
constexpr unsigned NO_ID = 0xffffffff;
// The ACL of a file of mode 0640 that gives user 2 (bin) its own reading
// and writing.
const std::string acl_for_bin = acl_of({{ACL_OWNER, 6, NO_ID},
                                        {ACL_USER, 6, 2},
                                        {ACL_GROUP, 4, NO_ID},
                                        {ACL_MASK, 6, NO_ID},
                                        {ACL_OTHER, 0, NO_ID}});

std::string attribute(const std::string& path, const char* name)
{
    char value[256];
    ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? "(none)" : std::string(value, size_t(size));
}

// A file that is replaced keeps what it had: its owner and group, where the
// program may keep them (a user keeps a group of theirs), its mode, without
// the set-id bits where the owner or the group changes hands, its ACL and
// extended attributes. A link to a file is replaced by a file that has
// what the file that it led to had.
TEST(Output, KeepsWhatTheFileItReplacesHad)
{
    Folder folder("output-keeps");
    chmod(folder.path().c_str(), 0777);
    std::string why = why_the_user_cannot_run(folder.path());
    if (!why.empty())
        GTEST_SKIP() << why;
    TestImage image = random_image(3, 3, 255, false, 4);
    std::string jittered = expected_output(image, 2, 3);
    struct Case {
        const char* what;
        bool as_user;  // run by the tests' user; otherwise by root
        uid_t owner;
        gid_t group;
        mode_t mode;
        bool changes_hands;   // the new file is the user's, without set-id bits
        bool acl = false;     // the file has an ACL and an extended attribute
        bool linked = false;  // out.ppm is a link to the file
    };
    const Case cases[] = {
        {"root, another user's file", false, TEST_USER, TEST_GROUP, 0640, false, true},
        {"root, another user's set-user-ID file", false, TEST_USER, 0, 04755, false},
        {"root, another user's file through a link", false, TEST_USER, TEST_GROUP, 0640, false,
         true, true},
        {"a user, a file of theirs in another group of theirs", true, TEST_USER, TEST_SECOND_GROUP,
         02664, false, true},
        {"a user, root's file", true, 0, 0, 06666, true},
        {"a user, root's file of a group of theirs", true, 0, TEST_SECOND_GROUP, 02666, true},
    };
    for (const Case& c : cases) {
        folder.clear();
        write_file(folder / "in.ppm", encode_image(image, '6'));
        std::string file = folder / (c.linked ? "file.ppm" : "out.ppm");
        write_file(file, "old");
        ASSERT_EQ(chown(file.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        if (c.linked) {
            ASSERT_EQ(symlink("file.ppm", (folder / "out.ppm").c_str()), 0);
        }
        if (c.acl) {
            ASSERT_EQ(setxattr(file.c_str(), "user.tag", "kept", 4, 0), 0) << strerror(errno);
            ASSERT_EQ(setxattr(file.c_str(), "system.posix_acl_access", acl_for_bin.data(),
                               acl_for_bin.size(), 0),
                      0)
                << strerror(errno);
        }
        // An ACL's mask is the mode's group bits.
        struct stat before;
        ASSERT_EQ(stat(file.c_str(), &before), 0);
        Setting setting = folder.inside();
        setting.as_user = c.as_user;
        Result r = run({"-seed", "3", "2", "in.ppm", "-o", "out.ppm"}, "", setting);
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        struct stat after;
        ASSERT_EQ(lstat((folder / "out.ppm").c_str(), &after), 0) << c.what;
        EXPECT_TRUE(S_ISREG(after.st_mode)) << c.what;
        EXPECT_EQ(read_file(folder / "out.ppm"), jittered) << c.what;
        EXPECT_EQ(after.st_uid, c.changes_hands ? TEST_USER : c.owner) << c.what;
        EXPECT_EQ(after.st_gid, c.changes_hands && c.group == 0 ? TEST_GROUP : c.group) << c.what;
        mode_t set_ids = c.changes_hands ? S_ISUID | S_ISGID : 0;
        EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777 & ~set_ids) << c.what;
        if (c.acl) {
            EXPECT_EQ(attribute(folder / "out.ppm", "user.tag"), "kept") << c.what;
            EXPECT_EQ(attribute(folder / "out.ppm", "system.posix_acl_access"), acl_for_bin)
                << c.what;
        }
    }
}

// A new file takes the entries of its folder's default ACL with their
// rights, as one that the shell's > makes.
TEST(Output, GivesANewFileItsFoldersDefaultAcl)
{
    Folder folder("output-default-acl");
    write_file(folder / "in.ppm", encode_image(random_image(3, 3, 255, false, 4), '6'));
    const std::string inherited = acl_of({{ACL_OWNER, 7, NO_ID},
                                          {ACL_USER, 6, 2},
                                          {ACL_GROUP, 5, NO_ID},
                                          {ACL_MASK, 7, NO_ID},
                                          {ACL_OTHER, 5, NO_ID}});
    if (setxattr(folder.path().c_str(), "system.posix_acl_default", inherited.data(),
                 inherited.size(), 0) != 0)
        GTEST_SKIP() << "no ACLs here: " << strerror(errno);
    mode_t mask = umask(022);
    Result r = run({"2", "in.ppm", "-o", "new.ppm"}, "", folder.inside());
    umask(mask);
    EXPECT_EQ(r.status, 0) << r.err;
    // 0666 under the default ACL: the named user keeps reading and writing.
    EXPECT_EQ(attribute(folder / "new.ppm", "system.posix_acl_access"),
              acl_of({{ACL_OWNER, 6, NO_ID},
                      {ACL_USER, 6, 2},
                      {ACL_GROUP, 5, NO_ID},
                      {ACL_MASK, 6, NO_ID},
                      {ACL_OTHER, 4, NO_ID}}));
}
#endif

// What a rename could not replace is refused before anything is read, with
// the cause and the way out: a write-protected file (which root, whom
// permissions do not stop, replaces, keeping its mode, as cp writes it),
// a folder that cannot be written, another user's file in a sticky folder.
// The file and the folder stay as they were.
TEST(Output, RefusesWhatItCannotReplaceBeforeReading)
{
    Folder folder("output-refused");
    chmod(folder.path().c_str(), 0777);
    std::string why_not_as_user = why_the_user_cannot_run(folder.path());
    std::string image = encode_image(random_image(3, 3, 255, false, 8), '6');
    struct Case {
        const char* what;
        bool as_user;       // run by the tests' user; otherwise by the tests' own
        std::string place;  // the folder of the file, with its mode and owner below
        mode_t folder_mode;
        bool folder_users;  // the folder is the tests' user's
        mode_t file_mode;
        bool file_users;  // the file is the tests' user's
        std::string report;
    };
    const Case cases[] = {
        {"a write-protected file", true, "", 0, false, 0444, true,
         "rowjitter: cannot write out.ppm: the file is write-protected\n"},
        {"root replaces a write-protected file", false, "", 0, false, 0444, false, ""},
        {"a folder that cannot be written", true, "shut", 0755, false, 0666, true,
         "rowjitter: cannot write shut/out.ppm: its folder shut cannot be written, where the new "
         "file that replaces it is made; to write into the file itself, give > shut/out.ppm\n"},
        {"another user's file in a sticky folder", true, "shared", 01777, false, 0666, false,
         "rowjitter: cannot write shared/out.ppm: it is another user's, in shared, a folder whose "
         "sticky bit lets only its owner replace it; to write into the file itself, give > "
         "shared/out.ppm\n"},
        {"the user's own file in a sticky folder", true, "shared", 01777, false, 0644, true, ""},
    };
    for (const Case& c : cases) {
        if (windows && c.what != cases[0].what)
            continue;  // a read-only file is the one that Windows protects so
        bool needs_root = c.as_user || !c.file_users;
        if (needs_root && !why_not_as_user.empty() && !windows) {
            std::cout << "skipped: " << c.what << ": " << why_not_as_user << "\n";
            continue;
        }
        folder.clear();
        std::string place = c.place.empty() ? folder.path() : folder / c.place;
        mkdir(place.c_str(), 0777);
        std::string file = place + "/out.ppm";
        write_file(file, "old");
        write_file(folder / "in.ppm", image);
        chmod((folder / "in.ppm").c_str(), 0644);
        if (!windows && tests_run_as_root()) {
            chown(file.c_str(), c.file_users ? TEST_USER : 0, c.file_users ? TEST_GROUP : 0);
            if (!c.place.empty())
                chown(place.c_str(), c.folder_users ? TEST_USER : 0, 0);
        }
        chmod(file.c_str(), c.file_mode);
        if (!c.place.empty())
            chmod(place.c_str(), c.folder_mode);
        Setting setting = folder.inside();
        setting.as_user = c.as_user;
        // The input never ends: a refusal must come before reading it.
        setting.stdin_pipe = true;
        std::string name = c.place.empty() ? "out.ppm" : c.place + "/out.ppm";
        std::vector<std::string> args = {"2", "-o", name};
        if (c.report.empty())
            args.insert(args.begin() + 1, "in.ppm");
        Result r = run(args, "", setting);
        EXPECT_EQ(r.status, c.report.empty() ? 0 : 1) << c.what << ": " << r.err;
        EXPECT_EQ(r.err, c.report) << c.what;
        EXPECT_EQ(names_in(place).size(), c.place.empty() ? 2u : 1u) << c.what;
        struct stat status;
        ASSERT_EQ(stat(file.c_str(), &status), 0) << c.what;
        if (!windows) {
            EXPECT_EQ(status.st_mode & 07777, c.file_mode) << c.what;
        }
        EXPECT_EQ(read_file(file) == "old", !c.report.empty()) << c.what;
    }
}

// How long a run that a signal should end is given to end.
constexpr int SIGNAL_PATIENCE_SECONDS = 10;

// The status that child ends with, or -1, after it is killed, where it has
// not ended within the time given.
int status_within(pid_t child, int seconds)
{
    int wstatus = 0;
    for (int tick = 0; tick < seconds * 100; ++tick) {
        if (waitpid(child, &wstatus, WNOHANG) == child)
            return exit_status(wstatus);
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, &wstatus, 0);
    return -1;
}

// A signal that ends the run mid-image removes what was written so far,
// whichever signal it is that the program may catch, and then ends the
// program as that signal does: the file of the name stays as it was. A
// signal that the program was started to ignore stays ignored, as nohup
// has it.
TEST(Output, LeavesNoFileWhenASignalEndsTheRun)
{
    Folder folder("output-signal");
    struct Case {
        int signal_number;
        std::vector<int> ignored;
    };
    std::vector<Case> cases;
    for (int signal_number :
         {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,
          SIGXCPU, SIGXFSZ, SIGPOLL, SIGPWR, SIGSYS, SIGRTMIN + 4, SIGRTMAX})
        cases.push_back({signal_number, {}});
    cases.push_back({SIGHUP, {SIGHUP}});
    // wine makes an interrupt the console's Ctrl-C, and ends as it will.
    if (windows)
        cases = {{SIGINT, {}}};
    for (const Case& c : cases) {
        std::string what =
            strsignal(c.signal_number) + std::string(c.ignored.empty() ? "" : ", ignored");
        folder.clear();
        write_file(folder / "out.ppm", "old");
        std::string err_path = temp_path("signal-err");
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        Setting setting = folder.inside();
        setting.ignored = c.ignored;
        pid_t child = start({"4", "-o", "out.ppm"}, ends[0], 2, err, setting, ends[1]);
        close(ends[0]);
        close(err);
        // A header and one row of three; the run waits for the rest.
        feed(ends[1], "P6 2 3 255\n\1\2\3\4\5\6");
        EXPECT_TRUE(comes_true([&] { return folder.names().size() == 2; })) << what;
        // The new file is hidden, under the name that it is to take.
        EXPECT_EQ(folder.names().front().rfind(".out.ppm.", 0), 0u) << what;
        kill(child, c.signal_number);
        if (!c.ignored.empty())
            feed(ends[1], std::string(12, '\7'));
        int status = status_within(child, SIGNAL_PATIENCE_SECONDS);
        close(ends[1]);
        unlink(err_path.c_str());
        ASSERT_NE(status, -1) << what << ": the run went on for " << SIGNAL_PATIENCE_SECONDS
                              << " s after the signal";
        if (!c.ignored.empty()) {
            EXPECT_EQ(status, 0) << what;
            EXPECT_EQ(folder.names(), std::vector<std::string>{"out.ppm"}) << what;
            EXPECT_EQ(read_file(folder / "out.ppm").substr(0, 2), "P6") << what;
            continue;
        }
        if (!windows) {
            EXPECT_EQ(status, 128 + c.signal_number) << what;
        }
        EXPECT_EQ(folder.names(), std::vector<std::string>{"out.ppm"}) << what;
        EXPECT_EQ(read_file(folder / "out.ppm"), "old") << what;
    }
}

#ifndef ROWJITTER_WINE
// The signals that the system sends of itself end the run as cleanly: a
// file that outgrows the limit of its size (ulimit -f), and a report into
// standard error that nobody reads any more.
TEST(Output, LeavesNoFileWhenTheSystemEndsTheRun)
{
    Folder folder("output-system");
    std::string large = encode_image(random_image(200, 100, 255, false, 6), '6');
    write_file(folder / "large.ppm", large);
    write_file(folder / "short.ppm", large.substr(0, 1000));
    Setting limited = folder.inside();
    limited.file_size_limit = 20 * 1024;
    Result too_large = run({"4", "large.ppm", "-o", "out.ppm"}, "", limited);
    EXPECT_EQ(too_large.status, 128 + SIGXFSZ) << too_large.err;
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"large.ppm", "short.ppm"}));

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    int in = open((folder / "short.ppm").c_str(), O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    pid_t child = start({"4", "-", "-o", "out.ppm"}, in, out, ends[1], folder.inside());
    close(in);
    close(out);
    close(ends[1]);
    EXPECT_EQ(status_within(child, SIGNAL_PATIENCE_SECONDS), 128 + SIGPIPE);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"large.ppm", "short.ppm"}));
}
#endif

#if !defined(ROWJITTER_WINE) && !defined(ROWJITTER_QEMU)
constexpr const char* SYNC_CALLS = "fsync,fdatasync,rename,renameat,renameat2,openat";

// A file that is replaced is the only copy of what it held until the new
// one has taken its name: the new file reaches the disk before the rename,
// and the rename after it. A new file costs no sync.
TEST(Output, SyncsAReplacedFileBeforeItsRenameAndTheRenameAfter)
{
    Folder folder("output-sync");
    write_file(folder / "in.ppm", encode_image(random_image(3, 3, 255, false, 4), '6'));
    write_file(folder / "out.ppm", "old");
    std::string replaced = traced_calls({"2", "in.ppm", "-o", "out.ppm"}, folder.path(), SYNC_CALLS);
    if (replaced.empty())
        GTEST_SKIP() << "strace cannot trace the program here";
    size_t synced = call_with(replaced, {"fsync(1)"});
    size_t renamed = call_with(replaced, {"rename", "\"out.ppm\""});
    size_t folder_opened = call_with(replaced, {"openat", "\".\"", "O_DIRECTORY"});
    ASSERT_NE(renamed, std::string::npos) << replaced;
    EXPECT_LT(synced, renamed) << replaced;
    ASSERT_NE(folder_opened, std::string::npos) << replaced;
    EXPECT_GT(folder_opened, renamed) << replaced;
    EXPECT_NE(call_with(replaced, {"fsync("}, folder_opened), std::string::npos) << replaced;

    std::string made = traced_calls({"2", "in.ppm", "-o", "new.ppm"}, folder.path(), SYNC_CALLS);
    EXPECT_NE(call_with(made, {"rename", "\"new.ppm\""}), std::string::npos) << made;
    EXPECT_EQ(call_with(made, {"fsync("}), std::string::npos) << made;
}
#endif

#if !defined(ROWJITTER_WINE)
// A signal that comes the moment the new file is made, before the program
// could say what a signal removes, finds the file registered all the same:
// the signals wait until it is. Each run is signalled as soon as the file
// shows in its folder.
TEST(Output, LeavesNoFileWhenASignalComesAsTheFileIsMade)
{
    Folder folder("output-signal-race");
    constexpr int RUNS = 40;
    for (int run_number = 0; run_number < RUNS; ++run_number) {
        folder.clear();
        int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, folder.path().c_str(), IN_CREATE), 0);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        pid_t child = start({"4", "-o", "out.ppm"}, ends[0], 2, 2, folder.inside(), ends[1]);
        close(ends[0]);
        struct pollfd made = {watch, POLLIN, 0};
        bool seen = poll(&made, 1, SIGNAL_PATIENCE_SECONDS * 1000) == 1;
        kill(child, SIGTERM);
        int status = status_within(child, SIGNAL_PATIENCE_SECONDS);
        close(ends[1]);
        close(watch);
        ASSERT_TRUE(seen) << "run " << run_number << ": no file was made";
        ASSERT_EQ(status, 128 + SIGTERM) << "run " << run_number;
        ASSERT_EQ(folder.names(), std::vector<std::string>{}) << "run " << run_number;
    }
}
#endif

}  // namespace
