#pragma once
// Runs the built lumivex-render in a folder of the test's own, with its standard output
// and error caught in files, limits on the child if wanted, and standard input from a file.

#include "../files/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumivex::test {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Limits the child runs under (setrlimit, in bytes); 0 leaves the limit as it is.
struct Limits {
    rlim_t addressSpace = 0;
    rlim_t fileSize = 0;
};

class RenderCommandFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path()
            / ("lumivex-cli-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        fs::remove(inputPath());
    }

    // Standard input for the runs that follow comes from this file, beside the test's
    // folder; none given: the test's own.
    fs::path inputPath() const { return dir.string() + ".stdin"; }
    void setInput(const std::string& bytes)
    {
        test::writeBytes(inputPath().string(), bytes);
        hasInput = true;
    }

    // The renderer speaks the language of its environment: the tests' own, with the
    // variables of `environment` set or, when empty, removed. As "NAME=value" for execve.
    std::vector<std::string> childVariables() const
    {
        std::vector<std::string> variables;
        for (char** entry = environ; *entry; ++entry) {
            const std::string_view variable(*entry);
            const bool replaced = std::any_of(environment.begin(), environment.end(),
                [&](const auto& set) { return variable.starts_with(set.first + "="); });
            if (!replaced)
                variables.emplace_back(variable);
        }
        for (const auto& [name, value] : environment)
            if (!value.empty())
                variables.push_back(name + "=" + value);
        return variables;
    }

    // The strings as execve takes them: pointers into `strings`, then a null.
    static std::vector<char*> nullTerminated(std::vector<std::string>& strings)
    {
        std::vector<char*> pointers;
        for (std::string& text : strings)
            pointers.push_back(text.data());
        pointers.push_back(nullptr);
        return pointers;
    }

    // Starts the renderer with its output going to files in the test's folder.
    pid_t start(const std::vector<std::string>& args, Limits limits = {})
    {
        std::vector<std::string> all = { LUMIVEX_RENDER_PATH };
        all.insert(all.end(), args.begin(), args.end());
        const std::vector<char*> argv = nullTerminated(all);
        const std::string outPath = (dir / "stdout.txt").string();
        const std::string errPath = (dir / "stderr.txt").string();
        const std::string inPath = inputPath().string();
        const bool redirectInput = hasInput;
        std::vector<std::string> variables = childVariables();
        const std::vector<char*> envp = nullTerminated(variables);

        const pid_t pid = ::fork();
        if (pid == 0) {
            const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
                ::_exit(120);
            if (redirectInput) {
                const int in = ::open(inPath.c_str(), O_RDONLY);
                if (in < 0 || ::dup2(in, 0) < 0)
                    ::_exit(120);
            }
            const auto limit = [](int resource, rlim_t value) {
                const rlimit r { value, value };
                return value == 0 || ::setrlimit(resource, &r) == 0;
            };
            if (!limit(RLIMIT_AS, limits.addressSpace) || !limit(RLIMIT_FSIZE, limits.fileSize))
                ::_exit(121);
            const rlimit noCore {}; // a process a test ends with SIGQUIT leaves no core file
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(122);
        }
        if (pid < 0)
            ADD_FAILURE() << "cannot start " << argv[0];
        return pid;
    }

    // Exit code, or 128 + the signal that ended the process.
    static int wait(pid_t pid)
    {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    RunResult run(const std::vector<std::string>& args, Limits limits = {})
    {
        RunResult result;
        const pid_t pid = start(args, limits);
        if (pid < 0)
            return result;
        result.exitCode = wait(pid);
        EXPECT_LT(result.exitCode, 120) << "the child could not be set up";
        result.out = readFile(dir / "stdout.txt");
        result.err = readFile(dir / "stderr.txt");
        return result;
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    // Whether the process holds a file in the test's folder open besides its captured
    // output: the picture it writes, with a name or without (O_TMPFILE).
    bool writesIntoFolder(pid_t pid) const
    {
        const fs::path open = fs::path("/proc") / std::to_string(pid) / "fd";
        std::error_code ec;
        for (auto it = fs::directory_iterator(open, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code unreadable;
            const std::string file = fs::read_symlink(it->path(), unreadable).string();
            if (!unreadable && file.starts_with(dir.string() + "/") && file != path("stdout.txt")
                && file != path("stderr.txt"))
                return true;
        }
        return false;
    }

    // Files in the test's folder besides the captured output, sorted.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (name != "stdout.txt" && name != "stderr.txt")
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
    bool hasInput = false;
    // Variables the renderer gets in place of the tests' own; an empty value removes one.
    // German by default, whatever the machine's locale, since the tests compare German.
    std::vector<std::pair<std::string, std::string>> environment { { "LANGUAGE", "de" } };
};

} // namespace lumivex::test
