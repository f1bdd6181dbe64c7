// Runs the built program as a user would and checks its bytes, reports and
// exit status (running.h says which program). Where the environment
// variable ROWJITTER_TEST_KERNEL names a text kernel, the tests are skipped
// when the processor lacks the kernel's instructions.
#include "running.h"

#include <gtest/gtest.h>

namespace {
// With a kernel asked for that the processor cannot run, every test is
// skipped, with the program's own report as the reason.
class KernelAsked : public testing::Environment {
  public:
    void SetUp() override
    {
        if (kernel_asked().empty())
            return;
        Result r = run({"-version"});
        if (r.status != 0 && r.err.find("which this processor lacks") != std::string::npos)
            GTEST_SKIP() << r.err.substr(0, r.err.find('\n'));
    }
};
testing::Environment* const kernel_asked_check = testing::AddGlobalTestEnvironment(new KernelAsked);

TEST(Cli, JittersEveryRowWithinTheSpread)
{
    struct Case {
        int cols, rows, shift;
        uint32_t maxval;
    };
    const Case cases[] = {{50, 40, 6, 255}, {31, 20, 1, 255}, {17, 9, 17, 65535},
                          {1, 5, 1, 255},   {1, 5, 0, 255},   {64, 30, 0, 1000}};
    unsigned seed = 11;
    for (const Case& c : cases) {
        TestImage image = random_image(c.cols, c.rows, c.maxval, false, seed);
        Result r =
            run({"-seed", std::to_string(seed), std::to_string(c.shift)}, encode_image(image, '6'));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, expected_output(image, c.shift, seed))
            << c.cols << "x" << c.rows << " shift " << c.shift;
        ++seed;
    }
}

// Every member of the family, with odd widths and both sample sizes, comes
// out moved exactly as the per-pixel reference moves it.
TEST(Cli, MovesTheRowsOfEveryInputFormat)
{
    struct Case {
        char magic;
        uint32_t maxval;
    };
    const Case cases[] = {{'1', 1},   {'4', 1},  {'2', 200},   {'2', 4000}, {'5', 255},
                          {'5', 999}, {'3', 77}, {'3', 65535}, {'6', 31},   {'6', 300}};
    unsigned seed = 40;
    for (const Case& c : cases) {
        bool gray = c.magic != '3' && c.magic != '6';
        TestImage image = random_image(37, 23, c.maxval, gray, seed);
        Result r = run({"-seed", std::to_string(seed), "9"}, encode_image(image, c.magic));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected_output(image, 9, seed))
            << "P" << c.magic << " maxval " << c.maxval;
        ++seed;
    }
}

TEST(Cli, ReadsANamedFileOrStandardInputAlike)
{
    TestImage image = random_image(23, 11, 255, false, 5);
    std::string path = temp_path("image.ppm");
    write_file(path, encode_image(image, '3'));
    Result from_file = run({"-seed=77", "4", path});
    Result from_stdin = run({"4", "-seed", "77"}, encode_image(image, '3'));
    Result from_dash = run({"-seed", "77", "4", "-"}, encode_image(image, '6'));
    unlink(path.c_str());
    EXPECT_EQ(from_file.status, 0) << from_file.err;
    EXPECT_EQ(from_file.out, expected_output(image, 4, 77));
    EXPECT_EQ(from_stdin.out, from_file.out);
    EXPECT_EQ(from_dash.out, from_file.out);
}

// CR, LF and 0x1A (end of file to a text stream on some systems) are image
// bytes like any other, from a file and from standard input.
TEST(Cli, PassesLineEndBytesThroughUnchanged)
{
    const char raster[] = "\r\n\x1a\n\r\r\x1a\x1a\n\r\n\0\x1a\r\n\n\n\r\x1a\0\r\n\r\x1a";
    std::string image = "P6\n4 2\n255\n" + std::string(raster, 24);
    std::string path = temp_path("crlf.ppm");
    write_file(path, image);
    Result from_file = run({"0", path});
    Result from_stdin = run({"0"}, image);
    unlink(path.c_str());
    EXPECT_EQ(from_file.status, 0) << from_file.err;
    EXPECT_EQ(from_file.out, image);
    EXPECT_EQ(from_stdin.status, 0) << from_stdin.err;
    EXPECT_EQ(from_stdin.out, image);
}

// Where no shell expands wildcards, the program's start-up does; a pattern
// that matches nothing, and every pattern on a system whose shell expands
// them, reaches the program as written.
TEST(Cli, ExpandsWildcardsWhereTheShellDoesNot)
{
    std::string image = encode_image(random_image(6, 4, 255, false, 12), '6');
    FolderWithFile folder("wildcards", "only.ppm", image);
    Result matched = run({"0", "*.ppm"}, "", folder.inside());
    Result unmatched = run({"0", "none*.ppm"}, "", folder.inside());
    if (windows) {
        EXPECT_EQ(matched.status, 0) << matched.err;
        EXPECT_EQ(matched.out, image);
    } else {
        EXPECT_EQ(matched.err, "rowjitter: cannot open *.ppm: No such file or directory\n");
    }
    EXPECT_EQ(unmatched.status, 1);
    EXPECT_EQ(unmatched.err, windows
                                 ? "rowjitter: no file matches none*.ppm\n"
                                 : "rowjitter: cannot open none*.ppm: No such file or directory\n");
    EXPECT_EQ(unmatched.out, "");
}

// Reports carry the program's name without its folder or ".exe".
TEST(Cli, NamesItselfWithoutFolderOrSuffix)
{
    if (windows)
        GTEST_SKIP() << "wine starts every program by its full Windows path";
    for (const char* argv0 : {"rowjitter", "/usr/local/bin/rowjitter", "C:\\tools\\rowjitter.Exe",
                              "./bin/rowjitter.exe"}) {
        Setting named;
        named.argv0 = argv0;
        Result version = run({"-version"}, "", named);
        EXPECT_TRUE(is_version_text(version.out)) << argv0 << ": " << version.out;
        Result failure = run({"-1"}, "", named);
        EXPECT_EQ(failure.err, "rowjitter: shift factor must be 0 or more\n") << argv0;
    }
}

TEST(Cli, RunsWithinOneSecondGiveTheSameBytes)
{
    TestImage image = random_image(40, 40, 255, false, 9);
    std::string bytes = encode_image(image, '6');
    Result first, second;
    for (int attempt = 0; attempt < 5; ++attempt) {
        time_t before = time(nullptr);
        first = run({"8"}, bytes);
        second = run({"8"}, bytes);
        if (time(nullptr) == before)
            break;
    }
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, second.out);
}

TEST(Cli, ReportsASpreadWiderThanThePicture)
{
    TestImage image = random_image(5, 6, 255, false, 3);
    std::string bytes = encode_image(image, '6');
    struct Case {
        const char* shift;
        int used;
        const char* report;
    };
    const Case cases[] = {
        {"5", 5, ""},
        {"6", 5, "rowjitter: shift amount is larger than picture width - reset to 5\n"},
        {"99999999999999999999", 5,
         "rowjitter: shift amount is larger than picture width - reset to 5\n"},
    };
    for (const Case& c : cases) {
        Result r = run({"-seed", "1", c.shift}, bytes);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.report) << c.shift;
        EXPECT_EQ(r.out, expected_output(image, c.used, 1)) << c.shift;
    }
    Result quiet = run({"-quiet", "-seed", "1", "6"}, bytes);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, expected_output(image, 5, 1));
    // A stream of frames is told of a reset once for each width in turn.
    TestImage narrow = random_image(3, 2, 255, false, 4);
    std::string frames = bytes + bytes + encode_image(narrow, '6') + bytes;
    PlatformRandom random(1);
    std::string expected;
    for (const TestImage* frame : {&image, &image, &narrow, &image})
        expected += expected_output(*frame, 9, random);
    Result all = run({"-all", "-seed", "1", "9"}, frames);
    EXPECT_EQ(all.err, "rowjitter: shift amount is larger than picture width - reset to 5\n"
                       "rowjitter: shift amount is larger than picture width - reset to 3\n"
                       "rowjitter: shift amount is larger than picture width - reset to 5\n");
    EXPECT_EQ(all.out, expected);
    // An image wide enough for the spread between two of one width: the
    // width has changed twice.
    TestImage wide = random_image(6, 2, 255, false, 5);
    Result between = run({"-all", "-q", "4"}, encode_image(narrow, '6') + encode_image(wide, '6') +
                                                  encode_image(narrow, '6'));
    EXPECT_EQ(between.status, 0) << between.err;
    EXPECT_EQ(between.err, "");
    between = run({"-all", "4"}, encode_image(narrow, '6') + encode_image(wide, '6') +
                                     encode_image(narrow, '6'));
    EXPECT_EQ(between.err, "rowjitter: shift amount is larger than picture width - reset to 3\n"
                           "rowjitter: shift amount is larger than picture width - reset to 3\n");
    // From a named file, the report names it, as the reports about what a
    // file holds do.
    FolderWithFile folder("reset", "narrow.ppm", bytes);
    Result named = run({"6", "narrow.ppm"}, "", folder.inside());
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(named.err,
              "rowjitter: narrow.ppm: shift amount is larger than picture width - reset to 5\n");
}

