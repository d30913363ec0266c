/*
 * Builds a SealDataCopy by copying the entity first and then asking an in-process companion for
 * the placement. The placement is kept only when both SetContainerTitle and GetSealPlacement
 * succeed.
 */
#include "src/word/seal_data_copy.h"

#include "platform/com/com.h"
#include "src/control/ives_for_word.h"

namespace veq::word {

SealDataCopy CopySealData(const entity::SealEntity& entity, const std::string& container_title,
                          bool& hand_off) {
  SealDataCopy copy;
  copy.entity = entity;
  hand_off = true;
  {
    com::ScopedComInit com_init;
    com::ComPtr<ISealCompanion> companion;
    if (SUCCEEDED(CoCreateInstance(control::CLSID_SealCompanion, nullptr, CLSCTX_INPROC_SERVER,
                                   control::IID_ISealCompanion, companion.PutVoid())) &&
        companion) {
      com::Bstr title = com::Bstr::FromAnsi(container_title);
      FLOAT left = 0, top = 0, width = 0, height = 0;
      if (SUCCEEDED(companion->SetContainerTitle(title.Get())) &&
          SUCCEEDED(companion->GetSealPlacement(&left, &top, &width, &height)))
        copy.placement = {left, top, width, height};
    }
  }
  hand_off = false;
  return copy;
}

} // namespace veq::word
