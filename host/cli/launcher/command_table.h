// The commands' help texts as the command library writes them, generated at build time so the
// launcher answers help without loading the library.
#pragma once

namespace veq::launcher {

struct CommandHelp {
  const char* name;
  const char* help; // the full text of "veqseal NAME --help"
};

// The text of "veqseal --help".
extern const char kOverview[];
extern const CommandHelp kCommandHelp[];
extern const int kCommandCount;

} // namespace veq::launcher
