// present_counter_file.cpp - the present counter's file of present_counter_file.h.
#include "drivers/present_counter_file.h"

#include <sys/mman.h>  // Required for: mmap, munmap
#include <sys/stat.h>  // Required for: chmod
#include <unistd.h>    // Required for: ftruncate

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace e2e {
namespace {

// Makes, maps and reads the file shared with the counting library in the toy's process. create
// must come before the toy starts, and addTo then hands the toy the path. The readers look
// straight into the mapping and give zero while there is none. release undoes create, also when it
// fails halfway.
constexpr size_t counterBytes = 24;  // three 8-byte numbers (present_counter.c)

}  // namespace

bool PresentCounter::create(const std::string& path, std::string& error) {
  release();
  std::FILE* f = std::fopen(path.c_str(), "w+");
  if (!f) {
    error = "cannot make the present counter's file " + path + ": " + std::strerror(errno);
    return false;
  }
  // Set as soon as the file exists, so that release removes it if a later step fails.
  path_ = path;
  // The file was emptied on opening, and ftruncate fills the added bytes with zeros. chmod is
  // needed because the umask may have cut the mode.
  const bool sized = ftruncate(fileno(f), counterBytes) == 0 && chmod(path.c_str(), 0666) == 0;
  void* mapped = sized ? mmap(nullptr, counterBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fileno(f), 0) : MAP_FAILED;
  // Kept before fclose, which may change errno; the mapping itself outlives the closed file.
  const int why = errno;
  std::fclose(f);
  if (mapped == MAP_FAILED) {
    error = "cannot map the present counter's file " + path + ": " + std::strerror(why);
    release();
    return false;
  }
  words_ = static_cast<volatile uint64_t*>(mapped);
  return true;
}

bool PresentCounter::createTemporary(const std::string& name, std::string& error) {
  std::error_code failed;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(failed);
  if (failed) {
    error = "no temporary directory for the present counter: " + failed.message();
    return false;
  }
  return create((temporary / ("brisomel-presents-" + name)).string(), error);
}

void PresentCounter::addTo(ChildOptions& options, const std::string& library) const {
  options.setEnv.emplace_back("LD_PRELOAD", library);
  options.setEnv.emplace_back("BRISOMEL_PRESENT_COUNTER", path_);
}

uint64_t PresentCounter::presents() const { return words_ ? words_[0] : 0; }

double PresentCounter::longestGapMs() const { return words_ ? static_cast<double>(words_[1]) / 1e6 : 0.0; }

// The toy's time of its last present is not reset, so a gap that spans the restart counts whole:
// presents at 100 and 160 ms with a restart at 150 give 60 ms.
void PresentCounter::restartGap() {
  if (words_) __atomic_store_n(const_cast<uint64_t*>(&words_[1]), 0, __ATOMIC_RELAXED);
}

uint64_t PresentCounter::latePresents() const { return words_ ? words_[2] : 0; }

bool PresentCounter::waitFor(uint64_t atLeast, double timeoutSeconds) const {
  const double deadline = nowSeconds() + timeoutSeconds;
  // The count is looked at before the clock, so one already reached succeeds even with a timeout
  // of 0.
  while (presents() < atLeast) {
    if (nowSeconds() >= deadline) return false;
    sleepSeconds(0.05);
  }
  return true;
}

// Harmless to repeat: both members are cleared, and without a path there is no file to remove.
void PresentCounter::release() {
  if (words_) munmap(const_cast<uint64_t*>(words_), counterBytes);
  words_ = nullptr;
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
  path_.clear();
}

}  // namespace e2e
