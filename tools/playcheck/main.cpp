// kestrel-playcheck: checks pacing, speeds and steps of the decode channel from outside.
#include <cstdio>

#include "kestrel_version.h"
#include "playcheck.h"

// Entry point: returns 0 once AnswerHelpOrVersion has answered. Otherwise it parses the options: a
// help request prints the usage on stdout and returns 0, a parse error goes to stderr with exit
// code 2, and a valid parse hands the options to run, whose result becomes the exit code.
int main(int argc, char** argv) {
    if (kestrel::AnswerHelpOrVersion(argc, argv, "kestrel-playcheck", playcheck::usageText().c_str()))
        return 0;
    playcheck::Options options;
    std::string error;
    switch (playcheck::parseArguments(argc, argv, options, error)) {
        case playcheck::ParseResult::Help:
            std::fputs(playcheck::usageText().c_str(), stdout);
            return 0;
        case playcheck::ParseResult::Error:
            std::fprintf(stderr, "kestrel-playcheck: %s\nTry 'kestrel-playcheck --help'.\n", error.c_str());
            return 2;
        case playcheck::ParseResult::Ok:
            break;
    }
    return playcheck::run(options, stdout);
}
