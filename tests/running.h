// What the end-to-end tests share: running the built program as a user
// would, with the standard streams, folder and name that a test gives it,
// and what it must print. The program is the native build; where
// ROWJITTER_WINE names wine's loader, the Windows build under wine; where
// ROWJITTER_QEMU names qemu-user, a build for another processor, with its
// libraries under ROWJITTER_QEMU_ROOT. Where the environment variable
// ROWJITTER_TEST_KERNEL names a text kernel, every run is given -kernel
// with it.
#pragma once

#include "images.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline std::string temp_path(const char* name)
{
    const char* dir = getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/rowjitter-test-" + std::to_string(getpid()) + "-" +
           name;
}

inline void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// How a run is set up. Standard output goes to a temporary file that the run
// captures, unless a path or a descriptor of the test's own is given;
// standard input comes from a file of the input, from a pipe when asked, or
// from a file of the test's own.
struct Setting {
    std::string stdout_path;
    bool stdout_append = false;
    int stdout_descriptor = -1;
    bool ignore_sigpipe = false;
    bool stdout_closed = false;
    bool stdin_pipe = false;
    std::string stdin_path;
    int stdin_descriptor = -1;  // one that the test keeps open across runs
    std::string folder;         // where the program runs, when not here
    std::string argv0;          // the name it is started by, when not its path
    bool no_leak_scan = false;  // a sanitized build does not look for leaks at its end
    bool as_user = false;       // run as the tests' user, where they run as root
    std::vector<int> ignored;   // signals that the program is started to ignore
    long file_size_limit = -1;  // the most bytes that a file may take (ulimit -f), if any
};

// The user that runs a case as a user where the tests run as root: nobody's
// ids, and a second group of its own.
constexpr uid_t TEST_USER = 65534;
constexpr gid_t TEST_GROUP = 65534;
constexpr gid_t TEST_SECOND_GROUP = 100;

// Whether the tests run as root, which may run a case as another user.
inline bool tests_run_as_root()
{
    return geteuid() == 0;
}

inline Setting to_path(const std::string& path)
{
    Setting setting;
    setting.stdout_path = path;
    return setting;
}

// Writes bytes to descriptor; a reader that stops early only ends the
// writing.
inline void feed(int descriptor, const std::string& bytes)
{
    signal(SIGPIPE, SIG_IGN);
    for (size_t done = 0; done < bytes.size();) {
        ssize_t wrote = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0)
            break;
        done += size_t(wrote);
    }
}

// The kernel that every run is given, if any.
inline std::string kernel_asked()
{
    const char* kernel = getenv("ROWJITTER_TEST_KERNEL");
    return kernel ? kernel : "";
}