// What follows the number is ignored, and an information message says
// what was read; -quiet hides it.
TEST(Cli, TakesTheSpreadFromTheFrontOfTheOperand)
{
    TestImage image = random_image(9, 7, 255, false, 4);
    std::string bytes = encode_image(image, '6');
    struct Case {
        const char* operand;
        int shift;
        const char* message;
    };
    const Case cases[] = {
        {"3px", 3, "rowjitter: shift '3px' is read as 3\n"},
        {"0x10", 0, "rowjitter: shift '0x10' is read as 0\n"},
        {"2.5", 2, "rowjitter: shift '2.5' is read as 2\n"},
        {"1e3", 1, "rowjitter: shift '1e3' is read as 1\n"},
        {"1,000", 1, "rowjitter: shift '1,000' is read as 1\n"},
        {"8\x1bz", 8, "rowjitter: shift '8'$'\\033''z' is read as 8\n"},
        {"2'", 2, "rowjitter: shift \"2'\" is read as 2\n"},
        {"+3", 3, ""},
        {"-0", 0, ""},
        {" 3", 3, ""},
    };
    for (const Case& c : cases) {
        for (bool quiet : {false, true}) {
            std::vector<std::string> args = {"-seed", "2", c.operand};
            if (quiet)
                args.insert(args.begin(), "-quiet");
            Result r = run(args, bytes);
            EXPECT_EQ(r.status, 0) << c.operand;
            EXPECT_EQ(r.err, quiet ? "" : c.message) << c.operand;
            EXPECT_EQ(r.out, expected_output(image, c.shift, 2)) << c.operand;
        }
    }
}

// An image without rows needs no row buffer, so no width is too large for it.
TEST(Cli, ZeroRowsGiveTheHeaderAlone)
{
    const std::pair<std::string, std::string> cases[] = {
        {"P3 7 0 255\n", "P6\n7 0\n255\n"},
        {"P1 2147483647 0\n", "P6\n2147483647 0\n1\n"},
        {"P6 2147483647 0 65535\n", "P6\n2147483647 0\n65535\n"},
    };
    for (const auto& [input, output] : cases) {
        Result r = run({"3"}, input);
        EXPECT_EQ(r.status, 0) << input << r.err;
        EXPECT_EQ(r.err, "") << input;
        EXPECT_EQ(r.out, output) << input;
    }
}

// A stream of images of every size and member of the family, as a video
// decoder or a script writes them, with or without white space between
// them: with -all each comes out moved, the offsets going on from one image
// to the next; without it, only the first.
TEST(Cli, JittersEveryImageOfAStreamWithAll)
{
    const TestImage images[] = {
        random_image(50, 40, 255, false, 1), random_image(17, 9, 65535, false, 2),
        random_image(5, 6, 300, true, 3),    random_image(12, 3, 1, true, 4),
        random_image(8, 4, 255, false, 5),
    };
    std::string stream = encode_image(images[0], '6') + encode_image(images[1], '3') + "\n\n" +
                         encode_image(images[2], '5') + " \t\r\n" + encode_image(images[3], '1') +
                         encode_pam(images[4], 3, "RGB") + "\n";
    PlatformRandom random(21);
    std::string expected;
    for (const TestImage& image : images)
        expected += expected_output(image, 9, random);

    Result all = run({"-all", "-seed", "21", "9"}, stream);
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.err, "rowjitter: shift amount is larger than picture width - reset to 5\n"
                       "rowjitter: shift amount is larger than picture width - reset to 8\n");
    EXPECT_EQ(all.out, expected);

    Result first = run({"-seed", "21", "9"}, stream);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, expected_output(images[0], 9, 21));
}

// A fault in a later image names that image; the images before it have
// been written whole.
TEST(Cli, ReportsFaultsInLaterImagesWithTheirPlace)
{
    TestImage image = random_image(4, 3, 255, false, 6);
    std::string one = encode_image(image, '6');
    std::string written = expected_output(image, 0, 1u);
    struct Case {
        std::string after;
        std::string report;
        std::string output;
    };
    const Case cases[] = {
        {one + one.substr(0, one.size() - 5), "the image data ends early, in image 3, row 3 of 3",
         written + written + written.substr(0, written.size() - 12)},
        {"P3 1 2 9\n1 2 3\n4 5 ten\n",
         "bad character 't' in the image data, image 2, row 2, column 1",
         written + "P6\n1 2\n9\n\1\2\3"},
        {"P6 x 1 255\n", "bad header in image 2: the width is not a number", written},
        {"garbage",
         "image 2 of the input is not a PBM, PGM, PPM or PAM image (no magic number P1 to P7)",
         written},
        {"\x89PNG\r\n\x1a\n",
         "image 2 of the input is a PNG image, not a PBM, PGM, PPM or PAM image: convert it to PPM "
         "first",
         written},
    };
    for (const Case& c : cases) {
        Result r = run({"-all", "0"}, one + c.after);
        EXPECT_EQ(r.status, 1) << c.report;
        EXPECT_EQ(r.err, "rowjitter: " + c.report + "\n");
        EXPECT_EQ(r.out, c.output) << c.report;
    }
}

// A producer may keep its pipe open after an image: the program ends as
// soon as the image's last sample is read, with all of its output.
TEST(Cli, EndsWithTheImageWhileThePipeStaysOpen)
{
    const std::pair<std::string, std::string> cases[] = {
        {"P2 2 1 9\n1 2\n", "P6\n2 1\n9\n\1\1\1\2\2\2"},
        {"P3 1 1 65535\n1 2 300 ", std::string("P6\n1 1\n65535\n\0\1\0\2\1\x2c", 19)},
        {"P1 3 1\n010", std::string("P6\n3 1\n1\n\1\1\1\0\0\0\1\1\1", 18)},
        {"P6 1 1 255\n\1\2\3", "P6\n1 1\n255\n\1\2\3"},
    };
    for (const auto& [input, output] : cases) {
        Fed fed = run_fed({"0"}, {{input, output.size()}}, true);
        EXPECT_TRUE(fed.ended_while_open) << input;
        EXPECT_EQ(fed.result.status, 0) << input << fed.result.err;
        EXPECT_EQ(fed.result.out, output) << input;
    }
}

// With -all each image reaches standard output as soon as it is read,
// while the program waits for the next.
// A pipe left in non-blocking mode by the program that started this one is
// waited on for its data, as any other pipe.
#ifndef ROWJITTER_WINE
TEST(Cli, WaitsForTheDataOfANonBlockingPipe)
{
    const std::string out = "P6\n1 1\n255\n\1\2\3";
    Fed fed = run_fed({"0"}, {{"P6 1 1 255\n", 0}, {"\1\2\3", out.size()}}, true, true);
    EXPECT_EQ(fed.result.status, 0) << fed.result.err;
    EXPECT_EQ(fed.result.err, "");
    EXPECT_EQ(fed.result.out, out);
}

