// The private scheduler: its folders and configuration, its start and stop, and what it printed
// and holds, read through the scheduler's own client library on its private socket.
#include "support/private_scheduler.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace e2e {
namespace {

constexpr const char* schedulerProgram = "/usr/sbin/cupsd";
// The scheduler takes a few hundred milliseconds to start on a quiet machine.
constexpr std::chrono::seconds startTimeout{30};
// The pause between two looks in each waiting loop here: for the start, the end, the printed files
// and the jobs.
constexpr std::chrono::milliseconds pollStep{20};

// Writes each job to a file of its own in the folder its device names, whole or not at all: a
// job file that exists is complete. With no arguments it names the device class, as a backend
// must when the scheduler asks.
constexpr const char* backendScript = R"(#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct jobfile "Unknown" "Job file"'; exit 0; fi
dir=${DEVICE_URI#jobfile:}
printf '%s' "$3" > "$dir/$1.title.tmp" && mv "$dir/$1.title.tmp" "$dir/$1.title" || exit 1
printf '%s\n%s\n%s\n' "$PRINTER" "$4" "$5" > "$dir/$1.args.tmp" && mv "$dir/$1.args.tmp" "$dir/$1.args" || exit 1
if [ $# -ge 6 ]; then cat "$6"; else cat; fi > "$dir/$1.tmp" && mv "$dir/$1.tmp" "$dir/$1.job"
)";

// The stream is closed before it is checked, so that a failure to flush the last bytes counts too.
// chmod then sets the exact mode, whatever the umask took away at creation.
void writeText(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out || ::chmod(path.c_str(), mode) != 0) throw std::runtime_error("cannot write " + path);
}

std::string lines(std::initializer_list<std::string> each) {
  std::string text;
  for (const std::string& line : each) text += line + "\n";
  return text;
}

// The pattern must end in six X characters, which mkdtemp replaces in place. The new folder is
// open to its owner alone until its mode is changed.
std::string makeRoot(const char* pattern) {
  std::string path = (fs::temp_directory_path() / pattern).string();
  if (::mkdtemp(path.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return path;
}

struct HttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};

// A path in place of a host name makes the library use a local socket. The connection is tried for
// at most 5000 milliseconds; on failure the pointer is empty, and callers must check for that.
std::unique_ptr<http_t, HttpClose> connectTo(const std::string& socket) {
  return std::unique_ptr<http_t, HttpClose>(
      httpConnect2(socket.c_str(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr));
}

// Text for failure messages; an empty list is named as such, so that the message does not just
// break off.
std::string describe(const std::vector<QueuedJob>& jobs) {
  std::string text;
  for (const QueuedJob& j : jobs) {
    text += "job " + std::to_string(j.id) + " on " + j.queue + " \"" + j.title + "\" state " +
            std::to_string(j.state) + "\n";
  }
  return text.empty() ? "no jobs\n" : text;
}

}  // namespace

PrivateScheduler::PrivateScheduler(const std::vector<TestQueue>& queues, bool noDefault) {
  root_ = makeRoot("dravseek-cupsd-XXXXXX");
  socket_ = root_ + "/cups.sock";
  // A failure is kept as text and not thrown on. The object then counts as constructed, so its
  // destructor still runs and removes the folder and any process already started.
  try {
    writeConfiguration(queues, noDefault);
    start();
  } catch (const std::exception& e) {
    whyNot_ = e.what();
  }
}

PrivateScheduler::~PrivateScheduler() {
  // start() sets pid_ to -1 once it has seen the process end, so that no signal goes to a number
  // the system may have given to another process.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // waitpid gives 0 while the process still runs. After ten seconds of that it is killed and
    // waited for without a limit, which leaves no zombie behind.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(pollStep);
    }
  }
  // Errors are taken in a code because a destructor must not throw.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void PrivateScheduler::writeConfiguration(const std::vector<TestQueue>& queues,
                                          bool noDefault) const {
  // The backends and the scheduler's own user must reach the folders: the root is open to
  // read, the job folder to write; everything the scheduler runs is root's and not writable by
  // others, or it refuses to run it.
  ::chmod(root_.c_str(), 0755);
  // create_directory makes one level at a time, so a parent has to stand before its children:
  // "bin" before "bin/backend".
  for (const char* folder : {"conf", "bin", "bin/backend", "bin/daemon", "bin/filter", "spool",
                             "spool/tmp", "cache", "state", "log", "jobs", "ssl"}) {
    fs::create_directory(root_ + "/" + folder);
  }
  ::chmod((root_ + "/jobs").c_str(), 01777);
  // ServerBin below points into the private folder, where the scheduler then looks for its helper
  // programs, so the installed helper is linked there.
  fs::create_symlink("/usr/lib/cups/daemon/cups-exec", root_ + "/bin/daemon/cups-exec");
  // The file's name is the scheme of the queues' DeviceURI: "jobfile:" leads the scheduler to the
  // backend called jobfile.
  writeText(root_ + "/bin/backend/jobfile", backendScript, 0755);

  const std::string& r = root_;
  // The private socket is the only place it listens, and browsing is off, so it stays apart from
  // printers on the network. PreserveJobHistory keeps finished jobs for jobs() to list, and the
  // debug level feeds logTail().
  const std::string scheduler = lines({
      "Listen " + socket_,
      "LogLevel debug",
      "Browsing No",
      "BrowseLocalProtocols none",
      "WebInterface No",
      "DefaultAuthType None",
      "PreserveJobHistory Yes",
      "<Location />",
      "  Order allow,deny",
      "  Allow all",
      "</Location>",
  });
  writeText(r + "/conf/cupsd.conf", scheduler);
  // Only root can switch to another user, so the two lines are left out when the tests run as an
  // ordinary one.
  std::string files = ::geteuid() == 0 ? "User lp\nGroup lp\n" : "";
  // Everything the scheduler writes is placed under the private root, so it leaves the machine's
  // own spool, state and logs alone and goes with the folder. Only DataDir is shared with the
  // installation.
  files += lines({
      "SystemGroup root",
      "ServerRoot " + r + "/conf",
      "ServerBin " + r + "/bin",
      "ServerKeychain " + r + "/ssl",
      "DataDir /usr/share/cups",
      "RequestRoot " + r + "/spool",
      "TempDir " + r + "/spool/tmp",
      "CacheDir " + r + "/cache",
      "StateDir " + r + "/state",
      "Printcap " + r + "/state/printcap",
      "AccessLog " + r + "/log/access_log",
      "ErrorLog " + r + "/log/error_log",
      "PageLog " + r + "/log/page_log",
      "FileDevice No",
  });
  writeText(root_ + "/conf/cups-files.conf", files);

  std::string printers;
  for (size_t i = 0; i < queues.size(); ++i) {
    const TestQueue& q = queues[i];
    // The first queue becomes the default unless noDefault is set: for queues a and b the file
    // opens with "<DefaultPrinter a>", then "<Printer b>". With noDefault both are plain printers.
    printers +=
        std::string(i == 0 && !noDefault ? "<DefaultPrinter " : "<Printer ") + q.name + ">\n";
    // The backend strips "jobfile:" from this and writes into the folder that remains, the one
    // printed() reads.
    printers += "DeviceURI jobfile:" + root_ + "/jobs\n";
    // The two settings are independent: a queue that is stopped but accepting takes jobs and holds
    // them unprinted.
    printers += std::string("State ") + (q.enabled ? "Idle" : "Stopped") + "\n";
    printers += std::string("Accepting ") + (q.accepting ? "Yes" : "No") + "\n";
    printers += "</Printer>\n";
  }
  writeText(root_ + "/conf/printers.conf", printers, 0600);
}

