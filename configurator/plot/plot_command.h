// 4700U --plot as the program runs it: the command line read in the jobs'
// words, the record read before anything is shown (a faulty one refused
// with its line and field), then either its picture written (--svg) or the
// plot on the terminal, refused as the interactive program is where there is
// none to draw on; or, for parameters, the live plot of the drive on the
// terminal with its line (and its trace) in the terminal's one wait. The exit
// status is from the jobs' table.
#pragma once

#include <string>
#include <vector>

namespace configurator::plot {

// Whether the arguments after the program's name ask for a plot (and are
// good; a faulty line is the jobs' to refuse, in the same words).
bool asks_for_plot(std::vector<std::string> args);

int run_plot_command(std::vector<std::string> args);

}  // namespace configurator::plot