// A pipe to standard output in non-blocking mode is waited on when it is
// full, until its reader has taken what it holds.
TEST(Cli, WaitsForRoomInANonBlockingPipe)
{
    // More than the widest pipe holds, so that the writer finds it full.
    std::string image = encode_image(random_image(1000, 1000, 255, false, 9), '6');
    std::string path = temp_path("nonblocking-in.ppm");
    write_file(path, image);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    std::string err_path = temp_path("nonblocking-err");
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open(path.c_str(), O_RDONLY);
    pid_t child = start({"0", "-"}, in, ends[1], err, Setting{}, ends[0]);
    close(ends[1]);
    close(in);
    close(err);
    // The reader comes late.
    usleep(200000);
    std::string out;
    char chunk[65536];
    for (ssize_t got; (got = read(ends[0], chunk, sizeof chunk)) > 0;)
        out.append(chunk, size_t(got));
    close(ends[0]);
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    EXPECT_EQ(exit_status(wstatus), 0) << read_file(err_path);
    EXPECT_EQ(read_file(err_path), "");
    // Compared whole, not shown: a megabyte of pixels tells nothing.
    EXPECT_EQ(out.size(), image.size());
    EXPECT_TRUE(out == image) << "the image came out changed";
    unlink(err_path.c_str());
    unlink(path.c_str());
}
#endif

#if !defined(ROWJITTER_WINE) && !defined(ROWJITTER_QEMU)
// A stream of images asks the system about its files once, not once an
// image: the input's size and place, and whether the output is a terminal.
TEST(Cli, LooksAtItsFilesOnceForAStreamOfImages)
{
    Folder folder("looks-once");
    for (int count : {2, 40}) {
        std::string frames;
        for (int i = 0; i < count; ++i)
            frames += encode_image(random_image(4, 3, 255, false, unsigned(i)), i % 2 ? '3' : '6');
        write_file(folder / (std::to_string(count) + ".ppm"), frames);
    }
    const char* looks = "%fstat,%stat,lseek,ioctl";
    std::string few = traced_calls({"-all", "2", "2.ppm", "-o", "/dev/null"}, folder.path(), looks);
    if (few.empty())
        GTEST_SKIP() << "strace cannot trace the program here";
    std::string many = traced_calls({"-all", "2", "40.ppm", "-o", "/dev/null"}, folder.path(), looks);
    EXPECT_EQ(std::count(many.begin(), many.end(), '\n'), std::count(few.begin(), few.end(), '\n'))
        << "2 images:\n" << few << "40 images:\n" << many;
}
#endif

TEST(Cli, WritesEachImageOfAStreamBeforeTheNextArrives)
{
    TestImage first = random_image(30, 20, 255, false, 7);
    TestImage second = random_image(9, 11, 1000, false, 8);
    PlatformRandom random(5);
    std::string first_out = expected_output(first, 4, random);
    std::string second_out = expected_output(second, 4, random);
    Fed fed = run_fed({"-all", "-seed", "5", "4"},
                      {{encode_image(first, '3'), first_out.size()},
                       {encode_image(second, '6'), first_out.size() + second_out.size()}},
                      false);
    EXPECT_EQ(fed.waited, (std::vector<bool>{true, true}));
    EXPECT_FALSE(fed.ended_while_open) << "the next image may still come";
    EXPECT_EQ(fed.result.status, 0) << fed.result.err;
    EXPECT_EQ(fed.result.out, first_out + second_out);
}

// A short input of another format is named from the bytes at hand, and so
// is garbage after an image: neither waits for bytes that would not change
// the report.
TEST(Cli, ReportsAnotherFormatWithoutWaitingForMoreInput)
{
    const std::pair<std::string, std::string> cases[] = {
        {"GIF89a", "the input is a GIF image, not a PBM, PGM, PPM or PAM image: convert it to PPM "
                   "first, for example convert FILE -coalesce ppm:- | rowjitter -all ..."},
        {"hello", "the input is not a PBM, PGM, PPM or PAM image (no magic number P1 to P7)"},
        {"P6 1 1 255\n\1\2\3x",
         "image 2 of the input is not a PBM, PGM, PPM or PAM image (no magic number P1 to P7)"},
    };
    for (const auto& [input, report] : cases) {
        Fed fed = run_fed({"-all", "0"}, {{input, 0}}, true);
        EXPECT_TRUE(fed.ended_while_open) << input;
        EXPECT_EQ(fed.result.status, 1) << input;
        EXPECT_EQ(fed.result.err, "rowjitter: " + report + "\n");
    }
}

// Without -all, a second image already read after the first is mentioned,
// and nothing else changes: the first image is the output.
TEST(Cli, MentionsAllWhenTheInputHoldsMoreImages)
{
    TestImage first = random_image(5, 4, 255, false, 13);
    TestImage second = random_image(2, 2, 255, false, 14);
    std::string expected = encode_image(first, '6');
    const std::string hint =
        "rowjitter: the input holds more images after the first; -all reads them all\n";
    const std::pair<std::string, std::string> cases[] = {
        {encode_image(first, '6') + encode_image(second, '3'), hint},
        {encode_image(first, '3') + "\n# the next\n" + encode_image(second, '6'), hint},
        {encode_image(first, '3') + "\n\n", ""},
        {encode_image(first, '6') + "garbage", ""},
    };
    for (const auto& [input, err] : cases) {
        Result r = run({"0"}, input);
        EXPECT_EQ(r.status, 0) << err;
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.out, expected);
        Result quiet = run({"-quiet", "0"}, input);
        EXPECT_EQ(quiet.err, "");
        EXPECT_EQ(quiet.out, expected);
    }
    // From a named file, the hint names it, as a batch needs.
    FolderWithFile folder("hint", "two.ppm", cases[0].first);
    Result named = run({"0", "two.ppm"}, "", folder.inside());
    EXPECT_EQ(named.err, "rowjitter: two.ppm: the input holds more images after the first; -all "
                         "reads them all\n");
}

// A producer of frames writes the next once the first has been read and
// written: the end of the first image waits a moment for it, and says that
// more follow. wine cannot look into a Unix pipe, and does not wait.
TEST(Cli, MentionsAllWhenTheNextImageComesThroughThePipe)
{
    TestImage first = random_image(40, 30, 255, false, 18);
    std::string written = encode_image(first, '6');
    std::string next = encode_image(random_image(4, 3, 255, false, 19), '6');
    // The bytes after the image that the first read took, and what the
    // pipe gives after them: a comment may be cut between the two.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"\n# the next frame\n", ""}, {"\n# comm", "ent\n"}};
    for (const auto& [between, before_next] : cases) {
        Fed fed = run_fed({"0"}, {{written + between, written.size()}, {before_next + next, 0}}, true);
        EXPECT_TRUE(fed.ended_while_open);
        EXPECT_EQ(fed.result.status, 0) << fed.result.err;
        EXPECT_EQ(fed.result.err,
                  windows ? ""
                          : "rowjitter: the input holds more images after the first; -all reads "
                            "them all\n");
        EXPECT_EQ(fed.result.out, written);
    }
}

// Runs that read one pipe in turn, as `producer | { rowjitter 0 > a.ppm;
// rowjitter 0 > b.ppm; }` does, each get their image: the wait for the
// hint looks at what follows in the pipe and leaves it there. A socket, as
// some programs start their children with, is looked into as a pipe is.
void leaves_the_next_image(bool socket)
{
    SCOPED_TRACE(socket ? "a socket" : "a pipe");
    int ends[2];
    ASSERT_EQ(socket ? socketpair(AF_UNIX, SOCK_STREAM, 0, ends) : pipe(ends), 0);
    std::string first = "P3 2 1 255 1 2 3 4 5 6\n", second = "\n# next\nP3 1 1 255 7 8 9\n";
    std::string first_out = temp_path("shared-pipe-out");
    Setting shared = to_path(first_out);
    shared.stdin_descriptor = ends[0];
    feed(ends[1], first);
    // The next image comes once the first run has written its own.
    std::thread producer([&] {
        comes_true([&] { return read_file(first_out).size() == 17; });
        feed(ends[1], second);
    });
    Result a = run({"0"}, "", shared);
    producer.join();
    close(ends[1]);
    Setting rest;
    rest.stdin_descriptor = ends[0];
    Result b = run({"0"}, "", rest);
    close(ends[0]);
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(read_file(first_out), std::string("P6\n2 1\n255\n\1\2\3\4\5\6", 17));
    EXPECT_EQ(a.err, windows ? ""
                             : "rowjitter: the input holds more images after the first; -all "
                               "reads them all\n");
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(b.out, "P6\n1 1\n255\n\7\10\11");
    unlink(first_out.c_str());
}