void PrivateScheduler::start() {
  // Checked before the fork, so that a missing program is reported by name and not as a child that
  // ended at once.
  if (::access(schedulerProgram, X_OK) != 0) {
    throw std::runtime_error(std::string(schedulerProgram) +
                             " is not installed (scripts/install-deps.sh installs it)");
  }
  // The paths are built before the fork, so the child only has to pass on finished strings.
  // Allocating memory there could hang if another thread held the allocator's lock at the fork.
  const std::string conf = root_ + "/conf/cupsd.conf";
  const std::string files = root_ + "/conf/cups-files.conf";
  const std::string out = root_ + "/log/cupsd.out";
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A test program that dies without its destructors takes its scheduler with it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Output and errors go to a file of their own, which is quoted if the scheduler ends during
    // its start, perhaps before it has opened its log.
    const int log = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(log, 1);
    ::dup2(log, 2);
    // Nothing of the machine's: the scheduler reads only what is named here.
    char* const argv[] = {const_cast<char*>(schedulerProgram),
                          const_cast<char*>("-f"),
                          const_cast<char*>("-c"),
                          const_cast<char*>(conf.c_str()),
                          const_cast<char*>("-s"),
                          const_cast<char*>(files.c_str()),
                          nullptr};
    char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    // The environment holds PATH alone, so CUPS variables set for the tests do not reach the
    // scheduler.
    char* const envp[] = {path, nullptr};
    ::execve(schedulerProgram, argv, envp);
    ::_exit(127);
  }
  // The option -f keeps the scheduler in the foreground, so this is the process to signal and wait
  // for, not a parent that has already left.
  pid_ = pid;
  const auto deadline = std::chrono::steady_clock::now() + startTimeout;
  // Ready means that a request was answered; the socket file alone can be there earlier.
  while (!answers()) {
    int status = 0;
    // waitpid has collected the process here, so its number is no longer ours and is forgotten
    // before the throw. On the timeout below pid_ is kept, and the destructor stops the process.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("the private cupsd ended at its start:\n" + fileText(out) +
                               logTail());
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("the private cupsd does not answer on " + socket_ + "\n" +
                               logTail());
    }
    std::this_thread::sleep_for(pollStep);
  }
}

