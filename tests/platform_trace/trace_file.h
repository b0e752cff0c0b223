// A trace written to a file of a temporary directory on a clock the test
// sets, and read back line by line once it is finished.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/line_trace.h"
#include "tests/support/scratch_dir.h"

namespace tracetest {

struct TempDir : test_support::ScratchDir {
  TempDir() : ScratchDir("line-trace") {}
};

inline std::vector<std::string> read_lines(const std::filesystem::path& p) {
  std::vector<std::string> lines;
  std::ifstream in(p, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class TraceFile {
 public:
  explicit TraceFile(platform::LineTraceOptions options = {}) : path_(dir_.file("line.trace")) {
    options.clock_us = [this] { return now_us; };
    std::string error;
    trace_ = platform::LineTrace::create(path_.string(), "tracetest", error, std::move(options));
    EXPECT_NE(trace_, nullptr) << error;
  }

  platform::LineTrace& trace() { return *trace_; }
  void sent(const std::vector<uint8_t>& b) { trace_->sent(b.data(), b.size()); }
  void received(const std::vector<uint8_t>& b) { trace_->received(b.data(), b.size()); }

  // Every line once finished: the heading first, the ending last.
  std::vector<std::string> all_lines() {
    trace_->finish();
    return read_lines(path_);
  }
  // The lines between the heading and the ending.
  std::vector<std::string> lines() {
    std::vector<std::string> all = all_lines();
    EXPECT_GE(all.size(), 2u);
    if (all.size() < 2) return {};
    return std::vector<std::string>(all.begin() + 1, all.end() - 1);
  }
  const std::filesystem::path& path() const { return path_; }

  int64_t now_us = 0;

 private:
  TempDir dir_;
  std::filesystem::path path_;
  std::unique_ptr<platform::LineTrace> trace_;
};

}  // namespace tracetest