TEST(Cli, LeavesTheNextImageInASharedPipe)
{
    for (bool socket : {false, true}) {
        if (socket && windows)
            break;
        leaves_the_next_image(socket);
    }
}

// Runs that share one open file, as `{ rowjitter 0; rowjitter 0; } < file`
// does, each read the image after the one before: what a run read ahead
// goes back to the file, and the next run starts at the white space and
// comments that may stand between the images.
TEST(Cli, LeavesASharedInputRightAfterTheImagesItRead)
{
    TestImage large = random_image(300, 300, 255, false, 15);  // more than a read block
    TestImage small = random_image(3, 2, 1000, false, 16);
    std::string path = temp_path("shared.ppm");
    write_file(path, encode_image(large, '6') + "\n" + encode_pam(small, 3, "RGB") +
                         "\n# the next\n" + encode_image(small, '3') + encode_image(large, '6') +
                         encode_image(small, '6') + "\n");
    Setting shared;
    shared.stdin_descriptor = open(path.c_str(), O_RDONLY);
    std::string expected[] = {encode_image(large, '6'), encode_image(small, '6'),
                              encode_image(small, '6'),
                              encode_image(large, '6') + encode_image(small, '6')};
    const char* hint =
        "rowjitter: the input holds more images after the first; -all reads them all\n";
    EXPECT_EQ(run({"0"}, "", shared).out, expected[0]);
    Result second = run({"0"}, "", shared);
    EXPECT_EQ(second.out, expected[1]);
    EXPECT_EQ(second.err, hint);
    Result third = run({"0"}, "", shared);
    EXPECT_EQ(third.out, expected[2]);
    EXPECT_EQ(third.status, 0) << third.err;
    EXPECT_EQ(run({"-all", "0"}, "", shared).out, expected[3]);
    Result last = run({"0"}, "", shared);
    EXPECT_EQ(last.status, 1);
    EXPECT_EQ(last.err, "rowjitter: the input is empty\n");
    close(shared.stdin_descriptor);
    unlink(path.c_str());
}

// Alpha samples are read and checked, and dropped from the PPM output with
// one message however many images have them.
TEST(Cli, DropsAlphaSamplesWithOneMessage)
{
    TestImage image = random_image(6, 5, 255, false, 9);
    auto alpha = [](int x, int y) { return uint32_t(x * 40 + y); };
    std::string input =
        encode_pam(image, 4, "RGB_ALPHA", alpha) + encode_pam(image, 4, "RGB_ALPHA");
    PlatformRandom random(2);
    std::string expected = expected_output(image, 3, random);
    expected += expected_output(image, 3, random);
    Result r = run({"-all", "-seed", "2", "3"}, input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "rowjitter: the input's alpha samples are dropped: a PPM image has none\n");
    EXPECT_EQ(r.out, expected);
    Result quiet = run({"-all", "-quiet", "-seed", "2", "3"}, input);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, expected);
}

// Reading its own output would never end, or read an empty file: the
// program refuses before it writes anything.
#ifndef ROWJITTER_WINE
TEST(Cli, RefusesAnInputThatIsAlsoTheOutput)
{
    std::string path = temp_path("same.ppm");
    std::string image = encode_image(random_image(5, 5, 255, false, 10), '6');
    Setting append = to_path(path);
    append.stdout_append = true;
    Setting from_stdin = append;
    from_stdin.stdin_path = path;
    Setting truncate = to_path(path);
    struct Case {
        std::vector<std::string> args;
        Setting setting;
        std::string report;
        std::string left;  // what the file holds afterwards
    };
    const std::string in_place = "to write a file in place, give -o ";
    const std::string emptied = " is also the output, which the shell emptied before the run: ";
    const Case cases[] = {
        {{"4", path}, append, "the input " + path + " is also the output: " + in_place + path,
         image},
        {{"4"}, from_stdin, "the input (standard input) is also the output: " + in_place + "FILE",
         image},
        {{"4", path}, truncate,
         "the input " + path + emptied + in_place + path + " instead of > " + path, ""},
    };
    for (const Case& c : cases) {
        write_file(path, image);
        Result r = run(c.args, "", c.setting);
        EXPECT_EQ(r.status, 1) << c.report;
        EXPECT_EQ(r.err, "rowjitter: " + c.report + "\n");
        EXPECT_EQ(read_file(path), c.left) << c.report;
    }
    unlink(path.c_str());
}
#else
// wine cannot name the volume of a file that a standard stream inherited
// from the Unix side, and the program takes files on unknown volumes to be
// different. cmd opens the redirections itself, as it does on Windows (wine's
// cmd refuses to open one file for < and >> at once).
TEST(Cli, RefusesAnInputThatIsAlsoTheOutput)
{
    std::string image = encode_image(random_image(5, 5, 255, false, 10), '6');
    FolderWithFile folder("same", "same.ppm", image);
    std::string program = std::string("Z:") + ROWJITTER_BINARY;
    std::replace(program.begin(), program.end(), '/', '\\');
    const std::pair<std::string, std::string> cases[] = {
        {" 4 same.ppm >> same.ppm", image},
        {" 4 same.ppm > same.ppm", ""},
    };
    std::string path = folder.inside().folder + "/same.ppm";
    for (const auto& [redirected, left] : cases) {
        write_file(path, image);
        std::string err_path = temp_path("same-err");
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t child = fork();
        if (child == 0) {
            dup2(err, 2);
            if (chdir(folder.inside().folder.c_str()) != 0)
                _exit(126);
            setenv("WINEPREFIX", ROWJITTER_WINEPREFIX, 1);
            setenv("WINEDEBUG", "-all", 1);
            setenv("WINEDLLOVERRIDES", "winemenubuilder.exe=d", 1);
            std::string line = program + redirected;
            execl(ROWJITTER_WINE, ROWJITTER_WINE, "cmd", "/c", line.c_str(), (char*)nullptr);
            _exit(127);
        }
        close(err);
        int wstatus = 0;
        waitpid(child, &wstatus, 0);
        std::string report = read_file(err_path);
        unlink(err_path.c_str());
        EXPECT_EQ(exit_status(wstatus), 1) << redirected;
        EXPECT_NE(report.find("is also the output"), std::string::npos) << redirected << report;
        EXPECT_EQ(read_file(path), left) << redirected;
    }
}
#endif

// With standard output closed, nothing could be written: that is the
// report, before the input is opened (which would take the output's
// descriptor).
TEST(Cli, ReportsAClosedStandardOutputFirst)
{
    std::string path = temp_path("closed-out.ppm");
    write_file(path, encode_image(random_image(2, 2, 255, false, 17), '6'));
    Setting closed;
    closed.stdout_closed = true;
    for (std::vector<std::string> args :
         {std::vector<std::string>{"0", path}, std::vector<std::string>{"0"}}) {
        Result r = run(args, "P6 1 1 255\n\1\2\3", closed);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "rowjitter: cannot write the image: Bad file descriptor\n");
    }
    unlink(path.c_str());
}

// Runs with a pseudo-terminal: the descriptor of its side that the test
// types into and reads, and that of the side that the program is given.
// wine shows a Unix terminal as a console of its own, which these tests
// can neither type into nor read.
class OnATerminal : public ::testing::Test {
  protected:
    int test = -1;
    int program = -1;

    void SetUp() override
    {
        if (windows)
            GTEST_SKIP() << "wine shows a Unix terminal as a console of its own";
        test = posix_openpt(O_RDWR | O_NOCTTY);
        if (test < 0 || grantpt(test) != 0 || unlockpt(test) != 0)
            GTEST_SKIP() << "no pseudo-terminal here";
        program = open(ptsname(test), O_RDWR | O_NOCTTY);
        ASSERT_GE(program, 0);
    }

    void TearDown() override
    {
        if (program >= 0)
            close(program);
        if (test >= 0)
            close(test);
    }

