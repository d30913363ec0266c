// One fuzz target per parser. Each target file defines the libFuzzer entry point and the seeds
// it starts from; the same file builds two ways: with libFuzzer (scripts/fuzz.sh, clang) to
// search, and with replay_main.cpp as a normal test that feeds the seeds and every input kept
// in tests/fuzz/corpus/TARGET/ through the target under the test build's sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace veq::fuzz {

// Inputs a search starts from: small valid examples made by the test fixtures' code.
std::vector<std::string> Seeds();

} // namespace veq::fuzz
