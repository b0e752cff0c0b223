/*
 * Puts one error text into two forms: a line for people, passed through printable(), and a JSON
 * object that takes the text raw, because dump() does its own escaping.
 */
#include "cli/bare_job_report.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "cli/job_exit_status.h"
#include "cli/printable_text.h"

namespace cli {

bool asks_for_json(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--json") != args.end();
}

std::string bare_job_report(int exit_status, const std::string& error) {
  // nlohmann::json keeps its keys sorted, so the object is written as error, exit_status, ok
  // whatever the order here.
  const nlohmann::json j = {{"ok", exit_status == kJobDone}, {"exit_status", exit_status}, {"error", error}};
  // Bytes from outside (a file name) that are not UTF-8 are replaced, never fatal.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

JobLineRefusal refuse_job_line(std::string_view program, const std::vector<std::string>& args,
                               const std::string& error) {
  JobLineRefusal r;
  r.err = std::string(program) + ": " + printable(error) + "\nTry '" + std::string(program) + " --help'.\n";
  if (asks_for_json(args)) r.out = bare_job_report(kJobBadUsage, error);
  return r;
}

}  // namespace cli
