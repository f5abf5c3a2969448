#pragma once
// The print's conversation with the print scheduler, held in a process of its own that the run
// can end at any moment. The client library's calls cannot all be bounded: a scheduler that
// sends an endless answer keeps a call reading for as long as bytes come, and one that answers
// with a redirect has the call ask again and again. The run forks a print process for the
// conversation (and one for a cancel), feeds it the document through a pipe, hears how it goes
// through another, and kills it when the print's time is up or the run ends.
//
// What a print process says, one record per write, in this order:
//   Queue     the destination chosen, as lp chooses it (name and instance)
//   NoQueue   nothing to ask: no scheduler to connect to, or no such (or no default) queue
//   Job       the job created on it (its number and the queue's address, for a cancel)
//   Sending   its document started; the run's bytes follow on the document pipe
//   Done      the whole document taken and the job queued
//   Failed    the failure the scheduler's answer stands for, at any step
#include <sys/types.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <string>

#include "runerror/failure.h"

namespace files {

struct CupsCalls;

namespace printAgent {

struct Report {
  enum class Kind : uint8_t { Queue, NoQueue, Job, Sending, Done, Failed };
  Kind kind = Kind::Failed;
  runerror::Failure failure = runerror::Failure::DeviceIOError;  // Failed
  int32_t jobId = 0;                                             // Job
  char name[128] = {};                                           // Queue, Job
  char instance[128] = {};                                       // Queue, Job: empty for none
  char uri[1024] = {};                                           // Job: printer-uri-supported
};
// Written whole in one write, so that a pipe never hands over half of one.
static_assert(sizeof(Report) <= PIPE_BUF);

// What the print is to do: the destination named (both empty: the default destination) and the
// time the whole print may take, counted from the fork.
struct Order {
  std::string name;
  std::string instance;
  std::chrono::milliseconds limit{};
};

// In a print process just forked: it leaves the run's process group, signals and descriptors
// behind, dies with the run, and keeps only `reports` and `document` (-1 for none), renumbered
// in their place; a lack of memory from here on is told on `reports`.
void leaveTheRun(pid_t run, int& reports, int& document);

// In the print process, before any conversation: there is nothing to ask. Never returns.
[[noreturn]] void sayNoQueue(int reports);

// The print process: the conversation of a print job, reading the UTF-8 document from
// `document` up to its end and telling `reports` how it goes. Never returns.
[[noreturn]] void converse(const CupsCalls& cups, const Order& order, int document, int reports);

// The cancel of the job a print process created (`job` as it reported it), within `patience`.
// Never returns; its end is the only word.
[[noreturn]] void cancelJob(const CupsCalls& cups, const Report& job,
                            std::chrono::milliseconds patience);

}  // namespace printAgent

}  // namespace files
