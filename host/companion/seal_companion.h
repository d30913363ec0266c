// SealCompanion: the document companion component that seal controls call from inside the
// word processor. It answers where the calling seal stands, keeps the print-control settings
// a seal hands over in the document's variables (where the print enforcement reads them),
// and removes a seal's control from the document for the seal's delete command.
//
// A control never says which seal it is. The host knows: before it calls into a control it
// sets the application's current seal (Application::SetCurrentSeal), and every call of the
// companion works on that seal. SetContainerTitle names the document by its window title
// ("name - Microsoft Word"); a title that names no open document leaves the current seal's
// document in use. A call that needs a seal or a document when the host set none fails with
// E_UNEXPECTED, which the control raises as an error.
#pragma once

#include "host/automation/application.h"
#include "src/control/ives_for_word.h"

#include <optional>
#include <string>

namespace veq::host::companion {

// The document variables that hold a seal's print control.
inline constexpr const char16_t* kPrintCtrlPasswordVariable = u"VEQPrintCtrlPassword";
inline constexpr const char16_t* kPrintPasswordVariable = u"VEQPrintPassword";
inline constexpr const char16_t* kPrintNumVariable = u"VEQPrintNum";
inline constexpr const char16_t* kPrintCurNumVariable = u"VEQPrintCurNum";

// The print control registered for a document. The passwords are secrets: whoever shows
// settings must never print them.
struct PrintControlSettings {
  std::u16string print_ctrl_password;
  std::u16string print_password;
  int print_num = 0; // copies allowed, 0 for no limit
  int print_cur_num = 0;
};
// Nothing when no seal registered print control in the document.
std::optional<PrintControlSettings> ReadPrintControl(const docx::DocxFile& file);

// Dispatch ids of the companion's own methods: their places in the interface.
enum CompanionDispId : DISPID {
  kDispSetContainerTitle = 3,
  kDispAfterSealRemoval = 4,
  kDispRegisterPrintControl = 5,
  kDispRemoveSealControl = 8,
  kDispGetSealPlacement = 10,
};

class SealCompanion final : public com::DualObject<SealCompanion, ISealCompanion> {
public:
  // The same methods by dispatch id; a failing one raises an error to a late-bound caller.
  static const com::DispatchTable<ISealCompanion>& Members();

  explicit SealCompanion(automation::Application* application);

  // The places of methods other callers of the companion use; not offered here.
  HRESULT Reserved1() override { return E_NOTIMPL; }
  HRESULT Reserved2() override { return E_NOTIMPL; }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT Reserved9() override { return E_NOTIMPL; }

  // Chooses the document whose window has this title.
  HRESULT SetContainerTitle(BSTR title) override;
  // Answers, after a delete command, whether the calling seal is still in the document (1)
  // or was removed from it (0). The two numbers are unused and always 0.
  HRESULT AfterSealRemoval(LONG reserved1, LONG reserved2, LONG* result) override;
  // Stores the four print-control values as document variables when the access code is the
  // system's; E_ACCESSDENIED otherwise, and nothing is stored.
  HRESULT RegisterPrintControl(BSTR access_code, BSTR print_ctrl_password, BSTR print_password,
                               LONG print_num, LONG print_cur_num) override;
  // Removes the calling seal's control from the document (the document is then changed).
  HRESULT RemoveSealControl() override;
  // The seal's shape in points: left, top, width, height; left and top are 0 for a seal in
  // line with the text, which has no position of its own.
  HRESULT GetSealPlacement(FLOAT* left, FLOAT* top, FLOAT* width, FLOAT* height) override;

private:
  ~SealCompanion() override = default;
  automation::Document* Document() const;
  // The current seal when it stands in the chosen document and was not removed.
  int CallingSeal() const;

  com::ComPtr<automation::Application> application_;
  com::ComPtr<automation::Document> titled_;
};

// Serves the companion's class to CoCreateInstance in this process (in-process and local
// contexts), each instance working on `application`. Revoke with CoRevokeClassObject.
HRESULT RegisterSealCompanion(automation::Application* application, DWORD* cookie);

} // namespace veq::host::companion
