// The signals of the run: what is taken is given back as it was found, the notes are taken once,
// and the shared write loop gets every byte through a pipe that is full or read slowly.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "runerror/signals.h"
#include "runerror/write_all.h"

namespace signals = runerror::signals;
using runerror::writeAll;

namespace {

using Handler = void (*)(int);

Handler current(int signal) {
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

void setHandler(int signal, Handler handler) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

void marker(int) {}

TEST(RunSignals, WhatIsTakenIsGivenBackAsItWasFound) {
  signals::Dispositions taken;
  const int all[] = {SIGINT,  SIGQUIT, SIGHUP,  SIGTERM, SIGPIPE,
                     SIGXFSZ, SIGTSTP, SIGCONT, SIGWINCH};
  for (int signal : all) setHandler(signal, marker);
  taken.takeForRun();
  taken.takeJobControl();
  taken.watchResize();
  // Taken twice: the disposition found the first time is the one to give back.
  taken.watchResize();
  for (int signal : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ})
    EXPECT_EQ(current(signal), SIG_IGN) << signal;
  for (int signal : {SIGHUP, SIGTERM, SIGTSTP, SIGCONT, SIGWINCH}) {
    EXPECT_NE(current(signal), marker) << signal;
    EXPECT_NE(current(signal), SIG_IGN) << signal;
  }
  taken.stopWatchingResize();
  EXPECT_EQ(current(SIGWINCH), marker);
  taken.restore();
  for (int signal : all) EXPECT_EQ(current(signal), marker) << signal;
  // A second restore gives back nothing more: what was set since stays.
  setHandler(SIGINT, SIG_DFL);
  taken.restore();
  EXPECT_EQ(current(SIGINT), SIG_DFL);
  for (int signal : all) setHandler(signal, SIG_DFL);
}

// As nohup leaves the hang-up, and a shell without job control the stop: ignored, and blocked
// as well, a signal stays ignored all through the run, while its neighbours are taken as ever.
TEST(RunSignals, ASignalIgnoredByTheCallerStaysIgnored) {
  struct Case {
    int ignored;
    int other;  // taken by the same step
    void (signals::Dispositions::*take)();
  };
  const Case cases[] = {{SIGHUP, SIGTERM, &signals::Dispositions::takeForRun},
                        {SIGTERM, SIGHUP, &signals::Dispositions::takeForRun},
                        {SIGTSTP, SIGCONT, &signals::Dispositions::takeJobControl}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ignored);
    signals::Dispositions taken;
    setHandler(c.ignored, SIG_IGN);
    setHandler(c.other, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, c.ignored);
    sigprocmask(SIG_BLOCK, &one, nullptr);
    (taken.*c.take)();
    EXPECT_EQ(current(c.ignored), SIG_IGN);
    // The end signals are each taken on their own; the continue only goes with the stop.
    if (c.take == &signals::Dispositions::takeForRun) {
      EXPECT_NE(current(c.other), SIG_DFL);
    } else {
      EXPECT_EQ(current(c.other), SIG_DFL);
    }
    // Raised now, it is thrown away: nothing noted, nothing to end the run on.
    std::raise(c.ignored);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
    EXPECT_FALSE(signals::pending());
    taken.restore();
    EXPECT_EQ(current(c.ignored), SIG_IGN);
    EXPECT_EQ(current(c.other), SIG_DFL);
    setHandler(c.ignored, SIG_DFL);
  }
}

TEST(RunSignals, EachNoteIsTakenOnceAndTellsWhichEndSignalCame) {
  signals::Dispositions taken;
  taken.takeForRun();
  taken.takeJobControl();
  taken.watchResize();
  EXPECT_FALSE(signals::pending());
  std::raise(SIGTERM);
  std::raise(SIGWINCH);
  std::raise(SIGCONT);
  EXPECT_TRUE(signals::pending());
  EXPECT_EQ(signals::takeEndSignal(), SIGTERM);
  EXPECT_EQ(signals::takeEndSignal(), 0);
  EXPECT_TRUE(signals::takeResize());
  EXPECT_FALSE(signals::takeResize());
  EXPECT_FALSE(signals::takeStop());
  EXPECT_TRUE(signals::pending());  // the continue is still to be followed
  EXPECT_TRUE(signals::takeContinued());
  EXPECT_FALSE(signals::pending());
  std::raise(SIGHUP);
  EXPECT_EQ(signals::takeEndSignal(), SIGHUP);
  taken.restore();
}

TEST(WriteAll, EveryByteThroughAFullPipe) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // Not blocking, and more than the pipe holds: the writer meets a full pipe and must wait.
  ::fcntl(pipeFds[1], F_SETFL, ::fcntl(pipeFds[1], F_GETFL) | O_NONBLOCK);
  const int capacity = ::fcntl(pipeFds[1], F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  std::string sent(static_cast<size_t>(capacity) * 4, '\0');
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + i / 4096);
  bool written = false;
  std::thread writer([&] {
    written = writeAll(pipeFds[1], sent);
    ::close(pipeFds[1]);  // the reader sees the end however the write went
  });
  // Nothing is read until the pipe is full, so the writer has met it full.
  int waiting = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (::ioctl(pipeFds[0], FIONREAD, &waiting) == 0 && waiting < capacity &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(waiting, capacity) << "the pipe never filled";
  std::string received;
  char chunk[1000];
  for (;;) {
    const ssize_t n = ::read(pipeFds[0], chunk, sizeof chunk);
    if (n <= 0) break;
    received.append(chunk, static_cast<size_t>(n));
  }
  writer.join();
  ::close(pipeFds[0]);
  EXPECT_TRUE(written);
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent);
}

TEST(WriteAll, AClosedPipeEndsTheWriteWithoutAWait) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  ::close(pipeFds[0]);
  struct sigaction before {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);
  EXPECT_FALSE(writeAll(pipeFds[1], "nobody reads this"));
  EXPECT_TRUE(writeAll(pipeFds[1], ""));
  sigaction(SIGPIPE, &before, nullptr);
  ::close(pipeFds[1]);
}

}  // namespace
