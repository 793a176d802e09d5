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

// MinGW-w64's C++ library defines NOMINMAX itself.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>

const char *unavailable(const Invocation &how)
{
  if (how.output == Output::full)
    return "Windows has no device that stands for a full disk";
  if (how.output == Output::broken_pipe && !how.ignore_sigpipe)
    return "Windows has no SIGPIPE: a write to a pipe whose reader is gone "
           "fails with an error, as the case with SIGPIPE ignored checks";
  return nullptr;
}

namespace
{
std::wstring widen(const std::string &s)
{
  if (s.empty())
    return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, s.data(),
                                       static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()),
                      w.data(), size);
  return w;
}

// A handle that is closed again when the test is done with it.
struct Handle
{
  HANDLE h = INVALID_HANDLE_VALUE;

  Handle() = default;
  explicit Handle(HANDLE handle) : h(handle) {}
  ~Handle() { close(); }
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  Handle(Handle &&) = delete;
  Handle &operator=(Handle &&) = delete;

  void close()
  {
    if (h != INVALID_HANDLE_VALUE && h != nullptr)
      CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
};

// A temporary file that is removed again when the test is done with it.
struct TempFile
{
  std::filesystem::path path;

  TempFile()
  {
    std::wstring dir(MAX_PATH + 1, L'\0');
    std::wstring name(MAX_PATH + 1, L'\0');
    if (GetTempPathW(MAX_PATH + 1, dir.data()) == 0
        || GetTempFileNameW(dir.c_str(), L"fem", 0, name.data()) == 0)
      throw std::runtime_error("cannot create a temporary file");
    path = name.c_str();
  }
  ~TempFile() { DeleteFileW(path.c_str()); }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  TempFile(TempFile &&) = delete;
  TempFile &operator=(TempFile &&) = delete;

  // A handle on the file that the child inherits, for reading or writing.
  [[nodiscard]] HANDLE open(DWORD access) const
  {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE h = CreateFileW(
      path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
      access == GENERIC_READ ? OPEN_EXISTING : CREATE_ALWAYS,
      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
      throw std::runtime_error("cannot open a temporary file");
    return h;
  }

  void write(const std::string &text) const
  {
    std::ofstream(path, std::ios::binary) << text;
  }

  [[nodiscard]] std::string contents() const
  {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

// One argument, quoted so that the C runtime's parser of the child's
// command line gives it back intact: backslashes count only before a quote.
std::wstring quoted(const std::wstring &arg)
{
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return arg;
  std::wstring q = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg)
    {
      if (c == L'\\')
        {
          ++backslashes;
          continue;
        }
      // Backslashes before a quote are doubled, and the quote escaped.
      q.append(c == L'"' ? (2 * backslashes) + 1 : backslashes, L'\\');
      backslashes = 0;
      q += c;
    }
  // Backslashes before the closing quote are doubled.
  q.append(2 * backslashes, L'\\');
  q += L'"';
  return q;
}

// The name part of a NAME=value entry.
std::wstring name_of(const std::wstring &entry)
{
  return entry.substr(0, entry.find(L'=', 1));
}

// The child's environment block: ours, with the invocation's entries in
// place of any of the same name (names are not case-sensitive on Windows);
// an entry without a value takes the variable away.
std::wstring environment(const Invocation &how)
{
  std::vector<std::wstring> own;
  for (const std::string &entry : how.env)
    own.push_back(widen(entry));

  std::wstring block;
  wchar_t *const strings = GetEnvironmentStringsW();
  for (const wchar_t *e = strings; *e != L'\0'; e += std::wcslen(e) + 1)
    {
      const std::wstring entry = e;
      bool replaced = false;
      for (const std::wstring &o : own)
        replaced =
          replaced || _wcsicmp(name_of(o).c_str(), name_of(entry).c_str()) == 0;
      if (!replaced)
        block += entry + L'\0';
    }
  FreeEnvironmentStringsW(strings);
  for (const std::wstring &o : own)
    if (o.find(L'=', 1) != std::wstring::npos)
      block += o + L'\0';
  block += L'\0';
  return block;
}
} // namespace

Outcome run(const Command &command, const Invocation &how)
{
  const TempFile in;
  const TempFile out;
  const TempFile err;
  in.write(how.input);

  std::wstring line;
  for (const std::string &word : command)
    line += (line.empty() ? L"" : L" ") + quoted(widen(word));
  for (const std::string &arg : how.args)
    line += L" " + quoted(widen(arg));
  std::wstring env = environment(how);

  Handle child_in(in.open(GENERIC_READ));
  Handle child_err(err.open(GENERIC_WRITE));
  Handle child_out;
  switch (how.output)
    {
    case Output::captured:
      child_out.h = out.open(GENERIC_WRITE);
      break;
    case Output::closed:
      child_out.h = nullptr; // the child has no standard output at all
      break;
    case Output::broken_pipe:
      {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE reader = nullptr;
        if (CreatePipe(&reader, &child_out.h, &inherit, 0) == 0)
          throw std::runtime_error("cannot create a pipe");
        CloseHandle(reader); // gone before the child writes
        break;
      }
    case Output::full:
      throw std::logic_error(unavailable(how));
    }

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_in.h;
  startup.hStdOutput = child_out.h;
  startup.hStdError = child_err.h;
  PROCESS_INFORMATION child{};
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                     CREATE_UNICODE_ENVIRONMENT, env.data(), nullptr, &startup,
                     &child)
      == 0)
    throw std::runtime_error("cannot start " + command.front());
  const Handle process(child.hProcess);
  const Handle thread(child.hThread);
  child_in.close();
  child_out.close();
  child_err.close();

  DWORD code = 0;
  if (WaitForSingleObject(child.hProcess, INFINITE) != WAIT_OBJECT_0
      || GetExitCodeProcess(child.hProcess, &code) == 0)
    throw std::runtime_error("cannot wait for " + command.front());

  Outcome o;
  o.out = out.contents();
  o.err = err.contents();
  o.status = static_cast<int>(code);
  return o;
}

#else

#include <array>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

// The process's environment. POSIX leaves its declaration to the program;
// glibc declares it too.
extern char **environ; // NOLINT(readability-redundant-declaration)

const char *unavailable(const Invocation &how)
{
  if (how.output == Output::full && access("/dev/full", W_OK) != 0)
    return "this system has no /dev/full to stand for a full disk";
  return nullptr;
}

namespace
{
// A temporary file that is removed again when the test is done with it. It
// is made in the temporary directory that the environment names (TMPDIR),
// so that a run of the suite can keep all it makes in a directory of its
// own.
struct TempFile
{
  std::string path;
  int fd;

  TempFile()
  {
    std::string name =
      (std::filesystem::temp_directory_path() / "fem1d-test-XXXXXX").string();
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
// any of the same name; an entry without a value takes the variable away.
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
  for (const std::string &own : how.env)
    if (own.find('=') != std::string::npos)
      env.push_back(own);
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
