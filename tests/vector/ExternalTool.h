#pragma once
// The programs that read vector files for the tests (rsvg-convert, pdftocairo, pdfimages,
// pdfinfo, xmllint), run in a folder of the test's own with their output caught in files.
// packages.txt installs them; a missing one fails the test that needs it, naming the
// package, and is never skipped.

#include "../files/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumivex::test {

struct ToolRun {
    bool started = false;
    int exitCode = -1;
    std::string out;
    std::string err;
    // For a failure message: the command, its exit code and what it said.
    std::string describe(const std::vector<std::string>& args) const
    {
        std::string line;
        for (const std::string& a : args)
            line += (line.empty() ? "" : " ") + a;
        return line + " (exit " + std::to_string(exitCode) + "): " + err + out;
    }
};

// The Debian package of each tool, for the message when one is missing.
inline std::string packageOf(const std::string& tool)
{
    static const std::map<std::string, std::string> packages { { "rsvg-convert", "librsvg2-bin" },
        { "pdftocairo", "poppler-utils" }, { "pdfimages", "poppler-utils" }, { "pdfinfo", "poppler-utils" },
        { "xmllint", "libxml2-utils" } };
    const auto found = packages.find(tool);
    return found == packages.end() ? std::string("?") : found->second;
}

// Runs args[0] (looked up in PATH) with the others in `folder`, its standard output and
// error caught in files there. A tool that cannot be started is a test failure.
inline ToolRun runTool(const std::vector<std::string>& args, const std::string& folder)
{
    ToolRun run;
    const std::string outPath = folder + "/tool-stdout.txt";
    const std::string errPath = folder + "/tool-stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        ADD_FAILURE() << args[0] << " cannot be started (" << std::strerror(error) << "): install the package "
                      << packageOf(args[0]) << " (packages.txt lists it)";
        return run;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.started = true;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readBytes(outPath);
    run.err = readBytes(errPath);
    // posix_spawnp reports a missing program as exit 127 of the child on some systems.
    if (run.exitCode == 127)
        ADD_FAILURE() << args[0] << " was not found: install the package " << packageOf(args[0])
                      << " (packages.txt lists it)";
    return run;
}

} // namespace lumivex::test
