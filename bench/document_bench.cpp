// The veqseal command as a person runs it, beside the floor for the same work in the same run:
// starting (--help against /bin/true), and insert, verify, show and list on documents of 20,
// 2,000 and 20,000 pages against streaming the main document part out of the package and
// hashing it (unzip -p D word/document.xml | sha256sum). Each command is its own process; its
// peak memory comes from the process's own resource usage, beside the size of its
// document.xml. 20,000 pages are made only with VEQ_BENCH_HUGE=1 (they take minutes).
#include "bench/bench_platform.h"
#include "host/docx/zip_archive.h"
#include "host/hosting/new_document.h"
#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_keys.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace veq {
namespace {

constexpr int kLinesPerPage = 40;
constexpr int kPagesPerSection = 100;

// The veqseal beside this program.
std::string VeqsealPath() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "veqseal").string();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Runs a program with VEQ_HOME set, standard output to a file, and waits for it: its exit
// status (-1 when it did not exit).
int Run(const std::vector<std::string>& argv, const std::string& home,
        const std::string& output_path = "/dev/null") {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).substr(0, 9) != "VEQ_HOME=")
      environment.push_back(*e);
  environment.push_back("VEQ_HOME=" + home);
  std::vector<char*> args, env;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (std::string& e : environment)
    env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid)
    throw std::runtime_error("lost " + argv[0]);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child's own peak memory cannot be read from our wait: a process we start counts our
// memory at its start as its own. GNU time, small itself, starts the program and reports the
// program's peak alone. It costs a process start of its own, so the timed runs go without it and
// one more run under it reads the peak.
constexpr const char* kTimeProgram = "/usr/bin/time";

// The program's peak memory in kB, from a run under GNU time (0 where it is missing).
long PeakOf(const std::vector<std::string>& argv, const std::string& home) {
  if (access(kTimeProgram, X_OK) != 0)
    return 0;
  const std::string peak_path = home + "/peak.txt";
  std::vector<std::string> timed = {kTimeProgram, "-f", "%M", "-o", peak_path};
  timed.insert(timed.end(), argv.begin(), argv.end());
  if (Run(timed, home) != 0)
    throw std::runtime_error(argv[0] + " failed under " + kTimeProgram);
  return std::atol(ReadFile(peak_path).c_str());
}

void RunOk(const std::vector<std::string>& argv, const std::string& home,
           const std::string& output_path = "/dev/null") {
  const int status = Run(argv, home, output_path);
  if (status != 0)
    throw std::runtime_error(argv[0] + " " + argv[1] + " failed: " + std::to_string(status));
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out)
    throw std::runtime_error("cannot write " + path);
}

std::string Line(long n) {
  std::string line = "Line " + std::to_string(n) + " of the agreement between the parties, ";
  while (line.size() < 72)
    line += "clause text ";
  return line.substr(0, 72);
}

// A document of `pages` pages of text (40 lines a page) in sections of 100 pages.
std::string DocumentBytes(int pages, std::size_t* document_xml_size) {
  std::string error;
  auto entries = host::docx::ReadZip(host::hosting::NewDocumentBytes({}), {}, &error);
  if (!entries)
    throw std::runtime_error(error);
  const std::string section_properties =
      "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
      "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" "
      "w:gutter=\"0\"/></w:sectPr>";
  std::string body;
  const long lines = static_cast<long>(pages) * kLinesPerPage;
  for (long i = 0; i < lines; ++i) {
    const bool section_ends = (i + 1) % (kPagesPerSection * kLinesPerPage) == 0 && i + 1 < lines;
    body += "<w:p>";
    if (section_ends)
      body += "<w:pPr>" + section_properties + "</w:pPr>";
    body += "<w:r><w:t xml:space=\"preserve\">" + Line(i) + "</w:t></w:r></w:p>";
  }
  for (host::docx::ZipEntry& entry : *entries) {
    if (entry.name != "word/document.xml")
      continue;
    const std::size_t body_end = entry.data.find("<w:sectPr>");
    const std::size_t body_start = entry.data.find("<w:body>") + 8;
    std::string xml = entry.data.substr(0, body_start) + body + entry.data.substr(body_end);
    *document_xml_size = xml.size();
    entry = host::docx::MakeZipEntry(entry.name, std::move(xml));
  }
  return host::docx::WriteZip(*entries);
}