    // What the program has shown on the terminal so far.
    std::string shown()
    {
        char text[256] = {};
        fcntl(test, F_SETFL, O_NONBLOCK);
        ssize_t got = read(test, text, sizeof text - 1);
        return std::string(text, size_t(std::max<ssize_t>(got, 0)));
    }
};

// A run that waits for an image typed at the terminal says so, and then
// reads what is typed.
TEST_F(OnATerminal, SaysWhenItReadsFromTheTerminal)
{
    Setting typed;
    typed.stdin_descriptor = program;
    const std::string text = "P1 2 1\n01\n";
    for (bool quiet : {false, true}) {
        feed(test, text);
        Result r =
            run(quiet ? std::vector<std::string>{"-quiet", "0"} : std::vector<std::string>{"0"}, "",
                typed);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, quiet
                             ? ""
                             : "rowjitter: reading the image from the terminal; give a file name, "
                               "or a pipe, to read from elsewhere\n");
        EXPECT_EQ(r.out, std::string("P6\n2 1\n1\n\1\1\1\0\0\0", 15));
    }
}

// With standard input and output both the terminal, a raw image is
// refused before anything is read: what is typed stays for whoever reads
// the terminal next.
TEST_F(OnATerminal, RefusesARawImageBeforeReadingTheTerminal)
{
    Setting both;
    both.stdin_descriptor = program;
    both.stdout_descriptor = program;
    feed(test, "P6 1 1 255\n");
    Result raw = run({"5"}, "", both);
    EXPECT_EQ(raw.status, 1);
    EXPECT_EQ(raw.err, "rowjitter: not writing a raw image to the terminal: redirect standard "
                       "output to a file or a pipe, or give -plain for text\n");
    char typed[64] = {};
    fcntl(program, F_SETFL, O_NONBLOCK);
    EXPECT_EQ(std::string(typed, size_t(std::max<ssize_t>(read(program, typed, sizeof typed), 0))),
              "P6 1 1 255\n");
}

// Raw bytes would garble a terminal: with standard output on one, the run
// is refused before a byte of the image is written, unless the output is
// plain text.
TEST_F(OnATerminal, RefusesToWriteARawImageToTheTerminal)
{
    Setting shown_there;
    shown_there.stdout_descriptor = program;
    Result raw = run({"0"}, "P6 1 1 255\n\1\2\3", shown_there);
    EXPECT_EQ(raw.status, 1);
    EXPECT_EQ(raw.err, "rowjitter: not writing a raw image to the terminal: redirect standard "
                       "output to a file or a pipe, or give -plain for text\n");
    EXPECT_EQ(shown(), "");
    // The same terminal named by -output is refused in words of -output.
    Result named = run({"0", "-o", ptsname(test)}, "P6 1 1 255\n\1\2\3");
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.err, "rowjitter: not writing a raw image to the terminal that -output names: "
                         "name a file or a pipe, or give -plain for text\n");
    EXPECT_EQ(shown(), "");
    std::string path = temp_path("from-terminal.ppm");
    Result to_file = run({"0", "-o", path}, "P6 1 1 255\n\1\2\3", shown_there);
    EXPECT_EQ(to_file.status, 0) << to_file.err;
    EXPECT_EQ(read_file(path), "P6\n1 1\n255\n\1\2\3");
    unlink(path.c_str());
    Result text = run({"-plain", "0"}, "P3 1 1 9\n1 2 3\n", shown_there);
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.err, "");
    // The terminal ends each line with CR LF.
    EXPECT_EQ(shown(), "P3\r\n1 1\r\n9\r\n1 2 3\r\n");
}

// A file's size is known in 64 bits: a file past 4 GiB, whose size in 32
// bits would be too small for its first row, is read as it is. The file is
// sparse, so it costs no disk.
TEST(Cli, ReadsFilesLargerThanFourGibibytes)
{
    std::string path = temp_path("large.pgm");
    std::string image = "P5 100 1 255\n" + std::string(100, '\7');
    write_file(path, image);
    if (truncate(path.c_str(), (1ll << 32) + 50) != 0) {
        unlink(path.c_str());
        GTEST_SKIP() << "no room for a sparse file of 4 GiB here";
    }
    Result r = run({"0", path});
    unlink(path.c_str());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "P6\n100 1\n255\n" + std::string(300, '\7'));
}

// The samples of a row this wide number more than an int holds. The
// program holds two rows of 8.6 GB, untouched, when it ends: the leak
// check of a sanitized build would read every byte of them, in a process
// of 17 GB, which two tests at once could not have.
TEST(Cli, CountsTheSamplesOfTheWidestRowsWithoutOverflow)
{
    Setting piped;
    piped.stdin_pipe = true;
    piped.no_leak_scan = true;
    Result r = run({"0"}, "P3 715827883 1 255\n1 2 3\n", piped);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rowjitter: the image data ends early, in row 1 of 1\n");
}

TEST(Cli, BitmapsAndGraymapsComeOutAsPixmaps)
{
    Result bits = run({"0"}, "P1 3 1\n0 1 0\n");
    EXPECT_EQ(bits.out, std::string("P6\n3 1\n1\n\1\1\1\0\0\0\1\1\1", 18));
    EXPECT_EQ(bits.err, "");
    EXPECT_EQ(bits.status, 0);
    Result gray = run({"-plain", "0"}, std::string("P5 2 1 300\n\x01\x2c\0\x07", 15));
    EXPECT_EQ(gray.out, "P3\n2 1\n300\n300 300 300 7 7 7\n");
    EXPECT_EQ(gray.err, "");
    EXPECT_EQ(gray.status, 0);
}

// A usage error names its fault, shows the usage and points to -help; it
// writes nothing to standard output and ends with status 1.
TEST(Cli, ExplainsEveryUsageError)
{
    std::string image = encode_image(random_image(4, 4, 255, false, 1), '6');
    std::string path = temp_path("three.ppm");
    write_file(path, image);
    const std::string seed_reason = "-seed needs a whole number from 0 to 4294967295";
    const std::string one_image = "; one run reads one image, so run it once for each file, as "
                                  "the batch examples of the manual do";
    // What an operand too many gets: how to write to a file of that name.
    auto to_file = [&](const std::string& word) {
        return "; the image goes to standard output, so to write it to that file give -o " + word +
               " (or > " + word + ")" + one_image;
    };
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    const Case cases[] = {
        {{}, "the shift operand is missing"},
        {{"--"}, "the shift operand is missing"},
        {{"-quiet", "-seed", "3"}, "the shift operand is missing (-seed took 3)"},
        {{"abc"}, "shift must be a whole number, not 'abc'"},
        {{""}, "shift must be a whole number, not ''"},
        {{"3", path, "extra"}, "one operand too many: 'extra'" + to_file("extra")},
        {{"3", path, "extra", "more"}, "one operand too many: 'extra'" + to_file("extra")},
        {{"3", path, "my out.ppm"}, "one operand too many: 'my out.ppm'" + to_file("'my out.ppm'")},
        {{"3", path, "--", "-out.ppm"}, "one operand too many: '-out.ppm'" + to_file("./-out.ppm")},
        {{"3", path, "-o"}, "-output needs the name of the file to write the image to"},
        {{"3", path, "--output="}, "-output needs the name of the file to write the image to"},
        {{"--seed", "6", path}, "shift must be a whole number, not '" + path + "' (--seed took 6)"},
        {{"-k", "portable", "-se", "1", "x"}, "shift must be a whole number, not 'x' (-se took 1)"},
        {{"-seeed", "4", "5", path}, "unknown option -seeed; did you mean -seed?"},
        {{"-plian", "3"}, "unknown option -plian; did you mean -plain?"},
        {{"--quite", "3", path}, "unknown option --quite; did you mean -quiet?"},
        {{"-versoin"}, "unknown option -versoin; did you mean -version?"},
        {{"-V"}, "unknown option -V; did you mean -version?"},
        {{"--Help"}, "unknown option --Help; did you mean -help?"},
        {{"-x"}, "unknown option -x"},
        {{"3", "--frobnicate"}, "unknown option --frobnicate"},
        {{"-.5"}, "unknown option -.5"},
        {{"--quiet=yes", "3"}, "option -quiet takes no value"},
        {{"-seed"}, seed_reason},
        {{"-seed", "x1", "3"}, seed_reason},
        {{"--s=", "3"}, seed_reason},
        {{"-seed=4294967296", "3"}, seed_reason},
        {{"-seeed", "4", "-plian", "5"}, "unknown option -seeed; did you mean -seed?"},
        {{"-name"}, "-name needs a word to seed the generator from"},
        {{"--name=", "3"}, "-name needs a word to seed the generator from"},
        {{"-name", "a.ppm", "-seed", "1", "3"}, "-seed and -name both give the seed; give one of them"},
        {{"-s", "1", "-n=a", "3"}, "-seed and -name both give the seed; give one of them"},
    };
    for (const Case& c : cases) {
        Result r = run(c.args, image);
        EXPECT_EQ(r.status, 1) << c.reason;
        EXPECT_EQ(r.err, "rowjitter: " + c.reason + "\n" + usage_text + usage_pointer);
        EXPECT_EQ(r.out, "") << c.reason;
    }
    unlink(path.c_str());
}

