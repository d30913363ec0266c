// The word processor of this process for one command or test: the automation Application is
// running and registered (so a seal control finds "Word.Application" as the active object and
// its document in the running object table), the SealCompanion is served, and one document
// is open through the Application with its seals hosted in a window of the same title.
//
// Seal controls reach the document only through automation; the host reaches the controls
// through HostedDocument. The session keeps both views of the seals in step: each control is
// the automation document's seal control object, the host tells the Application which seal it
// is about to call into, seals removed through automation leave the host, and saving fires the
// word processor's before-save event.
#pragma once

#include "host/automation/application.h"
#include "host/hosting/hosted_document.h"

#include <memory>
#include <string>

namespace veq::host::hosting {

class WordSession {
public:
  // Starts the word processor and opens the document at `path`. Null with `error` set to one
  // line when the Application cannot be registered, the document cannot be read or a seal
  // cannot be hosted; nothing is left registered then. Needs an installed Platform with the
  // component runtime initialised on this thread and the seal component registered. A
  // session for reading shares the document with other readers and never saves it.
  static std::unique_ptr<WordSession> Open(const std::string& path, std::string* error,
                                           docx::Access access = docx::Access::kWrite);
  ~WordSession();
  WordSession(const WordSession&) = delete;
  WordSession& operator=(const WordSession&) = delete;

  HostedDocument& hosted() { return *hosted_; }
  automation::Application& application() { return *application_; }
  automation::Document& document() { return *document_; }

  // Writes the seals' properties into the document and saves it through the automation
  // Document (DocumentBeforeSave fires first). False with `error` set when it fails or a
  // sink cancelled.
  bool Save(std::string* error);

  // Closes the document without saving, quits the word processor (its events reach the
  // controls), lets go of the controls and revokes every registration. Also done by the
  // destructor.
  void Close();

private:
  WordSession() = default;
  // Gives every hosted control to the automation document under its seal's index.
  void PublishControls();

  com::ComPtr<automation::Application> application_;
  com::ComPtr<automation::Document> document_;
  std::unique_ptr<HostedDocument> hosted_;
  DWORD companion_cookie_ = 0;
  int published_ = 0; // how many seal indices the automation document holds controls for
};

} // namespace veq::host::hosting