// The 45 fields of a seal from this machine that binds the whole document, as the demo makes
// them; `digest` is field 8.
std::string EntityText(const std::string& digest, const std::string& seal_image) {
  const std::string now = "1173103689";
  const std::vector<std::string> fields = {
      "2",
      "0",
      "679",
      "1",
      "0",
      "0",
      "All|",
      digest,
      "0",
      "0",
      "0",
      "",
      "All|",
      "",
      "",
      "",
      "。|      签章人单位 : Norvale科技发展有限公司|      签章人姓名 : 张三",
      "",
      "",
      "0",
      "0",
      "",
      "",
      "Norvale科技发展有限公司",
      "法务部",
      "张三",
      "经理",
      "合同签署",
      "南京",
      now,
      now + ".DAT",
      seal_image,
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      ""};
  std::string text = "VEQESealEntityBeging - Kelvadorin -2004\r\n--END--\r\n";
  for (const std::string& field : fields)
    text += field + "\r\n--END--\r\n";
  text += "VEQESealEntityEnd - Kelvadorin -2004 \r\n";
  return text::Utf8ToAnsi(text);
}

// A 120 x 120 red ring, 24-bit BMP.
std::string SealBmp() {
  const int side = 120;
  const int row = side * 3;
  std::string b = "BM";
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  put32(54 + row * side);
  put32(0);
  put32(54);
  put32(40);
  put32(side);
  put32(side);
  put32(1 | (24 << 16));
  for (int i = 0; i < 6; ++i)
    put32(0);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const int d2 = (x - 60) * (x - 60) + (y - 60) * (y - 60);
      const bool red = d2 > 44 * 44 && d2 < 56 * 56;
      b += red ? std::string("\x00\x00\xff", 3) : std::string("\xff\xff\xff", 3);
    }
  return b;
}

// One size of document: a plain copy to insert into, and a sealed copy to verify, show and
// list. Everything lives in the bench platform's home, which is also veqseal's VEQ_HOME.
class Documents {
public:
  explicit Documents(int pages) : pages_(pages) {
    const std::string dir = Home() + "/" + std::to_string(pages);
    std::filesystem::create_directories(dir);
    plain_ = dir + "/plain.docx";
    sealed_ = dir + "/sealed.docx";
    work_ = dir + "/work.docx";
    WriteFile(plain_, DocumentBytes(pages, &document_xml_size_));

    std::filesystem::copy_file(plain_, sealed_);
    const std::string veqseal = VeqsealPath();
    RunOk({veqseal, "insert", sealed_, "--floating", "--left", "300", "--top", "100"}, Home());
    crypto::CryptoLibrary library;
    const auto seal_image = library.EncryptToText(crypto::SystemKey(), SealBmp());
    if (!seal_image)
      throw std::runtime_error("the crypto library is missing");
    const std::string entity = dir + "/entity.txt";
    WriteFile(entity, EntityText("", *seal_image));
    RunOk({veqseal, "entity", sealed_, "--gbk", "--put", entity}, Home());
    const std::string digest_out = dir + "/digest.out";
    RunOk({veqseal, "digest", sealed_}, Home(), digest_out);
    // "seal 1: DIGEST (stored ...)"
    const std::string line = ReadFile(digest_out);
    const std::size_t start = line.find(": ") + 2;
    const std::string digest = line.substr(start, line.find(' ', start) - start);
    WriteFile(entity, EntityText(digest, *seal_image));
    RunOk({veqseal, "entity", sealed_, "--gbk", "--put", entity}, Home());
    if (Run({veqseal, "verify", sealed_, "--no-save"}, Home()) != 0)
      throw std::runtime_error("the sealed document of " + std::to_string(pages) +
                               " pages does not verify");
  }

  static const std::string& Home() {
    static bench::BenchPlatform platform;
    static const bool registered = [] {
      RunOk({VeqsealPath(), "register"}, platform.home());
      return true;
    }();
    (void)registered;
    return platform.home();
  }

  const std::string& plain() const { return plain_; }
  const std::string& sealed() const { return sealed_; }
  const std::string& work() const { return work_; }
  std::size_t document_xml_size() const { return document_xml_size_; }

private:
  int pages_;
  std::string plain_, sealed_, work_;
  std::size_t document_xml_size_ = 0;
};

Documents& DocumentsOf(int pages) {
  static std::map<int, std::unique_ptr<Documents>> made;
  auto& slot = made[pages];
  if (!slot)
    slot = std::make_unique<Documents>(pages);
  return *slot;
}

