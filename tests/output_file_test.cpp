// The output file's registration with the signals, in a child process of
// the test's own, which the library's -output takes over.
#include "output_file.h"
#include "run.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Once the new file has taken its name, a signal removes nothing: not even
// a file that has taken the new file's old name since.
TEST(OutputFile, RemovesNothingOnASignalAfterItsRename)
{
    std::string target =
        std::string(P_tmpdir) + "/rowjitter-test-" + std::to_string(getpid()) + "-committed.ppm";
    std::string taken = target + ".the-new-file's-old-name";
    pid_t child = fork();
    if (child == 0) {
        imagestream_run.output_name = target.c_str();
        begin_output();
        std::string unfinished = imagestream_run.unfinished_output;
        if (unfinished.empty() || write(1, "P6\n1 1\n255\n\1\2\3", 14) != 14 ||
            !commit_output_file() || rename(target.c_str(), unfinished.c_str()) != 0)
            _exit(2);
        // The file now stands under the old name, as another's would.
        symlink(unfinished.c_str(), taken.c_str());
        raise(SIGTERM);
        _exit(3);
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << "the child ended with " << WEXITSTATUS(wstatus);
    EXPECT_EQ(WTERMSIG(wstatus), SIGTERM);
    struct stat status;
    EXPECT_EQ(stat(taken.c_str(), &status), 0) << "the file under the old name is gone";
    char old_name[4096] = {};
    readlink(taken.c_str(), old_name, sizeof old_name - 1);
    unlink(old_name);
    unlink(taken.c_str());
}

}  // namespace
#endif
