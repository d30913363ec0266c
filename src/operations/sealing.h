// Sealing: the seal settings dialog, the seal data from a seal source, the document digest and
// the stored entity. Not built yet: until the dialog and the seal sources arrive, DoSeal is a
// stub that stores nothing and says so by its result.
#pragma once

namespace veq::control {
class SealControl;
}

namespace veq::operations {

// Sealing without upload (SealMe). A stub for now: records its stage and returns 0 (no seal
// stored); it will return 1 when a seal was stored.
int DoSeal(control::SealControl& control);
// Sealing from a click: DoSeal between two clearings of the sealing password. The print
// handover, the lock and the upload that follow a stored seal come with the sealing work.
void SealAndUpload(control::SealControl& control);

} // namespace veq::operations
