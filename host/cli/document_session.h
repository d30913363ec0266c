// A document open in the word processor for one command: the command's Platform, the
// component runtime, and the word processor with the document and its seals running; and the
// choice of the seals a command works on.
#pragma once

#include "host/cli/cli_platform.h"
#include "host/cli/command.h"
#include "host/docx/docx_file.h"
#include "host/hosting/word_session.h"
#include "platform/com/com.h"
#include "src/entity/seal_entity.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
// Throws a one-line error when the document cannot be opened. A command that only reads opens
// it with Access::kRead, so readers never wait for each other.
std::unique_ptr<DocumentSession>
OpenDocumentSession(Context& context, const std::string& path,
                    const std::function<void(platform::Platform&)>& install_driver,
                    host::docx::Access access = host::docx::Access::kWrite);
// The same with the user played by the --answers file of `args`, or by the person at the
// terminal.
std::unique_ptr<DocumentSession>
OpenDocumentSession(Context& context, Args& args, const std::string& path,
                    host::docx::Access access = host::docx::Access::kWrite);

// What the word processor does before it lets go of a document: deliver what is pending and
// save when a seal or the document changed.
void FinishDocumentSession(DocumentSession& session);

// For a command about to exit once its work on the document is done (saved, output written):
// the document's trees and model are left to the end of the process when the session goes,
// not freed node by node. The session still closes as always, and lets go of the file.
void LeaveDocumentToExit(DocumentSession& session);

// A one-line error about the document at `path`: `error` as it is when it names the file
// already, else with the path in front.
std::string NameOnce(const std::string& path, const std::string& error);

// The seals a command works on, as 0-based indices among `count`: the one of --seal N
// (1-based); without it every seal, or the only one (a document with several is then a usage
// error). Throws a one-line error when there is none.
enum class WithoutSealNumber { kTheOnlySeal, kEverySeal };
std::vector<int> ChooseSeals(std::optional<int> number, std::size_t count, const std::string& path,
                             WithoutSealNumber unnamed);
// The one seal of a command that works on one.
int ChooseSeal(std::optional<int> number, std::size_t count, const std::string& path);

// The seal's automation interface; throws when it has none.
com::ComPtr<IDispatch> SealAutomation(host::hosting::HostedDocument& document, int seal);
// The seal's VEQSealEntity, read through its automation property and parsed; throws when it
// cannot be read or is not a seal entity text.
entity::SealEntity ReadSealEntity(IDispatch* control);

} // namespace veq::cli
