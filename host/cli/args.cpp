/*
 * Splits the command-line words at the first "--": words before it go to items_, where options,
 * flags and positionals are looked up, and words after it go to operands_, which are only ever
 * read as positionals. Every getter removes what it reads, so after a command has taken all it
 * knows, ExpectEnd reports whatever is left as unexpected. Positional takes the first word not
 * starting with '-', so an option's value still in items_ also counts as a positional.
 */
#include "host/cli/command.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>

namespace veq::cli {

Args::Args(std::vector<std::string> items) {
  // Only the first "--" splits; any later "--" is kept as an ordinary operand.
  auto end = std::find(items.begin(), items.end(), "--");
  if (end != items.end())
    operands_.assign(end + 1, items.end());
  items_.assign(items.begin(), end);
}

// Removes one occurrence only: a flag given twice leaves the second copy behind, and ExpectEnd
// then rejects it.
bool Args::Flag(const std::string& name) {
  auto it = std::find(items_.begin(), items_.end(), name);
  if (it == items_.end())
    return false;
  items_.erase(it);
  return true;
}

// Takes the word after the name as its value, even when it starts with '-'. A name given as the
// last word throws instead of being taken as a flag.
std::optional<std::string> Args::Option(const std::string& name) {
  auto it = std::find(items_.begin(), items_.end(), name);
  if (it == items_.end())
    return std::nullopt;
  if (it + 1 == items_.end())
    throw UsageError(name + " needs a value");
  std::string value = *(it + 1);
  items_.erase(it, it + 2);
  return value;
}

// Takes the option until none is left, in order: "-i a -i b" gives {"a", "b"}.
std::vector<std::string> Args::Options(const std::string& name) {
  std::vector<std::string> values;
  while (auto value = Option(name))
    values.push_back(*value);
  return values;
}

std::optional<int> Args::IntOption(const std::string& name) {
  auto text = Option(name);
  if (!text)
    return std::nullopt;
  int value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The whole text must parse: "12x" stops early and fails, a leading '+' is not accepted, and a
  // value too big for int fails with an out-of-range code.
  if (ec != std::errc() || end != text->data() + text->size())
    throw UsageError(name + " needs a whole number, not '" + *text + "'");
  return value;
}

// Reads without removing anything, and gives nothing, not an error, when the name is the last
// word.
std::optional<std::string> Args::PeekOption(const std::string& name) const {
  auto it = std::find(items_.begin(), items_.end(), name);
  if (it == items_.end() || it + 1 == items_.end())
    return std::nullopt;
  return *(it + 1);
}

std::string Args::Positional(const std::string& what) {
  auto value = OptionalPositional();
  if (!value)
    throw UsageError("missing " + what);
  return *value;
}

std::optional<std::string> Args::OptionalPositional() {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    // A lone "-" is a positional, but "-5" is skipped like an option.
    if (it->size() > 1 && (*it)[0] == '-' && *it != "-")
      continue;
    std::string value = *it;
    items_.erase(it);
    return value;
  }
  if (!operands_.empty()) {
    std::string value = operands_.front();
    operands_.erase(operands_.begin());
    return value;
  }
  return std::nullopt;
}

void RequirePngOutput(const std::string& output) {
  std::string extension = std::filesystem::path(output).extension().string();
  // The extension is lowered first, so "OUT.PNG" passes.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension != ".png")
    throw UsageError("-o " + output + ": render writes PNG pictures only; name it .png");
}

void RequireOutputNotInput(const std::string& option, const std::string& output,
                           const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    std::error_code error;
    // equivalent fails through error_code when the output does not exist yet, and the pair is then
    // skipped as distinct.
    if (input.empty() || !std::filesystem::equivalent(output, input, error))
      continue;
    throw UsageError(option + " " + output + ": that is " +
                     (input == output ? std::string("an input") : "the input " + input) +
                     " of the command, which writing would overwrite; choose another file");
  }
}

void Args::ExpectEnd() const {
  // Leftover options and positionals before "--" are reported before leftover operands.
  if (!items_.empty())
    throw UsageError("unexpected argument '" + items_.front() + "'");
  if (!operands_.empty())
    throw UsageError("unexpected argument '" + operands_.front() + "'");
}

} // namespace veq::cli
