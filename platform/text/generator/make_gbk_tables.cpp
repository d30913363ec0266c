// Writes the GBK code page tables as C++ source, from the C library's converter, so the
// command does not build them at every start. Run by the build; the output goes to the file
// named by the only argument.
#include <array>
#include <cstdint>
#include <cstdio>
#include <iconv.h>
#include <vector>

namespace {

// Owns one iconv descriptor; copying is deleted so that it is closed exactly once, and only when
// iconv_open succeeded.
class Converter {
public:
  Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok())
      iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // Converts a whole input; false when any part of it cannot be converted.
  bool Convert(const char* in, size_t in_size, char* out, size_t out_capacity, size_t* out_size) {
    // Resets the conversion state, so a failure on an earlier input cannot carry over into this
    // one.
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    char* in_ptr = const_cast<char*>(in);
    char* out_ptr = out;
    size_t in_left = in_size;
    size_t out_left = out_capacity;
    if (iconv(handle_, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1))
      return false;
    // Input the converter did not consume also counts as a failure.
    if (in_left != 0)
      return false;
    *out_size = out_capacity - out_left;
    return true;
  }

private:
  iconv_t handle_;
};

template <typename Value>
void WriteArray(std::FILE* out, const char* declaration, const Value* values, std::size_t count) {
  // Each value is written in hex with a trailing comma, sixteen to a line; bools come out as 0x0
  // and 0x1.
  std::fprintf(out, "%s = {\n", declaration);
  for (std::size_t i = 0; i < count; ++i)
    std::fprintf(out, "0x%x,%s", static_cast<unsigned>(values[i]), i % 16 == 15 ? "\n" : "");
  std::fprintf(out, "};\n");
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_gbk_tables OUTPUT.cpp\n");
    return 2;
  }
  // One descriptor for each direction; both must open, or no table is written.
  Converter decode("UTF-16LE", "CP936");
  Converter encode("CP936", "UTF-16LE");
  if (!decode.ok() || !encode.ok()) {
    std::fprintf(stderr, "make_gbk_tables: the C library has no CP936 converter\n");
    return 1;
  }
  std::array<char16_t, 256> single{};
  std::array<bool, 256> is_lead{};
  std::vector<char16_t> pair(128 * 256, 0);
  std::vector<std::uint16_t> to_ansi(0x10000, 0);

  // Only a result of exactly one UTF-16 unit (two little-endian bytes) counts; a failure or a
  // longer result such as a surrogate pair gives 0, the tables' mark for no character.
  auto decode_one = [&](const char* bytes, size_t size) -> char16_t {
    char out[8];
    size_t out_size = 0;
    if (!decode.Convert(bytes, size, out, sizeof out, &out_size) || out_size != 2)
      return 0;
    return static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                 (static_cast<unsigned char>(out[1]) << 8));
  };
  for (int b = 0; b < 256; ++b) {
    char byte = static_cast<char>(b);
    // Byte 0 becomes U+0000, which reads the same as unusable; AnsiToWide never consults this
    // table for bytes below 0x80.
    single[b] = b == 0 ? u'\0' : decode_one(&byte, 1);
  }
  // Only bytes that did not decode alone are tried as leads, with trails 0x40..0xFE except 0x7F; a
  // lead is marked only once one of its pairs decodes. Lead 0x81 with trail 0x40 lands at (0x81 -
  // 0x80) * 256 + 0x40 = 320.
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    if (single[lead] != 0)
      continue;
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F)
        continue;
      char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      char16_t wide = decode_one(bytes, 2);
      if (wide == 0)
        continue;
      pair[(lead - 0x80) * 256 + trail] = wide;
      is_lead[lead] = true;
    }
  }
  // Each unit except 0 and the surrogate halves is fed in as UTF-16LE, low byte first; a one-byte
  // result is stored as is, a two-byte one as lead << 8 | trail, so output bytes 0xB0, 0xA1 store
  // 0xB0A1.
  for (std::uint32_t unit = 1; unit < 0x10000; ++unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF)
      continue;
    char in[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    char out[8];
    size_t out_size = 0;
    if (!encode.Convert(in, 2, out, sizeof out, &out_size))
      continue;
    if (out_size == 1)
      to_ansi[unit] = static_cast<unsigned char>(out[0]);
    else if (out_size == 2)
      to_ansi[unit] = static_cast<std::uint16_t>((static_cast<unsigned char>(out[0]) << 8) |
                                                 static_cast<unsigned char>(out[1]));
  }

  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "// Made by make_gbk_tables from the C library's CP936 converter.\n"
                    "#include \"platform/text/gbk_tables.h\"\n\n"
                    "namespace veq::platform::gbk {\n\n");
  WriteArray(out, "const char16_t kSingle[256]", single.data(), single.size());
  WriteArray(out, "const bool kIsLead[256]", is_lead.data(), is_lead.size());
  WriteArray(out, "const char16_t kPair[128 * 256]", pair.data(), pair.size());
  WriteArray(out, "const std::uint16_t kToAnsi[0x10000]", to_ansi.data(), to_ansi.size());
  std::fprintf(out, "\n} // namespace veq::platform::gbk\n");
  // The close result becomes the exit status, so an output that failed to flush fails the build
  // step.
  return std::fclose(out) == 0 ? 0 : 1;
}
