// An MWKey device as its file keeps it: the device library's reader, then its writer over what
// was read, which must read back the same; the PIN records are checked with a PIN as opening
// the key does, and each certificate entry as the library checks one before use.
#include "platform/mwkey/device.h"
#include "tests/fuzz/fuzz_target.h"

#include <cstdlib>

namespace {

using veq::mwkey::Device;
using veq::mwkey::PinRecord;

bool SamePin(const PinRecord& a, const PinRecord& b) {
  return a.iterations == b.iterations && a.salt == b.salt && a.verifier == b.verifier &&
         a.wrapped_data_key == b.wrapped_data_key && a.retries == b.retries;
}

bool SameDevice(const Device& a, const Device& b) {
  if (a.label != b.label || a.key_id != b.key_id || a.capacity != b.capacity ||
      !SamePin(a.user, b.user) || !SamePin(a.officer, b.officer) || a.user_files != b.user_files ||
      a.containers.size() != b.containers.size())
    return false;
  for (const auto& [index, specs] : a.containers) {
    auto other = b.containers.find(index);
    if (other == b.containers.end() || other->second.size() != specs.size())
      return false;
    for (const auto& [spec, entry] : specs) {
      auto same = other->second.find(spec);
      if (same == other->second.end() || same->second.certificate != entry.certificate ||
          same->second.wrapped_private_key != entry.wrapped_private_key)
        return false;
    }
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto device =
      veq::mwkey::ParseDevice(std::string(reinterpret_cast<const char*>(data), size));
  if (!device)
    return 0;
  const auto again = veq::mwkey::ParseDevice(veq::mwkey::SerializeDevice(*device));
  if (!again || !SameDevice(*device, *again))
    std::abort();
  // A PIN check costs the record's iterations by design (the reader bounds them); the search
  // checks only cheap records, and opens the wrapped data key directly either way.
  for (const PinRecord* pin : {&device->user, &device->officer}) {
    if (pin->present() && pin->iterations <= 1000)
      veq::mwkey::CheckPin(*pin, "12345678");
    veq::mwkey::Unseal(std::string(32, 'k'), pin->wrapped_data_key, "data key");
  }
  for (const auto& [index, specs] : device->containers) {
    for (const auto& [spec, entry] : specs)
      veq::mwkey::CheckCertificateAndKey(entry.certificate, entry.wrapped_private_key);
  }
  return 0;
}

namespace veq::fuzz {

std::vector<std::string> Seeds() {
  Device device;
  device.label = "VEQ key";
  device.key_id = "KEY-0001";
  device.capacity = 65536;
  const std::string data_key(32, 'k');
  device.user = mwkey::MakePinRecord("12345678", data_key, 10);
  std::vector<std::string> seeds = {mwkey::SerializeDevice(device)};
  device.user.iterations = 1000; // cheap to check; the verifier no longer matches
  seeds.push_back(mwkey::SerializeDevice(device));
  device.officer = mwkey::MakePinRecord("87654321", data_key, 10);
  device.containers[0][2] = mwkey::CertificateEntry{std::string("\x30\x03\x02\x01\x01", 5), ""};
  device.containers[3][1] = mwkey::CertificateEntry{"certificate", "wrapped key"};
  device.user_files[0] = "descriptor";
  device.user_files[10] = std::string(300, '\xff');
  seeds.push_back(mwkey::SerializeDevice(device));
  return seeds;
}

} // namespace veq::fuzz