// Every run reports both counters (0 where they mean nothing): the CSV report wants the same
// columns in every row.
void ReportMemory(benchmark::State& state, long peak_kb, std::size_t document_xml_size) {
  state.counters["peak_MB"] = static_cast<double>(peak_kb) / 1024.0;
  state.counters["xml_MB"] = static_cast<double>(document_xml_size) / (1024.0 * 1024.0);
}

bool Skipped(benchmark::State& state, int pages) {
  const char* huge = std::getenv("VEQ_BENCH_HUGE");
  if (pages > 2000 && !(huge && std::string(huge) == "1")) {
    ReportMemory(state, 0, 0);
    state.SkipWithError("only with VEQ_BENCH_HUGE=1");
    return true;
  }
  return false;
}

// --- Start-up ----------------------------------------------------------------------------------

void BM_StartTrue(benchmark::State& state) {
  const std::string& home = Documents::Home();
  for (auto _ : state)
    Run({"/bin/true", "x"}, home);
  ReportMemory(state, 0, 0);
}
BENCHMARK(BM_StartTrue)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_StartHelp(benchmark::State& state) {
  const std::string& home = Documents::Home();
  const std::string veqseal = VeqsealPath();
  int status = 0;
  for (auto _ : state)
    status = Run({veqseal, "--help"}, home);
  if (status != 0)
    state.SkipWithError("veqseal --help failed");
  ReportMemory(state, 0, 0);
}
BENCHMARK(BM_StartHelp)->UseRealTime()->Unit(benchmark::kMillisecond);

// --- Documents ---------------------------------------------------------------------------------

void BM_Floor(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  if (Skipped(state, pages))
    return;
  Documents& documents = DocumentsOf(pages);
  const std::string command = "unzip -p '" + documents.sealed() + "' word/document.xml | sha256sum";
  for (auto _ : state)
    RunOk({"/bin/sh", "-c", command}, Documents::Home());
  ReportMemory(state, PeakOf({"/bin/sh", "-c", command}, Documents::Home()),
               documents.document_xml_size());
}

void BM_Insert(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  if (Skipped(state, pages))
    return;
  Documents& documents = DocumentsOf(pages);
  const std::string veqseal = VeqsealPath();
  const std::vector<std::string> argv = {veqseal,  "insert", documents.work(), "--floating",
                                         "--left", "300",    "--top",          "100"};
  const auto fresh_copy = [&] {
    std::filesystem::copy_file(documents.plain(), documents.work(),
                               std::filesystem::copy_options::overwrite_existing);
  };
  for (auto _ : state) {
    state.PauseTiming();
    fresh_copy();
    state.ResumeTiming();
    RunOk(argv, Documents::Home());
  }
  fresh_copy();
  ReportMemory(state, PeakOf(argv, Documents::Home()), documents.document_xml_size());
}

void RunOnSealed(benchmark::State& state, const std::vector<std::string>& command) {
  const int pages = static_cast<int>(state.range(0));
  if (Skipped(state, pages))
    return;
  Documents& documents = DocumentsOf(pages);
  std::vector<std::string> argv = {VeqsealPath(), command[0], documents.sealed()};
  argv.insert(argv.end(), command.begin() + 1, command.end());
  for (auto _ : state)
    RunOk(argv, Documents::Home());
  ReportMemory(state, PeakOf(argv, Documents::Home()), documents.document_xml_size());
}

void BM_Verify(benchmark::State& state) {
  RunOnSealed(state, {"verify", "--no-save"});
}
void BM_Show(benchmark::State& state) {
  RunOnSealed(state, {"show"});
}
void BM_List(benchmark::State& state) {
  RunOnSealed(state, {"list"});
}

#define VEQ_DOCUMENT_BENCHMARK(name)                                                               \
  BENCHMARK(name)->Arg(20)->Arg(2000)->Arg(20000)->UseRealTime()->Unit(benchmark::kMillisecond)
VEQ_DOCUMENT_BENCHMARK(BM_Floor);
VEQ_DOCUMENT_BENCHMARK(BM_Insert);
VEQ_DOCUMENT_BENCHMARK(BM_Verify);
VEQ_DOCUMENT_BENCHMARK(BM_Show);
VEQ_DOCUMENT_BENCHMARK(BM_List);

} // namespace
} // namespace veq

BENCHMARK_MAIN();