bool PrivateScheduler::answers() const {
  if (!fs::exists(socket_)) return false;
  auto http = connectTo(socket_);
  if (!http) return false;
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  // cupsDoRequest frees the request itself, whether it succeeds or not, so only the answer is
  // deleted here.
  ipp_t* answer = cupsDoRequest(http.get(), request, "/");
  // The successful IPP statuses are the lowest values, and this one ends their range; errors lie
  // above it.
  const bool ok = answer != nullptr && cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE;
  ippDelete(answer);
  return ok;
}

std::vector<PrintedJob> PrivateScheduler::printed() const {
  std::vector<PrintedJob> jobs;
  for (const auto& entry : fs::directory_iterator(root_ + "/jobs")) {
    const fs::path& p = entry.path();
    // The backend renames the .job file into place last, so once it is seen the title and args
    // files are complete as well. Those and the .tmp files are passed over here: 7.job leads to
    // 7.title and 7.args.
    if (p.extension() != ".job") continue;
    PrintedJob job;
    job.id = std::stoi(p.stem().string());
    job.bytes = fileText(p.string());
    job.title = fileText((p.parent_path() / (p.stem().string() + ".title")).string());
    // The lines come in the order in which the backend prints them: queue, copies, options.
    std::istringstream args(fileText((p.parent_path() / (p.stem().string() + ".args")).string()));
    std::getline(args, job.queue);
    std::getline(args, job.copies);
    std::getline(args, job.options);
    jobs.push_back(std::move(job));
  }
  // A folder is listed in no set order. The ids are compared as numbers, so job 10 comes after job
  // 9.
  std::sort(jobs.begin(), jobs.end(),
            [](const PrintedJob& a, const PrintedJob& b) { return a.id < b.id; });
  return jobs;
}

::testing::AssertionResult PrivateScheduler::waitForPrinted(
    size_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // At least `count` jobs are enough. A test that expects no more than that has to check the
  // number itself.
  while (printed().size() < count) {
    if (std::chrono::steady_clock::now() > deadline) {
      return ::testing::AssertionFailure()
             << printed().size() << " jobs printed, not " << count << "\n"
             << describe(jobs()) << logTail();
    }
    std::this_thread::sleep_for(pollStep);
  }
  return ::testing::AssertionSuccess();
}

