// A document open in the word processor for one command: the command's Platform, the
// component runtime, and the word processor with the document and its seals running.
#pragma once

#include "host/cli/cli_platform.h"
#include "host/cli/command.h"
#include "host/hosting/word_session.h"
#include "platform/com/com.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace veq::cli {

// The members go in reverse order: the word processor quits before the runtime and the
// Platform go away.
struct DocumentSession {
  std::unique_ptr<CommandPlatform> installed;
  std::unique_ptr<com::ScopedComInit> com_init;
  std::unique_ptr<host::hosting::WordSession> word;
  host::hosting::HostedDocument* document = nullptr; // the word processor's hosted document
};

// Installs the Platform, lets `install_driver` put in who plays the user, registers the seal
// component when it is not yet (saying so on the error stream) and opens the document.
// Throws a one-line error when the document cannot be opened.
std::unique_ptr<DocumentSession>
OpenDocumentSession(Context& context, const std::string& path,
                    const std::function<void(platform::Platform&)>& install_driver);

// What the word processor does before it lets go of a document: deliver what is pending and
// save when a seal or the document changed.
void FinishDocumentSession(DocumentSession& session);

// --seal N (1-based) among `count` seals; without it the document must hold exactly one.
// Returns the 0-based index; throws a one-line error otherwise.
int ChooseSeal(std::optional<int> number, std::size_t count, const std::string& path);

} // namespace veq::cli
