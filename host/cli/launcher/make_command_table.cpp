// Writes the commands' names and help texts, and the overview, as C++ source for the launcher,
// so `veqseal --help` and `veqseal CMD --help` are answered without loading the command
// library. Run by the build, linked with the command library; the texts stay written once, in
// each command's own file. The output goes to the file named by the only argument.
#include "host/cli/command_library.h"

#include <cstdio>
#include <string>

namespace {

// A C++ string literal of `text`: every byte outside printable ASCII as a three-digit octal
// escape, which no following digit can extend.
std::string Literal(const char* text) {
  std::string literal = "\"";
  for (const char* p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      literal += '\\';
      literal += static_cast<char>(c);
    } else if (c == '\n') {
      literal += "\\n\"\n    \"";
    } else if (c < 0x20 || c >= 0x7f || c == '?') {
      // '?' too: "??x" would be a trigraph to an older compiler.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      literal += escape;
    } else {
      literal += static_cast<char>(c);
    }
  }
  return literal + "\"";
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_command_table OUTPUT.cpp\n", stderr);
    return 2;
  }
  std::string source = "// Made by make_command_table from the command library: do not edit.\n"
                       "#include \"host/cli/launcher/command_table.h\"\n\n"
                       "namespace veq::launcher {\n\n";
  source += "const char kOverview[] =\n    " + std::string(Literal(VeqsealOverview())) + ";\n\n";
  source += "const CommandHelp kCommandHelp[] = {\n";
  int count = 0;
  for (; const veq::cli::Command* command = VeqsealCommandAt(count); ++count)
    source += "    {" + Literal(command->name) + ",\n     " + Literal(command->help) + "},\n";
  source += "};\n\nconst int kCommandCount = " + std::to_string(count) + ";\n\n";
  source += "} // namespace veq::launcher\n";

  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(source.data(), 1, source.size(), out) == source.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
