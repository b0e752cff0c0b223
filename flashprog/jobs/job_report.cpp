#include "flashprog/jobs/job_report.h"

#include <nlohmann/json.hpp>

namespace flashprog::jobs {

const char* job_name(JobKind kind) {
  switch (kind) {
    case JobKind::kProgram: return "program";
    case JobKind::kVerify: return "verify";
    case JobKind::kRead: return "read";
    case JobKind::kMonitorVersion: return "monitor-version";
    case JobKind::kVersion: return "version";
    case JobKind::kHelp: return "help";
  }
  // Reached only with a value outside the enum; with no default case, a compiler can warn when a
  // new kind lacks its name.
  return "?";
}

std::string no_answer_hint(uint32_t baud, int axis) {
  return "check the speed (--baud, " + std::to_string(baud) + " here) and the axis (--axis, " + std::to_string(axis) +
         " here)";
}

std::string result_json(const JobResult& r) {
  using nlohmann::json;
  json j;
  j["job"] = job_name(r.kind);
  j["ok"] = r.exit_status == 0;
  j["exit_status"] = r.exit_status;
  j["error"] = r.error.empty() ? json(nullptr) : json(r.error);
  j["summary"] = r.summary.empty() ? json(nullptr) : json(r.summary);
  j["device"] = r.device;
  j["baud"] = r.baud;
  j["axis"] = r.axis;
  if (r.kind == JobKind::kProgram || r.kind == JobKind::kVerify) {
    j["file"] = r.file;
    j["lowest"] = r.lowest ? json(*r.lowest) : json(nullptr);
    j["highest"] = r.highest ? json(*r.highest) : json(nullptr);
    if (r.start)
      j["start_address"] = {{"kind", r.start->kind == StartAddress::Kind::kSegment ? "segment" : "linear"},
                            {"value", r.start->value}};
  }
  if (r.kind == JobKind::kRead) j["output"] = r.output;
  j["blocks"] = {{"total", r.blocks},
                 {"programmed", r.blocks_programmed},
                 {"verified", r.blocks_verified},
                 {"read", r.blocks_read},
                 {"differing", r.differing_blocks}};
  j["bytes"] = r.bytes;
  j["verified"] = r.verified;
  j["booted"] = r.booted;
  j["retries"] = r.retries;
  json diffs = json::array();
  for (const Difference& d : r.differences) diffs.push_back({{"address", d.address}, {"file", d.file}, {"flash", d.flash}});
  j["differences"] = {{"bytes", r.differing_bytes}, {"first", diffs}};
  j["monitor_version"] = r.monitor_version.empty() ? json(nullptr) : json(r.monitor_version);
  j["signal"] = r.signal ? json(r.signal) : json(nullptr);
  if (r.stopped) j["stopped"] = true;  // only on one of several lines
  // The whole job's, as 4700U's report gives it; then each phase's.
  j["seconds"] = r.seconds.total;
  j["phase_seconds"] = {{"monitor", r.seconds.monitor},
                        {"program", r.seconds.program},
                        {"verify", r.seconds.verify},
                        {"read", r.seconds.read}};
  // Bytes from outside (a device name, a file name) that are not UTF-8 are replaced, never fatal.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace flashprog::jobs