// A file whose name starts with a dash reads as an option; when one of that
// name exists, the report says how to read it.
TEST(Cli, PointsToAFormThatReadsAFileNamedLikeAnOption)
{
    std::string image = encode_image(random_image(3, 2, 255, false, 13), '6');
    FolderWithFile folder("dashed", "-odd.ppm", image);
    Result refused = run({"3", "-odd.ppm"}, "", folder.inside());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "rowjitter: unknown option -odd.ppm; to read the file -odd.ppm, give "
                           "it as ./-odd.ppm\n" +
                               usage_text + usage_pointer);
    for (std::vector<std::string> args : {std::vector<std::string>{"0", "--", "-odd.ppm"},
                                          std::vector<std::string>{"0", "./-odd.ppm", "-o", "-"}}) {
        Result read = run(args, "", folder.inside());
        EXPECT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(read.out, image);
    }
    // After "--", an option is an operand, which the report says first.
    Result after_end = run({"0", "--", "-odd.ppm", "-o", "out.ppm"}, "", folder.inside());
    EXPECT_EQ(after_end.status, 1);
    EXPECT_EQ(after_end.err.rfind("rowjitter: -o comes after --, which makes every word after it "
                                  "an operand: give the options before -- (one operand too many: "
                                  "'-o'; ",
                                  0),
              0u)
        << after_end.err;
    EXPECT_EQ(folder.names(), std::vector<std::string>{"-odd.ppm"});
}

// Faults that are not usage errors: one line, status 1, nothing written.
TEST(Cli, ReportsOtherCommandLineFaultsInOneLine)
{
    std::string image = encode_image(random_image(4, 4, 255, false, 1), '6');
    struct Case {
        std::vector<std::string> args;
        std::string report;
    };
    std::vector<Case> cases = {
        {{"-1"}, "shift factor must be 0 or more"},
        {{"-99999999999999999999"}, "shift factor must be 0 or more"},
        {{"--", "-1"}, "shift factor must be 0 or more"},
        {{"-1", "/no/such/file"}, "shift factor must be 0 or more"},
        {{"3", "/no/such/file", "extra"}, "cannot open /no/such/file: No such file or directory"},
        {{"3", "/no/such/file"}, "cannot open /no/such/file: No such file or directory"},
        {{"3", "/"}, "cannot open /: Is a directory"},
        {{"3", "/no/such/dir/"}, "cannot open /no/such/dir/: No such file or directory"},
    };
    if (!windows)  // a file that opens but cannot be read
        cases.push_back(
            {{"3", "/proc/self/mem"}, "/proc/self/mem: cannot read the input: Input/output error"});
    for (const Case& c : cases) {
        Result r = run(c.args, image);
        EXPECT_EQ(r.status, 1) << c.report;
        EXPECT_EQ(r.err, "rowjitter: " + c.report + "\n");
        EXPECT_EQ(r.out, "") << c.report;
    }
}

// A name's bytes that the terminal would take for commands, or that would
// break the report's line, are shown as a shell writes them; the command
// that a report suggests still reads the file, in sh and in bash alike.
#ifndef ROWJITTER_WINE
TEST(Cli, ShowsFileNamesSafely)
{
    struct Case {
        std::string name, shown;
        bool has_word = true;  // a command can name it
    };
    const Case cases[] = {
        {"a\x1b[31m.ppm", "'a'$'\\033''[31m.ppm'"},
        {"ov\xc0\xaf.ppm", "'ov'$'\\300\\257''.ppm'"},             // an overlong '/'
        {"ov\xe0\x80\xaf.ppm", "'ov'$'\\340\\200\\257''.ppm'"},  // and in three bytes
        {"ov\xe0\x83\xa9.ppm", "'ov'$'\\340\\203\\251''.ppm'"},  // an overlong \xc3\xa9
        {"su\xed\xa0\x80.ppm", "'su'$'\\355\\240\\200''.ppm'"},  // a surrogate
        {"de\x7f.ppm", "'de'$'\\177''.ppm'"},
        {"cut.ppm\xe2\x82", "'cut.ppm'$'\\342\\202'"},  // UTF-8 cut short
        {"p%\\n\x01.ppm", "'p%\\n'$'\\001''.ppm'"},    // % and \ in a printf format
        {"ls\xe2\x80\xa8.ppm", "'ls'$'\\342\\200\\250''.ppm'"},    // a line separator
        {"ps\xe2\x80\xa9.ppm", "'ps'$'\\342\\200\\251''.ppm'"},    // a paragraph separator
        {"rlo\xe2\x80\xaegpj.ppm", "'rlo'$'\\342\\200\\256''gpj.ppm'"},  // right to left
        {"fsi\xe2\x81\xa8.ppm", "'fsi'$'\\342\\201\\250''.ppm'"},  // an isolate
        {"nc\xef\xbf\xbe.ppm", "'nc'$'\\357\\277\\276''.ppm'"},    // noncharacters
        {"nc\xf4\x8f\xbf\xbf.ppm", "'nc'$'\\364\\217\\277\\277''.ppm'"},
        {"ends.ppm\n", "'ends.ppm'$'\\012'", false},  // $(...) would drop the line break
        {"t\x1b]0;x\x07.ppm", "'t'$'\\033'']0;x'$'\\007''.ppm'"},
        {"two\nlines.ppm", "'two'$'\\012''lines.ppm'"},
        {"bad\xff\xfe.ppm", "'bad'$'\\377\\376''.ppm'"},
        {"c1\xc2\x9b.ppm", "'c1'$'\\302\\233''.ppm'"},
        {"\xc3\xa9t\xc3\xa9 1.ppm", "\xc3\xa9t\xc3\xa9 1.ppm"},  // printable: as it is
        {"-x.ppm", "-x.ppm"},  // an option to cat, but for its ./
        {"a;b&c|d.ppm", "a;b&c|d.ppm"},
        {"a $(b) `c`.ppm", "a $(b) `c`.ppm"},
    };
    const std::string gzip("\x1f\x8b\x08\0", 4);
    for (const Case& c : cases) {
        FolderWithFile folder("names", c.name, "nope");
        Result other = run({"0", "--", c.name}, "", folder.inside());
        EXPECT_EQ(other.err, "rowjitter: " + c.shown +
                                 ": the input is not a PBM, PGM, PPM or PAM image (no magic number "
                                 "P1 to P7)\n");
        FolderWithFile compressed("names-gz", c.name, gzip);
        Result suggested = run({"0", "--", c.name}, "", compressed.inside());
        const std::string before = "for example zcat ", after = " | rowjitter ...\n";
        size_t start = suggested.err.find(before), end = suggested.err.rfind(after);
        ASSERT_NE(start, std::string::npos) << suggested.err;
        ASSERT_NE(end, std::string::npos) << suggested.err;
        std::string line = suggested.err.substr(0, suggested.err.size() - 1);
        EXPECT_EQ(std::count_if(line.begin(), line.end(),
                                [](char byte) { return (unsigned char)byte < 0x20 || byte == 0x7f; }),
                  0)
            << c.shown;
        std::string word = suggested.err.substr(start + before.size(), end - start - before.size());
        if (!c.has_word) {
            EXPECT_EQ(word, "FILE") << c.shown;
            continue;
        }
        for (const char* shell : {"sh", "bash"}) {
            std::string out_path = temp_path("names-cat");
            int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            pid_t child = fork();
            if (child == 0) {
                dup2(out, 1);
                if (chdir(compressed.inside().folder.c_str()) != 0)
                    _exit(126);
                std::string command = "cat " + word;
                execlp(shell, shell, "-c", command.c_str(), (char*)nullptr);
                _exit(127);
            }
            close(out);
            int wstatus = 0;
            waitpid(child, &wstatus, 0);
            EXPECT_EQ(exit_status(wstatus), 0) << shell << " " << word;
            EXPECT_EQ(read_file(out_path), gzip) << shell << " " << word;
            unlink(out_path.c_str());
        }
    }
    Result missing = run({"0", "gone\x1b[2J.ppm"});
    EXPECT_EQ(missing.err, "rowjitter: cannot open 'gone'$'\\033''[2J.ppm': No such file or directory\n");
    // A word of the command line that a report quotes is quoted once.
    Result extra = run({"0", SAMPLE_IMAGE, "a\x01"
                                          "b"});
    EXPECT_EQ(extra.err.substr(0, extra.err.find(';')),
              "rowjitter: one operand too many: 'a'$'\\001''b'");
    Result quoted = run({"it's"});
    EXPECT_EQ(quoted.err.substr(0, quoted.err.find('\n')),
              "rowjitter: shift must be a whole number, not \"it's\"");
}
#endif

