// A reporter for the build tests: keeps every log call, bar position and notice, and can
// raise its stop request from inside the build when a given log line was the last one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/cancel.h"
#include "driver/reporter.h"

namespace qlx::test {

class RecordingReporter : public BuildReporter {
 public:
  void AppendLog(std::string_view text) override {
    lines.emplace_back(text);
    if (!cancelOnLog.empty() && text == cancelOnLog) cancel->Request();
  }
  void SetProgress(uint32_t percent) override {
    bars.push_back(percent);
    if (!cancelAfter.empty() && !lines.empty() && lines.back() == cancelAfter) {
      cancel->Request();
    }
    if (onProgressAfter && !lines.empty() && lines.back() == hookAfter) {
      const auto hook = std::move(onProgressAfter);
      onProgressAfter = nullptr;  // runs once
      hook();
    }
  }
  void ShowMessage(std::string_view text) override { messages.emplace_back(text); }

  [[nodiscard]] std::string Log() const {
    std::string all;
    for (const std::string& line : lines) all += line;
    return all;
  }

  std::vector<std::string> lines;  // one per AppendLog call
  std::vector<uint32_t> bars;
  std::vector<std::string> messages;
  // The stop request to hand to the build; a fresh one with each new reporter.
  std::shared_ptr<CancelToken> cancel = std::make_shared<CancelToken>();
  // When set, a bar update while this is the last log text raises `cancel`.
  std::string cancelAfter;
  // When set, logging this text raises `cancel` (for a stage that makes no bar update).
  std::string cancelOnLog;
  // When set, runs once at the first bar update while `hookAfter` is the last log text.
  std::string hookAfter;
  std::function<void()> onProgressAfter;
};

// An expected log text: exact, or (starting with "~") a regular expression.
inline void ExpectLog(const std::vector<std::string>& actual,
                      const std::vector<std::string>& expected) {
  const size_t count = std::max(actual.size(), expected.size());
  for (size_t i = 0; i < count; ++i) {
    const std::string got = i < actual.size() ? actual[i] : "<missing>";
    const std::string want = i < expected.size() ? expected[i] : "<none>";
    if (!want.empty() && want[0] == '~') {
      EXPECT_TRUE(std::regex_match(got, std::regex(want.substr(1)))) << "line " << i << ": " << got;
    } else {
      EXPECT_EQ(got, want) << "line " << i;
    }
  }
}

}  // namespace qlx::test
