// The build thread: reports reach the GUI thread in order, one build at a time, each build
// with a stop request of its own, and a build that is being torn down is stopped.
#include "gui/build_worker.h"

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gui_test_util.h"

namespace qlx {
namespace {

struct Recorder {
  std::vector<std::string> events;
  bool allOnGuiThread = true;
  bool finished = false;

  void Note(const std::string& event) {
    if (QThread::currentThread() != qApp->thread()) allOnGuiThread = false;
    events.push_back(event);
  }
  ReportTargets Targets() {
    return {[this](const QString& text) { Note("log:" + text.toStdString()); },
            [this](uint32_t percent) { Note("bar:" + std::to_string(percent)); },
            [this](const QString& text) { Note("box:" + text.toStdString()); }};
  }
};

// Waits for `flag` with a 20 s limit, so that a fault shows as a failure, not a hang.
bool Await(const std::atomic<bool>& flag) {
  for (int i = 0; i < 20000 && !flag; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return flag;
}

Outcome Ended(BuildVerdict verdict) {
  Outcome outcome;
  outcome.verdict = verdict;
  return outcome;
}
const Outcome kSucceeded = Ended(BuildVerdict::Succeeded);

TEST(BuildWorker, ReportsArriveQueuedOnTheGuiThreadInOrder) {
  Recorder recorder;
  std::thread::id buildThread;
  BuildWorker* self = nullptr;
  bool busyAtEnd = true;
  BuildWorker worker(
      recorder.Targets(),
      [&](const Outcome&) {
        busyAtEnd = self->Busy();
        recorder.Note("end");
      },
      [&](const Request& request, BuildObserver& observer, const CancelToken&) {
        buildThread = std::this_thread::get_id();
        observer.Log(request.source);
        observer.Progress(50);
        observer.Notice("Invalid style format file");
        observer.Log("caf\xc3\xa9\r\n");  // UTF-8 text
        return kSucceeded;
      });
  self = &worker;
  Request request;
  request.source = "first";
  ASSERT_TRUE(worker.Start(request));
  ASSERT_TRUE(test::WaitFor([&] { return !worker.Busy(); }));

  const std::vector<std::string> expected = {"log:first", "bar:50", "box:Invalid style format file",
                                             "log:caf\xc3\xa9\r\n", "end"};
  EXPECT_EQ(recorder.events, expected);
  EXPECT_TRUE(recorder.allOnGuiThread);
  EXPECT_NE(buildThread, std::this_thread::get_id());
  EXPECT_FALSE(busyAtEnd);  // the thread is joined before the end is handled
}

TEST(BuildWorker, RefusesASecondBuildUntilTheFirstHasEnded) {
  Recorder recorder;
  std::atomic<int> builds{0};
  std::atomic<bool> release{false};
  BuildWorker worker(
      recorder.Targets(), [&](const Outcome&) { recorder.Note("end"); },
      [&](const Request&, BuildObserver&, const CancelToken&) {
        ++builds;
        (void)Await(release);
        return kSucceeded;
      });
  ASSERT_TRUE(worker.Start(Request{}));
  EXPECT_FALSE(worker.Start(Request{}));
  release = true;
  ASSERT_TRUE(test::WaitFor([&] { return !worker.Busy(); }));
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(recorder.events, std::vector<std::string>{"end"});

  release = false;
  ASSERT_TRUE(worker.Start(Request{}));  // after its end, the next build may start
  release = true;
  ASSERT_TRUE(test::WaitFor([&] { return !worker.Busy(); }));
  EXPECT_EQ(builds, 2);
}

// Waits for the build's stop request with a 20 s limit.
bool AwaitCancel(const CancelToken& cancel) {
  for (int i = 0; i < 20000; ++i) {
    if (cancel.Requested()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(BuildWorker, TearDownRaisesTheStopRequestAndWaitsForTheBuild) {
  std::atomic<bool> started{false};
  std::atomic<bool> stopped{false};
  {
    Recorder recorder;
    BuildWorker worker(
        recorder.Targets(), [](const Outcome&) {},
        [&](const Request&, BuildObserver&, const CancelToken& cancel) {
          started = true;
          stopped = AwaitCancel(cancel);
          return Ended(BuildVerdict::Interrupted);
        });
    ASSERT_TRUE(worker.Start(Request{}));
    ASSERT_TRUE(Await(started));
  }  // the destructor must not return before the build has
  EXPECT_TRUE(stopped);
}

// A cancel belongs to the build it was made for: the next build starts with a token that
// has not been raised.
TEST(BuildWorker, EachBuildHasAStopRequestOfItsOwn) {
  Recorder recorder;
  std::atomic<int> builds{0};
  std::atomic<bool> firstStopped{false};
  std::atomic<bool> secondSeesACancel{true};
  BuildWorker worker(
      recorder.Targets(), [](const Outcome&) {},
      [&](const Request&, BuildObserver&, const CancelToken& cancel) {
        if (++builds == 1) {
          firstStopped = AwaitCancel(cancel);
          return Ended(BuildVerdict::Interrupted);
        }
        secondSeesACancel = cancel.Requested();
        return kSucceeded;
      });
  ASSERT_TRUE(worker.Start(Request{}));
  worker.Cancel();
  ASSERT_TRUE(test::WaitFor([&] { return !worker.Busy(); }));
  EXPECT_TRUE(firstStopped);

  ASSERT_TRUE(worker.Start(Request{}));
  ASSERT_TRUE(test::WaitFor([&] { return !worker.Busy(); }));
  EXPECT_EQ(builds, 2);
  EXPECT_FALSE(secondSeesACancel);
}

TEST(BuildWorker, DropsReportsStillQueuedWhenDestroyed) {
  Recorder recorder;
  {
    BuildWorker worker(
        recorder.Targets(), [&](const Outcome&) { recorder.Note("end"); },
        [](const Request&, BuildObserver& observer, const CancelToken&) {
          observer.Log("late\r\n");
          return kSucceeded;
        });
    ASSERT_TRUE(worker.Start(Request{}));
    worker.Stop();  // joined; its reports and its end are still queued
  }
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(recorder.events.empty());
}

}  // namespace
}  // namespace qlx