// Each option with one dash or two, in full or by a unique prefix.
TEST(Cli, AcceptsEveryFormOfEachOption)
{
    TestImage image = random_image(5, 6, 255, false, 3);
    std::string bytes = encode_image(image, '6');
    const std::vector<std::string> seed_forms[] = {
        {"-seed", "7"}, {"-seed=7"}, {"--seed", "7"}, {"--seed=7"},
        {"-s", "7"},    {"-se=7"},   {"--s", "7"},    {"--see=7"},
    };
    for (std::vector<std::string> args : seed_forms) {
        std::string form = args[0];
        args.push_back("4");
        EXPECT_EQ(run(args, bytes).out, expected_output(image, 4, 7)) << form;
    }
    for (const char* form : {"-plain", "--plain", "-p", "--pl"}) {
        Result r = run({form, "0"}, "P3 1 1 9\n1 2 3\n");
        EXPECT_EQ(r.out, "P3\n1 1\n9\n1 2 3\n") << form;
    }
    for (const char* form : {"-quiet", "--quiet", "-q", "--qui"}) {
        Result r = run({form, "-seed", "1", "6"}, bytes);
        EXPECT_EQ(r.status, 0) << form;
        EXPECT_EQ(r.err, "") << form;
        EXPECT_EQ(r.out, expected_output(image, 5, 1)) << form;
    }
    for (const char* form : {"-help", "--help", "-h", "--he"}) {
        Result r = run({form});
        EXPECT_EQ(r.status, 0) << form;
        EXPECT_EQ(r.out, help_text) << form;
    }
    for (const char* form : {"-version", "--version", "-v", "--vers"}) {
        Result r = run({form});
        EXPECT_EQ(r.status, 0) << form;
        EXPECT_TRUE(is_version_text(r.out)) << form << ": " << r.out;
    }
}

// -name seeds the generator from a word, the 32-bit FNV-1a hash of its
// bytes on every platform, so that each file of a batch, seeded from its
// name, keeps its moves whatever else the batch holds.
TEST(Cli, SeedsTheGeneratorFromAWord)
{
    TestImage image = random_image(6, 40, 255, false, 8);
    std::string bytes = encode_image(image, '6');
    const std::pair<const char*, const char*> cases[] = {
        {"a", "3826002220"},
        {"foobar", "3214735720"},
        // Bytes above 127 hashed as they are, not negative. Windows hands the
        // program the word in its own code page, whose bytes are others.
        {"\xc3\xa9.ppm", windows ? nullptr : "3480614520"},
        {"photo 1.ppm", nullptr}};
    for (const auto& [word, seed] : cases) {
        Result named = run({"-name", word, "6"}, bytes);
        EXPECT_EQ(named.status, 0) << word << named.err;
        EXPECT_EQ(run({"--name=" + std::string(word), "6"}, bytes).out, named.out) << word;
        if (seed) {
            EXPECT_EQ(named.out, expected_output(image, 6, unsigned(std::stoul(seed)))) << word;
        }
    }
    EXPECT_NE(run({"-name", "photo 1.ppm", "6"}, bytes).out,
              run({"-name", "photo 2.ppm", "6"}, bytes).out);
}

TEST(Cli, ReportsAFileThatCannotBeOpened)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root";
    std::string path = temp_path("locked.ppm");
    write_file(path, "P6 1 1 255\n\1\2\3");
    chmod(path.c_str(), 0);
    Result r = run({"3", path});
    unlink(path.c_str());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rowjitter: cannot open " + path + ": Permission denied\n");
}

TEST(Cli, RejectsAWidthTheInputCannotHoldBeforeWritingAnything)
{
    Result r = run({"3"}, std::string("P6 2147483647 1 255\n\1\2\3", 23));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rowjitter: the image data ends early, in row 1 of 1\n");
    EXPECT_EQ(r.out, "");
}

