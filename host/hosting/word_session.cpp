#include "host/hosting/word_session.h"

#include "host/companion/seal_companion.h"
#include "platform/text/text.h"

namespace veq::host::hosting {

std::unique_ptr<WordSession> WordSession::Open(const std::string& path, std::string* error,
                                               docx::Access access) {
  std::unique_ptr<WordSession> session(new WordSession());
  session->application_ = automation::Application::Create();
  automation::Application* application = session->application_.Get();
  if (HRESULT hr = application->Register(); FAILED(hr)) {
    *error = "cannot register the word processor's automation (" + DescribeHResult(hr) + ")";
    session->Close();
    return nullptr;
  }
  if (HRESULT hr = companion::RegisterSealCompanion(application, &session->companion_cookie_);
      FAILED(hr)) {
    session->companion_cookie_ = 0;
    *error = "cannot serve the seal companion (" + DescribeHResult(hr) + ")";
    session->Close();
    return nullptr;
  }
  session->document_ = application->Open(path, error, access);
  if (!session->document_) {
    session->Close();
    return nullptr;
  }
  automation::Document* document = session->document_.Get();
  // The controls name their document by the foreground window's title, and the companion and
  // the running object table find it by the automation document's title: they must agree.
  session->hosted_ = HostedDocument::Host(
      document->file(), text::WideToAnsi(document->WindowTitle()),
      [application, document](int seal, IDispatch*) {
        application->SetCurrentSeal(document, seal);
      },
      error);
  if (!session->hosted_) {
    session->Close();
    return nullptr;
  }
  WordSession* self = session.get();
  session->hosted_->SetSealsChanged([self] { self->PublishControls(); });
  session->hosted_->SetFileSaver(
      [document](std::string* save_error) { return document->Save(save_error); });
  // A save through the automation surface (a seal that saves its document before uploading
  // it, a macro) writes what the controls hold now, as the word processor does.
  HostedDocument* hosted = session->hosted_.get();
  document->SetControlsWriter(
      [hosted](std::string* save_error) { return hosted->WriteSeals(save_error); });
  session->PublishControls();
  return session;
}

WordSession::~WordSession() {
  Close();
}

void WordSession::PublishControls() {
  if (!hosted_ || !document_)
    return;
  const int count = static_cast<int>(hosted_->SealCount());
  for (int seal = 0; seal < count; ++seal)
    document_->SetSealControl(seal, hosted_->Control(seal).As<IDispatch>().Get());
  for (int seal = count; seal < published_; ++seal)
    document_->SetSealControl(seal, nullptr);
  published_ = count;
}

bool WordSession::Save(std::string* error) {
  if (!hosted_) {
    *error = "the document is closed";
    return false;
  }
  return hosted_->Save(error);
}

void WordSession::Close() {
  if (companion_cookie_ != 0) {
    CoRevokeClassObject(companion_cookie_);
    companion_cookie_ = 0;
  }
  if (application_) {
    if (document_ && document_->application()) {
      std::string ignored;
      // Quitting below closes it even when a sink cancels closing.
      application_->Close(document_.Get(), false, &ignored);
    }
    application_->Quit(false);
  }
  if (hosted_) {
    // The controls hear the closing and the quitting before they go.
    hosted_->Pump();
    for (int seal = 0; seal < published_; ++seal) {
      if (document_)
        document_->SetSealControl(seal, nullptr);
    }
    published_ = 0;
    if (document_)
      document_->SetControlsWriter(nullptr);
    hosted_->SetSealsChanged(nullptr);
    hosted_->Close();
    hosted_ = nullptr;
  }
  if (application_)
    application_->ClearCurrentSeal();
  document_ = nullptr;
  application_ = nullptr;
}

} // namespace veq::host::hosting
