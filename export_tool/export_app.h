// The export tool's start-up: command line, plug-in, single instance, the window, and the end.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kestrel::export_tool {

// Runs the tool: the arguments after the program name are read and the record source opened before the
// application object exists (argc/argv are Qt's), so a bad start needs no display. `displayProblem`
// says why the display cannot be used ("" when it can). The exit code.
int RunExportTool(int& argc, char** argv, const std::vector<std::string>& arguments,
                  const std::function<std::string()>& displayProblem);

}  // namespace kestrel::export_tool