// -kernel takes a kernel of the build, by name; one whose instructions the
// processor lacks is refused in one line.
TEST(Cli, TakesTheTextKernelItIsGiven)
{
#ifdef ROWJITTER_QEMU
    const std::string kernels = "portable";
#else
    const std::string kernels = "portable, sse2, avx2, avx512 or avx512vbmi2";
#endif
    std::string version = std::string("rowjitter ") + ROWJITTER_VERSION + "\ntext kernel: ";
    Result portable = run({"-kernel", "portable", "-version"});
    EXPECT_EQ(portable.status, 0);
    EXPECT_EQ(portable.out.substr(0, portable.out.find('\n', version.size()) + 1),
              version + "portable\n");
    Result unknown = run({"-kernel=fastest", "3"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err.substr(0, unknown.err.find('\n')),
              "rowjitter: -kernel needs the name of a kernel of this build: " + kernels);
    EXPECT_EQ(unknown.out, "");
#ifndef ROWJITTER_QEMU
    Result avx512 = run({"-kernel", "avx512", "-version"});
    const std::string runs = "kernels that this processor runs: portable sse2 avx2 avx512";
    if (avx512.status == 0) {
        EXPECT_TRUE(avx512.out == version + "avx512\n" + runs + "\n" ||
                    avx512.out == version + "avx512\n" + runs + " avx512vbmi2\n")
            << avx512.out;
    } else {
        EXPECT_EQ(avx512.status, 1);
        EXPECT_EQ(avx512.err, "rowjitter: the kernel avx512 needs AVX-512F and AVX-512BW, which "
                              "this processor lacks; it runs portable, sse2 and avx2\n");
        EXPECT_EQ(avx512.out, "");
    }
    // The kernel with VBMI2 too names what the processor lacks of it.
    Result widest = run({"-kernel", "avx512vbmi2", "-version"});
    if (widest.status == 0) {
        EXPECT_EQ(widest.out, version + "avx512vbmi2\n" + runs + " avx512vbmi2\n");
    } else if (avx512.status == 0) {
        EXPECT_EQ(widest.err, "rowjitter: the kernel avx512vbmi2 needs AVX-512VBMI2, which this "
                              "processor lacks; it runs portable, sse2, avx2 and avx512\n");
    } else {
        EXPECT_EQ(widest.err, "rowjitter: the kernel avx512vbmi2 needs AVX-512F, AVX-512BW and "
                              "AVX-512VBMI2, which this processor lacks; it runs portable, sse2 "
                              "and avx2\n");
    }
#endif
}

TEST(Cli, HelpAndVersionGoToStandardOutput)
{
    const std::vector<std::string> help_requests[] = {
        {"-help"}, {"3", "file", "--help"}, {"-x", "-h"}, {"-help", "-version"}};
    for (const std::vector<std::string>& args : help_requests) {
        Result help = run(args);
        EXPECT_EQ(help.status, 0) << args[0];
        EXPECT_EQ(help.out, help_text) << args[0];
        EXPECT_EQ(help.err, "") << args[0];
    }
    Result version = run({"-version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(is_version_text(version.out)) << version.out;
    EXPECT_EQ(version.err, "");
}

TEST(Cli, ReportsHelpThatCannotBeWritten)
{
    if (windows)
        GTEST_SKIP() << "Windows has no device that is always full";
    Result help = run({"-help"}, "", to_path("/dev/full"));
    EXPECT_EQ(help.status, 1);
    EXPECT_EQ(help.err, "rowjitter: cannot write the help: No space left on device\n");
    Result version = run({"-version"}, "", to_path("/dev/full"));
    EXPECT_EQ(version.status, 1);
    EXPECT_EQ(version.err, "rowjitter: cannot write the version: No space left on device\n");
}

// What a user sees for each kind of bad input: one line, status 1, and no
// image when the header is at fault.
TEST(Cli, ReportsBadInputInOneLine)
{
    struct Case {
        std::string input;
        std::string report;
        std::string output;
    };
    const Case cases[] = {
        {"", "the input is empty", ""},
        {"BM6",
         "the input is a BMP image, not a PBM, PGM, PPM or PAM image: convert it to PPM first, "
         "for example convert FILE ppm:- | rowjitter ...",
         ""},
        {"#!/bin/sh\n", "the input is not a PBM, PGM, PPM or PAM image (no magic number P1 to P7)",
         ""},
        {"P6 wide 1 255\n", "bad header: the width is not a number", ""},
        {"P6 4 3", "bad header: the input ends before the maxval", ""},
        {"P6 4294967296 1 255\n", "bad header: the width is larger than 2147483647", ""},
        {"P5 1 1 0\n", "bad header: the maxval is 0; it must be 1 to 65535", ""},
        {"P5 1 1 65536\n", "bad header: the maxval is larger than 65535", ""},
        {"P2 0 5 255\n", "bad header: the width is 0 but the height is 5", ""},
        {"P5 2 2 100\n\1\2\3\200", "sample value 128 is above the maxval 100 in row 2, column 2",
         "P6\n2 2\n100\n\1\1\1\2\2\2"},
        {"P3 1 2 9\n1 2 3\n4 5 ten\n", "bad character 't' in the image data, row 2, column 1",
         "P6\n1 2\n9\n\1\2\3"},
        {std::string("P5 1 2 65535\n\0\1\0", 16), "the image data ends early, in row 2 of 2",
         std::string("P6\n1 2\n65535\n\0\1\0\1\0\1", 19)},
    };
    for (const Case& c : cases) {
        Result r = run({"0"}, c.input);
        EXPECT_EQ(r.status, 1) << c.report;
        EXPECT_EQ(r.err, "rowjitter: " + c.report + "\n");
        EXPECT_EQ(r.out, c.output) << c.report;
    }
}

// A file that is too short for its first row is refused before the row
// buffers are allocated, but with the report that the same bytes give
// through a pipe: the first fault in what is there.
// A report about what a file holds names the file, as in a batch of runs
// it must; the same fault read from a pipe is reported as it is.
TEST(Cli, NamesTheFileInReportsOfWhatItHolds)
{
    struct Case {
        std::string input;
        std::string report;
    };
    const Case cases[] = {
        {"", "the input is empty"},
        {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR",
         "the input is a PNG image, not a PBM, PGM, PPM or PAM image: convert it to PPM first, "
         "for example convert FILE ppm:- | rowjitter ..."},
        {"P6 4 4 255\n", "the image data ends early, in row 1 of 4"},
        {"P6 4 x", "bad header: the height is not a number"},
        {"P3 128 128 255 100A", "bad character 'A' in the image data, row 1, column 1"},
        {std::string("P5 128 1 100\n\1\2\310", 16),
         "sample value 200 is above the maxval 100 in row 1, column 3"},
        {"P1 5000 2\n0 1 1 0 x", "bad character 'x' in the image data, row 1, column 5"},
        {"P2 64 2 9\n1 2 3", "the image data ends early, in row 1 of 2"},
        {std::string("P6 3000 1 65535\n\0\1\0", 19), "the image data ends early, in row 1 of 1"},
    };
    std::string path = temp_path("short.ppm");
    Setting piped;
    piped.stdin_pipe = true;
    // A command that a report suggests names the file, or FILE for a pipe;
    // nothing through a pipe may be the failure of the program before.
    for (const Case& c : cases) {
        write_file(path, c.input);
        Result from_file = run({"0", path});
        Result from_pipe = run({"0"}, c.input, piped);
        std::string about_file = c.report;
        if (about_file.find(" FILE ") != std::string::npos)
            about_file.replace(about_file.find(" FILE "), 6, " " + path + " ");
        std::string about_pipe = c.report;
        if (c.input.empty())
            about_pipe += ": nothing came through the pipe, so the program that feeds it may have "
                          "failed";
        EXPECT_EQ(from_file.status, 1) << c.report;
        EXPECT_EQ(from_file.err, "rowjitter: " + path + ": " + about_file + "\n");
        EXPECT_EQ(from_pipe.status, 1) << c.report;
        EXPECT_EQ(from_pipe.err, "rowjitter: " + about_pipe + "\n");
    }
    unlink(path.c_str());
    // The command that a report suggests reads the file back as it is named.
    std::string odd = temp_path("it's 1.gz");
    write_file(odd, std::string("\x1f\x8b\x08\0", 4));
    Result compressed = run({"0", odd});
    std::string quoted = "'" + odd.substr(0, odd.find('\'')) + "'\\''s 1.gz'";
    EXPECT_EQ(compressed.err, "rowjitter: " + odd +
                                  ": the input is gzip-compressed: decompress it first, for "
                                  "example zcat " +
                                  quoted + " | rowjitter ...\n");
    unlink(odd.c_str());
}

TEST(Cli, KeepsTheRowsWrittenBeforeBadData)
{
    std::string bytes = encode_image(random_image(4, 3, 255, false, 2), '6');
    Result r = run({"0"}, bytes.substr(0, bytes.size() - 5));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rowjitter: the image data ends early, in row 3 of 3\n");
    EXPECT_EQ(r.out, bytes.substr(0, bytes.size() - 12));
}

TEST(Cli, FailsWhenTheImageCannotBeWritten)
{
    std::string bytes = encode_image(random_image(64, 64, 255, false, 2), '6');
    Result full = run({"2"}, bytes, to_path("/dev/full"));
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "rowjitter: cannot write the image: No space left on device\n");
    Result small = run({"2"}, "P3 1 1 255\n1 2 3\n", to_path("/dev/full"));
    EXPECT_EQ(small.status, 1) << "a failed final flush is a failure too";
}

TEST(Cli, FailsOnAClosedPipeWhenSigpipeIsIgnored)
{
    // A pipe whose reading end is closed before the program starts.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    std::string bytes = encode_image(random_image(300, 300, 255, false, 2), '6');
    Setting to_pipe;
    to_pipe.stdout_descriptor = ends[1];
    to_pipe.ignore_sigpipe = true;
    Result ignored = run({"2"}, bytes, to_pipe);
    to_pipe.ignore_sigpipe = false;
    Result killed = run({"2"}, bytes, to_pipe);
    close(ends[1]);
    EXPECT_EQ(ignored.status, 1);
    EXPECT_EQ(ignored.err, "rowjitter: cannot write the image: Broken pipe\n");
    // Windows has no SIGPIPE: a closed pipe is a failed write there, which
    // its C library calls an invalid argument unless told otherwise.
    if (windows) {
        EXPECT_EQ(killed.err, ignored.err);
    }
    EXPECT_EQ(killed.status, windows ? 1 : 128 + SIGPIPE);
}

TEST(Cli, JittersTheShippedSample)
{
    Result r = run({"-seed", "1", "6", SAMPLE_IMAGE});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string header = "P6\n240 160\n255\n";
    ASSERT_EQ(r.out.substr(0, header.size()), header);
    EXPECT_EQ(r.out.size(), header.size() + 240 * 160 * 3);
    Result unchanged = run({"0", SAMPLE_IMAGE});
    EXPECT_EQ(unchanged.out.size(), r.out.size());
    EXPECT_NE(unchanged.out, r.out);
}

}  // namespace
