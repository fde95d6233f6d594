// Runs the built host as a user would: arguments, standard input, where standard output goes,
// the working folder, the umask and the user it runs as.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace textplug::testing {

struct Outcome {
  int status = -1;  // the exit status, or 128 + the signal that ended the run
  std::string out;
  std::string err;
};

struct HostRun {
  std::vector<std::string> args;
  std::string input;   // standard input, from a regular file
  std::string output;  // where standard output goes: "" for a file read back, "-" closed
  std::string folder;  // the working folder, when not the test's own
  int umask = -1;      // the umask, when not the test's own
  int user = -1;       // the user to run as (the test runs as root), when not the same
  std::string program = TEXTPLUG_HOST;
};

inline std::string ReadFile(const std::string& path) {
  std::stringstream s;
  s << std::ifstream(path, std::ios::binary).rdbuf();
  return s.str();
}

inline int StatusOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Execs `program` with `args` in a child that is already set up; never returns.
[[noreturn]] inline void Exec(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> copies = args;
  std::string name = program;
  std::vector<char*> argv{name.data()};
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  setenv("LC_ALL", "C.UTF-8", 1);
  execv(program.c_str(), argv.data());
  _exit(127);
}

inline Outcome RunWith(const HostRun& run) {
  const std::string base = ::testing::TempDir() + "/textplug-host-" + std::to_string(getpid());
  const std::string inPath = base + ".in", outPath = base + ".out", errPath = base + ".err";
  std::ofstream(inPath, std::ios::binary) << run.input;
  const pid_t child = fork();
  if (child == 0) {
    const int in = open(inPath.c_str(), O_RDONLY);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    dup2(in, 0);
    dup2(err, 2);
    if (run.output == "-") {
      close(1);
    } else {
      const std::string to = run.output.empty() ? outPath : run.output;
      const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      dup2(out, 1);
    }
    if (!run.folder.empty() && chdir(run.folder.c_str()) != 0) _exit(126);
    if (run.umask >= 0) umask(static_cast<mode_t>(run.umask));
    if (run.user >= 0 && setuid(static_cast<uid_t>(run.user)) != 0) _exit(126);
    Exec(run.program, run.args);
  }
  int status = 0;
  waitpid(child, &status, 0);
  Outcome outcome;
  outcome.status = StatusOf(status);
  if (run.output.empty()) outcome.out = ReadFile(outPath);
  outcome.err = ReadFile(errPath);
  return outcome;
}

// Runs the host with `args`, feeding `input` on standard input.
inline Outcome RunHost(const std::vector<std::string>& args, const std::string& input = "") {
  HostRun run;
  run.args = args;
  run.input = input;
  return RunWith(run);
}

// Runs a shell command line, with the host's path in $TEXTPLUG.
inline Outcome Shell(const std::string& command) {
  setenv("TEXTPLUG", TEXTPLUG_HOST, 1);
  HostRun run;
  run.program = "/bin/sh";
  run.args = {"-c", command};
  return RunWith(run);
}

// A fresh folder of the test's own.
inline std::string TempFolder(const std::string& name) {
  const std::string path = ::testing::TempDir() + "/" + std::to_string(getpid()) + "-" + name;
  std::system(("rm -rf '" + path + "'").c_str());
  mkdir(path.c_str(), 0777);
  chmod(path.c_str(), 0777);
  return path;
}

inline std::string TempFile(const std::string& name, const std::string& content) {
  const std::string path = ::testing::TempDir() + "/" + std::to_string(getpid()) + "-" + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

}  // namespace textplug::testing
