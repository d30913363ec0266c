// IVEQESforWord, the seal control's dual automation interface: reachable by vtable in this
// order after the IDispatch slots, and by IDispatch::Invoke with the dispatch ids of
// identity.h.
#pragma once

#include "platform/com/com.h"
#include "src/control/identity.h"

struct IVEQESforWord : IDispatch {
  static constexpr const IID& kIid = veq::control::IID_IVEQESforWord;
  using Base = IDispatch;
  virtual HRESULT Activate() = 0;
  virtual HRESULT Deactivate() = 0;
  virtual HRESULT Refresh() = 0;
  virtual HRESULT VerifyMe(LONG* pVerifyFail) = 0;
  virtual HRESULT SealMe() = 0;
  virtual HRESULT CatchMe(LONG* pRetVal) = 0;
  virtual HRESULT PrintMe(BSTR DoPassword, LONG ReadValue, BSTR* pPrintCtrlPassword,
                          BSTR* pPrintPassword, LONG* pPrintNum, LONG* pPrintCurNum) = 0;
  virtual HRESULT BatchMe(BSTR newVal) = 0;
  virtual HRESULT DoPassword(BSTR bstrPassword) = 0;
  virtual HRESULT VerifyCert(LONG* pVerifyFail) = 0;
  virtual HRESULT ConvertMe() = 0;
  virtual HRESULT get_VEQSealEntity(BSTR* pVal) = 0;
  virtual HRESULT put_VEQSealEntity(BSTR newVal) = 0;

protected:
  ~IVEQESforWord() = default;
};

// The document companion component, as the control calls it: a dual interface whose own
// methods follow the dispatch slots. The control uses the third, fourth, fifth, eighth and
// tenth; the others belong to the companion's other callers and are kept only to hold their
// places in the table.
struct ISealCompanion : IDispatch {
  static constexpr const IID& kIid = veq::control::IID_ISealCompanion;
  using Base = IDispatch;
  virtual HRESULT Reserved1() = 0;
  virtual HRESULT Reserved2() = 0;
  virtual HRESULT SetContainerTitle(BSTR title) = 0;
  // Called after every delete command with two zeros; answers through the out value.
  virtual HRESULT AfterSealRemoval(LONG reserved1, LONG reserved2, LONG* result) = 0;
  virtual HRESULT RegisterPrintControl(BSTR access_code, BSTR print_ctrl_password,
                                       BSTR print_password, LONG print_num, LONG print_cur_num) = 0;
  virtual HRESULT Reserved6() = 0;
  virtual HRESULT Reserved7() = 0;
  // Removes the calling seal's control from the document.
  virtual HRESULT RemoveSealControl() = 0;
  virtual HRESULT Reserved9() = 0;
  // The seal shape's left, top, width and height in points (0 for left and top inline).
  virtual HRESULT GetSealPlacement(FLOAT* left, FLOAT* top, FLOAT* width, FLOAT* height) = 0;

protected:
  ~ISealCompanion() = default;
};
