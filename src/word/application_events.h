// The word processor's application events, by the dispatch ids of its events interface: what
// the seal's event sink hears and what a word processor fires.
#pragma once

#include "platform/wintypes.h"

namespace veq::word {

// There is no 5.
enum ApplicationEvent : DISPID {
  kEventStartup = 1,
  kEventQuit = 2,
  kEventDocumentChange = 3,
  kEventDocumentOpen = 4,
  kEventDocumentBeforeClose = 6,
  kEventDocumentBeforePrint = 7,
  kEventDocumentBeforeSave = 8,
  kEventNewDocument = 9,
  kEventWindowActivate = 10,
  kEventWindowDeactivate = 11,
  kEventWindowSelectionChange = 12,
  kEventWindowBeforeRightClick = 13,
  kEventWindowBeforeDoubleClick = 14,
};

} // namespace veq::word