// Starts rowjitter with args and the given standard streams.
inline pid_t start(std::vector<std::string> args, int in, int out, int err, const Setting& setting,
                   int close_in_child = -1)
{
    pid_t child = fork();
    if (child != 0)
        return child;
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (setting.stdout_closed)
        close(1);
    if (close_in_child >= 0)
        close(close_in_child);
    signal(SIGPIPE, setting.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    for (int signal_number : setting.ignored)
        signal(signal_number, SIG_IGN);
    if (setting.file_size_limit >= 0) {
        struct rlimit limit = {rlim_t(setting.file_size_limit), rlim_t(setting.file_size_limit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    const gid_t groups[] = {TEST_GROUP, TEST_SECOND_GROUP};
    if (setting.as_user && tests_run_as_root() && !windows &&
        (setgroups(2, groups) != 0 || setgid(TEST_GROUP) != 0 || setuid(TEST_USER) != 0))
        _exit(125);
    if (setting.no_leak_scan) {
        const char* options = getenv("ASAN_OPTIONS");
        std::string without_leaks = std::string(options ? options : "") + ":detect_leaks=0";
        setenv("ASAN_OPTIONS", without_leaks.c_str(), 1);
    }
    if (!setting.folder.empty() && chdir(setting.folder.c_str()) != 0)
        _exit(126);
    std::vector<char*> argv;
    std::string argv0 = setting.argv0;
    bool named_by_emulator = false;
#ifdef ROWJITTER_WINE
    setenv("WINEPREFIX", ROWJITTER_WINEPREFIX, 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEDLLOVERRIDES", "winemenubuilder.exe=d", 1);
    argv.push_back(const_cast<char*>(ROWJITTER_WINE));
#endif
#ifdef ROWJITTER_QEMU
    for (const char* word : {ROWJITTER_QEMU, "-L", ROWJITTER_QEMU_ROOT})
        argv.push_back(const_cast<char*>(word));
    if (!argv0.empty()) {
        argv.push_back(const_cast<char*>("-0"));
        argv.push_back(argv0.data());
        named_by_emulator = true;
    }
#endif
    argv.push_back(const_cast<char*>(ROWJITTER_BINARY));
    const char* program = argv[0];
    if (!argv0.empty() && !named_by_emulator)
        argv.back() = argv0.data();
    std::string kernel_option = kernel_asked().empty() ? "" : "-kernel=" + kernel_asked();
    if (!kernel_option.empty())
        argv.push_back(kernel_option.data());
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program, argv.data());
    _exit(127);
}

inline int exit_status(int wstatus)
{
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// Whether a run writes a file that it also reads: a file that args give to
// -output, in any of its forms, and name again, or that is standard input.
// Such a run, made twice, would jitter its file twice.
inline bool writes_what_it_reads(const std::vector<std::string>& args, const Setting& setting)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        size_t equals = arg.find('=');
        std::string name = arg.substr(0, equals);
        name.erase(0, name.find_first_not_of('-'));
        if (arg[0] != '-' || name.empty() || std::string("output").rfind(name, 0) != 0)
            continue;
        std::string file = equals != std::string::npos ? arg.substr(equals + 1)
                           : i + 1 < args.size()      ? args[i + 1]
                                                      : "";
        // The name as -output's own word is one use of it.
        long uses = long(std::count(args.begin(), args.end(), file));
        long own_word = equals == std::string::npos ? 1 : 0;
        if ((!file.empty() && file == setting.stdin_path) || uses > own_word)
            return true;
    }
    return false;
}

// What wine, not the program, did wrong in a run under wine, or "" when
// nothing. On a busy machine wine has been seen to fail in two ways:
// - Its client loses its connection to the wine server as a process begins,
//   about one start in 4,000, and exits with status 1 before the program
//   has started, printing at most its own "wine client error" line. The
//   program never ends with status 1 without a report on standard error,
//   which a run always captures.
// - Its loader fails an assertion of the system's dynamic linker as the
//   process ends, after the program has run, about one run in 10,000: the
//   status is 127, the program's own is lost, and standard error ends with
//   the linker's "Inconsistency detected by ld.so" line. Such a run is only
//   taken for wine's fault where it can be made again as it was first made:
//   where it did not write what it read, and read nothing that a test keeps
//   open across runs.
inline std::string wine_fault(const Result& result, bool can_be_made_again)
{
    if (!windows)
        return "";
    std::vector<std::string> lines;
    std::istringstream text(result.err);
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    if (result.status == 1 && result.out.empty() &&
        std::all_of(lines.begin(), lines.end(),
                    [](const std::string& line) { return line.rfind("wine client error:", 0) == 0; }))
        return "wine ended the run with status 1 before the program started (" +
               (lines.empty() ? std::string("nothing said") : lines.front()) + ")";
    if (can_be_made_again && result.status == 127 && !lines.empty() &&
        lines.back().rfind("Inconsistency detected by ld.so:", 0) == 0)
        return "wine's loader failed an assertion as the program ended, and its status was lost (" +
               lines.back() + ")";
    return "";
}

inline Result run_once(std::vector<std::string> args, const std::string& input,
                       const Setting& setting)
{
    std::string stdout_path = setting.stdout_path;
    std::string in_path = temp_path("in"), err_path = temp_path("err");
    bool capture = stdout_path.empty() && setting.stdout_descriptor < 0;
    if (capture)
        stdout_path = temp_path("out");
    int ends[2] = {-1, -1};
    int in;
    if (setting.stdin_pipe) {
        if (pipe(ends) != 0)
            return Result{};
        in = ends[0];
    } else if (setting.stdin_descriptor >= 0) {
        in = setting.stdin_descriptor;
    } else {
        if (setting.stdin_path.empty())
            write_file(in_path, input);
        in = open(setting.stdin_path.empty() ? in_path.c_str() : setting.stdin_path.c_str(),
                  O_RDONLY);
    }
    int out = setting.stdout_descriptor >= 0
                  ? setting.stdout_descriptor
                  : open(stdout_path.c_str(),
                         O_WRONLY | O_CREAT | (setting.stdout_append ? O_APPEND : O_TRUNC), 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = start(args, in, out, err, setting, ends[1]);
    if (setting.stdin_descriptor < 0)
        close(in);
    if (setting.stdout_descriptor < 0)
        close(out);
    close(err);
    if (setting.stdin_pipe) {
        feed(ends[1], input);
        close(ends[1]);
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    Result result;
    result.status = exit_status(wstatus);
    if (capture) {
        result.out = read_file(stdout_path);
        unlink(stdout_path.c_str());
    }
    result.err = read_file(err_path);
    unlink(in_path.c_str());
    unlink(err_path.c_str());
    return result;
}

// Runs rowjitter with args and input on standard input. A run that wine
// spoiled is said and made once more; one that it spoils twice fails the
// test as it did.
inline Result run(std::vector<std::string> args, const std::string& input = "",
                  Setting setting = {})
{
    Result result = run_once(args, input, setting);
    bool can_be_made_again = setting.stdin_descriptor < 0 && setting.stdout_descriptor < 0 &&
                             !setting.stdout_append && !writes_what_it_reads(args, setting);
    std::string fault = wine_fault(result, can_be_made_again);
    if (!fault.empty()) {
        fprintf(stderr, "%s; running it once more\n", fault.c_str());
        result = run_once(args, input, setting);
    }
    return result;
}

// Why the tests' user cannot run the program in folder, or "" where it can.
inline std::string why_the_user_cannot_run(const std::string& folder)
{
    if (windows)
        return "wine runs only as the owner of its folder";
    if (!tests_run_as_root())
        return "only root runs a case as another user";
    Setting setting;
    setting.folder = folder;
    setting.as_user = true;
    switch (run({"-version"}, "", setting).status) {
    case 0: return "";
    case 126: return "the tests' user cannot enter " + folder;
    case 127: return std::string("the tests' user cannot run ") + ROWJITTER_BINARY;
    default: return "the tests cannot run as user " + std::to_string(TEST_USER);
    }
}

// The names in a folder, hidden ones included, in order.
inline std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* listing = opendir(folder.c_str())) {
        while (dirent* entry = readdir(listing))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        closedir(listing);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A folder of the test's own, emptied and removed when it ends.
class Folder {
  public:
    explicit Folder(const char* name) : path_(temp_path(name))
    {
        clear();
        mkdir(path_.c_str(), 0700);
    }
    ~Folder()
    {
        clear();
        rmdir(path_.c_str());
    }
    std::string operator/(const std::string& name) const
    {
        return path_ + "/" + name;
    }
    const std::string& path() const
    {
        return path_;
    }
    std::vector<std::string> names() const
    {
        return names_in(path_);
    }
    Setting inside() const
    {
        Setting setting;
        setting.folder = path_;
        return setting;
    }
    void clear() const
    {
        for (const std::string& name : names_in(path_)) {
            std::string path = path_ + "/" + name;
            // A folder, which the test may have closed, empties and goes
            // with its own record.
            if (unlink(path.c_str()) != 0) {
                chmod(path.c_str(), 0700);
                Folder inner(path, true);
            }
        }
    }

  private:
    // The folder at path, as it is, to be emptied.
    Folder(const std::string& path, bool) : path_(path)
    {
    }
    std::string path_;
};

// A folder of the test's own that holds one file, for runs inside it.
class FolderWithFile : public Folder {
  public:
    FolderWithFile(const char* folder, const std::string& name, const std::string& bytes)
        : Folder(folder)
    {
        write_file(*this / name, bytes);
    }
};

// How long a test waits for the program before it takes the program to hang.
constexpr int PATIENCE_SECONDS = 60;

// Whether ready() comes true before the program has hung.
template <typename Ready> inline bool comes_true(Ready ready)
{
    for (int tick = 0; tick < PATIENCE_SECONDS * 100; ++tick) {
        if (ready())
            return true;
        usleep(10000);
    }
    return false;
}

// Runs rowjitter with standard input a pipe that the test feeds part by
// part, as a producer of frames would, and keeps open after the last part.
// After each part it waits until standard output holds the bytes given
// with it, or the program has ended; false in waited when they do not
// come. The pipe is closed only after the program has ended, or when it is
// taken to hang.
struct Fed {
    Result result;
    std::vector<bool> waited;
    bool ended_while_open = false;
};

// Whether the process has ended or waits in the system, for input say.
inline bool waits_or_ended(pid_t child)
{
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string pid, name, state;
    if (!(stat >> pid >> name >> state))
        return true;
    return state == "S" || state == "Z";
}

// Whether the process has ended, leaving it to be waited for.
inline bool has_ended(pid_t child)
{
    siginfo_t info = {};
    return waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
}

inline Fed run_fed_once(const std::vector<std::string>& args,
                        const std::vector<std::pair<std::string, size_t>>& parts,
                        bool ends_while_open, bool nonblocking)
{
    std::string out_path = temp_path("fed-out"), err_path = temp_path("fed-err");
    int ends[2];
    if (pipe(ends) != 0)
        return Fed{};
    // The pipe's flags are the child's too: its reads would not wait.
    if (nonblocking)
        fcntl(ends[0], F_SETFL, O_NONBLOCK);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = start(args, ends[0], out, err, Setting{}, ends[1]);
    close(ends[0]);
    close(out);
    close(err);
    Fed fed;
    // Given nothing yet, a program that waits for input is waiting.
    if (nonblocking)
        comes_true([&] { return waits_or_ended(child); });
    // A lambda may not capture a structured binding in C++17: the part is
    // taken whole.
    for (const std::pair<std::string, size_t>& part : parts) {
        feed(ends[1], part.first);
        comes_true([&] { return read_file(out_path).size() >= part.second || has_ended(child); });
        fed.waited.push_back(read_file(out_path).size() >= part.second);
    }
    // A program that is to wait for more input is given a moment to end
    // wrongly; one that is to end is given all the time it needs.
    int wstatus = 0;
    if (ends_while_open)
        fed.ended_while_open =
            comes_true([&] { return waitpid(child, &wstatus, WNOHANG) == child; });
    else
        usleep(200000);
    if (!fed.ended_while_open)
        fed.ended_while_open = waitpid(child, &wstatus, WNOHANG) == child;
    close(ends[1]);
    if (!fed.ended_while_open)
        waitpid(child, &wstatus, 0);
    fed.result.status = exit_status(wstatus);
    fed.result.out = read_file(out_path);
    fed.result.err = read_file(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return fed;
}

// A run that wine spoiled is made once more, as run() makes it.
inline Fed run_fed(const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, size_t>>& parts, bool ends_while_open,
                   bool nonblocking = false)
{
    Fed fed = run_fed_once(args, parts, ends_while_open, nonblocking);
    std::string fault = wine_fault(fed.result, !writes_what_it_reads(args, Setting{}));
    if (!fault.empty()) {
        fprintf(stderr, "%s; running it once more\n", fault.c_str());
        fed = run_fed_once(args, parts, ends_while_open, nonblocking);
    }
    return fed;
}

inline const std::string usage_text =
    "usage: rowjitter shift [ppmfile]\n"
    "        shift: maximum number of pixels to shift a line by\n"
    "        shift 6 moves rows by -3 to 3 pixels, shift 5 by -3 to 2\n";
inline const std::string usage_pointer = "Run 'rowjitter -help' for the options.\n";
inline const std::string help_text =
    usage_text +
    "Each row moves by -((shift + 1) / 2) to shift / 2 pixels, negative to the left.\n" +
    "options (one dash or two; any unique prefix of the name will do):\n"
    "  -seed N      seed the random generator with N (0 to 4294967295) instead of the time\n"
    "  -name WORD   seed it from WORD instead, such as the input's file name\n"
    "  -output FILE write the image to FILE, which is replaced only if the run succeeds\n"
    "  -plain       write the plain (text) form of the pixmap instead of the raw one\n"
    "  -quiet       do not show information messages\n"
    "  -all         read every image of the input, not only the first\n"
    "  -kernel NAME read plain text with kernel NAME; -version names the one in use\n"
    "  -help        show this help and exit\n"
    "  -version     show the version and exit\n" +
    std::string(windows ? "The manual tells more: rowjitter.txt, beside rowjitter.exe\n"
                        : "The manual page tells more: man -l " MANUAL_PAGE "\n");

// What -version prints: the version, the text kernel in use, which is the
// one asked for, if any, and otherwise the last of the kernels that the
// processor runs, which the third line lists, the portable one first.
inline bool is_version_text(const std::string& text)
{
    std::string first = std::string("rowjitter ") + ROWJITTER_VERSION + "\ntext kernel: ";
    std::string runs = "\nkernels that this processor runs: ";
    size_t kernel_end = text.find(runs);
    if (text.compare(0, first.size(), first) != 0 || kernel_end == std::string::npos ||
        text.back() != '\n')
        return false;
    std::string kernel = text.substr(first.size(), kernel_end - first.size());
    std::istringstream list(text.substr(kernel_end + runs.size()));
    std::vector<std::string> kernels;
    for (std::string name; list >> name;)
        kernels.push_back(name);
    if (kernels.empty() || kernels.front() != "portable")
        return false;
    if (!kernel_asked().empty())
        return kernel == kernel_asked() &&
               std::find(kernels.begin(), kernels.end(), kernel) != kernels.end();
    return kernel == kernels.back();
}

// What the program must write for image and spread, the generator going on
// from where it stands: one rand() per row when the spread is above 0, which
// is lowered to the image's width.
inline std::string expected_output(const TestImage& image, int shift, PlatformRandom& random)
{
    shift = std::min(shift, image.cols);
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

// The same for a generator seeded with seed.
inline std::string expected_output(const TestImage& image, int shift, unsigned seed)
{
    PlatformRandom random(seed);
    return expected_output(image, shift, random);
}

#if !defined(ROWJITTER_WINE) && !defined(ROWJITTER_QEMU)
// The system calls of a run of the program under strace, one a line, or ""
// where strace cannot trace it: the calls that trace names, as strace's -e
// takes them.
inline std::string traced_calls(const std::vector<std::string>& args, const std::string& folder,
                                const std::string& trace)
{
    std::string log = temp_path("strace");
    pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 2);
        std::vector<std::string> words = {"strace",
                                          "-f",
                                          "-qq",
                                          "-o",
                                          log,
                                          "-e",
                                          "trace=" + trace,
                                          ROWJITTER_BINARY};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        execvp("strace", argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    std::string calls = exit_status(wstatus) == 0 ? read_file(log) : "";
    unlink(log.c_str());
    return calls;
}

// Where a call that holds each of the words starts in calls, or npos.
inline size_t call_with(const std::string& calls, const std::vector<std::string>& words, size_t from = 0)
{
    for (size_t at = from; at < calls.size();) {
        size_t end = calls.find('\n', at);
        std::string line = calls.substr(at, end - at);
        bool all = true;
        for (const std::string& word : words)
            all = all && line.find(word) != std::string::npos;
        if (all)
            return at;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return std::string::npos;
}
#endif