// A failed connection or request gives an empty list, the same as a scheduler without jobs.
std::vector<QueuedJob> PrivateScheduler::jobs() const {
  std::vector<QueuedJob> list;
  auto http = connectTo(socket_);
  if (!http) return list;
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
  // The URI names the server and no queue, so the jobs of all queues are asked for. "all" below
  // adds finished jobs to the waiting ones, and my-jobs 0 those of other users.
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 0);
  const char* const wanted[] = {"job-id", "job-name", "job-state", "job-printer-uri"};
  // The 4 is the length of `wanted` and has to change with it.
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr,
                wanted);
  ipp_t* answer = cupsDoRequest(http.get(), request, "/");
  if (answer == nullptr) return list;
  QueuedJob job;
  for (ipp_attribute_t* a = ippFirstAttribute(answer); a != nullptr; a = ippNextAttribute(answer)) {
    const char* name = ippGetName(a);
    // The library marks the border between two attribute groups with a nameless attribute. A job
    // is stored there only if it has an id, since the operation group ahead of the first job
    // leaves it at 0. Resetting keeps one job's values out of the next.
    if (name == nullptr) {
      if (job.id > 0) list.push_back(job);
      job = {};
      continue;
    }
    const std::string_view n = name;
    if (n == "job-id") job.id = ippGetInteger(a, 0);
    if (n == "job-state") job.state = ippGetInteger(a, 0);
    if (n == "job-name") job.title = ippGetString(a, 0, nullptr);
    if (n == "job-printer-uri") {
      const std::string uri = ippGetString(a, 0, nullptr);
      job.queue = uri.substr(uri.rfind('/') + 1);
    }
  }
  // No border need follow the last group, so its job is stored here.
  if (job.id > 0) list.push_back(job);
  ippDelete(answer);
  std::sort(list.begin(), list.end(),
            [](const QueuedJob& a, const QueuedJob& b) { return a.id < b.id; });
  return list;
}

::testing::AssertionResult PrivateScheduler::waitForJobs(
    const std::function<bool(const std::vector<QueuedJob>&)>& predicate, std::string_view what,
    std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The list is fetched and tested before the clock is looked at, so even a timeout of zero
    // gives the predicate one chance. The failure message shows the very list that was refused.
    const std::vector<QueuedJob> now = jobs();
    if (predicate(now)) return ::testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() > deadline) {
      return ::testing::AssertionFailure() << "waited for " << what << "; the scheduler has:\n"
                                           << describe(now) << logTail();
    }
    std::this_thread::sleep_for(pollStep);
  }
}

std::string PrivateScheduler::logTail() const {
  const std::string log = fileText(root_ + "/log/error_log");
  constexpr size_t tail = 3000;
  // Only the last 3000 bytes are given, which keeps failure messages short; the cut may fall
  // within a line.
  return "--- scheduler log (end) ---\n" +
         (log.size() > tail ? log.substr(log.size() - tail) : log);
}

int listenAt(const std::string& path) {
  // Close-on-exec keeps the socket out of programs started later, which could otherwise hold it
  // open after its owner has closed it.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte is left free in the zeroed address, so the path stays terminated.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  if (listener < 0 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0) {
    // The destructor of the caller's object does not run when its constructor throws, so the
    // descriptor is closed here. On success it passes to the caller, who must close it.
    if (listener >= 0) ::close(listener);
    throw std::runtime_error("cannot listen on " + path);
  }
  return listener;
}

// A client can connect and send its request but gets no answer, which puts its own time limits to
// the test. No thread is needed for this.
SilentScheduler::SilentScheduler() {
  root_ = makeRoot("dravseek-silent-XXXXXX");
  socket_ = root_ + "/cups.sock";
  // Connections wait in the backlog, taken by the system and never by anyone here.
  listener_ = listenAt(socket_);
}

SilentScheduler::~SilentScheduler() {
  if (listener_ >= 0) ::close(listener_);
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

}  // namespace e2e
