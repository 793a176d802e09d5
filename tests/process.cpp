#include "process.h"

#include <sstream>
#include <stdexcept>

Command target(const std::string &program)
{
  Command command;
  std::istringstream emulator(TARGET_EMULATOR);
  for (std::string word; std::getline(emulator, word, '|');)
    if (!word.empty())
      command.push_back(word);
  command.push_back(program);
  return command;
}

#ifdef _WIN32

const char *unavailable(Output /*output*/)
{
  return "starting a program here needs POSIX fork and exec, which Windows "
         "does not have";
}

Outcome run(const Command & /*command*/, const Invocation & /*how*/)
{
  throw std::logic_error(unavailable(Output::captured));
}

#else

#include <array>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

// The process's environment. POSIX leaves its declaration to the program;
// glibc declares it too.
extern char **environ; // NOLINT(readability-redundant-declaration)

const char *unavailable(Output output)
{
  if (output == Output::full && access("/dev/full", W_OK) != 0)
    return "this system has no /dev/full to stand for a full disk";
  return nullptr;
}

namespace
{
// A temporary file that is removed again when the test is done with it.
struct TempFile
{
  std::string path;
  int fd;

  TempFile()
  {
    std::string name = "/tmp/fem1d-test-XXXXXX";
    fd = mkstemp(name.data());
    if (fd < 0)
      throw std::runtime_error("cannot create a temporary file");
    path = name;
  }
  ~TempFile()
  {
    close(fd);
    unlink(path.c_str());
  }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  TempFile(TempFile &&) = delete;
  TempFile &operator=(TempFile &&) = delete;

  [[nodiscard]] std::string contents() const
  {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

// The child's standard streams, kept in files.
struct Streams
{
  TempFile in;
  TempFile out;
  TempFile err;
};

// The name part of a NAME=value entry.
std::string name_of(const std::string &entry)
{
  return entry.substr(0, entry.find('='));
}

// The child's environment: ours, with the invocation's entries in place of
// any of the same name.
std::vector<std::string> environment(const Invocation &how)
{
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e)
    {
      const std::string entry = *e;
      bool replaced = false;
      for (const std::string &own : how.env)
        replaced = replaced || name_of(own) == name_of(entry);
      if (!replaced)
        env.push_back(entry);
    }
  env.insert(env.end(), how.env.begin(), how.env.end());
  return env;
}

// The null-terminated array that execve takes.
std::vector<char *> pointers(const std::vector<std::string> &strings)
{
  std::vector<char *> p;
  p.reserve(strings.size() + 1);
  for (const std::string &s : strings)
    p.push_back(const_cast<char *>(s.c_str()));
  p.push_back(nullptr);
  return p;
}

// In the child: put the descriptors in place and start the program.
[[noreturn]] void start(char *const *argv, char *const *envp,
                        const Invocation &how, const Streams &streams)
{
  const int in = open(streams.in.path.c_str(), O_RDONLY);
  if (in < 0 || dup2(in, 0) < 0 || dup2(streams.err.fd, 2) < 0)
    _exit(127);

  switch (how.output)
    {
    case Output::captured:
      if (dup2(streams.out.fd, 1) < 0)
        _exit(127);
      break;
    case Output::full:
      {
        int full = open("/dev/full", O_WRONLY);
        if (full < 0 || dup2(full, 1) < 0)
          _exit(127);
        break;
      }
    case Output::closed:
      close(1);
      break;
    case Output::broken_pipe:
      {
        std::array<int, 2> ends{};
        if (pipe(ends.data()) < 0 || dup2(ends[1], 1) < 0)
          _exit(127);
        close(ends[0]);
        break;
      }
    }
  signal(SIGPIPE, how.ignore_sigpipe ? SIG_IGN : SIG_DFL);

  // Descriptors above 2 (the temporary files, a pipe's read end) must not
  // leak into the program.
  for (int fd = 3; fd < 256; ++fd)
    close(fd);
  execve(argv[0], argv, envp);
  _exit(127);
}
} // namespace

Outcome run(const Command &command, const Invocation &how)
{
  const Streams streams;
  if (write(streams.in.fd, how.input.data(), how.input.size())
      != static_cast<ssize_t>(how.input.size()))
    throw std::runtime_error("cannot write the standard input file");

  std::vector<std::string> args = command;
  args.insert(args.end(), how.args.begin(), how.args.end());
  const std::vector<std::string> env = environment(how);
  const std::vector<char *> argv = pointers(args);
  const std::vector<char *> envp = pointers(env);

  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0)
    throw std::runtime_error("cannot fork");
  if (child == 0)
    start(argv.data(), envp.data(), how, streams);

  int status = 0;
  if (waitpid(child, &status, 0) != child)
    throw std::runtime_error("cannot wait for " + command.front());

  Outcome o;
  o.out = streams.out.contents();
  o.err = streams.err.contents();
  if (WIFEXITED(status))
    o.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    o.signal = WTERMSIG(status);
  return o;
}

#endif
