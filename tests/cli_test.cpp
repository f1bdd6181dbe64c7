// Runs the built program as a user would and checks its bytes, reports and
// exit status: the native build, or, where ROWJITTER_WINE names wine's
// loader, the Windows build under wine.
#include "images.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

#ifdef ROWJITTER_WINE
constexpr bool windows = true;
#else
constexpr bool windows = false;
#endif

// The C library's generator of the platform that runs the program. Windows'
// is a linear congruential generator with outputs 0 to 32767.
struct PlatformRandom {
    unsigned state;
    explicit PlatformRandom(unsigned seed) : state(seed)
    {
        if (!windows)
            srand(seed);
    }
    int next()
    {
        if (!windows)
            return rand();
        state = state * 214013u + 2531011u;
        return int(state >> 16 & 0x7fff);
    }
};

struct Result {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string temp_path(const char* name)
{
    const char* dir = getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/rowjitter-test-" + std::to_string(getpid()) + "-" +
           name;
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// How a run is set up. Standard output goes to a temporary file that the run
// captures, unless a path or a descriptor of the test's own is given;
// standard input comes from a file, or from a pipe when asked.
struct Setting {
    std::string stdout_path;
    int stdout_descriptor = -1;
    bool ignore_sigpipe = false;
    bool stdin_pipe = false;
    std::string folder;  // where the program runs, when not here
    std::string argv0;   // the name it is started by, when not its path
};

Setting to_path(const std::string& path)
{
    Setting setting;
    setting.stdout_path = path;
    return setting;
}

// Writes bytes to descriptor and closes it; a reader that stops early only
// ends the writing.
void feed(int descriptor, const std::string& bytes)
{
    signal(SIGPIPE, SIG_IGN);
    for (size_t done = 0; done < bytes.size();) {
        ssize_t wrote = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0)
            break;
        done += size_t(wrote);
    }
    close(descriptor);
}

// Runs rowjitter with args and input on standard input.
Result run(std::vector<std::string> args, const std::string& input = "", Setting setting = {})
{
    std::string stdout_path = setting.stdout_path;
    std::string in_path = temp_path("in"), err_path = temp_path("err");
    bool capture = stdout_path.empty() && setting.stdout_descriptor < 0;
    if (capture)
        stdout_path = temp_path("out");
    int ends[2] = {-1, -1};
    if (setting.stdin_pipe) {
        if (pipe(ends) != 0)
            return Result{};
    } else {
        write_file(in_path, input);
    }
    pid_t child = fork();
    if (child == 0) {
        int in = setting.stdin_pipe ? ends[0] : open(in_path.c_str(), O_RDONLY);
        int out = setting.stdout_descriptor >= 0
                      ? setting.stdout_descriptor
                      : open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (setting.stdin_pipe)
            close(ends[1]);
        signal(SIGPIPE, setting.ignore_sigpipe ? SIG_IGN : SIG_DFL);
        if (!setting.folder.empty() && chdir(setting.folder.c_str()) != 0)
            _exit(126);
        std::vector<char*> argv;
#ifdef ROWJITTER_WINE
        setenv("WINEPREFIX", ROWJITTER_WINEPREFIX, 1);
        setenv("WINEDEBUG", "-all", 1);
        argv.push_back(const_cast<char*>(ROWJITTER_WINE));
#endif
        argv.push_back(const_cast<char*>(ROWJITTER_BINARY));
        const char* program = argv[0];
        if (!setting.argv0.empty())
            argv.back() = setting.argv0.data();
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }
    if (setting.stdin_pipe) {
        close(ends[0]);
        feed(ends[1], input);
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    Result result;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    if (capture) {
        result.out = read_file(stdout_path);
        unlink(stdout_path.c_str());
    }
    result.err = read_file(err_path);
    unlink(in_path.c_str());
    unlink(err_path.c_str());
    return result;
}

const std::string usage_text = "usage: rowjitter shift [ppmfile]\n"
                               "        shift: maximum number of pixels to shift a line by\n";
const std::string usage_pointer = "Run 'rowjitter -help' for the options.\n";
const std::string help_text =
    usage_text +
    "options (one dash or two; any unique prefix of the name will do):\n"
    "  -seed N    seed the random generator with N (0 to 4294967295) instead of the time\n"
    "  -plain     write the plain (text) form of the pixmap instead of the raw one\n"
    "  -quiet     do not show information messages\n"
    "  -all       read every image of the input, not only the first\n"
    "  -help      show this help and exit\n"
    "  -version   show the version and exit\n"
    "The manual page tells more: man rowjitter\n";

// What the program must write for image and spread when the generator is
// seeded with seed: one rand() per row when the spread is above 0.
std::string expected_output(const TestImage& image, int shift, unsigned seed)
{
    PlatformRandom random(seed);
    TestImage out = image;
    for (int y = 0; y < image.rows; ++y) {
        int offset = 0;
        if (shift > 0)
            offset = random.next() % (shift + 1) - (shift + 1) / 2;
        auto begin = image.pixels.begin() + long(y) * image.cols;
        std::vector<Sample3> row(begin, begin + image.cols);
        std::vector<Sample3> moved = reference_shift(row, offset);
        std::copy(moved.begin(), moved.end(), out.pixels.begin() + long(y) * image.cols);
    }
    return encode_image(out, '6');
}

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
    std::string folder = temp_path("wildcards");
    mkdir(folder.c_str(), 0700);
    std::string image = encode_image(random_image(6, 4, 255, false, 12), '6');
    write_file(folder + "/only.ppm", image);
    Setting inside;
    inside.folder = folder;
    Result matched = run({"0", "*.ppm"}, "", inside);
    Result unmatched = run({"0", "none*.ppm"}, "", inside);
    unlink((folder + "/only.ppm").c_str());
    rmdir(folder.c_str());
    if (windows) {
        EXPECT_EQ(matched.status, 0) << matched.err;
        EXPECT_EQ(matched.out, image);
    } else {
        EXPECT_EQ(matched.err, "rowjitter: cannot open *.ppm: No such file or directory\n");
    }
    EXPECT_EQ(unmatched.status, 1);
    EXPECT_EQ(unmatched.err.rfind("rowjitter: cannot open none*.ppm: ", 0), 0u) << unmatched.err;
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
        EXPECT_EQ(version.out, std::string("rowjitter ") + ROWJITTER_VERSION + "\n") << argv0;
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
}

TEST(Cli, TakesTheSpreadFromTheFrontOfTheOperand)
{
    TestImage image = random_image(9, 7, 255, false, 4);
    std::string bytes = encode_image(image, '6');
    EXPECT_EQ(run({"-seed", "2", "3px"}, bytes).out, expected_output(image, 3, 2));
    EXPECT_EQ(run({"-seed", "2", "+3"}, bytes).out, expected_output(image, 3, 2));
    EXPECT_EQ(run({"-seed", "2", "-0"}, bytes).out, encode_image(image, '6'));
    EXPECT_EQ(run({"-seed", "2", " 3"}, bytes).out, expected_output(image, 3, 2));
}

TEST(Cli, ZeroRowsGiveTheHeaderAlone)
{
    Result r = run({"3"}, "P3 7 0 255\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "P6\n7 0\n255\n");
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
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    const Case cases[] = {
        {{}, "the shift operand is missing"},
        {{"--"}, "the shift operand is missing"},
        {{"-quiet", "-seed", "3"}, "the shift operand is missing"},
        {{"abc"}, "shift must be a whole number, not 'abc'"},
        {{""}, "shift must be a whole number, not ''"},
        {{"3", path, "extra"}, "one operand too many: 'extra'"},
        {{"3", path, "extra", "more"}, "one operand too many: 'extra'"},
        {{"-seeed", "4", "5", path}, "unknown option -seeed; did you mean -seed?"},
        {{"-plian", "3"}, "unknown option -plian; did you mean -plain?"},
        {{"--quite", "3", path}, "unknown option --quite; did you mean -quiet?"},
        {{"-versoin"}, "unknown option -versoin; did you mean -version?"},
        {{"-x"}, "unknown option -x"},
        {{"3", "--frobnicate"}, "unknown option --frobnicate"},
        {{"-.5"}, "unknown option -.5"},
        {{"--quiet=yes", "3"}, "option -quiet takes no value"},
        {{"-seed"}, seed_reason},
        {{"-seed", "x1", "3"}, seed_reason},
        {{"--s=", "3"}, seed_reason},
        {{"-seed=4294967296", "3"}, seed_reason},
        {{"-seeed", "4", "-plian", "5"}, "unknown option -seeed; did you mean -seed?"},
    };
    for (const Case& c : cases) {
        Result r = run(c.args, image);
        EXPECT_EQ(r.status, 1) << c.reason;
        EXPECT_EQ(r.err, "rowjitter: " + c.reason + "\n" + usage_text + usage_pointer);
        EXPECT_EQ(r.out, "") << c.reason;
    }
    unlink(path.c_str());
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
        cases.push_back({{"3", "/proc/self/mem"}, "cannot read the input: Input/output error"});
    for (const Case& c : cases) {
        Result r = run(c.args, image);
        EXPECT_EQ(r.status, 1) << c.report;
        EXPECT_EQ(r.err, "rowjitter: " + c.report + "\n");
        EXPECT_EQ(r.out, "") << c.report;
    }
}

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
        EXPECT_EQ(r.out, std::string("rowjitter ") + ROWJITTER_VERSION + "\n") << form;
    }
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
    EXPECT_EQ(version.out, std::string("rowjitter ") + ROWJITTER_VERSION + "\n");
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
         "the input is a BMP image, not a PBM, PGM, PPM or PAM image: convert it to PPM first", ""},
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
TEST(Cli, ReportsTheSameFaultFromAFileAndFromAPipe)
{
    struct Case {
        std::string input;
        std::string report;
    };
    const Case cases[] = {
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
    for (const Case& c : cases) {
        write_file(path, c.input);
        Result from_file = run({"0", path});
        Result from_pipe = run({"0"}, c.input, piped);
        EXPECT_EQ(from_file.status, 1) << c.report;
        EXPECT_EQ(from_file.err, "rowjitter: " + c.report + "\n");
        EXPECT_EQ(from_pipe.status, 1) << c.report;
        EXPECT_EQ(from_pipe.err, from_file.err);
    }
    unlink(path.c_str());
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
    EXPECT_EQ(ignored.err.rfind("rowjitter: cannot write the image: ", 0), 0u) << ignored.err;
    if (windows) {
        // Windows has no SIGPIPE: a closed pipe is a failed write there.
        EXPECT_EQ(killed.status, 1);
    } else {
        EXPECT_NE(ignored.err.find("Broken pipe"), std::string::npos) << ignored.err;
        EXPECT_EQ(killed.status, 128 + SIGPIPE);
    }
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
